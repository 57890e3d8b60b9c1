// The FreeType binding: fonts made from TrueType/OpenType faces at run time, with synthetic bold
// (outline emboldening) and italic (shear), kerning, and an LRU cache of rendered glyphs.
// Owns the FreeType library, the open faces, the size objects and the glyph cache. UI thread
// only, like all drawing: there are no locks.
#include "lv_font.h"
#include "misc/lv_log_internal.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H   // FT_Bitmap_Convert for glyphs that are not 8-bit grey
#include FT_OUTLINE_H  // emboldening and shearing
#include FT_SIZES_H    // one size object per face and pixel size

#include <array>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Faces are shared by every font made from the same file (or memory block) and face index.
struct FtFace {
    std::string name;
    const void *mem = nullptr;
    uint16_t index = 0;
    FT_Face face = nullptr;
    FT_Size scratch = nullptr;  // measures sizes for fonts that have not drawn yet
    int refs = 0;
};

struct GlyphImage {
    uint16_t adv_w = 0;
    uint16_t box_w = 0;
    uint16_t box_h = 0;
    int16_t ofs_x = 0;
    int16_t ofs_y = 0;
    std::vector<uint8_t> bitmap;
};
using GlyphRef = std::shared_ptr<const GlyphImage>;

struct FtFont {
    lv_font_t font;  // handed out; font.dsc points back here
    FtFace *face = nullptr;
    uint32_t id = 0;
    uint16_t px = 0;
    uint16_t style = 0;
    FT_Pos bold_strength = 0;
    FT_Fixed x_scale = 0;  // for kerning from unscaled units
    GlyphRef pinned;       // the bitmap last handed out stays alive until the next request
    std::array<uint32_t, 256>
        latin_index;  // glyph index of U+0000..U+00FF, kNoIndex until looked up
};

constexpr uint32_t kNoIndex = UINT32_MAX;

// Glyph index of a code point; Latin-1 ones are remembered, as text measuring asks for them often.
FT_UInt char_index(FtFont *f, uint32_t letter) {
    if (letter >= f->latin_index.size()) return FT_Get_Char_Index(f->face->face, letter);
    uint32_t &slot = f->latin_index[letter];
    if (slot == kNoIndex) slot = FT_Get_Char_Index(f->face->face, letter);
    return slot;
}

struct SizeSlot {
    FtFace *face;
    uint16_t px;
    FT_Size size;
};

struct CacheEntry {
    uint64_t key;
    GlyphRef image;
    size_t bytes;
};

// Bookkeeping cost of a cached glyph besides its bitmap.
constexpr size_t kEntryOverhead = sizeof(CacheEntry) + sizeof(GlyphImage) + 64;

struct FtState {
    FT_Library lib = nullptr;
    uint16_t max_faces = 0;
    uint16_t max_sizes = 0;
    uint32_t max_bytes = 0;
    uint32_t next_font_id = 1;
    std::vector<std::unique_ptr<FtFace>> faces;
    std::list<SizeSlot> sizes;     // most recently used first
    std::list<CacheEntry> glyphs;  // most recently used first
    std::unordered_map<uint64_t, std::list<CacheEntry>::iterator> glyph_index;
    size_t glyph_bytes = 0;
    std::vector<FtFont *> fonts;
};
FtState g_ft;

FtFace *face_acquire(const lv_ft_info_t *info) {
    for (auto &f : g_ft.faces) {
        bool same_src = info->mem ? f->mem == info->mem : (!f->mem && f->name == info->name);
        if (same_src && f->index == info->face_index) {
            f->refs++;
            return f.get();
        }
    }
    if (g_ft.faces.size() >= g_ft.max_faces) {
        lvc::log_warn("freetype: %zu faces open, the limit, cannot open another\n",
                      g_ft.faces.size());
        return nullptr;
    }
    auto f = std::make_unique<FtFace>();
    FT_Error err = info->mem
                       ? FT_New_Memory_Face(g_ft.lib, static_cast<const FT_Byte *>(info->mem),
                                            (FT_Long)info->mem_size, info->face_index, &f->face)
                       : FT_New_Face(g_ft.lib, info->name, info->face_index, &f->face);
    if (err != 0) {
        lvc::log_warn("freetype: cannot open face %u of %s: error %d\n", (unsigned)info->face_index,
                      info->mem ? "a font in memory" : info->name, err);
        return nullptr;
    }
    if (info->mem)
        f->mem = info->mem;
    else
        f->name = info->name;
    f->index = info->face_index;
    f->refs = 1;
    g_ft.faces.push_back(std::move(f));
    return g_ft.faces.back().get();
}

