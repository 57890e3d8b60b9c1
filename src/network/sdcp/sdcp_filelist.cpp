// File list and deletion over the one path resolver; server thread only.
#include "network/sdcp/sdcp_filelist.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/dev_path.h"
#include "base/log.h"
#include "machine/print/print_file_hold.h"
#include "network/sdcp/sdcp_multipart.h"  // sdcp_iequals
#include "network/sdcp/sdcp_path.h"
#include "network/sdcp/sdcp_protocol.h"  // sdcp_json_print
#include "network/sdcp/sdcp_upload.h"
#include "platform/usb_stick.h"

namespace {
// Serves two commands: listing a storage folder as JSON and deleting files and folders. Both turn
// each URL into a place with one shared resolver, then work through directory descriptors and look
// at entries without following symbolic links. A listing gathers its entries in one array; a
// deletion gathers the URLs that failed, and a single counter limits how many entries the whole
// command may touch. The folder scan and the recursive removal take over the descriptor they are
// given and close it on every path.
struct JsonDeleter {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// With ok false both sizes are 0, so a caller may still print them. They are doubles because cJSON
// takes its numbers as such.
struct fs_sizes {
    bool ok = false;
    double used = 0;
    double total = 0;
};

fs_sizes sizes_of(const struct statvfs &v) {
    fs_sizes s;
    s.ok = true;
    double frsize = double(v.f_frsize);
    s.total = double(v.f_blocks) * frsize;
    // f_bavail leaves out blocks reserved for root, so those count as used. With 1000 blocks of
    // 4096 bytes and 400 available, total is 4096000 and used 2457600.
    s.used = s.total - double(v.f_bavail) * frsize;
    if (s.used < 0) s.used = 0;
    return s;
}

// Accepts a negative descriptor, so the result of a failed open can be passed straight in.
fs_sizes sizes_of_fd(int fd) {
    struct statvfs v;
    if (fd < 0 || fstatvfs(fd, &v) != 0) return {};
    return sizes_of(v);
}

fs_sizes sizes_of_path(const std::string &logical) {
    struct statvfs v;
    if (statvfs(dev_path(logical).c_str(), &v) != 0) return {};
    return sizes_of(v);
}

// Storage is 0 for local and 1 for USB, type 0 for a folder and 1 for a file. The array takes
// ownership of the new object; when that cannot be allocated, the entry is left out.
void add_entry(cJSON *arr, const std::string &name, double used, double total, int storage,
               int type) {
    cJSON *o = cJSON_CreateObject();
    if (!o) return;
    cJSON_AddStringToObject(o, "name", name.c_str());
    cJSON_AddNumberToObject(o, "usedSize", used);
    cJSON_AddNumberToObject(o, "totalSize", total);
    cJSON_AddNumberToObject(o, "storageType", storage);
    cJSON_AddNumberToObject(o, "type", type);
    cJSON_AddItemToArray(arr, o);
}

bool printable_name(const char *name) {
    size_t n = strlen(name);
    // The length test comes first, so that a name under 4 characters is not read before its start.
    auto ends = [&](const char *ext) { return n >= 4 && sdcp_iequals({name + n - 4, 4}, ext); };
    return name[0] != '.' && (ends(".ctb") || ends(".vxm"));
}

// Adds the listing entries of the open folder `dir_fd` (taken over) to `arr`.
int scan_dir(int dir_fd, const std::string &prefix, int storage, const fs_sizes &storage_fs,
             cJSON *arr) {
    DIR *d = fdopendir(dir_fd);
    if (!d) {
        // fdopendir owns the descriptor only on success, so a failure has to close it here.
        close(dir_fd);
        return 0;
    }
    const char *tag = storage == 1 ? "usb found" : "found";
    int added = 0;
    while (dirent *e = readdir(d)) {
        const char *name = e->d_name;
        struct stat st;
        // A link is reported as a link and matches neither branch below, so it is not listed. An
        // entry that vanished since readdir is skipped.
        if (fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // The leading-dot test removes ".", ".." and hidden folders together.
            if (name[0] == '.' || strcmp(name, "System Volume Information") == 0) continue;
            sdcp_fd sub(sdcp_open_dir_at(dirfd(d), name));
            // A folder shows the usage of the file system it lies on, not the size of its content,
            // which would need a full walk. Opening it tells a mounted file system from its
            // parent; if that fails, the figures of the storage stand in.
            fs_sizes fs = sizes_of_fd(sub.get());
            if (!fs.ok) fs = storage_fs;
            add_entry(arr, prefix + name, fs.used, fs.total, storage, 0);
            log_printf_lvl(LOG_LEVEL_DEBUG, "[sdcp/filelist] %s %s%s (%" PRIu64 " bytes)\n", tag,
                           prefix.c_str(), name, uint64_t(fs.used));
        } else if (S_ISREG(st.st_mode) && printable_name(name)) {  // no links, pipes

            // For a file the used size is its own length, while the total is still that of the
            // storage.
            add_entry(arr, prefix + name, double(st.st_size), storage_fs.total, storage, 1);
            log_printf_lvl(LOG_LEVEL_DEBUG, "[sdcp/filelist] %s %s%s (%" PRIu64 " bytes)\n", tag,
                           prefix.c_str(), name, uint64_t(st.st_size));
        } else {
            continue;
        }
        ++added;
    }
    closedir(d);
    return added;
}

void list_root(cJSON *arr) {
    fs_sizes local = sizes_of_path(SDCP_LOCAL_ROOT);
    if (!local.ok)
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/filelist] statvfs(%s) failed: %s\n", SDCP_LOCAL_ROOT,
                       strerror(errno));
    // Added even when statvfs failed, then with both sizes 0, so the client still sees the local
    // storage.
    add_entry(arr, "/local/", local.used, local.total, 0, 0);
    std::string dev_name = usb_dev_name();
    const char *dev = dev_name.c_str();
    // No stick, or a device name that the check refuses, leaves only the local entry in the list.
    if (!sdcp_usb_dev_ok(dev)) return;
    std::string root = std::string(SDCP_USB_ROOT_PREFIX) + dev;
    fs_sizes usb = sizes_of_path(root);
    if (!usb.ok)
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/filelist] /usb/ root: statvfs(%s) failed: %s\n",
                       root.c_str(), strerror(errno));
    add_entry(arr, "/usb/", usb.used, usb.total, 1, 0);
}

