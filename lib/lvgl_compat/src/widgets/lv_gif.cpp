// GIF image: reads the file through the file-system driver, decodes every frame with giflib,
// composes frames by their disposal modes into an ARGB canvas shown as the image's source,
// and steps them from a 10 ms timer by their delays and the file's loop count.
#include "lv_gif.h"

#include <gif_lib.h>

#include <cstring>
#include <vector>

#include "lv_fs.h"
#include "../misc/lv_log_internal.h"

// State of one loaded GIF, made by lv_gif_set_src and released by free_anim. file holds all
// decoded frames, and canvas is the composed picture that the image descriptor points into, so its
// buffer must not move while it is shown.
struct _lv_gif_anim_t {
    GifFileType *file = nullptr;
    int frame = 0;
    int loop_count = -1;  // -1: no loop extension (play once), 0: for ever, n: n plays in all
    std::vector<uint32_t> canvas;
    std::vector<uint32_t> saved;  // before a frame that restores the previous picture
};

namespace {
// GIF delays count in hundredths of a second, so a 10 ms period matches their finest step.
constexpr uint32_t kTimerPeriod = 10;

lv_gif_t *as_gif(lv_obj_t *obj) {
    return reinterpret_cast<lv_gif_t *>(obj);
}

// Borrows its bytes. It has to last only while giflib opens and reads the file, because the
// decoded frames are kept in memory of their own.
struct MemReader {
    const uint8_t *data;
    size_t size;
    size_t pos;
};

// Hands out what is left when less than len remains; giflib takes a short count as an error. pos
// never passes size, so the subtraction cannot wrap.
int mem_read(GifFileType *gif, GifByteType *buf, int len) {
    auto *r = static_cast<MemReader *>(gif->UserData);
    size_t n = LV_MIN((size_t)len, r->size - r->pos);
    std::memcpy(buf, r->data + r->pos, n);
    r->pos += n;
    return (int)n;
}

// Appends to out in chunks. On a read error out may hold part of the file, so the caller must use
// it only when the result is true.
bool read_file(const char *path, std::vector<uint8_t> &out) {
    lv_fs_file_t f;
    if (lv_fs_open(&f, path, LV_FS_MODE_RD) != LV_FS_RES_OK) {
        lvc::log_warn("gif: cannot open %s\n", path);
        return false;
    }
    uint8_t chunk[4096];
    uint32_t br = 0;
    lv_fs_res_t res;
    // A successful read of zero bytes marks the end of the file; any other result than OK ends the
    // loop as an error.
    while ((res = lv_fs_read(&f, chunk, sizeof chunk, &br)) == LV_FS_RES_OK && br > 0)
        out.insert(out.end(), chunk, chunk + br);
    lv_fs_close(&f);
    if (res != LV_FS_RES_OK) lvc::log_warn("gif: read error %d in %s\n", (int)res, path);
    return res == LV_FS_RES_OK;
}

// Looks among the first frame's extensions for the application block and reads the block after it,
// which is why the loop stops one short of the end.
int loop_count_of(const GifFileType *g) {
    if (g->ImageCount == 0) return -1;
    const SavedImage &first = g->SavedImages[0];
    for (int i = 0; i + 1 < first.ExtensionBlockCount; i++) {
        const ExtensionBlock &b = first.ExtensionBlocks[i];
        if (b.Function != APPLICATION_EXT_FUNC_CODE || b.ByteCount != 11 ||
            std::memcmp(b.Bytes, "NETSCAPE2.0", 11) != 0)
            continue;
        const ExtensionBlock &sub = first.ExtensionBlocks[i + 1];
        // The count is stored low byte first: bytes 1, 5, 0 mean 5 and bytes 1, 0, 1 mean 256.
        if (sub.ByteCount >= 3 && sub.Bytes[0] == 1) return sub.Bytes[1] | sub.Bytes[2] << 8;
    }
    return -1;
}

// Starts from harmless defaults, so a frame without a control block has no transparent colour, no
// delay and no special disposal.
GraphicsControlBlock gcb_of(GifFileType *g, int i) {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(g, i, &gcb);
    return gcb;
}

// Clears the area a frame covered (disposal to background: transparent, as LVGL's decoder).
void clear_rect(_lv_gif_anim_t *a, const GifImageDesc &d) {
    int w = a->file->SWidth, h = a->file->SHeight;
    // Frames may lie partly outside the screen, so the rectangle is cut to the canvas to keep the
    // writes inside it.
    for (int y = LV_MAX(d.Top, 0); y < LV_MIN(d.Top + d.Height, h); y++)
        for (int x = LV_MAX(d.Left, 0); x < LV_MIN(d.Left + d.Width, w); x++)
            a->canvas[(size_t)y * w + x] = 0;
}

// Builds on what the canvas already holds, so frames must be composed in order, starting at frame
// 0, which clears it.
void compose_frame(_lv_gif_anim_t *a, int i) {
    GifFileType *g = a->file;
    int w = g->SWidth, h = g->SHeight;
    if (i == 0) {
        std::fill(a->canvas.begin(), a->canvas.end(), 0u);
    } else {
        // A frame's disposal mode says what happens after it was shown, so it is the previous
        // frame's mode that is applied here.
        GraphicsControlBlock prev = gcb_of(g, i - 1);
        if (prev.DisposalMode == DISPOSE_BACKGROUND)
            clear_rect(a, g->SavedImages[i - 1].ImageDesc);
        else if (prev.DisposalMode == DISPOSE_PREVIOUS && !a->saved.empty())
            a->canvas = a->saved;
    }
    GraphicsControlBlock gcb = gcb_of(g, i);
    // Saved after the previous frame's disposal and before this frame is drawn, so it is exactly
    // the picture to return to.
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) a->saved = a->canvas;
    const SavedImage &img = g->SavedImages[i];
    // A frame's own palette takes precedence over the file's.
    const ColorMapObject *map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : g->SColorMap;
    if (!map || !img.RasterBits) return;
    const GifImageDesc &d = img.ImageDesc;
    for (int y = 0; y < d.Height; y++) {
        int cy = d.Top + y;
        if (cy < 0 || cy >= h) continue;
        const GifByteType *src = &img.RasterBits[(size_t)y * d.Width];
        uint32_t *dst = &a->canvas[(size_t)cy * w];
        for (int x = 0; x < d.Width; x++) {
            int cx = d.Left + x;
            int idx = src[x];
            // Skipped pixels keep what earlier frames left there. Indices beyond the palette are
            // skipped too, as they have no colour to read.
            if (cx < 0 || cx >= w || idx == gcb.TransparentColor || idx >= map->ColorCount)
                continue;
            const GifColorType &c = map->Colors[idx];
            dst[cx] = 0xFF000000u | (uint32_t)c.Red << 16 | (uint32_t)c.Green << 8 | c.Blue;
        }
    }
}