void face_release(FtFace *face) {
    if (--face->refs > 0) return;
    for (auto it = g_ft.sizes.begin(); it != g_ft.sizes.end();) {
        if (it->face == face) {
            FT_Done_Size(it->size);
            it = g_ft.sizes.erase(it);
        } else {
            ++it;
        }
    }
    FT_Done_Face(face->face);
    for (auto it = g_ft.faces.begin(); it != g_ft.faces.end(); ++it)
        if (it->get() == face) {
            g_ft.faces.erase(it);
            break;
        }
}

// The face's size object for `px`, made active. Sizes are a bounded LRU: an evicted one is made
// again when a glyph of that size has to be rendered.
FT_Size size_activate(FtFace *face, uint16_t px) {
    for (auto it = g_ft.sizes.begin(); it != g_ft.sizes.end(); ++it) {
        if (it->face == face && it->px == px) {
            g_ft.sizes.splice(g_ft.sizes.begin(), g_ft.sizes, it);
            FT_Activate_Size(it->size);
            return it->size;
        }
    }
    FT_Size size;
    if (FT_New_Size(face->face, &size) != 0) {
        lvc::log_warn("freetype: no size object for %u px\n", (unsigned)px);
        return nullptr;
    }
    FT_Activate_Size(size);
    if (FT_Error err = FT_Set_Pixel_Sizes(face->face, 0, px); err != 0) {
        lvc::log_warn("freetype: face %s has no %u px size: error %d\n", face->name.c_str(),
                      (unsigned)px, err);
        FT_Done_Size(size);
        return nullptr;
    }
    while (!g_ft.sizes.empty() && g_ft.sizes.size() >= g_ft.max_sizes) {
        FT_Done_Size(g_ft.sizes.back().size);
        g_ft.sizes.pop_back();
    }
    g_ft.sizes.push_front({face, px, size});
    FT_Activate_Size(size);
    return size;
}

// The metrics of the face at `px`. A font being made takes them from the size object the face
// already has for `px`, else from one scratch size of the face: a size object of a large CFF
// face (a CJK collection's) costs tens of kilobytes, and a font of a fall-back face may never
// draw. The font's own size object is made when it first draws (size_activate).
bool size_metrics(FtFace *face, uint16_t px, FT_Size_Metrics *out) {
    for (const SizeSlot &s : g_ft.sizes)
        if (s.face == face && s.px == px) {
            *out = s.size->metrics;
            return true;
        }
    if (!face->scratch && FT_New_Size(face->face, &face->scratch) != 0) {
        face->scratch = nullptr;
        lvc::log_warn("freetype: no size object for %u px\n", (unsigned)px);
        return false;
    }
    FT_Activate_Size(face->scratch);
    if (FT_Error err = FT_Set_Pixel_Sizes(face->face, 0, px); err != 0) {
        lvc::log_warn("freetype: face %s has no %u px size: error %d\n", face->name.c_str(),
                      (unsigned)px, err);
        return false;
    }
    *out = face->scratch->metrics;
    return true;
}

// Copies the rendered slot bitmap into 8-bit coverage rows without padding.
bool copy_bitmap(const FT_Bitmap &src, GlyphImage &img) {
    img.bitmap.resize((size_t)src.width * src.rows);
    if (img.bitmap.empty()) return true;
    FT_Bitmap gray;
    FT_Bitmap_Init(&gray);
    const FT_Bitmap *bm = &src;
    unsigned levels = 256;
    if (src.pixel_mode != FT_PIXEL_MODE_GRAY) {
        if (FT_Bitmap_Convert(g_ft.lib, &src, &gray, 1) != 0) {
            FT_Bitmap_Done(g_ft.lib, &gray);
            return false;
        }
        bm = &gray;
        levels = gray.num_grays;
    }
    for (unsigned y = 0; y < bm->rows; y++) {
        const uint8_t *row = bm->buffer + (ptrdiff_t)y * bm->pitch;
        uint8_t *dst = img.bitmap.data() + (size_t)y * bm->width;
        if (levels == 256)
            std::memcpy(dst, row, bm->width);
        else
            for (unsigned x = 0; x < bm->width; x++)
                dst[x] = (uint8_t)(row[x] * 255u / (levels - 1));
    }
    FT_Bitmap_Done(g_ft.lib, &gray);
    return true;
}

