// File browsing for the cloud: two passes over each source folder (folders, then print files),
// one running index over the whole listing, the page cut out of it.
#include "cloud/cloud_file_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/dev_path.h"
#include "base/json_nul.h"
#include "base/log.h"
#include "cloud/cloud_link.h"
#include "cloud/cloud_path.h"
#include "files/print_history.h"  // print_history_active_id
#include "machine/print/print_file.h"
#include "machine/print/print_job.h"  // printFilePath
#include "machine/print/print_time.h"

namespace {
// The prime is the standard 64-bit FNV one, but the basis is not, so a stock FNV-1a routine gives
// other hashes. Changing either constant changes the key of every thumbnail.
constexpr uint64_t kFnvBasis = (uint64_t{0x14650fb0} << 32) | 0x739d0383;
constexpr uint64_t kFnvPrime = 0x100000001B3ULL;

// One directory to scan. Local storage gives a single source, a "usb" path one for each stick
// found. The depth counts levels below "usb/" and matters only when usb is set.
struct source_t {
    sdcp_place_t place;
    bool usb = false;
    int depth = 0;
};

// The state that runs through all sources of one request. The index counts every accepted entry,
// on the page or not, so one walk yields both the page and the total.
struct listing_t {
    const ota_file_list_query_t *q;
    std::string path;  // normalised
    int64_t start = 0;
    int per = 0;
    int64_t index = 0;
    bool thumbs = false;
    cloud_file_list_t *out;

    // Asked before the index moves on. With start 40 and per 20 it holds for indexes 40 to 59;
    // after that the entries are full and the walk only counts.
    bool on_page() const { return index >= start && int64_t(out->entries.size()) < per; }
};

// Folders have no print figures: -1 stands for an unknown weight, the same value files get when
// theirs cannot be read.
void set_folder(ota_file_info_t *e, const char *name) {
    snprintf(e->name, sizeof e->name, "%s", name);
    e->estimated_printing_time = 0;
    e->filament_weight_total = -1;
    e->resin_weight_total = -1;
    e->layer_count = 0;
    e->thumbnail_url[0] = '\0';
}

// The dot test also drops "." and "..", which readdir returns and which would otherwise be listed
// as folders.
bool skipped_name(const char *name) {
    return name[0] == '.' || strcmp(name, "System Volume Information") == 0;
}

// Layer count and resin weight straight from the parameter block; 0 and -1 when unreadable.
void read_figures(int dir, const char *name, ota_file_info_t *e) {
    e->layer_count = 0;
    e->resin_weight_total = -1;
    // Opened relative to the directory already being read, and O_NOFOLLOW refuses an entry that
    // was swapped for a link after the caller's stat.
    int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    uint8_t layers[4], weight[4];
    // Both reads must be complete. If either falls short, both figures keep their defaults, so a
    // layer count never appears beside a missing weight.
    bool ok = pread(fd, layers, 4, off_t(VXM_OFF_PARAMS) + VXM_P_TOTAL_LAYERS) == 4 &&
              pread(fd, weight, 4, off_t(VXM_OFF_PARAMS) + VXM_P_TOTAL_WEIGHT) == 4;
    close(fd);
    if (!ok) return;
    e->layer_count = int(vxm_be32(layers));
    float w = vxm_bef32(weight);
    // Rounds to the nearest gram, as the cast below cuts off the fraction: 12.6 becomes 13.1 and
    // then 13, 12.4 becomes 12.9 and then 12.
    if (w > 0) w += 0.5f;
    // A NaN or an absurd weight would make the cast undefined.
    e->resin_weight_total = std::isfinite(w) && std::fabs(w) < 2e9f ? int(w) : -1;
}

void list_folders(listing_t &l, const source_t &src, DIR *d) {
    // A folder shown here could not be opened: at depth 3 its own path would have depth 4, which
    // sources_of refuses. Local folders have no such limit.
    if (src.usb && src.depth >= FILE_LIST_USB_DEPTH_MAX) return;
    int dfd = dirfd(d);
    while (dirent *de = readdir(d)) {
        if (skipped_name(de->d_name)) continue;
        struct stat st;
        if (fstatat(dfd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        if (l.on_page()) {
            ota_file_info_t e{};
            // The name is the whole path from the listing's root with a closing slash, for example
            // "a/b/" for folder b in "a". It can come back as a request path, since
            // cloud_file_list_build strips the slash.
            std::string name = (l.path.empty() ? "" : l.path + "/") + de->d_name + "/";
            set_folder(&e, name.c_str());
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ FILE LIST ]   +[idx=%" PRId64 "] %s (folder)\n",
                           l.index, e.name);
            l.out->entries.push_back(e);
        }
        // Counted off the page too; otherwise the start of a later page would never be reached.
        ++l.index;
    }
}

void list_files(listing_t &l, const source_t &src, DIR *d) {
    int dfd = dirfd(d);
    const std::string dir_path = src.place.logical();
    while (dirent *de = readdir(d)) {
        if (skipped_name(de->d_name)) continue;
        struct stat st;
        // Only regular files: a link would lead out of storage, a FIFO would block the read.
        if (fstatat(dfd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            !cloud_name_is_vxm(de->d_name))
            continue;
        std::string full = dir_path + "/" + de->d_name;
        print_time_model_t m{};
        uint32_t file_time = 0;
        // The header is read even for files off the page, because an unreadable file must not take
        // an index. The cost of a request therefore grows with the folder, not with the page size.
        if (print_time_model_from_vxm(full.c_str(), &m, &file_time) != 0) {
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ FILE LIST ]   skip (header unreadable): %s\n",
                           full.c_str());
            continue;
        }
        if (!print_resolution_printable(m.xres, m.yres)) {
            log_printf_lvl(LOG_LEVEL_DEBUG,
                           "[ FILE LIST ]   skip (resolution %dx%d != %dx%d): %s\n", m.xres, m.yres,
                           int(VXM_PANEL_X), int(VXM_PANEL_Y), full.c_str());
            continue;
        }
        if (l.on_page()) {
            ota_file_info_t e{};
            std::string name = l.path.empty() ? de->d_name : l.path + "/" + de->d_name;
            snprintf(e.name, sizeof e.name, "%s", name.c_str());
            e.filament_weight_total = -1;
            read_figures(dfd, de->d_name, &e);
            e.estimated_printing_time = int(print_time_model_total(&m, file_time));
            // Runs only for entries on the page, so the job gets at most per items.
            if (l.thumbs && l.out->job) {
                // The modification time is part of the hash, so a file rewritten under the same
                // name gets a new key. The reply's thumbnail_url carries this key, and the job
                // item pairs the same key with the file to take the picture from.
                std::string key =
                    cloud_thumb_key(l.q->policy.key, e.name, static_cast<long>(st.st_mtime));
                snprintf(e.thumbnail_url, sizeof e.thumbnail_url, "%s", key.c_str());
                fl_thumb_item_t &item = l.out->job->items[l.out->job->n++];
                snprintf(item.vxm, sizeof item.vxm, "%s", full.c_str());
                snprintf(item.key, sizeof item.key, "%s", key.c_str());
            }
            log_printf_lvl(LOG_LEVEL_DEBUG,
                           "[ FILE LIST ]   +[idx=%" PRId64
                           "] %s layers=%d time=%ds resin=%dg thumb=%s\n",
                           l.index, e.name, e.layer_count, e.estimated_printing_time,
                           e.resin_weight_total, e.thumbnail_url[0] ? e.thumbnail_url : "(none)");
            l.out->entries.push_back(e);
        }
        // Reached only by files that passed every check above, so skipped ones leave no gaps in
        // the pages.
        ++l.index;
    }
}

