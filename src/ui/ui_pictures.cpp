// The compiled-in pictures, drawn at start (see the header). Each descriptor is constant and
// points at a static buffer that ui_pictures_init fills and ui_pictures_release empties.
#include "ui/ui_pictures.h"

#include <sys/mman.h>
#include <unistd.h>

#include <zlib.h>  // the pictures stored deflated

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "base/log.h"
#include "ui/ui_record.h"

lv_img_dsc_t g_preview_img_dsc;

namespace {
constexpr int kBgH = 720;
constexpr int kLogoW = 630, kLogoH = 147;

// The background is a vertical gradient, one colour a row: it is kept as one column, which the
// boot screen tiles across, so no 3.6 MB picture is drawn and paged in before the first frame.
// Page aligned, so their pages can be given back whole once the boot screen is gone.
alignas(4096) uint8_t s_bg[kBgH * 4];
alignas(4096) uint8_t s_logo[kLogoW * kLogoH * 4];
bool s_ready = false;

// Gives the pages of `buf` back: private memory reads as zeros afterwards, as at load.
void give_back(uint8_t *buf, size_t size) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t whole = size / page * page;
    if (whole == 0 || madvise(buf, whole, MADV_DONTNEED) != 0) memset(buf, 0, whole);
    memset(buf + whole, 0, size - whole);
}

constexpr lv_img_dsc_t dsc(int w, int h, const uint8_t *data,
                           lv_img_cf_t cf = LV_IMG_CF_TRUE_COLOR_ALPHA) {
    return lv_img_dsc_t{{cf, 0, 0, uint32_t(w), uint32_t(h)}, uint32_t(w * h * 4), data};
}

// A canvas over one buffer: B, G, R, A bytes per pixel.
struct Canvas {
    uint8_t *px;
    int w, h;
    void put(int x, int y, uint32_t rgb, int a) {
        if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
        uint8_t *p = px + (size_t(y) * w + x) * 4;
        if (a > 255) a = 255;
        // Over what is there already (straight alpha).
        int da = p[3], oa = a + da * (255 - a) / 255;
        if (oa == 0) return;
        auto mix = [&](int src, int dst) {
            return uint8_t((src * a + dst * da * (255 - a) / 255) / oa);
        };
        p[0] = mix(rgb & 0xFF, p[0]);
        p[1] = mix((rgb >> 8) & 0xFF, p[1]);
        p[2] = mix((rgb >> 16) & 0xFF, p[2]);
        p[3] = uint8_t(oa);
    }
    // Coverage of a disc or ring, with one pixel of soft edge.
    void ring(float cx, float cy, float r_out, float r_in, uint32_t rgb, int a) {
        for (int y = int(cy - r_out - 1); y <= int(cy + r_out + 1); y++)
            for (int x = int(cx - r_out - 1); x <= int(cx + r_out + 1); x++) {
                float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
                float cov = std::fmin(std::fmax(r_out - d + 0.5f, 0.f), 1.f);
                if (r_in > 0) cov *= std::fmin(std::fmax(d - r_in + 0.5f, 0.f), 1.f);
                if (cov > 0) put(x, y, rgb, int(a * cov));
            }
    }
    void rect(int x0, int y0, int x1, int y1, uint32_t rgb, int a) {
        if (a >= 255 && x0 >= 0 && y0 >= 0 && x1 <= w && y1 <= h && x0 < x1) {
            // Opaque over anything is the colour itself: rows of one pixel value.
            const uint8_t px4[4] = {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 255};
            for (int y = y0; y < y1; y++) {
                uint8_t *row = px + (size_t(y) * w + x0) * 4;
                for (int x = x0; x < x1; x++, row += 4) memcpy(row, px4, 4);
            }
            return;
        }
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) put(x, y, rgb, a);
    }
};

void draw_bg() {
    Canvas c{s_bg, 1, kBgH};
    for (int y = 0; y < kBgH; y++) {
        uint32_t rgb = 0;
        for (int sh = 0; sh <= 16; sh += 8) {
            int top = (UI_COLOR_BG_TOP >> sh) & 0xFF, bot = (UI_COLOR_BG_BOTTOM >> sh) & 0xFF;
            rgb |= uint32_t(top + (bot - top) * y / (kBgH - 1)) << sh;
        }
        c.rect(0, y, 1, y + 1, rgb, 255);
    }
}