GlyphRef render_glyph(const FtFont *f, FT_UInt glyph_index) {
    if (!size_activate(f->face, f->px)) return nullptr;
    FT_Face face = f->face->face;
    FT_Int32 load = FT_LOAD_DEFAULT;
    if (f->style != FT_FONT_STYLE_NORMAL) load |= FT_LOAD_NO_BITMAP;  // styles work on outlines
    if (FT_Error err = FT_Load_Glyph(face, glyph_index, load); err != 0) {
        lvc::log_warn("freetype: cannot load glyph %u at %u px: error %d\n", glyph_index,
                      (unsigned)f->px, err);
        return nullptr;
    }
    FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (f->style & FT_FONT_STYLE_BOLD) FT_Outline_Embolden(&slot->outline, f->bold_strength);
        if (f->style & FT_FONT_STYLE_ITALIC) {
            FT_Matrix shear = {0x10000, 0x3333, 0, 0x10000};  // x += 0.2 y
            FT_Outline_Transform(&slot->outline, &shear);
        }
    }
    if (FT_Error err = FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL); err != 0) {
        lvc::log_warn("freetype: cannot render glyph %u at %u px: error %d\n", glyph_index,
                      (unsigned)f->px, err);
        return nullptr;
    }
    auto img = std::make_shared<GlyphImage>();
    img->adv_w = (uint16_t)(slot->advance.x >> 6);
    img->box_w = (uint16_t)slot->bitmap.width;
    img->box_h = (uint16_t)slot->bitmap.rows;
    img->ofs_x = (int16_t)slot->bitmap_left;
    img->ofs_y = (int16_t)(slot->bitmap_top - (int)slot->bitmap.rows);
    if (!copy_bitmap(slot->bitmap, *img)) return nullptr;
    return img;
}

void cache_trim(size_t limit) {
    while (g_ft.glyph_bytes > limit && !g_ft.glyphs.empty()) {
        g_ft.glyph_bytes -= g_ft.glyphs.back().bytes;
        g_ft.glyph_index.erase(g_ft.glyphs.back().key);
        g_ft.glyphs.pop_back();
    }
}

GlyphRef glyph_get(const FtFont *f, FT_UInt glyph_index) {
    uint64_t key = (uint64_t)f->id << 32 | glyph_index;
    auto hit = g_ft.glyph_index.find(key);
    if (hit != g_ft.glyph_index.end()) {
        g_ft.glyphs.splice(g_ft.glyphs.begin(), g_ft.glyphs, hit->second);
        return hit->second->image;
    }
    GlyphRef img = render_glyph(f, glyph_index);
    if (!img) return nullptr;
    size_t bytes = img->bitmap.size() + kEntryOverhead;
    if (bytes <= g_ft.max_bytes) {
        cache_trim(g_ft.max_bytes - bytes);
        g_ft.glyphs.push_front({key, img, bytes});
        g_ft.glyph_index[key] = g_ft.glyphs.begin();
        g_ft.glyph_bytes += bytes;
    }
    return img;
}

void cache_drop_font(uint32_t id) {
    for (auto it = g_ft.glyphs.begin(); it != g_ft.glyphs.end();) {
        if (it->key >> 32 == id) {
            g_ft.glyph_bytes -= it->bytes;
            g_ft.glyph_index.erase(it->key);
            it = g_ft.glyphs.erase(it);
        } else {
            ++it;
        }
    }
}

int kerning(FtFont *f, FT_UInt left, uint32_t letter_next) {
    FT_Face face = f->face->face;
    if (!FT_HAS_KERNING(face) || letter_next < 0x20) return 0;
    FT_UInt right = char_index(f, letter_next);
    FT_Vector delta;
    if (right == 0 || FT_Get_Kerning(face, left, right, FT_KERNING_UNSCALED, &delta) != 0) return 0;
    FT_Pos scaled = FT_MulFix(delta.x, f->x_scale);  // 26.6 pixels
    return (int)((scaled + (scaled < 0 ? -32 : 32)) / 64);
}

bool ft_get_glyph_dsc(const lv_font_t *font, lv_font_glyph_dsc_t *dsc_out, uint32_t letter,
                      uint32_t letter_next) {
    auto *f = static_cast<FtFont *>(const_cast<void *>(font->dsc));
    std::memset(static_cast<void *>(dsc_out), 0, sizeof(*dsc_out));
    if (letter < 0x20) return true;  // control characters: nothing to draw, no room
    FT_UInt gi = char_index(f, letter);
    GlyphRef img = glyph_get(f, gi);
    if (!img) return false;
    int adv = img->adv_w + kerning(f, gi, letter_next);
    dsc_out->adv_w = (uint16_t)(adv < 0 ? 0 : adv);
    dsc_out->box_w = img->box_w;
    dsc_out->box_h = img->box_h;
    dsc_out->ofs_x = img->ofs_x;
    dsc_out->ofs_y = img->ofs_y;
    dsc_out->bpp = 8;
    dsc_out->is_placeholder = gi == 0;  // the face's "missing glyph": let the fall-backs try
    return true;
}

