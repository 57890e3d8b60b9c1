// The image decoder: what a source is, its header, and its pixels. Variables are used in place
// (or where the variable-data hook finds their pixels, for pictures stored packed); files
// ("S:..." through lv_fs: PNG via libpng, or LVGL's raw ".bin" layout) are decoded once and
// kept in a cache bounded by bytes, entries in use pinned by a reference count. UI thread.
#include <png.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "lv_draw_internal.h"
#include "lv_fs.h"

namespace {

// Turns an image source into a header and a pointer to its pixels. Both lv_img_decoder_get_info
// and lv_img_decoder_open first classify the source by its first byte; a file is then looked up in
// the cache and, if absent, read by decode_file, which picks the PNG or raw reader by extension.
// An opened file's pixels still belong to its cache entry, so a successful open must be paired
// with a close on the same descriptor. Until then neither trimming nor invalidation frees them.
constexpr size_t kCacheBytes = 32u << 20;
constexpr uint32_t kMaxSide = 2047;  // what the header's 11-bit fields hold

struct CacheEntry {
    std::string path;
    lv_img_header_t header{};
    std::vector<uint8_t> data;
    // Number of opens not yet closed; above 0 the entry must not be erased, because descriptors
    // point into data.
    int refs = 0;
    bool stale = false;  // invalidated while open: freed at the last close
};

// A list, because reordering it or erasing other entries leaves an entry and its pixel buffer
// where they are.
std::list<CacheEntry> g_cache;  // most recently used first
lv_img_variable_data_cb_t g_variable_data = nullptr;

bool ext_is(const char *path, const char *ext) {
    const char *e = lv_fs_get_ext(path);
    if (std::strlen(e) != std::strlen(ext)) return false;
    // Setting bit 0x20 lowers ASCII letters, so "PNG" matches "png"; ext itself must be given in
    // lower case. The length test above keeps both indexes in range.
    for (size_t i = 0; e[i]; i++)
        if ((e[i] | 0x20) != ext[i]) return false;
    return true;
}

// --- PNG through lv_fs. libpng reports errors by longjmp: the frames it jumps over hold only
// plain values; the output vector belongs to the caller.

void png_fs_read(png_structp png, png_bytep out, size_t n) {
    auto *f = static_cast<lv_fs_file_t *>(png_get_io_ptr(png));
    uint32_t br = 0;
    // libpng expects exactly n bytes, so a short read counts as an error. png_error does not
    // return; it ends up in png_err.
    if (lv_fs_read(f, out, (uint32_t)n, &br) != LV_FS_RES_OK || br != n)
        png_error(png, "file ends early");
}

void png_warn_quiet(png_structp, png_const_charp) {}

void png_err(png_structp png, png_const_charp msg) {
    lvd::log_warn("PNG: %s\n", msg);
    // libpng requires that an error handler never returns; this jumps back to the setjmp in
    // png_decode.
    png_longjmp(png, 1);
}

bool png_decode(lv_fs_file_t *f, lv_img_header_t *hd, std::vector<uint8_t> *out, bool header_only) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_err, png_warn_quiet);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // Errors raised by the libpng calls below come back here as a second, nonzero return of
    // setjmp, so this branch frees the structs for all of them.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, f, png_fs_read);
    png_read_info(png, info);
    uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // Checked before the header is filled, since an 11-bit field would turn 2048 into 0.
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) {
        lvd::log_warn("PNG: %ux%u is beyond the %u px an image may have\n", w, h, kMaxSide);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    int ct = png_get_color_type(png, info);
    // Transparency can also come from a tRNS chunk, in which case the colour type alone does not
    // show it.
    bool alpha = (ct & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    std::memset(hd, 0, sizeof(*hd));
    hd->w = w;
    hd->h = h;
    hd->cf = alpha ? LV_IMG_CF_TRUE_COLOR_ALPHA : LV_IMG_CF_TRUE_COLOR;
    if (!header_only) {
        // These conversions bring palette, grey, 16-bit and RGB pictures to one layout of 4 bytes
        // per pixel in the order B, G, R, A, with alpha 0xff where the file has none.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_bgr(png);
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
        int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        // The rows below are written at w * 4 bytes each, so another row size would not fit the
        // buffer.
        if (png_get_rowbytes(png, info) != (size_t)w * 4) png_error(png, "unexpected row size");
        out->assign((size_t)w * h * 4, 0);
        // An interlaced picture takes several passes over the same rows, each adding pixels to
        // what is already in the buffer.
        for (int p = 0; p < passes; p++)
            for (uint32_t y = 0; y < h; y++)
                png_read_row(png, out->data() + (size_t)y * w * 4, nullptr);
        png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// --- LVGL's raw layout: a 4-byte header, then the pixels in that colour format.

size_t raw_data_size(const lv_img_header_t &hd) {
    size_t w = hd.w, h = hd.h;
    switch (hd.cf) {
        case LV_IMG_CF_TRUE_COLOR:
        case LV_IMG_CF_TRUE_COLOR_ALPHA:
        case LV_IMG_CF_TRUE_COLOR_CHROMA_KEYED:
            return w * h * 4;
        case LV_IMG_CF_ALPHA_1BIT:
            return (w + 7) / 8 * h;
        case LV_IMG_CF_ALPHA_2BIT:
            return (w * 2 + 7) / 8 * h;
        case LV_IMG_CF_ALPHA_4BIT:
            return (w * 4 + 7) / 8 * h;
        case LV_IMG_CF_ALPHA_8BIT:
            return w * h;
        case LV_IMG_CF_INDEXED_1BIT:
            return 8 + (w + 7) / 8 * h;
        case LV_IMG_CF_INDEXED_2BIT:
            return 16 + (w * 2 + 7) / 8 * h;
        case LV_IMG_CF_INDEXED_4BIT:
            return 64 + (w * 4 + 7) / 8 * h;
        case LV_IMG_CF_INDEXED_8BIT:
            return 1024 + w * h;
        default:
            return 0;
    }
}

bool raw_decode(lv_fs_file_t *f, const char *path, lv_img_header_t *hd, std::vector<uint8_t> *out,
                bool header_only) {
    uint32_t word = 0, br = 0;
    if (lv_fs_read(f, &word, 4, &br) != LV_FS_RES_OK || br != 4) {
        lvd::log_warn("image %s: no header (%u bytes read)\n", path, br);
        return false;
    }
    std::memcpy(hd, &word, 4);
    size_t need = raw_data_size(*hd);
    // Width and height need their own test because an indexed format has a nonzero size, its
    // palette, even with no pixels.
    if (need == 0 || hd->w == 0 || hd->h == 0) {
        lvd::log_warn("image %s: header cf %u %ux%u is not drawable\n", path, (unsigned)hd->cf,
                      (unsigned)hd->w, (unsigned)hd->h);
        return false;
    }
    if (header_only) return true;
    out->assign(need, 0);
    if (lv_fs_read(f, out->data(), (uint32_t)need, &br) != LV_FS_RES_OK || br != need) {
        lvd::log_warn("image %s: %u of %zu data bytes\n", path, br, need);
        return false;
    }
    return true;
}

bool decode_file(const char *path, lv_img_header_t *hd, std::vector<uint8_t> *out,
                 bool header_only) {
    bool png = ext_is(path, "png"), raw = ext_is(path, "bin");
    if (!png && !raw) {
        lvd::log_warn("image %s: no decoder for this file type\n", path);
        return false;
    }
    lv_fs_file_t f;
    lv_fs_res_t res = lv_fs_open(&f, path, LV_FS_MODE_RD);
    if (res != LV_FS_RES_OK) {
        lvd::log_warn("image %s: cannot open (fs result %u)\n", path, (unsigned)res);
        return false;
    }
    // Both readers report failure by returning, PNG errors included, so the file is closed either
    // way.
    bool ok =
        png ? png_decode(&f, hd, out, header_only) : raw_decode(&f, path, hd, out, header_only);
    lv_fs_close(&f);
    if (!ok) lvd::log_warn("image %s: decoding failed\n", path);
    return ok;
}

// A hit moves to the front, which is what keeps the list in order of use. Stale entries are passed
// over, so an invalidated file is decoded afresh even while its old pixels are still open.
CacheEntry *cache_find(const char *path) {
    for (auto it = g_cache.begin(); it != g_cache.end(); ++it) {
        if (!it->stale && it->path == path) {
            g_cache.splice(g_cache.begin(), g_cache, it);
            return &g_cache.front();
        }
    }
    return nullptr;
}

// Evicts from the least recently used end until the total fits. Entries in use are skipped but
// still counted, so the cache can stay above its limit while many pictures are open.
void cache_trim() {
    size_t total = 0;
    for (const auto &e : g_cache) total += e.data.size();
    for (auto it = g_cache.end(); it != g_cache.begin() && total > kCacheBytes;) {
        --it;
        if (it->refs > 0) continue;
        total -= it->data.size();
        it = g_cache.erase(it);
    }
}

CacheEntry *cache_load(const char *path) {
    CacheEntry e;
    // A failed decode leaves no entry behind, so the next open tries the file again.
    if (!decode_file(path, &e.header, &e.data, false)) return nullptr;
    e.path = path;
    g_cache.push_front(std::move(e));
    cache_trim();
    return &g_cache.front();
}

}  // namespace

lv_img_src_t lv_img_src_get_type(const void *src) {
    if (!src) return LV_IMG_SRC_UNKNOWN;
    uint8_t first = *static_cast<const uint8_t *>(src);
    if (first >= 0x20 && first <= 0x7F)
        return LV_IMG_SRC_FILE;                   // a path starts with printable ASCII
    if (first >= 0x80) return LV_IMG_SRC_SYMBOL;  // symbols are UTF-8 beyond ASCII
    return LV_IMG_SRC_VARIABLE;                   // an lv_img_dsc_t's first byte is cf < 0x20
}

lv_res_t lv_img_decoder_get_info(const void *src, lv_img_header_t *header) {
    std::memset(header, 0, sizeof(*header));
    switch (lv_img_src_get_type(src)) {
        case LV_IMG_SRC_VARIABLE: {
            const auto *d = static_cast<const lv_img_dsc_t *>(src);
            *header = d->header;
            return d->header.cf != LV_IMG_CF_UNKNOWN ? LV_RES_OK : LV_RES_INV;
        }
        case LV_IMG_SRC_FILE: {
            const char *path = static_cast<const char *>(src);
            if (CacheEntry *e = cache_find(path)) {
                *header = e->header;
                return LV_RES_OK;
            }
            std::vector<uint8_t> none;
            // Reads just the header and caches nothing; the pixels are decoded when the picture is
            // opened.
            return decode_file(path, header, &none, true) ? LV_RES_OK : LV_RES_INV;
        }
        case LV_IMG_SRC_SYMBOL:
            // The size depends on the font, which the caller knows; symbols always have
            // transparent parts.
            header->w = 1;
            header->h = 1;
            header->cf = LV_IMG_CF_ALPHA_1BIT;
            return LV_RES_OK;
        default:
            return LV_RES_INV;
    }
}

lv_res_t lv_img_decoder_open(lv_img_decoder_dsc_t *dsc, const void *src, lv_color_t color,
                             int32_t frame_id) {
    LV_UNUSED(color);
    LV_UNUSED(frame_id);
    // Clears img_data, so closing a descriptor whose open failed does nothing.
    std::memset(dsc, 0, sizeof(*dsc));
    // lv_img_decoder_close looks at this source again, so it has to stay readable until then.
    dsc->src = src;
    switch (lv_img_src_get_type(src)) {
        case LV_IMG_SRC_VARIABLE: {
            const auto *d = static_cast<const lv_img_dsc_t *>(src);
            if (!d->data || d->header.cf == LV_IMG_CF_UNKNOWN) {
                lvd::log_warn("image variable %p has no data\n", src);
                return LV_RES_INV;
            }
            // The hook reports its own failures, once, rather than on every frame here.
            const uint8_t *data = g_variable_data ? g_variable_data(d) : d->data;
            if (!data) return LV_RES_INV;
            dsc->header = d->header;
            dsc->img_data = data;
            return LV_RES_OK;
        }
        case LV_IMG_SRC_FILE: {
            const char *path = static_cast<const char *>(src);
            CacheEntry *e = cache_find(path);
            if (!e) e = cache_load(path);
            if (!e) return LV_RES_INV;
            // Pins the entry for as long as the descriptor holds the pointer taken below.
            e->refs++;
            dsc->header = e->header;
            dsc->img_data = e->data.data();
            return LV_RES_OK;
        }
        default:
            return LV_RES_INV;
    }
}

void lv_img_decoder_set_variable_data_cb(lv_img_variable_data_cb_t cb) {
    // Passing null goes back to using each variable's own data pointer.
    g_variable_data = cb;
}

void lv_img_decoder_close(lv_img_decoder_dsc_t *dsc) {
    if (dsc->img_data && lv_img_src_get_type(dsc->src) == LV_IMG_SRC_FILE) {
        for (auto it = g_cache.begin(); it != g_cache.end(); ++it) {
            // Matches by pixel address, not by path, because a stale entry and its fresh
            // replacement can share a path.
            if (it->data.data() != dsc->img_data) continue;
            if (it->refs > 0) it->refs--;
            if (it->refs == 0 && it->stale) g_cache.erase(it);
            break;
        }
        // The entry just released may be one that an earlier trim had to skip.
        cache_trim();
    }
    // Makes a second close of the same descriptor harmless to the reference count.
    dsc->img_data = nullptr;
}

// Null drops all entries, a path only its own. One still open is marked stale and erased by its
// last close, so pixels being drawn stay valid.
void lv_img_cache_invalidate_src(const void *src) {
    bool all = src == nullptr;
    if (!all && lv_img_src_get_type(src) != LV_IMG_SRC_FILE) return;  // variables are not cached
    for (auto it = g_cache.begin(); it != g_cache.end();) {
        if (all || it->path == static_cast<const char *>(src)) {
            if (it->refs > 0) {
                it->stale = true;
                ++it;
            } else {
                it = g_cache.erase(it);
            }
        } else {
            ++it;
        }
    }
}