void list_source(listing_t &l, const source_t &src) {
    sdcp_fd fd(sdcp_place_open_dir(src.place));
    // When fdopendir fails the descriptor still belongs to the wrapper; it is released only once
    // the stream has taken it over, so that it is not closed twice.
    DIR *d = fd.ok() ? fdopendir(fd.get()) : nullptr;
    if (!d) {
        // A missing folder is no news on a stick, since the path may exist on only one of several.
        if (!src.usb)
            log_printf_lvl(LOG_LEVEL_WARN, "[ FILE LIST ] opendir(%s) failed\n",
                           src.place.logical().c_str());
        return;
    }
    fd.release();  // the stream owns it now
    list_folders(l, src, d);
    // The folder pass has read the stream to its end; without the rewind the file pass would find
    // nothing.
    rewinddir(d);
    list_files(l, src, d);
    closedir(d);
}

// The sources of a normalised path without ".."; false when the path is refused.
bool sources_of(const std::string &path, std::vector<source_t> *out, bool *usb_folder) {
    *usb_folder = false;
    // Matches "usb" itself or a leading "usb/" only, so a local folder named "usbfiles" still goes
    // to local storage.
    if (path == "usb" || path.rfind("usb/", 0) == 0) {
        std::string sub = path == "usb" ? "" : path.substr(4);
        // One more than the number of slashes: "usb/a/b" leaves "a/b", which is depth 2, and "usb"
        // alone is depth 0.
        int depth = sub.empty() ? 0 : 1 + int(std::count(sub.begin(), sub.end(), '/'));
        if (depth > FILE_LIST_USB_DEPTH_MAX) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ FILE LIST ] usb path depth %d > %d, reply empty: \"%s\"\n", depth,
                           FILE_LIST_USB_DEPTH_MAX, path.c_str());
            return false;
        }
        // The sticks are merged into one listing, one after the other, and entry names do not tell
        // which stick they are on. With no stick present the result is true with no sources: an
        // empty listing, not a refusal.
        for (const std::string &dev : cloud_usb_sticks(FILE_LIST_USB_SOURCES_MAX)) {
            source_t s;
            s.usb = true;
            s.depth = depth;
            if (!cloud_place_from_rel(SDCP_STORAGE_USB, SDCP_USB_ROOT_PREFIX + dev, dev, sub, true,
                                      &s.place)) {
                log_printf_lvl(LOG_LEVEL_WARN, "[ FILE LIST ] bad usb path: \"%s\"\n",
                               path.c_str());
                return false;
            }
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ FILE LIST ] usb source: %s (path=\"%s\")\n",
                           s.place.logical().c_str(), sub.c_str());
            out->push_back(std::move(s));
        }
        return true;
    }
    source_t s;
    if (!cloud_place_from_rel(SDCP_STORAGE_LOCAL, SDCP_LOCAL_ROOT, "", path, true, &s.place)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ FILE LIST ] bad path: \"%s\"\n", path.c_str());
        return false;
    }
    // Only the root listing shows the "usb/" folder, and one stick is enough to decide that.
    if (path.empty()) *usb_folder = !cloud_usb_sticks(1).empty();
    out->push_back(std::move(s));
    return true;
}
}  // namespace

