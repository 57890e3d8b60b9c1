/* 32-bit colours (ARGB8888 in memory as B, G, R, A) and mixing. */
#ifndef LV_COLOR_H
#define LV_COLOR_H

#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_COLOR_DEPTH 32
#define LV_COLOR_SIZE 32

/* Both views share the same four bytes, so on a little-endian CPU `full` reads as 0xAARRGGBB. */
typedef union {
    struct {
        uint8_t blue;
        uint8_t green;
        uint8_t red;
        uint8_t alpha;
    } ch;
    uint32_t full;
} lv_color_t;

typedef uint32_t lv_color32_t;

/* Sets alpha to 0xff, so colours built through here, the hex helpers included, are opaque. */
static inline lv_color_t lv_color_make(uint8_t r, uint8_t g, uint8_t b) {
    lv_color_t c;
    c.ch.red = r;
    c.ch.green = g;
    c.ch.blue = b;
    c.ch.alpha = 0xff;
    return c;
}
/* Takes 0xRRGGBB; bits above 23 are masked off, so an alpha byte passed there is lost. */
static inline lv_color_t lv_color_hex(uint32_t c) {
    return lv_color_make((uint8_t)((c >> 16) & 0xFF), (uint8_t)((c >> 8) & 0xFF),
                         (uint8_t)(c & 0xFF));
}
/* Takes 0xRGB and doubles each digit: 0xF80 gives red 0xFF, green 0x88, blue 0x00. */
static inline lv_color_t lv_color_hex3(uint32_t c) {
    return lv_color_make((uint8_t)(((c >> 4) & 0xF0) | ((c >> 8) & 0xF)),
                         (uint8_t)((c & 0xF0) | ((c & 0xF0) >> 4)),
                         (uint8_t)((c & 0xF) | ((c & 0xF) << 4)));
}
static inline lv_color_t lv_color_white(void) {
    return lv_color_make(0xff, 0xff, 0xff);
}
static inline lv_color_t lv_color_black(void) {
    return lv_color_make(0x00, 0x00, 0x00);
}
static inline uint32_t lv_color_to32(lv_color_t c) {
    return c.full;
}
/* Plain mean of the three channels, unweighted; the sum reaches 765, hence the wider type. */
static inline uint8_t lv_color_brightness(lv_color_t c) {
    return (uint8_t)(((uint16_t)c.ch.red + c.ch.green + c.ch.blue) / 3);
}

/* c1 * mix/255 + c2 * (255 - mix)/255, rounded. */
static inline lv_color_t lv_color_mix(lv_color_t c1, lv_color_t c2, uint8_t mix) {
    lv_color_t ret;
    /* Multiplying by 0x8081 and shifting by 23 divides by 255, and the 0x80 added first rounds.
       The sum is at most 65153, so the product fits 32 bits. Mixing 255 over 0 with mix 128 gives
       32768, then 128. */
    ret.ch.red = (uint8_t)(((uint16_t)c1.ch.red * mix + (uint16_t)c2.ch.red * (255 - mix) + 0x80) *
                               0x8081U >>
                           23);
    ret.ch.green =
        (uint8_t)(((uint16_t)c1.ch.green * mix + (uint16_t)c2.ch.green * (255 - mix) + 0x80) *
                      0x8081U >>
                  23);
    ret.ch.blue =
        (uint8_t)(((uint16_t)c1.ch.blue * mix + (uint16_t)c2.ch.blue * (255 - mix) + 0x80) *
                      0x8081U >>
                  23);
    /* The alpha of both inputs is ignored. */
    ret.ch.alpha = 0xff;
    return ret;
}
/* `lvl` is the share of white: 0 keeps the channels of `c`, 255 gives pure white. */
static inline lv_color_t lv_color_lighten(lv_color_t c, lv_opa_t lvl) {
    return lv_color_mix(lv_color_white(), c, lvl);
}
static inline lv_color_t lv_color_darken(lv_color_t c, lv_opa_t lvl) {
    return lv_color_mix(lv_color_black(), c, lvl);
}

typedef enum {
    LV_PALETTE_RED,
    LV_PALETTE_PINK,
    LV_PALETTE_PURPLE,
    LV_PALETTE_DEEP_PURPLE,
    LV_PALETTE_INDIGO,
    LV_PALETTE_BLUE,
    LV_PALETTE_LIGHT_BLUE,
    LV_PALETTE_CYAN,
    LV_PALETTE_TEAL,
    LV_PALETTE_GREEN,
    LV_PALETTE_LIGHT_GREEN,
    LV_PALETTE_LIME,
    LV_PALETTE_YELLOW,
    LV_PALETTE_AMBER,
    LV_PALETTE_ORANGE,
    LV_PALETTE_DEEP_ORANGE,
    LV_PALETTE_BROWN,
    LV_PALETTE_BLUE_GREY,
    LV_PALETTE_GREY,
    /* Equals the number of palettes, 19, as long as new ones go above it. */
    _LV_PALETTE_LAST,
    LV_PALETTE_NONE = 0xff,
} lv_palette_t;
lv_color_t lv_palette_main(lv_palette_t p);
lv_color_t lv_palette_lighten(lv_palette_t p, uint8_t lvl);
lv_color_t lv_palette_darken(lv_palette_t p, uint8_t lvl);

#ifdef __cplusplus
}
#endif
#endif