// Short reasons for the general refusal message of sdcp_url_to_abs_path; the faults with a message
// of their own there do not come through here.
const char *url_fault_text(sdcp_url_fault f) {
    switch (f) {
        case sdcp_url_fault::DotDot:
            return "'..'";
        case sdcp_url_fault::TooDeep:
            return "too deep";
        case sdcp_url_fault::BadSegment:
            return "unsafe segment";
        case sdcp_url_fault::TooLong:
            return "too long";
        case sdcp_url_fault::NoUsb:
            return "no USB stick";
        case sdcp_url_fault::BadUsbDev:
            return "unsafe USB device name";
        case sdcp_url_fault::EmptyRest:
            return "storage root";
        case sdcp_url_fault::BadBare:
            return "unsafe bare name";
        case sdcp_url_fault::Unknown:
            return "unknown form";
        default:
            return "ok";
    }
}

// Logs why a listing URL was refused, with the messages of each case.
void log_list_refusal(const char *url, const sdcp_url_result &r, bool usb) {
    switch (r.fault) {
        case sdcp_url_fault::DotDot:
            log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/filelist] reject path traversal: %s\n", url);
            break;
        case sdcp_url_fault::NoUsb:
            log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/filelist] /usb/ rejected: g_usb_dev empty\n");
            break;
        case sdcp_url_fault::BadUsbDev:
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[sdcp/filelist] /usb/ rejected: g_usb_dev unsafe: %.31s\n",
                           usb_dev_name().c_str());
            break;
        case sdcp_url_fault::TooDeep:
            log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/filelist] %s too deep: %s\n",
                           usb ? "usb subpath" : "local path", url);
            break;
        case sdcp_url_fault::BadSegment:
            // The segment is printed by its length, so no terminating zero is relied on.
            log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/filelist] %s unsafe: %.*s\n",
                           usb ? "usb sub seg" : "local seg", int(r.bad.size()), r.bad.data());
            break;
        default:
            log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/filelist] %s build failed: %s\n",
                           usb ? "usb subpath" : "local path", url);
            break;
    }
}

bool is_or_inside(const char *path, const std::string &folder) {
    size_t n = folder.size();
    // The character after the prefix decides: for folder "/a/b" both "/a/b" and "/a/b/c" match,
    // but "/a/bc" does not. Equal prefixes mean that path has at least n characters, so path[n]
    // can be read.
    return strncmp(path, folder.c_str(), n) == 0 && (path[n] == '\0' || path[n] == '/');
}