uint64_t cloud_thumb_hash(const char *name, long mtime) {
    char text[600];
    snprintf(text, sizeof text, "%s:%ld", name ? name : "", mtime);
    uint64_t h = kFnvBasis;
    // Read as unsigned bytes, so that UTF-8 bytes from 0x80 up are not sign-extended into the
    // upper bits of the hash.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        // FNV-1a mixes the byte in before multiplying; the other order is FNV-1 and gives
        // different keys. The product wraps modulo 2^64, as the algorithm expects.
        h ^= *p;
        h *= kFnvPrime;
    }
    return h;
}

std::string cloud_thumb_key(const char *prefix, const char *name, long mtime) {
    // Sixteen digits and the terminator. The zero padding keeps the key's length fixed even when
    // the hash has leading zeros.
    char hex[17];
    snprintf(hex, sizeof hex, "%016llx",
             static_cast<unsigned long long>(cloud_thumb_hash(name, mtime)));
    return std::string(prefix ? prefix : "") + hex + ".png";
}

// Settles page, size and path first, so that even a refused request returns values fit for the
// reply, then resolves the sources and walks them. Each early return leaves the total at 0 and no
// entries.
cloud_file_list_t cloud_file_list_build(const ota_file_list_query_t *q) {
    cloud_file_list_t out;
    if (!q) return out;
    out.page = q->page < 0 ? 0 : q->page;
    out.per = q->itemsPerPage < 1 ? FILE_LIST_PAGE_DEFAULT
                                  : std::min(q->itemsPerPage, FILE_LIST_PAGE_MAX);
    char req_path[sizeof q->path];
    snprintf(req_path, sizeof req_path, "%s", q->path);
    char post[sizeof q->policy.postURL];
    snprintf(post, sizeof post, "%s", q->policy.postURL);
    log_printf_lvl(LOG_LEVEL_DEBUG,
                   "[ FILE LIST ] query: page=%d(->%d) itemsPerPage=%d(->%d) path=\"%s\" dir=%s "
                   "policy.postURL=%s\n",
                   q->page, out.page, q->itemsPerPage, out.per, req_path, SDCP_LOCAL_ROOT,
                   post[0] ? post : "(none)");
    std::string path(req_path, strnlen(req_path, SDCP_PATH_MAX));
    // Taken before the trailing slashes go, so the reply repeats "a/" as it was sent while the
    // folder listed is "a". A path of slashes alone becomes the root.
    if (!json_name_has_control(path)) out.path = path;
    while (!path.empty() && path.back() == '/') path.pop_back();
    // Refuses two dots anywhere, even inside a name such as "a..b", so no later step has to
    // resolve a parent folder.
    if (path.find("..") != std::string::npos) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ FILE LIST ] reject path with '..': \"%s\"\n",
                       path.c_str());
        return out;
    }
    if (json_name_has_control(path)) {
        // The mark of a U+0000 in the request's path: refused whole, never cut short at it.
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ FILE LIST ] reject path with a control character (U+0000?)\n");
        return out;
    }
    std::vector<source_t> sources;
    bool usb_folder = false;
    if (!sources_of(path, &sources, &usb_folder)) return out;

    listing_t l;
    l.q = q;
    l.path = path;
    l.per = out.per;
    // Widened before multiplying: a huge page number from the request would overflow 32 bits. It
    // then simply starts past the last entry and gives an empty page with the right total.
    l.start = int64_t(out.page) * out.per;
    l.out = &out;
    l.thumbs = q->policy.postURL[0] && q->policy.key[0];
    out.entries.reserve(size_t(out.per));
    if (l.thumbs) {
        // Allocated with calloc because job_free releases it with free, and the zeroed block
        // starts its item count at 0.
        out.job.reset(static_cast<fl_thumb_job_t *>(calloc(1, sizeof(fl_thumb_job_t))));
        if (!out.job) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ FILE LIST ] calloc failed\n");
            return out;
        }
    }
    // The "usb/" entry takes index 0 of the root listing, so with 20 per page the first page has
    // room for 19 others. It must be counted before the sources are walked.
    if (usb_folder) {
        if (l.on_page()) {
            ota_file_info_t e{};
            set_folder(&e, "usb/");
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ FILE LIST ]   +[idx=%" PRId64 "] usb/ (folder)\n",
                           l.index);
            out.entries.push_back(e);
        }
        ++l.index;
    }
    for (const source_t &s : sources) list_source(l, s);
    // The index now equals the number of accepted entries. With 45 of them and 20 per page, page 2
    // carries 5 entries and a total of 45.
    out.total = int(std::min<int64_t>(l.index, INT32_MAX));
    return out;
}

