/* Fonts: the glyph interface every font implements, and the FreeType binding. */
#ifndef LV_FONT_H
#define LV_FONT_H

#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    const struct _lv_font_t *resolved_font; /* the font of the chain that has the glyph */
    uint16_t adv_w;                         /* advance in pixels */
    uint16_t box_w;                         /* bitmap width */
    uint16_t box_h;                         /* bitmap height */
    int16_t ofs_x;                          /* bitmap left edge from the pen position */
    int16_t ofs_y;                          /* bitmap bottom from the baseline (up is positive) */
    uint8_t bpp;                            /* 8: one coverage byte a pixel */
    uint8_t is_placeholder : 1;
} lv_font_glyph_dsc_t;

enum {
    LV_FONT_SUBPX_NONE,
    LV_FONT_SUBPX_HOR,
    LV_FONT_SUBPX_VER,
    LV_FONT_SUBPX_BOTH,
};
typedef uint8_t lv_font_subpx_t;

typedef struct _lv_font_t {
    /* Describes a glyph (with the next letter for kerning); false when the font lacks it. */
    bool (*get_glyph_dsc)(const struct _lv_font_t *, lv_font_glyph_dsc_t *, uint32_t letter,
                          uint32_t letter_next);
    /* The glyph's coverage bitmap, box_w × box_h bytes, row after row. */
    const uint8_t *(*get_glyph_bitmap)(const struct _lv_font_t *, uint32_t);
    lv_coord_t line_height;
    lv_coord_t base_line; /* from the bottom of the line box */
    uint8_t subpx : 2;
    int8_t underline_position;
    int8_t underline_thickness;
    const void *dsc;
    const struct _lv_font_t *fallback; /* tried when this font lacks a glyph */
    void *user_data;
    /* The face that draws all of `txt` in place of this font, or NULL for this font itself: a font
       whose letters take another look beside other letters (Latin inside Han) picks it here. The
       face has this font's metrics and advances, so a text laid out in this font fits it, and it
       picks no further face. NULL: no choice. */
    const struct _lv_font_t *(*get_text_font)(const struct _lv_font_t *, const char *txt);
} lv_font_t;

bool lv_font_get_glyph_dsc(const lv_font_t *font_p, lv_font_glyph_dsc_t *dsc_out, uint32_t letter,
                           uint32_t letter_next);
const uint8_t *lv_font_get_glyph_bitmap(const lv_font_t *font_p, uint32_t letter);
uint16_t lv_font_get_glyph_width(const lv_font_t *font, uint32_t letter, uint32_t letter_next);
/* The face that draws `txt` in `font` (see get_text_font): the text's whole as one. */
const lv_font_t *lv_font_for_text(const lv_font_t *font, const char *txt);
static inline lv_coord_t lv_font_get_line_height(const lv_font_t *font_p) {
    return font_p->line_height;
}

#define LV_FONT_DECLARE(font_name) extern const lv_font_t font_name;
/* Built in: drawn at build time from a free font. */
LV_FONT_DECLARE(lv_font_montserrat_48)
LV_FONT_DECLARE(lv_font_montserrat_14)
const lv_font_t *lv_font_default(void);

/* FreeType binding. */
typedef enum {
    FT_FONT_STYLE_NORMAL = 0,
    FT_FONT_STYLE_ITALIC = 1 << 0,
    FT_FONT_STYLE_BOLD = 1 << 1,
} LV_FT_FONT_STYLE;

typedef struct {
    const char *name; /* file path (a real path, not an "S:" one) */
    const void *mem;  /* or the font file in memory */
    size_t mem_size;
    lv_font_t *font;       /* out: the font, or NULL on failure */
    uint16_t weight;       /* pixel size */
    uint16_t style;        /* LV_FT_FONT_STYLE bits */
    uint16_t face_index;   /* face inside a collection (.ttc) */
    int16_t bold_strength; /* outline emboldening in 1/64 px when FT_FONT_STYLE_BOLD, thinning
                              when negative; 0: a default */
} lv_ft_info_t;

/* Starts FreeType. max_faces: distinct font files (or memory fonts and face indices) open at once,
   a font on a further one fails; max_sizes: size objects kept, others are made again when needed;
   max_bytes: the cache of rendered glyphs, least recently used dropped first. Fonts are used on the
   UI thread only (no locks). */
bool lv_freetype_init(uint16_t max_faces, uint16_t max_sizes, uint32_t max_bytes);
/* Stops FreeType; fonts still alive are destroyed with it. */
void lv_freetype_destroy(void);
/* Makes info->font (NULL on failure). A `mem` font must stay in memory while the font lives.
   Bold is outline emboldening by bold_strength (64 when 0), italic a 0.2 shear; kerning comes
   from the face's kerning table through letter_next. A glyph bitmap stays valid at least until
   the next request to the same font. */
bool lv_ft_font_init(lv_ft_info_t *info);
void lv_ft_font_destroy(lv_font_t *font);
/* The FreeType face `info` names (`mem` or `name`, and `face_index`) for reading its names and
   tables: the one the fonts made of it share, opened once; NULL when it cannot be opened or the
   library is not started. The reader may set its size (fonts set their own before drawing) and
   gives it back with lv_ft_face_release. */
struct FT_FaceRec_;
struct FT_FaceRec_ *lv_ft_face_acquire(const lv_ft_info_t *info);
void lv_ft_face_release(struct FT_FaceRec_ *face);
/* The size objects held now: a font takes one (shared by the fonts of its face and size) when it
   first draws. */
uint32_t lv_freetype_size_count(void);

#ifdef __cplusplus
}
#endif
#endif