// Does nothing without an animation and resets the pointer, so calling it again is harmless.
// Closing the file also frees its decoded frames.
void free_anim(lv_gif_t *gif) {
    if (!gif->gif) return;
    if (gif->gif->file) {
        int err = 0;
        DGifCloseFile(gif->gif->file, &err);
    }
    delete gif->gif;
    gif->gif = nullptr;
}

// The descriptor's address stays the same while its pixels change, so the cached image has to be
// dropped before the repaint.
void show_current(lv_obj_t *obj) {
    lv_gif_t *gif = as_gif(obj);
    compose_frame(gif->gif, gif->gif->frame);
    lv_img_cache_invalidate_src(&gif->imgdsc);
    lv_obj_invalidate(obj);
}

void next_frame_cb(lv_timer_t *t) {
    auto *obj = static_cast<lv_obj_t *>(t->user_data);
    lv_gif_t *gif = as_gif(obj);
    _lv_gif_anim_t *a = gif->gif;
    if (!a) return;
    // The current frame's delay decides when the next one comes; a delay of 0 advances on each
    // timer call.
    uint32_t delay_ms = (uint32_t)gcb_of(a->file, a->frame).DelayTime * 10;
    if (lv_tick_elaps(gif->last_call) < delay_ms) return;
    // Counts from now and not from the due time, so a late timer shifts the animation instead of
    // rushing through frames.
    gif->last_call = lv_tick_get();
    if (a->frame + 1 < a->file->ImageCount) {
        a->frame++;
    } else if (a->loop_count == 0 || a->loop_count > 1) {
        // Counts the plays left: 3 becomes 2, then 1, and the third play is the last. Zero is left
        // alone and loops for ever.
        if (a->loop_count > 1) a->loop_count--;
        a->frame = 0;
    } else {
        // The last play ended: the last frame stays.
        lv_timer_pause(t);
        // Sent after the pause, so a handler may call lv_gif_restart without having its resume
        // undone. Nothing is used after it, since the handler may also delete the object.
        lv_event_send(obj, LV_EVENT_READY, nullptr);
        return;
    }
    show_current(obj);
}

void gif_constructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_gif_t *gif = as_gif(obj);
    gif->gif = nullptr;
    gif->timer = lv_timer_create(next_frame_cb, kTimerPeriod, obj);
    // Stays paused until a source is loaded, as there is no frame to step yet.
    lv_timer_pause(gif->timer);
}

