// Fuzz target of the cloud's name resolution: a remote print's "fileName" either is refused or
// names a regular .vxm file below one of the two storage roots, with no ".." and no empty
// component; a file list of any path answers with at most one page and never more entries
// than it counts. A small tree below a temporary device root gives the walk something to find.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/dev_path.h"
#include "cloud/cloud_file_list.h"
#include "cloud/cloud_path.h"

namespace {
void put(const std::string &root, const char *rel) {
    std::string path = root + rel;
    for (size_t at = path.find('/', root.size() + 1); at != std::string::npos;
         at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
    if (FILE *f = fopen(path.c_str(), "w")) fclose(f);
}

void make_tree() {
    static bool made = false;
    if (made) return;
    made = true;
    char tmpl[] = "/tmp/fuzz_cloud_names.XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    static std::string root = tmpl;
    atexit([] { std::filesystem::remove_all(root); });
    put(root, "/mnt/path/a.vxm");
    put(root, "/mnt/path/d/b.vxm");
    put(root, "/vendor/udisk_sda1/c.vxm");
    put(root, "/vendor/udisk_sda1/x/y/z/e.vxm");
    put(root, "/etc/passwd.vxm");
    symlink((root + "/etc").c_str(), (root + "/mnt/path/etc").c_str());
    dev_root_set(root);
}

bool starts(const std::string &s, const char *prefix) {
    return s.rfind(prefix, 0) == 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    make_tree();
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    if (data[0] & 1) {
        sdcp_place_t place;
        if (cloud_print_name_resolve(text, &place) != cloud_name_fault::None) return 0;
        std::string logical = place.logical();
        if (logical.find("..") != std::string::npos || logical.size() > SDCP_PATH_MAX ||
            logical.find("//") != std::string::npos || place.rel.empty())
            __builtin_trap();
        if (!starts(logical, "/mnt/path/") && !starts(logical, "/vendor/udisk_")) __builtin_trap();
        if (!cloud_name_is_vxm(logical) || !cloud_place_is_regular_file(place)) __builtin_trap();
        if (place.rel.find("etc") == 0) __builtin_trap();  // the link to /etc is never crossed
        return 0;
    }
    ota_file_list_query_t q{};
    q.page = data[0] >> 4;
    q.itemsPerPage = (data[0] >> 1) & 7;
    snprintf(q.path, sizeof q.path, "%s", text.c_str());
    cloud_file_list_t l = cloud_file_list_build(&q);
    if (l.entries.size() > size_t(l.per) || int(l.entries.size()) > l.total) __builtin_trap();
    for (const ota_file_info_t &e : l.entries)
        if (strstr(e.name, "..")) __builtin_trap();
    return 0;
}
