// Build-time generator of the toolkit's built-in fonts: rasterises ASCII, the degree sign, the
// bullet and LVGL's symbols from a TrueType file into a static 8-bit coverage font (.cpp).
// Usage: fontgen FONT.ttf PIXELS FONT_NAME OUT.cpp [SYMBOLS.ttf]
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Glyph {
    uint32_t unicode;
    uint32_t bitmap_index;
    int adv_w, box_w, box_h, ofs_x, ofs_y;
};

// LVGL's symbol code points (Font Awesome), each with a look-alike that common text fonts carry,
// used when no symbol font is installed. 0 = no look-alike.
struct Symbol {
    uint32_t code;
    uint32_t lookalike;
};
constexpr Symbol kSymbols[] = {
    {0xF001, 0x266B}, {0xF008, 0},      {0xF00B, 0x2630}, {0xF00C, 0x2713}, {0xF00D, 0x2715},
    {0xF011, 0x23FB}, {0xF013, 0x2699}, {0xF015, 0x2302}, {0xF019, 0x21E9}, {0xF01C, 0},
    {0xF021, 0x21BB}, {0xF026, 0},      {0xF027, 0},      {0xF028, 0},      {0xF03E, 0},
    {0xF043, 0},      {0xF048, 0x23EE}, {0xF04B, 0x25B6}, {0xF04C, 0x23F8}, {0xF04D, 0x25A0},
    {0xF051, 0x23ED}, {0xF052, 0x23CF}, {0xF053, 0x25C0}, {0xF054, 0x25B6}, {0xF067, 0x002B},
    {0xF068, 0x2212}, {0xF06E, 0},      {0xF070, 0},      {0xF071, 0x26A0}, {0xF074, 0},
    {0xF077, 0x25B2}, {0xF078, 0x25BC}, {0xF079, 0x21BA}, {0xF07B, 0},      {0xF093, 0x21E7},
    {0xF095, 0x260E}, {0xF0C4, 0x2702}, {0xF0C5, 0},      {0xF0C7, 0},      {0xF0C9, 0x2630},
    {0xF0E0, 0x2709}, {0xF0E7, 0x26A1}, {0xF0EA, 0},      {0xF0F3, 0},      {0xF11C, 0x2328},
    {0xF124, 0},      {0xF15B, 0},      {0xF1EB, 0},      {0xF240, 0},      {0xF241, 0},
    {0xF242, 0},      {0xF243, 0},      {0xF244, 0},      {0xF287, 0},      {0xF293, 0},
    {0xF2ED, 0},      {0xF304, 0x270E}, {0xF55A, 0x232B}, {0xF7C2, 0},      {0xF8A2, 0x21B5},
};

struct Face {
    FT_Face face = nullptr;
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

bool open_face(FT_Library lib, const char *path, int px, Face &out) {
    if (FT_New_Face(lib, path, 0, &out.face) != 0) {
        std::fprintf(stderr, "[fontgen] cannot open %s\n", path);
        return false;
    }
    if (FT_Set_Pixel_Sizes(out.face, 0, (FT_UInt)px) != 0) {
        std::fprintf(stderr, "[fontgen] %s has no size %d\n", path, px);
        return false;
    }
    return true;
}

// Renders `source` of `face` and files it under `unicode`; false when the face lacks it.
bool add_glyph(FT_Face face, uint32_t unicode, uint32_t source, std::vector<Glyph> &glyphs,
               std::vector<uint8_t> &bitmap) {
    FT_UInt index = FT_Get_Char_Index(face, source);
    if (index == 0) return false;
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return false;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap &bm = face->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.rows * bm.width != 0) return false;
    Glyph g{unicode,
            (uint32_t)bitmap.size(),
            (int)(face->glyph->advance.x >> 6),
            (int)bm.width,
            (int)bm.rows,
            face->glyph->bitmap_left,
            face->glyph->bitmap_top - (int)bm.rows};
    for (unsigned y = 0; y < bm.rows; y++) {
        const uint8_t *row = bm.buffer + (ptrdiff_t)y * bm.pitch;
        bitmap.insert(bitmap.end(), row, row + bm.width);
    }
    glyphs.push_back(g);
    return true;
}