// Drops the cache entry before the canvas it refers to is freed, and deletes the timer, whose user
// data is this object.
void gif_destructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_gif_t *gif = as_gif(obj);
    lv_img_cache_invalidate_src(&gif->imgdsc);
    free_anim(gif);
    if (gif->timer) lv_timer_del(gif->timer);
    gif->timer = nullptr;
}
}  // namespace

extern "C" const lv_obj_class_t lv_gif_class = {
    &lv_img_class,
    gif_constructor,
    gif_destructor,
    nullptr,
    nullptr,
    0,
    0,
    LV_OBJ_CLASS_EDITABLE_INHERIT,
    LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    sizeof(lv_gif_t),
};

extern "C" lv_obj_t *lv_gif_create(lv_obj_t *parent) {
    lv_obj_t *obj = lv_obj_class_create_obj(&lv_gif_class, parent);
    if (obj) lv_obj_class_init_obj(obj);
    return obj;
}

extern "C" void lv_gif_set_src(lv_obj_t *obj, const void *src) {
    lv_gif_t *gif = as_gif(obj);
    lv_timer_pause(gif->timer);
    // The image lets go of the descriptor before its canvas is freed. Each failure return below
    // therefore leaves an empty image with the timer paused.
    lv_img_set_src(obj, nullptr);
    lv_img_cache_invalidate_src(&gif->imgdsc);
    free_anim(gif);

    std::vector<uint8_t> bytes;
    MemReader reader{nullptr, 0, 0};
    if (lv_img_src_get_type(src) == LV_IMG_SRC_VARIABLE) {
        const auto *dsc = static_cast<const lv_img_dsc_t *>(src);
        reader = {dsc->data, dsc->data_size, 0};
    } else if (lv_img_src_get_type(src) == LV_IMG_SRC_FILE) {
        if (!read_file(static_cast<const char *>(src), bytes)) return;
        reader = {bytes.data(), bytes.size(), 0};
    } else {
        lvc::log_warn("gif: source is neither a file nor image data\n");
        return;
    }
    int err = 0;
    GifFileType *file = DGifOpen(&reader, mem_read, &err);
    if (!file) {
        lvc::log_warn("gif: not a GIF (%s)\n", GifErrorString(err));
        return;
    }
    // The header is checked before the canvas is allocated, so its size is positive and neither
    // side exceeds 2047.
    if (DGifSlurp(file) != GIF_OK || file->ImageCount == 0 || file->SWidth <= 0 ||
        file->SHeight <= 0 || file->SWidth > 2047 || file->SHeight > 2047) {
        lvc::log_warn("gif: cannot decode (%s), %d frames of %dx%d\n", GifErrorString(file->Error),
                      file->ImageCount, file->SWidth, file->SHeight);
        DGifCloseFile(file, &err);
        return;
    }
    auto *a = new _lv_gif_anim_t;
    a->file = file;
    a->loop_count = loop_count_of(file);
    // Gets its final size before imgdsc.data takes its address; resizing it later would leave that
    // pointer dangling.
    a->canvas.assign((size_t)file->SWidth * file->SHeight, 0u);
    gif->gif = a;
    std::memset(&gif->imgdsc, 0, sizeof gif->imgdsc);
    gif->imgdsc.header.cf = LV_IMG_CF_TRUE_COLOR_ALPHA;
    gif->imgdsc.header.w = (uint32_t)file->SWidth;
    gif->imgdsc.header.h = (uint32_t)file->SHeight;
    gif->imgdsc.data_size = (uint32_t)(a->canvas.size() * 4);
    gif->imgdsc.data = reinterpret_cast<const uint8_t *>(a->canvas.data());
    // The first frame is composed before the image takes the source, so no empty canvas is shown.
    compose_frame(a, 0);
    lv_img_set_src(obj, &gif->imgdsc);
    // Taken after decoding, so the time spent on it does not shorten the first frame.
    gif->last_call = lv_tick_get();
    lv_timer_resume(gif->timer);
}

// Reads the loop count from the file again because playing has counted it down. It also works
// after the last play, when the timer is paused, and does nothing if no GIF is loaded.
extern "C" void lv_gif_restart(lv_obj_t *obj) {
    lv_gif_t *gif = as_gif(obj);
    if (!gif->gif) return;
    gif->gif->frame = 0;
    gif->gif->loop_count = loop_count_of(gif->gif->file);
    show_current(obj);
    gif->last_call = lv_tick_get();
    lv_timer_resume(gif->timer);
}