// Compares with the temporary and the final path of each upload slot, skipping null ones. A folder
// conflicts when either path is the folder or lies below it, a file only when the path is
// identical.
bool upload_conflict(const std::string &path, bool folder) {
    for (int i = 0; i < SDCP_UPLOAD_SLOTS; ++i) {
        for (const char *p : {sdcp_upload_active_temp_path(i), sdcp_upload_active_final_path(i)}) {
            if (!p) continue;
            if (folder ? is_or_inside(p, path) : path == p) return true;
        }
    }
    return false;
}

// Removes one file: 0 gone (or never there), -2 a symbolic link, -1 a failure.
int delete_file(const sdcp_place_t &place) {
    std::string leaf;
    sdcp_fd parent(sdcp_place_open_parent(place, &leaf));
    if (!parent.ok()) {
        // If a parent folder is missing, the file cannot exist either. That counts as deleted, so
        // repeating a command succeeds.
        if (errno == ENOENT || errno == ENOTDIR) return 0;
        // ELOOP is what an open with O_NOFOLLOW reports for a link, hence the link result.
        return errno == ELOOP ? -2 : -1;
    }
    struct stat st;
    // The entry itself is examined, not a link's target, because unlinkat would remove a link, or
    // a pipe or socket, without complaint. Only a regular file goes on to the removal.
    if (fstatat(parent.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : -1;
    if (S_ISLNK(st.st_mode)) return -2;
    if (!S_ISREG(st.st_mode)) return -1;
    // A file that disappeared between the check and this call counts as deleted.
    if (unlinkat(parent.get(), leaf.c_str(), 0) != 0 && errno != ENOENT) return -1;
    return 0;
}

// Removes one folder and its content against the command's counter: the content's result, or
// -1 when only the folder's own removal failed; 0 when gone.
int delete_folder(const sdcp_place_t &place, int *counter) {
    std::string leaf;
    sdcp_fd parent(sdcp_place_open_parent(place, &leaf));
    if (!parent.ok()) {
        if (errno == ENOENT || errno == ENOTDIR) return 0;
        return errno == ELOOP ? -2 : -1;
    }
    int dir = sdcp_open_dir_at(parent.get(), leaf.c_str());
    if (dir < 0) {
        // ENOTDIR is not taken as gone here, unlike for the parent: something with that name does
        // exist.
        if (errno == ENOENT) return 0;
        return errno == ELOOP ? -2 : -1;
    }
    std::string path = place.logical();
    // The call takes over dir, so it is not closed here. The folder itself is removed only when
    // its content went completely, as AT_REMOVEDIR works on empty folders only.
    int rc = rmtree_recursive(dir, path.c_str(), counter);
    if (rc != 0) return rc;
    if (unlinkat(parent.get(), leaf.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return -1;
    return 0;
}
}  // namespace

// Settles the kind of request first and fills the array afterwards. Refusals and failures also end
// in a JSON array, at worst "[]", so the client cannot tell a refused URL from an empty folder;
// the log can.
std::string sdcp_filelist_handle_url(const char *url) {
    Json arr(cJSON_CreateArray());
    if (!arr) return "[]";
    int kind;
    sdcp_place_t place;
    if (!url) {
        kind = FILELIST_KIND_REJECTED;
    } else if (url[0] == '\0' || strcmp(url, "/local") == 0 || strcmp(url, "/usb") == 0) {
        kind = FILELIST_KIND_ROOT;
    } else if (strstr(url, "..")) {
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/filelist] reject path traversal: %s\n", url);
        kind = FILELIST_KIND_REJECTED;
    } else if (strncmp(url, "/local/", 7) == 0 || strncmp(url, "/usb/", 5) == 0) {
        // The second character is enough here, as only "/local/" and "/usb/" reach this branch.
        bool usb = url[1] == 'u';
        sdcp_url_result r = sdcp_url_to_place(url, true, false, &place);
        if (r.fault != sdcp_url_fault::None) {
            log_list_refusal(url, r, usb);
            kind = FILELIST_KIND_REJECTED;
        } else {
            kind = usb ? FILELIST_KIND_USB_FILES : FILELIST_KIND_LOCAL;
        }
    } else {
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/filelist] unknown url=%s, treat as root\n", url);
        kind = FILELIST_KIND_ROOT;
    }

    if (kind == FILELIST_KIND_ROOT) {
        list_root(arr.get());
    } else if (kind == FILELIST_KIND_LOCAL || kind == FILELIST_KIND_USB_FILES) {
        int fd = sdcp_place_open_dir(place);
        if (fd < 0) {
            log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/filelist] opendir(%s) failed: %s\n",
                           place.logical().c_str(), strerror(errno));
        } else {
            // Read once for the whole listing: it gives each file its total size and is the
            // fallback for folders that cannot be measured.
            fs_sizes storage_fs = sizes_of_path(place.root);
            std::string prefix = kind == FILELIST_KIND_LOCAL ? "/local/" : "/usb/";
            // Entries are named by their full URL: with rel "a/b" the prefix is "/local/a/b/" and
            // a file c.ctb becomes "/local/a/b/c.ctb".
            if (!place.rel.empty()) prefix += place.rel + "/";
            scan_dir(fd, prefix, place.storage, storage_fs, arr.get());
        }
    }
    std::string json = sdcp_json_print(arr.get());
    if (json.empty()) json = "[]";
    // Every listing a slicer polls for: debug, or it pushes real warnings out of the log.
    log_printf_lvl(LOG_LEVEL_DEBUG, "[sdcp/filelist] handle url=%s kind=%d → %s\n",
                   url ? url : "(null)", kind, json.c_str());
    return json;
}

