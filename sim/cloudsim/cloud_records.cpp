// The simulated cloud's records for the phone app (see the header).
#include "cloudsim/cloud_records.h"

#include <cJSON.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
constexpr const char *kPhotos = "/photos";
constexpr const char *kLastPrint = "/last-print.json";

// "photo_" digits ".jpg": the number; 0 for another name.
unsigned photo_number(const std::string &name) {
    const std::string head = "photo_", tail = ".jpg";
    // The length test comes first so that the subtractions below cannot wrap, and it demands at
    // least one digit: "photo_.jpg" is refused. A leftover "photo_0003.jpg.tmp" fails on its
    // ending.
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return 0;
    const std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    // Nine digits at most keep the number within 32 bits and std::stoul from throwing.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return unsigned(std::stoul(digits));
}

// The data goes to a neighbouring .tmp file that is then renamed over the target, so a reader
// finds the old content or the new, never half of it. The inner block closes the stream before the
// rename.
bool write_whole(const std::string &path, const std::string &data) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << data;
        if (!out.flush()) return false;
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) fs::remove(tmp, ec);
    return !ec;
}

}  // namespace

bool cloud_is_print_report(const std::string &message) {
    cJSON *j = cJSON_ParseWithLength(message.data(), message.size());
    const cJSON *data = cJSON_IsObject(j) ? cJSON_GetObjectItemCaseSensitive(j, "data") : nullptr;
    const cJSON *print =
        cJSON_IsObject(data) ? cJSON_GetObjectItemCaseSensitive(data, "printData") : nullptr;
    const char *kind =
        cJSON_IsObject(j) ? cJSON_GetStringValue(cJSON_GetObjectItem(j, "kind")) : nullptr;
    const char *ac =
        cJSON_IsObject(data) ? cJSON_GetStringValue(cJSON_GetObjectItem(data, "ac")) : nullptr;
    const char *file =
        cJSON_IsObject(print) ? cJSON_GetStringValue(cJSON_GetObjectItem(print, "file")) : nullptr;
    // The strings belong to the parsed tree, so the verdict is reached before cJSON_Delete. Text
    // that is not JSON, a missing field or one of the wrong type ends as a null pointer and gives
    // false, as does an empty file name.
    bool yes = kind && std::string(kind) == "printer" && ac && std::string(ac) == "printInfo" &&
               file && *file;
    cJSON_Delete(j);
    return yes;
}
std::string cloud_keep_photo(const std::string &dir, const cloud_request_t &request) {
    auto part = std::find_if(request.parts.begin(), request.parts.end(),
                             [](const cloud_part_t &p) { return p.name == "file"; });
    if (part == request.parts.end() || part->data.empty()) return "";
    std::error_code ec;
    fs::create_directories(dir + kPhotos, ec);
    // The new number follows the highest one present, not the count: with photos 1 and 7 the next
    // is photo_0008.jpg. %04u is only a minimum width, so 10000 gets five digits.
    unsigned last = 0;
    for (const std::string &path : cloud_photos(dir))
        last = std::max(last, photo_number(fs::path(path).filename().string()));
    char name[32];
    snprintf(name, sizeof name, "/photo_%04u.jpg", last + 1);
    const std::string path = dir + kPhotos + name;
    return write_whole(path, part->data) ? path : "";
}

std::vector<std::string> cloud_photos(const std::string &dir) {
    std::vector<std::pair<unsigned, std::string>> found;
    std::error_code ec;
    // With the error code passed in, a missing folder gives an empty list instead of an exception.
    for (const auto &e : fs::directory_iterator(dir + kPhotos, ec))
        if (unsigned n = photo_number(e.path().filename().string()); n > 0)
            found.emplace_back(n, e.path().string());
    // Sorted by number, since by name photo_10000.jpg would come before photo_9999.jpg.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto &f : found) paths.push_back(std::move(f.second));
    return paths;
}

bool cloud_keep_print_report(const std::string &dir, const std::string &message) {
    // Any other message stops at the first test and leaves the stored report as it was.
    return cloud_is_print_report(message) && write_whole(dir + kLastPrint, message);
}

std::string cloud_last_print_report(const std::string &dir) {
    std::string text;
    // Without a stored report the result is an empty string.
    if (FILE *f = fopen((dir + kLastPrint).c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        fclose(f);
    }
    return text;
}
