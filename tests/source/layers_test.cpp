// The layers point down: a unit of src/ includes headers of its own layer or of lower ones only,
// the toolkit includes no program header, and the simulators include nothing from src/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Bottom to top. The features share a layer: they may use each other's headers.
const std::map<std::string, int> kLayer = {
    {"base", 1},    {"platform", 2}, {"core", 3},     {"machine", 4},
    {"ui", 5},      {"printing", 6}, {"files", 6},    {"calibration", 6},
    {"network", 6}, {"cloud", 6},    {"settings", 6}, {"app", 7},
};

struct Include {
    std::string file;
    int line;
    std::string header;
};

// Every `#include "..."` of the C and C++ files below `dir`.
std::vector<Include> includes_below(const fs::path &dir) {
    std::vector<Include> out;
    const std::regex inc(R"re(^\s*#\s*include\s*"([^"]+)")re");
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h" && ext != ".c") continue;
        std::ifstream in(entry.path());
        std::string text;
        for (int n = 1; std::getline(in, text); ++n) {
            std::smatch m;
            if (std::regex_search(text, m, inc))
                out.push_back(
                    {entry.path().lexically_relative(GLINT_SOURCE_DIR).string(), n, m[1]});
        }
    }
    return out;
}

std::string top_folder(const std::string &path) {
    return path.substr(0, path.find('/'));
}
}  // namespace

TEST(Layers, NoUnitOfSrcIncludesAHeaderOfAHigherLayer) {
    std::vector<std::string> upward;
    for (const Include &i : includes_below(fs::path(GLINT_SOURCE_DIR) / "src")) {
        std::string own = top_folder(i.file.substr(4));  // after "src/"
        auto o = kLayer.find(own);
        ASSERT_NE(o, kLayer.end()) << "a folder of src/ without a layer: " << own;
        auto t = kLayer.find(top_folder(i.header));
        if (t == kLayer.end()) continue;  // the toolkit, generated headers
        if (t->second > o->second)
            upward.push_back(i.file + ":" + std::to_string(i.line) + " includes " + i.header);
    }
    for (const auto &u : upward) ADD_FAILURE() << u;
}

TEST(Layers, TheToolkitAndTheSimulatorsIncludeNothingOfTheProgram) {
    for (const char *dir : {"lib/lvgl_compat", "sim"}) {
        for (const Include &i : includes_below(fs::path(GLINT_SOURCE_DIR) / dir)) {
            EXPECT_EQ(kLayer.count(top_folder(i.header)), 0u)
                << i.file << ":" << i.line << " includes " << i.header;
        }
    }
}
