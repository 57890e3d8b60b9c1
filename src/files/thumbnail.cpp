// Thumbnails (see the header): encoding through libpng's memory writer, the atomic write, and
// the checked removal of a history picture.
#include "files/thumbnail.h"

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/dev_path.h"
#include "base/log.h"
#include "core/ui_thread.h"
#include "files/preview_img.h"
#include "machine/print/print_file.h"  // VXM_Main_Obj, ZVQDLPMain_RGB565ToRGB888
#include "machine/print/print_record.h"
#include "platform/storage.h"

// Turns previews into PNG files and removes them again. thumbnail_save copies the shared preview
// under the UI lock and passes the copy on, so encoding and disk writes run without that lock;
// thumbnail_generate_from_vxm takes its pixels from a print file instead. Both ways check the free
// space, then go through encode_png and write_atomic, so a failed write leaves an existing picture
// in place. Free space is read through a replaceable function pointer.
int (*thumbnail_storage_read)(const char *, uint64_t *, uint64_t *, uint64_t *) = storage_read;

namespace {

constexpr const char *kMnt = "/mnt";  // logical path: storage_read applies the root
constexpr const char *kFolder = "/mnt/thumbnails";
constexpr const char *kRelFolder = "thumbnails/";

// thumbnail_copy_preview copies the whole preview with one memcpy of this size, so a change to
// only one of the buffers must stop the build.
static_assert(sizeof(ThumbnailPixels::bgra) == sizeof argbb, "the preview's size");

// Free bytes of /mnt, or false when they cannot be read.
bool mnt_avail(uint64_t *avail) {
    *avail = 0;
    return thumbnail_storage_read(kMnt, nullptr, nullptr, avail) == 0;
}

// Creates one level only, so /mnt has to exist; a folder that is already there counts as success.
bool make_folder() {
    std::string dir = dev_path(kFolder);
    if (mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return true;
    log_printf_lvl(LOG_LEVEL_WARN, "[thumb] mkdir %s failed: %s\n", kFolder, strerror(errno));
    return false;
}

// An encoded picture. The buffer is left uninitialised: zeroing the encoder's worst case (as
// large as the raw pixels) cost as much as the encoding.
struct Png {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};

// A PNG of `px` (`format` one of libpng's simplified formats), or false with libpng's message.
bool encode_png(const void *px, int w, int h, uint32_t format, Png *out, std::string *err) {
    png_image img;
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(w);
    img.height = png_uint_32(h);
    img.format = format;
    // The bound is computed from width, height and format, so those are set first. The encoder
    // later replaces `size` with the bytes it really used.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(img);
    out->bytes.reset(new (std::nothrow) uint8_t[size]);
    if (!out->bytes) {
        *err = "out of memory";
        return false;
    }
    // The first 0 asks for no conversion to 8 bits, the second is the row stride, where 0 means
    // rows packed without padding.
    if (!png_image_write_to_memory(&img, out->bytes.get(), &size, 0, px, 0, nullptr)) {
        *err = img.message;
        png_image_free(&img);
        return false;
    }
    out->size = size;
    return true;
}

// Which caller's failure texts a write logs.
enum class Writer { History, Generated };

void log_open_failed(Writer who, const std::string &logical, int err) {
    if (who == Writer::History)
        log_printf_lvl(LOG_LEVEL_WARN, "[thumb] open(%s) failed: %s\n", logical.c_str(),
                       strerror(err));
    else
        log_printf_lvl(LOG_LEVEL_WARN, "[thumb] gen open out failed: %s\n", strerror(err));
}

void log_write_failed(Writer who, const std::string &logical, int err) {
    if (who == Writer::History)
        log_printf_lvl(LOG_LEVEL_WARN, "[thumb] write(%s) failed: %s\n", logical.c_str(),
                       strerror(err));
    else
        log_printf_lvl(LOG_LEVEL_WARN, "[thumb] gen write failed: %s\n", strerror(err));
}

// Writes `data` to the logical path through a temporary file in its folder, synced and renamed.
bool write_atomic(const std::string &logical, const Png &data, Writer who) {
    std::string path = dev_path(logical);
    // The temporary file sits beside its target because rename can only replace a file in one step
    // within one filesystem.
    std::string tmp = path + ".XXXXXX";
    // mkostemp fills in the X characters in place, so `tmp` holds the real name for the later
    // rename or unlink.
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        log_open_failed(who, logical, errno);
        return false;
    }
    size_t done = 0;
    int err = 0;
    while (done < data.size) {
        ssize_t n = write(fd, data.bytes.get() + done, data.size - done);
        if (n < 0 && errno == EINTR) continue;
        // A short write just continues from `done`. A return of 0 sets no errno, so EIO is used
        // and the loop cannot spin.
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += size_t(n);
    }
    // mkostemp creates the file with access for its owner only; 0644 lets others read the picture.
    if (!err && fchmod(fd, 0644) != 0) err = errno;
    // The data must be on disk before the rename, or a power cut could leave the final name on an
    // incomplete file.
    if (!err && fsync(fd) != 0) err = errno;
    // Closed even after an error, so the descriptor is not leaked; the first error is the one
    // reported.
    if (close(fd) != 0 && !err) err = errno;
    if (!err && rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err) {
        log_write_failed(who, logical, err);
        unlink(tmp.c_str());
        return false;
    }
    std::string dir = path.substr(0, path.find_last_of('/'));
    int dfd = open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        // Makes the new name itself last through a power cut. The result is ignored because the
        // picture is already in place.
        fsync(dfd);
        close(dfd);
    }
    return true;
}

