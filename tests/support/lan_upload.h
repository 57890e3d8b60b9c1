// A slicer's upload to the LAN link: one chunk of a file, as the slicers send it (multipart body
// with the offset, the whole size, the upload's id and no check), through libcurl. Header only:
// only the test programs that upload link libcurl.
#pragma once
#include <curl/curl.h>

#include <string>

#include <cjson/cJSON.h>

// Sends `data` as the chunk at offset 0 of `name`, `total` bytes in all, under the upload id
// `uuid`, to the LAN link on `port`. The answer's code, or "HTTP n" for another status than 200.
inline std::string lan_upload_chunk(int port, const std::string &name, const std::string &data,
                                    size_t total, const std::string &uuid) {
    CURL *curl = curl_easy_init();
    std::string out;
    curl_mime *mime = curl_mime_init(curl);
    curl_mimepart *part = curl_mime_addpart(mime);
    curl_mime_name(part, "File");
    curl_mime_filename(part, name.c_str());
    curl_mime_data(part, data.data(), data.size());
    curl_slist *hl = nullptr;
    for (const std::string &h : {std::string("Offset: 0"), "TotalSize: " + std::to_string(total),
                                 "Uuid: " + uuid, std::string("Check: 0")})
        hl = curl_slist_append(hl, h.c_str());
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
    std::string c = cJSON_IsString(code) ? code->valuestring : out;
    cJSON_Delete(r);
    return c;
}