// Gives the logical path, not yet passed through dev_path. The buffer and kind are written only on
// success, so a caller must check the result before using them; kind may be null and receives the
// storage number.
int sdcp_url_to_abs_path(const char *url, char *out, size_t size, int *kind) {
    if (!url || !out || size == 0) return -1;
    sdcp_place_t place;
    sdcp_url_result r = sdcp_url_to_place(url, false, true, &place);
    switch (r.fault) {
        case sdcp_url_fault::None:
            break;
        case sdcp_url_fault::DotDot:
            log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/filelist] url_to_abs_path: reject '..' in %s\n",
                           url);
            return -1;
        case sdcp_url_fault::BadBare:
            log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/filelist] bare filename unsafe: %s\n", url);
            return -1;
        case sdcp_url_fault::Unknown:
            log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/filelist] unknown url: %s\n", url);
            return -1;
        default:
            log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/filelist] url_to_abs_path: %s refused (%s)\n",
                           url, url_fault_text(r.fault));
            return -1;
    }
    std::string path = place.logical();
    // The terminator needs a byte too: a path of 10 characters fits into a size of 11. A longer
    // one is refused, since a cut path would name another file.
    if (path.size() >= size) return -1;
    memcpy(out, path.c_str(), path.size() + 1);
    if (kind) *kind = place.storage;
    return 0;
}

// Empties the folder depth first but leaves the folder itself to the caller. It goes on after a
// failure, removes what it can and returns the last failure noted: -1 for an error, -2 for a link.
// Only -3, the cap, stops everything at once. Each level keeps its own descriptor open while the
// levels below run.
int rmtree_recursive(int dir_fd, const char *path, int *counter, int cap) {
    DIR *d = fdopendir(dir_fd);
    if (!d) {
        close(dir_fd);
        return -1;
    }
    int remembered = 0;
    while (dirent *e = readdir(d)) {
        const char *name = e->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        // Counted before the entry is touched, and through all levels: with a cap of 100 the 101st
        // entry ends the run. What was removed until then stays removed.
        if (++*counter > cap) {
            closedir(d);
            return -3;
        }
        struct stat st;
        if (fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry already gone is no failure.
            if (errno != ENOENT) remembered = -1;
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            remembered = -2;  // a link is never followed, nor is the folder holding it emptied
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            char sub_path[512];
            // Removal goes through descriptors, so this text does not steer it, but it limits the
            // nesting: a path of 512 or more characters marks a failure and the subfolder stays.
            int n = snprintf(sub_path, sizeof sub_path, "%s/%s", path, name);
            if (n < 0 || size_t(n) >= sizeof sub_path) {
                remembered = -1;
                continue;
            }
            // Opened relative to the parent descriptor, so renaming a folder higher up cannot
            // redirect the walk. A folder swapped for a link since the check can show up here as
            // ELOOP.
            int sub = sdcp_open_dir_at(dirfd(d), name);
            if (sub < 0) {
                remembered = errno == ELOOP ? -2 : -1;
                continue;
            }
            // The call owns sub from here on and closes it even when it fails.
            int rc = rmtree_recursive(sub, sub_path, counter, cap);
            if (rc == -3) {
                closedir(d);
                return -3;
            }
            if (rc != 0) {
                // The subfolder still holds something, so its own removal is not tried, but its
                // siblings are.
                remembered = rc;
                continue;
            }
            if (unlinkat(dirfd(d), name, AT_REMOVEDIR) != 0 && errno != ENOENT) remembered = -1;
        } else if (S_ISREG(st.st_mode)) {
            if (unlinkat(dirfd(d), name, 0) != 0 && errno != ENOENT) remembered = -1;
        } else {
            remembered = -1;  // devices, pipes and sockets stay
        }
    }
    closedir(d);
    return remembered;
}