// "thumbnails/<name>" with one plain name: the name, else null.
const char *plain_thumbnail_name(const char *rel) {
    size_t prefix = strlen(kRelFolder);
    if (strncmp(rel, kRelFolder, prefix) != 0) return nullptr;
    const char *name = rel + prefix;
    // ".." is not tested here, as the caller has already refused it anywhere in the path.
    // "thumbnails/a/b.png" fails on the slash.
    if (!name[0] || strchr(name, '/') || strcmp(name, ".") == 0) return nullptr;
    return name;
}

}  // namespace

// Call with `mutex` held, as thumbnail_save does. Null when memory is short, which
// thumbnail_write_pixels turns into -1.
std::unique_ptr<ThumbnailPixels> thumbnail_copy_preview() {
    std::unique_ptr<ThumbnailPixels> px(new (std::nothrow) ThumbnailPixels);
    if (px) memcpy(px->bgra, argbb, sizeof px->bgra);
    return px;
}

int thumbnail_save_pixels(int db_id, const ThumbnailPixels *px) {
    double weight = VXM_Main_Obj.FileHead.TotalWeight;
    double volume = VXM_Main_Obj.FileHead.TotalVolume;
    // Stored before the picture is tried, so weight and volume reach the record even when the
    // thumbnail fails.
    his_file_edit([&](FileRecord &r) {
        r.total_weight_g = weight;
        r.total_volume_ml = volume;
    });
    // Sized like the record's field, so the memcpy below fits exactly.
    char rel[sizeof his_file.thumbnail_path];
    if (thumbnail_write_pixels(db_id, px, rel, sizeof rel) != 0) return -1;
    his_file_edit([&](FileRecord &r) { memcpy(r.thumbnail_path, rel, sizeof rel); });
    return 0;
}

