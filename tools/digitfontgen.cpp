// Build-time generator of the compiled-in big-digit fonts: rasterises a few characters of a
// TrueType face at one size into a packed 1/2/4/8-bit LVGL bitmap font (.cpp) with a fixed
// line height. Usage: digitfontgen FONT.ttf PIXELS BPP LINE_HEIGHT NAME CHARS OUT.cpp HEADER
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct glyph_t {
    uint32_t unicode;
    size_t offset;
    int adv_w, box_w, box_h, ofs_x, ofs_y;
};

[[noreturn]] void die(const std::string &msg) {
    std::fprintf(stderr, "[digitfontgen] %s\n", msg.c_str());
    std::exit(1);
}

// Appends w × h coverage values at `bpp` bits each, one bit stream over the whole glyph.
void pack(const FT_Bitmap &bm, int bpp, std::vector<uint8_t> &out) {
    uint32_t acc = 0;
    int bits = 0;
    for (unsigned y = 0; y < bm.rows; y++)
        for (unsigned x = 0; x < bm.width; x++) {
            unsigned v = bm.buffer[y * bm.pitch + x];
            unsigned q = (v * ((1u << bpp) - 1) + 127) / 255;
            acc = (acc << bpp) | q;
            bits += bpp;
            if (bits == 8) {
                out.push_back(uint8_t(acc));
                acc = 0;
                bits = 0;
            }
        }
    if (bits) out.push_back(uint8_t(acc << (8 - bits)));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 9) {
        std::fprintf(
            stderr,
            "usage: digitfontgen FONT.ttf PIXELS BPP LINE_HEIGHT NAME CHARS OUT.cpp HEADER\n");
        return 2;
    }
    int px = std::atoi(argv[2]), bpp = std::atoi(argv[3]), line_h = std::atoi(argv[4]);
    std::string name = argv[5], chars = argv[6];
    if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8) die("bits per pixel must be 1, 2, 4 or 8");
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) != 0) die("FreeType cannot start");
    if (FT_New_Face(lib, argv[1], 0, &face) != 0) die(std::string("cannot open ") + argv[1]);
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(px)) != 0) die("no such size");

    std::vector<glyph_t> glyphs;
    std::vector<uint8_t> bitmap;
    int top = 0;
    std::sort(chars.begin(), chars.end());
    for (unsigned char c : chars) {
        if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0)
            die(std::string("cannot render '") + char(c) + "'");
        const FT_GlyphSlot g = face->glyph;
        glyphs.push_back({c, bitmap.size(), int(g->advance.x >> 6), int(g->bitmap.width),
                          int(g->bitmap.rows), g->bitmap_left,
                          g->bitmap_top - int(g->bitmap.rows)});
        top = std::max(top, g->bitmap_top);
        pack(g->bitmap, bpp, bitmap);
    }
    int base_line = std::max(0, line_h - top);

    std::ostringstream o;
    o << "// Generated at build time by digitfontgen from " << argv[1] << " (" << px << " px, "
      << bpp << " bits a pixel). Do not edit.\n#include \"" << argv[8]
      << "\"\n\nnamespace {\n\nconst uint8_t " << name << "_bitmap[] = {";
    for (size_t i = 0; i < bitmap.size(); i++)
        o << (i % 24 ? "" : "\n    ") << unsigned(bitmap[i]) << ",";
    o << "\n};\n\nstruct glyph_t {\n    uint32_t unicode;\n    uint32_t offset;\n    uint16_t "
         "adv_w, box_w, box_h;\n"
         "    int16_t ofs_x, ofs_y;\n};\n\nconst glyph_t "
      << name << "_glyphs[] = {\n";
    for (const glyph_t &g : glyphs)
        o << "    {" << g.unicode << ", " << g.offset << ", " << g.adv_w << ", " << g.box_w << ", "
          << g.box_h << ", " << g.ofs_x << ", " << g.ofs_y << "},\n";
    o << "};\n\nconst glyph_t *find(uint32_t letter) {\n    for (const glyph_t &g : " << name
      << "_glyphs)\n        if (g.unicode == letter) return &g;\n    return nullptr;\n}\n\n"
         "bool get_dsc(const lv_font_t *, lv_font_glyph_dsc_t *out, uint32_t letter, uint32_t) {\n"
         "    const glyph_t *g = find(letter);\n    if (!g) return false;\n"
         "    out->adv_w = g->adv_w;\n    out->box_w = g->box_w;\n    out->box_h = g->box_h;\n"
         "    out->ofs_x = g->ofs_x;\n    out->ofs_y = g->ofs_y;\n    out->bpp = "
      << bpp
      << ";\n    out->is_placeholder = 0;\n    return true;\n}\n\n"
         "const uint8_t *get_bitmap(const lv_font_t *, uint32_t letter) {\n"
         "    const glyph_t *g = find(letter);\n    return g ? "
      << name << "_bitmap + g->offset : nullptr;\n}\n\n}  // namespace\n\nconst lv_font_t " << name
      << " = {get_dsc, get_bitmap, " << line_h << ", " << base_line
      << ", LV_FONT_SUBPX_NONE, -2, 2, nullptr, nullptr, nullptr, nullptr};\n";

    std::string out = argv[7], tmp = out + ".tmp";
    {
        std::ofstream f(tmp);
        f << o.str();
        if (!f) die("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), out.c_str()) != 0) die("cannot rename " + tmp);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return 0;
}
