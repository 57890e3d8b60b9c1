// Every absolute path the program names must reach the device through dev_path(), so a
// desktop run never touches the host's /mnt, /etc, /customer or devices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
bool exempt(const std::string &literal) {
    return literal.starts_with("/proc/self/") || literal == "/proc/meminfo" || literal == "/proc" ||
           literal == "/proc/" || literal == "/dev/urandom" || literal == "/dev/null";
}
// The line without a trailing // comment (quotes are respected, so "http://" stays).
std::string code_of(const std::string &line) {
    bool in_string = false;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
            continue;
        }
        if (line[i] == '"') in_string = !in_string;
        if (!in_string && line[i] == '/' && line[i + 1] == '/') return line.substr(0, i);
    }
    return line;
}

std::string slurp(const fs::path &p) {
    std::ifstream in(p);
    std::ostringstream whole;
    whole << in.rdbuf();
    return whole.str();
}
}  // namespace

TEST(DevicePaths, EveryAbsolutePathConstantGoesThroughTheDeviceRoot) {
    // A literal counts as an absolute path when it starts with one of the device tree's tops.
    const std::regex literal(
        R"re("(/(?:customer|tmp|mnt|dev|sys|etc|var|vendor|proc|usr|bin|sbin|run|root)(?:/[^"]*)?)")re");
    std::vector<std::string> offenders;
    for (const auto &entry : fs::recursive_directory_iterator(fs::path(GLINT_SOURCE_DIR) / "src")) {
        if (!entry.is_regular_file()) continue;
        auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h" && ext != ".c") continue;
        std::ifstream in(entry.path());
        // A named constant passes when the unit hands that name to dev_path().
        const std::string whole = slurp(entry.path());
        const std::regex named(R"re((\w+)\s*(?:\[\])?\s*=\s*")re");
        std::string raw;
        int n = 0;
        while (std::getline(in, raw)) {
            ++n;
            std::string line = code_of(raw);
            size_t lead = line.find_first_not_of(" \t");
            if (lead != std::string::npos && line[lead] == '*') continue;  // block comment
            std::smatch name;
            if (std::regex_search(line, name, named) &&
                whole.find("dev_path(" + name[1].str()) != std::string::npos)
                continue;
            for (std::sregex_iterator it(line.begin(), line.end(), literal), end; it != end; ++it) {
                std::string lit = (*it)[1];
                // Lines that build a path for dev_path() later say so with "logical path".
                if (exempt(lit) || line.find("dev_path(") != std::string::npos ||
                    raw.find("logical path") != std::string::npos)
                    continue;
                offenders.push_back(entry.path().lexically_relative(GLINT_SOURCE_DIR).string() +
                                    ":" + std::to_string(n) + ": " + lit);
            }
        }
    }
    for (const auto &o : offenders) ADD_FAILURE() << o;
    EXPECT_TRUE(offenders.empty());
}