int thumbnail_write_pixels(int db_id, const ThumbnailPixels *px, char *rel, size_t size) {
    if (!rel || size == 0) return -1;
    // Emptied up front so that each later failure leaves an empty path, never the name of a
    // picture that was not written.
    rel[0] = '\0';
    if (db_id <= 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[thumb] invalid db_id=%d\n", db_id);
        return -1;
    }
    if (!px) {
        log_printf_lvl(LOG_LEVEL_WARN, "[thumb] no preview copy for id=%d\n", db_id);
        return -1;
    }
    uint64_t avail;
    if (!mnt_avail(&avail)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[thumb] skip: free space of /mnt unknown\n");
        return -1;
    }
    if (avail < THUMB_MIN_FREE_BYTES) {
        log_printf_lvl(LOG_LEVEL_WARN, "[thumb] skip: /mnt avail=%llu < %d MiB\n",
                       static_cast<unsigned long long>(avail), 1);
        return -1;
    }
    if (!make_folder()) return -1;
    Png png;
    std::string err;
    if (!encode_png(px->bgra, THUMB_WIDTH, THUMB_HEIGHT, PNG_FORMAT_BGRA, &png, &err)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[thumb] png encode failed: %s\n", err.c_str());
        return -1;
    }
    char logical[64];
    snprintf(logical, sizeof logical, "%s/thumb_%d.png", kFolder, db_id);
    int n = snprintf(rel, size, "%s%d%s", "thumbnails/thumb_", db_id, ".png");
    // snprintf returns the length it needed, so n equal to `size` already means a cut text:
    // "thumbnails/thumb_12.png" has 23 characters and needs 24 bytes. Tested before the write, so
    // no file is made whose path cannot be returned.
    if (n < 0 || size_t(n) >= size) {
        rel[0] = '\0';
        return -1;
    }
    if (!write_atomic(logical, png, Writer::History)) {
        rel[0] = '\0';
        return -1;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[thumb] saved id=%d → %s (%dx%d)\n", db_id, logical,
                   THUMB_WIDTH, THUMB_HEIGHT);
    return 0;
}

int thumbnail_save(int db_id) {
    std::unique_ptr<ThumbnailPixels> px;
    // For an invalid id no lock is taken and `px` stays null; thumbnail_write_pixels refuses the
    // id before it looks at the pixels.
    if (db_id > 0) {
        pthread_mutex_lock(&mutex);
        px = thumbnail_copy_preview();
        ui_unlock();
    }
    return thumbnail_save_pixels(db_id, px.get());
}