void write_font(FILE *out, const char *name, const char *src_path, int px, FT_Face face,
                const std::vector<Glyph> &glyphs, const std::vector<uint8_t> &bitmap) {
    std::fprintf(out, "// Generated at build time by fontgen from %s at %d px. Do not edit.\n",
                 src_path, px);
    std::fprintf(out, "#include \"font/lv_font_static.h\"\n\nnamespace {\n\n");
    std::fprintf(out, "const uint8_t glyph_bitmap[] = {");
    for (size_t i = 0; i < bitmap.size(); i++)
        std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n    " : "", bitmap[i]);
    if (bitmap.empty()) std::fprintf(out, "0");
    std::fprintf(out, "\n};\n\nconst lv_font_static_glyph_t glyphs[] = {\n");
    for (const Glyph &g : glyphs)
        std::fprintf(out, "    {0x%X, %u, %d, %d, %d, %d, %d},\n", g.unicode, g.bitmap_index,
                     g.adv_w, g.box_w, g.box_h, g.ofs_x, g.ofs_y);
    std::fprintf(out,
                 "};\n\nconst lv_font_static_dsc_t font_dsc = {glyphs, %zu, glyph_bitmap};\n\n",
                 glyphs.size());
    std::fprintf(out, "} // namespace\n\n");

    FT_Fixed scale = face->size->metrics.y_scale;
    long thickness = FT_MulFix(face->underline_thickness, scale) >> 6;
    long position = FT_MulFix(face->underline_position, scale) >> 6;
    std::fprintf(out, "extern \"C\" const lv_font_t %s = {\n", name);
    std::fprintf(out, "    lv_font_static_get_glyph_dsc,\n    lv_font_static_get_glyph_bitmap,\n");
    std::fprintf(out, "    %ld, // line height\n    %ld, // base line\n    LV_FONT_SUBPX_NONE,\n",
                 face->size->metrics.height >> 6, -(face->size->metrics.descender >> 6));
    std::fprintf(out, "    %ld, // underline position\n    %ld, // underline thickness\n", position,
                 thickness < 1 ? 1L : thickness);
    std::fprintf(out, "    &font_dsc,\n    nullptr,\n    nullptr,\n    nullptr,\n};\n");
}

int generate(FT_Library lib, int argc, char **argv) {
    const char *src_path = argv[1];
    int px = std::atoi(argv[2]);
    if (px < 4 || px > 255) {
        std::fprintf(stderr, "[fontgen] pixel size %s out of range\n", argv[2]);
        return 1;
    }
    Face text;
    if (!open_face(lib, src_path, px, text)) return 1;
    Face symbols;
    if (argc > 5 && !open_face(lib, argv[5], px, symbols)) return 1;

    std::vector<Glyph> glyphs;
    std::vector<uint8_t> bitmap;
    for (uint32_t c = 0x20; c <= 0x7E; c++)
        if (!add_glyph(text.face, c, c, glyphs, bitmap)) {
            std::fprintf(stderr, "[fontgen] %s lacks U+%04X\n", src_path, c);
            return 1;
        }
    add_glyph(text.face, 0xB0, 0xB0, glyphs, bitmap);
    add_glyph(text.face, 0x2022, 0x2022, glyphs, bitmap);
    int skipped = 0;
    for (const Symbol &s : kSymbols) {
        bool ok = symbols.face && add_glyph(symbols.face, s.code, s.code, glyphs, bitmap);
        if (!ok && s.lookalike) ok = add_glyph(text.face, s.code, s.lookalike, glyphs, bitmap);
        if (!ok) skipped++;
    }
    std::sort(glyphs.begin(), glyphs.end(),
              [](const Glyph &a, const Glyph &b) { return a.unicode < b.unicode; });

    std::string tmp = std::string(argv[4]) + ".tmp";
    FILE *out = std::fopen(tmp.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "[fontgen] cannot write %s\n", tmp.c_str());
        return 1;
    }
    write_font(out, argv[3], src_path, px, text.face, glyphs, bitmap);
    if (std::fclose(out) != 0 || std::rename(tmp.c_str(), argv[4]) != 0) {
        std::fprintf(stderr, "[fontgen] cannot write %s\n", argv[4]);
        return 1;
    }
    std::printf("[fontgen] %s: %zu glyphs at %d px, %d symbols not available\n", argv[3],
                glyphs.size(), px, skipped);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: fontgen FONT.ttf PIXELS FONT_NAME OUT.cpp [SYMBOLS.ttf]\n");
        return 2;
    }
    FT_Library lib;
    if (FT_Init_FreeType(&lib) != 0) {
        std::fprintf(stderr, "[fontgen] FreeType cannot start\n");
        return 1;
    }
    int rc = generate(lib, argc, argv);
    FT_Done_FreeType(lib);
    return rc;
}