// Returns -1 for a request without a Data object or when memory runs out, 0 when nothing failed,
// and 1 when at least one URL did. With 1 the failed URLs go into err_json as an array, in the
// client's own spelling; the other items may well have been deleted.
int sdcp_delete_handle(const cJSON *request, std::string *err_json) {
    const cJSON *data = request ? cJSON_GetObjectItem(request, "Data") : nullptr;
    if (!cJSON_IsObject(data)) return -1;
    const cJSON *inner = cJSON_GetObjectItem(data, "Data");
    // A missing inner object means that there is nothing to delete, which is a success.
    if (!cJSON_IsObject(inner)) return 0;
    Json failed(cJSON_CreateArray());
    if (!failed) return -1;
    int counter = 0;  // one cap for the whole command
    auto fail = [&](const char *url) {
        cJSON_AddItemToArray(failed.get(), cJSON_CreateString(url));
    };

    // Files go first, folders second. A file listed together with its folder is then already gone
    // when the folder is emptied.
    for (int pass = 0; pass < 2; ++pass) {
        bool folders = pass == 1;
        const cJSON *list = cJSON_GetObjectItem(inner, folders ? "FolderList" : "FileList");
        if (!cJSON_IsArray(list)) continue;
        const cJSON *item;
        cJSON_ArrayForEach(item, list) {
            // Items that are not strings, or are empty, are passed over without being reported as
            // failed.
            if (!cJSON_IsString(item) || !item->valuestring || !item->valuestring[0]) continue;
            const char *url = item->valuestring;
            sdcp_place_t place;
            if (sdcp_url_to_place(url, false, true, &place).fault != sdcp_url_fault::None) {
                log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/delete] bad %s url: %s\n",
                               folders ? "folder" : "file", url);
                fail(url);
                continue;
            }
            std::string abs = place.logical();
            // Tested before anything is removed, for the folder as a whole: a partly emptied
            // folder could already have lost the file that an upload is writing.
            if (upload_conflict(abs, folders)) {
                log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/delete] upload conflict%s: %s\n",
                               folders ? " (folder)" : "", url);
                fail(url);
                continue;
            }
            // The same holds for a file held by a print; for a folder the flag asks about its
            // content too.
            if (print_file_held(abs.c_str(), folders)) {
                log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/delete] print conflict%s: %s\n",
                               folders ? " (folder)" : "", url);
                fail(url);
                continue;
            }
            if (!folders) {
                // A listed file costs one count, from the same counter that folder contents use.
                // Once the cap is passed, the remaining files get -3 without being tried and are
                // reported as failed.
                int rc = ++counter > SDCP_DELETE_CAP ? -3 : delete_file(place);
                if (rc == 0) {
                    log_printf_lvl(LOG_LEVEL_INFO, "[sdcp/delete] unlink ok: %s\n", abs.c_str());
                } else {
                    log_printf_lvl(LOG_LEVEL_WARN,
                                   "[sdcp/delete] unlink failed url=%s abs=%s rc=%d\n", url,
                                   abs.c_str(), rc);
                    fail(url);
                }
                continue;
            }
            // Kept for the log, as the counter runs on over the command: 40 before and 52 after
            // mean 12 entries met in this folder. The folder itself is not counted.
            int before = counter;
            int rc = delete_folder(place, &counter);
            if (rc == 0) {
                log_printf_lvl(LOG_LEVEL_INFO, "[sdcp/delete] rmtree ok: %s (count=%d)\n",
                               abs.c_str(), counter - before);
            } else {
                log_printf_lvl(LOG_LEVEL_WARN,
                               "[sdcp/delete] rmtree failed url=%s abs=%s rc=%d count=%d\n", url,
                               abs.c_str(), rc, counter - before);
                fail(url);
            }
        }
    }
    if (cJSON_GetArraySize(failed.get()) == 0) return 0;
    if (err_json) *err_json = sdcp_json_print(failed.get());
    return 1;
}
