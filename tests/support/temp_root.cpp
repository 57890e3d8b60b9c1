/*
 * Gives a test a fresh directory as its device root: the constructor creates and registers it, the
 * file helpers work on paths resolved by at(), and the destructor unregisters and deletes it.
 */
#include "support/temp_root.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/dev_path.h"
#include "base/log.h"

namespace fs = std::filesystem;

TempRoot::TempRoot() {
    std::string tmpl = (fs::temp_directory_path() / "glint-root-XXXXXX").string();
    // mkdtemp fills in the X's in place, so tmpl then holds the real name.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    dev_root_set(path_);
    log_reset();
}

TempRoot::~TempRoot() {
    log_reset();
    dev_root_set("");
    std::error_code ec;
    // With ec a failed removal is ignored; an exception leaving a destructor would end the
    // program.
    fs::remove_all(path_, ec);
}

void TempRoot::write(std::string_view abs, std::string_view content) const {
    fs::path p = at(abs);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

std::string TempRoot::read(std::string_view abs) const {
    std::ifstream in(at(abs), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TempRoot::exists(std::string_view abs) const {
    return fs::exists(at(abs));
}

void TempRoot::mkdir(std::string_view abs) const {
    fs::create_directories(at(abs));
}