// The mark: an orange ring with a vat-like bar beside it.
void draw_logo() {
    Canvas c{s_logo, kLogoW, kLogoH};
    c.ring(73, 73, 60, 46, UI_COLOR_ORANGE, 255);
    c.ring(73, 73, 20, 0, UI_COLOR_ORANGE, 255);
    c.rect(160, 50, 610, 64, 0xFFFFFF, 255);
    c.rect(160, 84, 470, 98, 0xFFFFFF, 180);
}

}  // namespace

const lv_img_dsc_t start_bg = dsc(1, kBgH, s_bg, LV_IMG_CF_TRUE_COLOR);
const lv_img_dsc_t start_logo = dsc(kLogoW, kLogoH, s_logo);

const lv_img_dsc_t *const start_anim_imgs[START_ANIM_FRAMES] = {
    &start_anim_1,  &start_anim_2,  &start_anim_3,  &start_anim_4, &start_anim_5,
    &start_anim_6,  &start_anim_7,  &start_anim_8,  &start_anim_9, &start_anim_10,
    &start_anim_11, &start_anim_12, &start_anim_13, &start_anim_14};

namespace {
// One state per stored picture: inflated once, however many threads ask at once, and a picture
// that failed stays undrawn rather than being tried on every frame.
struct inflate_state_t {
    std::once_flag once;
    std::atomic<bool> ok{false};
};
std::atomic<int> s_inflations{0};

// The stored picture whose pixel buffer `data` is, or null (the table is in buffer order).
int packed_index(const uint8_t *data) {
    const picture_packed_t *begin = picture_packed_table, *end = begin + picture_packed_count;
    const picture_packed_t *it =
        std::lower_bound(begin, end, data, [](const picture_packed_t &p, const uint8_t *d) {
            return std::less<const uint8_t *>()(p.pixels, d);
        });
    return it != end && it->pixels == data ? int(it - begin) : -1;
}

// Inflates picture `i` once; whether its pixels are in place.
bool inflated(int i) {
    static const std::unique_ptr<inflate_state_t[]> s_state(
        new inflate_state_t[size_t(std::max(picture_packed_count, 1))]);
    inflate_state_t &st = s_state[size_t(i)];
    std::call_once(st.once, [&st, i] {
        st.ok.store(picture_inflate(picture_packed_table[i]), std::memory_order_release);
    });
    return st.ok.load(std::memory_order_acquire);
}
}  // namespace

bool picture_inflate(const picture_packed_t &p) {
    s_inflations.fetch_add(1, std::memory_order_relaxed);
    uLongf size = p.dsc->data_size;
    int rc = uncompress(p.pixels, &size, p.deflated, p.deflated_size);
    if (rc == Z_OK && size == p.dsc->data_size) return true;
    log_printf_lvl(LOG_LEVEL_ERROR,
                   "[ picture ] inflating a %ux%u picture failed (zlib %d, %lu bytes); it is "
                   "not drawn\n",
                   unsigned(p.dsc->header.w), unsigned(p.dsc->header.h), rc,
                   static_cast<unsigned long>(size));
    return false;
}

int picture_inflations() {
    return s_inflations.load(std::memory_order_relaxed);
}

const uint8_t *picture_pixels(const lv_img_dsc_t *dsc) {
    int i = packed_index(dsc->data);
    if (i < 0) return dsc->data;
    return inflated(i) ? dsc->data : nullptr;
}

const lv_img_dsc_t *picture_ready(const lv_img_dsc_t *dsc) {
    int i = packed_index(dsc->data);
    if (i >= 0) inflated(i);
    return dsc;
}

void ui_pictures_init() {
    if (s_ready) return;
    s_ready = true;
    draw_bg();
    draw_logo();
}

void ui_pictures_release() {
    if (!s_ready) return;
    s_ready = false;
    give_back(s_bg, sizeof s_bg);
    give_back(s_logo, sizeof s_logo);
}