const uint8_t *ft_get_glyph_bitmap(const lv_font_t *font, uint32_t letter) {
    auto *f = static_cast<FtFont *>(const_cast<void *>(font->dsc));
    if (letter < 0x20) return nullptr;
    f->pinned = glyph_get(f, char_index(f, letter));
    return f->pinned ? f->pinned->bitmap.data() : nullptr;
}

void font_free(FtFont *f) {
    cache_drop_font(f->id);
    face_release(f->face);
    delete f;
}

}  // namespace

bool lv_freetype_init(uint16_t max_faces, uint16_t max_sizes, uint32_t max_bytes) {
    if (max_faces == 0 || max_sizes == 0) return false;
    if (!g_ft.lib && FT_Init_FreeType(&g_ft.lib) != 0) {
        lvc::log_warn("freetype: the library cannot start\n");
        g_ft.lib = nullptr;
        return false;
    }
    g_ft.max_faces = max_faces;
    g_ft.max_sizes = max_sizes;
    g_ft.max_bytes = max_bytes;
    cache_trim(max_bytes);
    return true;
}

struct FT_FaceRec_ *lv_ft_face_acquire(const lv_ft_info_t *info) {
    if (!g_ft.lib || (!info->mem && !info->name)) return nullptr;
    FtFace *face = face_acquire(info);
    return face ? face->face : nullptr;
}

void lv_ft_face_release(struct FT_FaceRec_ *face) {
    for (auto &f : g_ft.faces)
        if (f->face == face) {
            face_release(f.get());
            return;
        }
}

uint32_t lv_freetype_size_count(void) {
    return (uint32_t)g_ft.sizes.size();
}

void lv_freetype_destroy(void) {
    if (!g_ft.lib) return;
    // Fonts still alive die with the library.
    while (!g_ft.fonts.empty()) {
        font_free(g_ft.fonts.back());
        g_ft.fonts.pop_back();
    }
    FT_Done_FreeType(g_ft.lib);
    g_ft = FtState{};
}

bool lv_ft_font_init(lv_ft_info_t *info) {
    info->font = nullptr;
    if (!g_ft.lib || info->weight == 0 || (!info->mem && !info->name)) {
        lvc::log_warn("freetype: font refused (library %s, size %u, %s)\n",
                      g_ft.lib ? "started" : "not started", (unsigned)info->weight,
                      info->mem || info->name ? "with a source" : "no source");
        return false;
    }
    FtFace *face = face_acquire(info);
    if (!face) return false;
    FT_Size_Metrics metrics;
    if (!size_metrics(face, info->weight, &metrics)) {
        face_release(face);
        return false;
    }

    auto *f = new FtFont{};
    f->face = face;
    f->id = g_ft.next_font_id++;
    f->px = info->weight;
    f->style = info->style;
    f->bold_strength = info->bold_strength ? info->bold_strength : 64;
    f->x_scale = metrics.x_scale;
    f->latin_index.fill(kNoIndex);

    lv_font_t &font = f->font;
    font.get_glyph_dsc = ft_get_glyph_dsc;
    font.get_glyph_bitmap = ft_get_glyph_bitmap;
    font.line_height = (lv_coord_t)(metrics.height >> 6);
    font.base_line = (lv_coord_t)(-(metrics.descender >> 6));
    font.subpx = LV_FONT_SUBPX_NONE;
    FT_Fixed y_scale = metrics.y_scale;
    long thickness = FT_MulFix(face->face->underline_thickness, y_scale) >> 6;
    font.underline_position = (int8_t)(FT_MulFix(face->face->underline_position, y_scale) >> 6);
    font.underline_thickness = (int8_t)(thickness < 1 ? 1 : thickness);
    font.dsc = f;
    g_ft.fonts.push_back(f);
    info->font = &f->font;
    return true;
}

void lv_ft_font_destroy(lv_font_t *font) {
    if (!font) return;
    auto *f = static_cast<FtFont *>(const_cast<void *>(font->dsc));
    for (auto it = g_ft.fonts.begin(); it != g_ft.fonts.end(); ++it)
        if (*it == f) {
            g_ft.fonts.erase(it);
            font_free(f);
            return;
        }
}