int thumbnail_generate_from_vxm(const char *vxm_path, const char *out_png, vxm_thumb_size_t size) {
    if (!vxm_path || !out_png) return -1;
    // Side and offset must be chosen by the same test, since each preview has its own place in the
    // file.
    const int side = size == VXM_THUMB_290 ? VXM_PREVIEW_BIG_SIDE : VXM_PREVIEW_SMALL_SIDE;
    const off_t offset = size == VXM_THUMB_290 ? VXM_OFF_PREVIEW_BIG : VXM_OFF_PREVIEW_SMALL;
    uint64_t avail;
    if (!mnt_avail(&avail) || avail < THUMB_MIN_FREE_BYTES) {
        log_printf_lvl(LOG_LEVEL_WARN, "[thumb] gen skip: /mnt low space\n");
        return -1;
    }
    if (!make_folder()) return -1;
    int fd = open(dev_path(vxm_path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[thumb] gen open vxm failed: %s\n", vxm_path);
        return -1;
    }
    if (lseek(fd, offset, SEEK_SET) != offset) {
        log_printf_lvl(LOG_LEVEL_WARN, "[thumb] gen seek failed: %s\n", vxm_path);
        close(fd);
        return -1;
    }
    std::vector<uint8_t> raw, rgba;
    // Caught here so that the descriptor is closed and the caller gets -1 instead of an exception.
    try {
        raw.assign(size_t(side) * side * 2, 0);
        rgba.resize(size_t(side) * side * 4);
    } catch (const std::bad_alloc &) {
        close(fd);
        return -1;
    }
    // A file that ends early leaves the rest of `raw` zero: black pixels.
    size_t got = 0;
    while (got < raw.size()) {
        ssize_t n = read(fd, raw.data() + got, raw.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    // Only complete pixels count: 7 bytes read give 3, and the odd byte is dropped.
    size_t whole = got / 2;
    for (size_t i = 0; i < size_t(side) * side; ++i) {
        // The high byte comes first in the file: F8 00 becomes 0xF800, pure red in RGB565.
        uint16_t c = i < whole ? uint16_t(raw[2 * i] << 8 | raw[2 * i + 1]) : 0;
        uint32_t rgb = ZVQDLPMain_RGB565ToRGB888(c);
        rgba[4 * i + 0] = uint8_t(rgb >> 16);
        rgba[4 * i + 1] = uint8_t(rgb >> 8);
        rgba[4 * i + 2] = uint8_t(rgb);
        rgba[4 * i + 3] = 255;
    }
    Png png;
    std::string err;
    if (!encode_png(rgba.data(), side, side, PNG_FORMAT_RGBA, &png, &err)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[thumb] gen encode failed: %s\n", err.c_str());
        return -1;
    }
    // `out_png` is a logical path as well. Only the thumbnails folder was created above, so a
    // target elsewhere needs its folder to exist.
    if (!write_atomic(out_png, png, Writer::Generated)) return -1;
    log_printf_lvl(LOG_LEVEL_INFO, "[thumb] gen %s -> %s (%dx%d)\n", vxm_path, out_png, side, side);
    return 0;
}

void thumbnail_unlink_relative(const char *rel) {
    if (!rel || !rel[0]) return;
    char full[300];
    // `full` serves the length limit and the log texts; the removal itself uses the folder's
    // descriptor and the bare name.
    int n = snprintf(full, sizeof full, "%s/%s", kMnt, rel);
    if (n < 0 || size_t(n) >= sizeof full) {
        log_printf_lvl(LOG_LEVEL_WARN, "[thumb] unlink_relative: path too long '%s'\n", rel);
        return;
    }
    if (strstr(rel, "..")) {
        log_printf_lvl(LOG_LEVEL_WARN, "[thumb] unlink_relative: reject '..' in '%s'\n", rel);
        return;
    }
    const char *name = plain_thumbnail_name(rel);
    if (!name) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[thumb] unlink_relative: reject '%s' (not thumbnails/<name>)\n", rel);
        return;
    }
    // The folder is opened without following a link, and the name is removed, not followed.
    int dir = open(dev_path(kFolder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        // Without the folder there is no picture to remove, so that is not logged; neither is a
        // picture already gone.
        if (errno != ENOENT)
            log_printf_lvl(LOG_LEVEL_WARN, "[thumb] unlink %s failed: %s\n", full, strerror(errno));
        return;
    }
    if (unlinkat(dir, name, 0) != 0 && errno != ENOENT)
        log_printf_lvl(LOG_LEVEL_WARN, "[thumb] unlink %s failed: %s\n", full, strerror(errno));
    close(dir);
}

namespace {
// A row's own picture name: "thumb_", digits, ".png".
bool history_picture_name(const char *name) {
    if (strncmp(name, "thumb_", 6) != 0) return false;
    const char *p = name + 6;
    const char *digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    // At least one digit is required and nothing may follow the ending: "thumb_12.png" passes,
    // "thumb_.png" and a temporary "thumb_12.png.XXXXXX" do not.
    return p > digits && strcmp(p, ".png") == 0;
}
}  // namespace

// Removes just the names a history row's picture can have and returns how many went. A failed
// removal is logged and the rest still tried; 0 also when the folder cannot be opened.
int thumbnail_remove_history_pictures() {
    int dir = open(dev_path(kFolder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return 0;
    DIR *d = fdopendir(dir);
    if (!d) {
        // Needed only on this path: once fdopendir succeeds the stream owns the descriptor, and
        // closedir closes it.
        close(dir);
        return 0;
    }
    int removed = 0;
    while (dirent *e = readdir(d)) {
        if (!history_picture_name(e->d_name)) continue;
        if (unlinkat(dirfd(d), e->d_name, 0) == 0)
            ++removed;
        else
            log_printf_lvl(LOG_LEVEL_WARN, "[thumb] unlink %s/%s failed: %s\n", kFolder, e->d_name,
                           strerror(errno));
    }
    closedir(d);
    return removed;
}
