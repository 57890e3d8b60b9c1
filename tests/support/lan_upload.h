// A slicer's upload to the LAN link: one chunk of a file, as the slicers send it (a multipart
// body with the offset, the whole size, the upload's id and its check flag), through libcurl.
// Header only: only the test programs that upload link libcurl.
#pragma once
#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

// One chunk's headers.
struct LanChunk {
    std::string uuid = "u-1";
    std::string filename = "part.ctb";
    uint64_t offset = 0;
    uint64_t total = 0;
    std::string md5;  // "" none
    const char *check = "1";
    std::string origin;  // "" none
};

// Sends `data` as chunk `c` to the LAN link on `port`. The answer's code, or "HTTP n" for another
// status than 200; its reason into `reason` when given.
inline std::string lan_upload(int port, const LanChunk &c, const std::string &data,
                              std::string *reason = nullptr) {
    CURL *curl = curl_easy_init();
    std::string out;
    curl_mime *mime = curl_mime_init(curl);
    curl_mimepart *part = curl_mime_addpart(mime);
    curl_mime_name(part, "File");
    curl_mime_filename(part, c.filename.c_str());
    curl_mime_data(part, data.data(), data.size());
    curl_slist *hl = nullptr;
    std::vector<std::string> hs = {"Offset: " + std::to_string(c.offset),
                                   "TotalSize: " + std::to_string(c.total), "Uuid: " + c.uuid,
                                   std::string("Check: ") + c.check};
    if (!c.md5.empty()) hs.push_back("S-File-MD5: " + c.md5);
    if (!c.origin.empty()) hs.push_back("Origin: " + c.origin);
    for (const std::string &h : hs) hl = curl_slist_append(hl, h.c_str());
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/uploadFile/upload";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, hl);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char *p, size_t s, size_t n, void *u) {
            static_cast<std::string *>(u)->append(p, s * n);
            return s * n;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(hl);
    curl_mime_free(mime);
    curl_easy_cleanup(curl);
    if (status != 200) return "HTTP " + std::to_string(status);
    cJSON *r = cJSON_Parse(out.c_str());
    const cJSON *code = cJSON_GetObjectItem(r, "code");
    if (reason) {
        const char *why =
            cJSON_GetStringValue(cJSON_GetObjectItem(cJSON_GetObjectItem(r, "data"), "reason"));
        *reason = why ? why : "";
    }
    std::string answer = cJSON_IsString(code) ? code->valuestring : out;
    cJSON_Delete(r);
    return answer;
}

// The first chunk of `name`, `total` bytes in all, under the upload id `uuid`, unchecked.
inline std::string lan_upload_chunk(int port, const std::string &name, const std::string &data,
                                    size_t total, const std::string &uuid) {
    LanChunk c;
    c.uuid = uuid;
    c.filename = name;
    c.total = total;
    c.check = "0";
    return lan_upload(port, c, data);
}
