// The cloud's file browsing: a paged listing of the printable files and folders of local
// storage and the sticks with their figures and thumbnail keys, and the running print's
// thumbnail request. Both run on the cloud's callback thread; thumbnails go to upload workers.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cloud/cloud_thumb_jobs.h"
#include "cloud/ota/ota.h"

inline constexpr int FILE_LIST_PAGE_DEFAULT = 20;
// Folders below "usb/" deeper than this are not listed.
inline constexpr int FILE_LIST_USB_DEPTH_MAX = 3;
inline constexpr int FILE_LIST_USB_SOURCES_MAX = 5;
inline constexpr const char *CLOUD_THUMB_DIR = "/mnt/thumbnails";  // logical path

// The 16 hex digits of the thumbnail hash: 64-bit FNV-1a, with this printer's offset basis,
// over "<name>:<mtime>".
uint64_t cloud_thumb_hash(const char *name, long mtime);
// The object key: the policy's prefix, the hash in "%016llx", ".png".
std::string cloud_thumb_key(const char *prefix, const char *name, long mtime);

struct job_free {
    void operator()(void *p) const { free(p); }
};

// One listing: what the reply carries and the thumbnail job of its page.
struct cloud_file_list_t {
    int page = 0;  // the page listed (a negative request lists page 0)
    int per = FILE_LIST_PAGE_DEFAULT;
    int total = 0;
    // The path the reply names: the request's as received, or empty (none) for a path holding a
    // control character, as the mark of a U+0000 is, which names no folder.
    std::string path;
    std::vector<ota_file_info_t> entries;
    std::unique_ptr<fl_thumb_job_t, job_free> job;  // null without a thumbnail policy
};

// Lists the page the query asks for; a refused path gives an empty listing.
cloud_file_list_t cloud_file_list_build(const ota_file_list_query_t *q);
// Lists, sends the reply through ota_send_file_list (any `ctx`) and starts the thumbnail
// worker when the page has items for it. Returns the number of entries sent.
int cloud_file_list_handle(ota_ctx_t *ctx, const ota_file_list_query_t *q);

enum class cloud_thumb_result { NotPrinting, NoHistory, NoPicture, Dispatched, Failed };
// The running print's thumbnail: its history picture, keyed by the printed file's name and
// modification time, handed to the upload worker.
cloud_thumb_result cloud_thumb_request_handle(const ota_thumb_upload_policy_t *pol);