int cloud_file_list_handle(ota_ctx_t *ctx, const ota_file_list_query_t *q) {
    if (!q) return 0;
    cloud_file_list_t list = cloud_file_list_build(q);
    int count = int(list.entries.size());
    // Read now because the job is given away below.
    int queued = list.job ? list.job->n : 0;
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ FILE LIST ] reply page=%d per=%d path=\"%s\" total=%d count=%d "
                   "thumbQueued=%d\n",
                   q->page, list.per, list.path.c_str(), list.total, count, queued);
    // Answers with the page number as asked, not the one listed: a request for page -1 gets page
    // 0's entries under -1. The reply leaves before the uploads start, so it does not wait for
    // them.
    ota_send_file_list(ctx, q->page, list.per, list.path.c_str(), list.total,
                       count ? list.entries.data() : nullptr, count);
    if (queued > 0) {
        // The worker needs its own copy of the policy, since it may still run after the query is
        // gone.
        list.job->pol = q->policy;
        if (fl_thumb_upload_start(list.job.release()) != 0)
            log_printf_lvl(LOG_LEVEL_ERROR, "[ FILE LIST ] thumb upload thread create failed\n");
    }
    return count;
}

cloud_thumb_result cloud_thumb_request_handle(const ota_thumb_upload_policy_t *pol) {
    if (!pol) return cloud_thumb_result::Failed;
    if (!mqtt_printing()) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ THUMB ] not printing, ignore thumbnail upload request\n");
        return cloud_thumb_result::NotPrinting;
    }
    // History ids start at 1; anything lower means no record is active.
    int id = print_history_active_id();
    if (id < 1) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ THUMB ] no active history id -> no thumbnail to upload\n");
        return cloud_thumb_result::NoHistory;
    }
    char png[256];
    // The picture is found by history id alone: id 7 gives thumb_7.png in the thumbnail folder.
    // The path stays logical and goes through dev_path only for the check below.
    snprintf(png, sizeof png, "%s/thumb_%d.png", CLOUD_THUMB_DIR, id);
    struct stat st;
    if (stat(dev_path(png).c_str(), &st) != 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ THUMB ] thumbnail png not found: %s\n", png);
        return cloud_thumb_result::NoPicture;
    }
    char printing[sizeof printFilePath];
    snprintf(printing, sizeof printing, "%s", printFilePath);
    // If the printed file cannot be read any more, the time is 0 and the upload still goes ahead,
    // under a key made from the name and 0.
    long mtime = stat(dev_path(printing).c_str(), &st) == 0 ? long(st.st_mtime) : 0;
    std::string key = cloud_thumb_key(pol->key, mqtt_printing_file().c_str(), mtime);
    auto *rec = static_cast<ota_thumb_ctx_t *>(calloc(1, sizeof(ota_thumb_ctx_t)));
    if (!rec) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ THUMB ] calloc failed\n");
        return cloud_thumb_result::Failed;
    }
    // Copied by value, as the upload thread may outlast the caller's policy.
    rec->pol = *pol;
    snprintf(rec->local, sizeof rec->local, "%s", png);
    snprintf(rec->key, sizeof rec->key, "%s", key.c_str());
    if (ota_thumb_upload_start(rec) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ THUMB ] upload thread create failed\n");
        return cloud_thumb_result::Failed;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ THUMB ] upload dispatched: %s -> %s\n", png, key.c_str());
    // Says only that the upload thread was started; whether the picture arrives is not known here.
    return cloud_thumb_result::Dispatched;
}
