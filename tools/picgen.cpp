// Build-time generator of the compiled-in pictures: draws every row of assets/pictures.tsv
// (Material icons through FreeType, shapes with its own anti-aliased rasteriser) and writes
// pictures.bin (the pixels, B,G,R,A), pictures.cpp (descriptors over the embedded blob) and
// pictures.h (declarations). Every picture is stored deflated: its descriptor points into one
// zeroed pixel area that the program fills, picture by picture, when each is first drawn
// (ui_pictures.cpp), so the pixels take no room in the program file.
// Usage: picgen LIST.tsv ICONS.ttf TEXT.ttf OUT_DIR.
// Outputs go through temporary files and renames; a malformed row stops the build.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <zlib.h>  // the large pictures are stored deflated

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct rgb_t {
    float r, g, b;
};

struct row_t {
    int line;
    std::string name, kind, colour, background, params;
    int w, h;
};

[[noreturn]] void die(const std::string &msg) {
    std::fprintf(stderr, "[picgen] %s\n", msg.c_str());
    std::exit(1);
}

rgb_t parse_rgb(const std::string &s, int line) {
    if (s.size() != 7 || s[0] != '#')
        die("line " + std::to_string(line) + ": bad colour '" + s + "'");
    unsigned v = std::strtoul(s.c_str() + 1, nullptr, 16);
    return {((v >> 16) & 0xFF) / 255.f, ((v >> 8) & 0xFF) / 255.f, (v & 0xFF) / 255.f};
}

// "#top>#bottom" or a single colour (both ends the same).
void parse_gradient(const std::string &s, int line, rgb_t &top, rgb_t &bottom) {
    size_t gt = s.find('>');
    top = parse_rgb(s.substr(0, gt), line);
    bottom = gt == std::string::npos ? top : parse_rgb(s.substr(gt + 1), line);
}

rgb_t mix(rgb_t a, rgb_t b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

float clamp01(float v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
}
// Coverage of a pixel whose centre lies `d` pixels outside a shape's edge (negative: inside).
float cover(float d) {
    return clamp01(0.5f - d);
}

// A picture in premultiplied float RGBA, painted with "over".
struct canvas_t {
    int w, h;
    std::vector<float> px;  // r, g, b, a
    canvas_t(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_ * 4, 0.f) {}

    void blend(int x, int y, rgb_t c, float a) {
        if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
        a = clamp01(a);
        float *p = &px[(size_t(y) * w + x) * 4];
        p[0] = c.r * a + p[0] * (1 - a);
        p[1] = c.g * a + p[1] * (1 - a);
        p[2] = c.b * a + p[2] * (1 - a);
        p[3] = a + p[3] * (1 - a);
    }
    // Paints where `dist` (signed distance in pixels) is inside, over the box [x0,x1)×[y0,y1).
    void shape(float x0, float y0, float x1, float y1,
               const std::function<float(float, float)> &dist,
               const std::function<rgb_t(float, float)> &colour, float alpha = 1.f) {
        for (int y = std::max(0, int(std::floor(y0)) - 1); y < std::min(h, int(std::ceil(y1)) + 1);
             y++)
            for (int x = std::max(0, int(std::floor(x0)) - 1);
                 x < std::min(w, int(std::ceil(x1)) + 1); x++) {
                float fx = x + 0.5f, fy = y + 0.5f;
                float c = cover(dist(fx, fy));
                if (c > 0) blend(x, y, colour(fx, fy), c * alpha);
            }
    }
    void shape(float x0, float y0, float x1, float y1,
               const std::function<float(float, float)> &dist, rgb_t c, float alpha = 1.f) {
        shape(
            x0, y0, x1, y1, dist, [c](float, float) { return c; }, alpha);
    }
    // Straight-alpha B,G,R,A bytes.
    // Every pixel fully covered: drawn as a plain copy, and it hides what lies beneath.
    bool opaque() const {
        for (size_t i = 0; i < size_t(w) * h; i++)
            if (std::lround(clamp01(px[i * 4 + 3]) * 255) != 255) return false;
        return true;
    }
    void write_bgra(std::vector<uint8_t> &out) const {
        for (size_t i = 0; i < size_t(w) * h; i++) {
            const float *p = &px[i * 4];
            float a = p[3];
            auto ch = [a](float v) {
                return uint8_t(std::lround(clamp01(a > 0 ? v / a : 0) * 255));
            };
            out.push_back(ch(p[2]));
            out.push_back(ch(p[1]));
            out.push_back(ch(p[0]));
            out.push_back(uint8_t(std::lround(clamp01(a) * 255)));
        }
    }
};

// Signed distances.
float sd_circle(float x, float y, float cx, float cy, float r) {
    return std::hypot(x - cx, y - cy) - r;
}
float sd_box(float x, float y, float cx, float cy, float hw, float hh, float r) {
    float qx = std::fabs(x - cx) - hw + r, qy = std::fabs(y - cy) - hh + r;
    float ox = std::max(qx, 0.f), oy = std::max(qy, 0.f);
    return std::hypot(ox, oy) + std::min(std::max(qx, qy), 0.f) - r;
}
float sd_segment(float x, float y, float ax, float ay, float bx, float by, float r) {
    float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    float t = clamp01((px * dx + py * dy) / (dx * dx + dy * dy + 1e-9f));
    return std::hypot(px - dx * t, py - dy * t) - r;
}
// Convex polygon (clockwise or not): the largest signed distance to its edge lines.
float sd_convex(float x, float y, const std::vector<std::pair<float, float>> &pts) {
    float area = 0;
    for (size_t i = 0; i < pts.size(); i++) {
        auto [ax, ay] = pts[i];
        auto [bx, by] = pts[(i + 1) % pts.size()];
        area += ax * by - bx * ay;
    }
    float sign = area > 0 ? 1.f : -1.f, d = -1e9f;
    for (size_t i = 0; i < pts.size(); i++) {
        auto [ax, ay] = pts[i];
        auto [bx, by] = pts[(i + 1) % pts.size()];
        float ex = bx - ax, ey = by - ay, len = std::hypot(ex, ey);
        // Outward normal for a counter-clockwise outline in y-down coordinates.
        float n = ((x - ax) * ey - (y - ay) * ex) / len * sign;
        d = std::max(d, n);
    }
    return d;
}

struct fonts_t {
    FT_Library lib = nullptr;
    FT_Face icons = nullptr;
    FT_Face text = nullptr;
};

// Draws the glyph `code` of `face` at `px` pixels, its em square centred on (cx, cy).
void draw_glyph(canvas_t &cv, FT_Face face, uint32_t code, int px, float cx, float cy, rgb_t c,
                int line, float alpha = 1.f) {
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(px)) != 0)
        die("line " + std::to_string(line) + ": no size");
    FT_UInt gi = FT_Get_Char_Index(face, code);
    if (gi == 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "line %d: the font lacks U+%04X", line, code);
        die(buf);
    }
    if (FT_Load_Glyph(face, gi, FT_LOAD_DEFAULT) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        die("line " + std::to_string(line) + ": glyph not rendered");
    const FT_GlyphSlot g = face->glyph;
    float asc = face->size->metrics.ascender / 64.f, desc = face->size->metrics.descender / 64.f;
    float pen_x = cx - g->advance.x / 128.f;
    float base_y = cy + (asc + desc) / 2;  // centre of the ascender..descender box on cy
    int ox = int(std::lround(pen_x)) + g->bitmap_left,
        oy = int(std::lround(base_y)) - g->bitmap_top;
    for (unsigned y = 0; y < g->bitmap.rows; y++)
        for (unsigned x = 0; x < g->bitmap.width; x++) {
            uint8_t v = g->bitmap.buffer[y * g->bitmap.pitch + x];
            if (v) cv.blend(ox + int(x), oy + int(y), c, v / 255.f * alpha);
        }
}

// Text in the text face, centred on (cx, cy).
void draw_text(canvas_t &cv, FT_Face face, const std::string &s, int px, float cx, float cy,
               rgb_t c) {
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(px));
    float width = 0;
    for (char ch : s) {
        if (FT_Load_Char(face, FT_ULong(ch), FT_LOAD_DEFAULT) == 0)
            width += face->glyph->advance.x / 64.f;
    }
    float pen = cx - width / 2, base = cy + px * 0.35f;
    for (char ch : s) {
        if (FT_Load_Char(face, FT_ULong(ch), FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = face->glyph;
        int ox = int(std::lround(pen)) + g->bitmap_left,
            oy = int(std::lround(base)) - g->bitmap_top;
        for (unsigned y = 0; y < g->bitmap.rows; y++)
            for (unsigned x = 0; x < g->bitmap.width; x++)
                cv.blend(ox + int(x), oy + int(y), c,
                         g->bitmap.buffer[y * g->bitmap.pitch + x] / 255.f);
        pen += g->advance.x / 64.f;
    }
}

void draw_background(canvas_t &cv, const row_t &r) {
    if (r.background == "-") return;
    std::vector<std::string> f;
    std::stringstream ss(r.background);
    for (std::string part; std::getline(ss, part, ':');) f.push_back(part);
    if (f.size() != 3 || f[0] != "circle")
        die("line " + std::to_string(r.line) + ": bad background");
    rgb_t c = parse_rgb(f[1], r.line);
    float a = std::atoi(f[2].c_str()) / 255.f, cx = cv.w / 2.f, cy = cv.h / 2.f,
          rad = std::min(cx, cy);
    cv.shape(
        0, 0, cv.w, cv.h, [=](float x, float y) { return sd_circle(x, y, cx, cy, rad); }, c, a);
}

void draw_icon(canvas_t &cv, const row_t &r, fonts_t &f) {
    unsigned code = 0, px = 0;
    if (std::sscanf(r.params.c_str(), "U+%x@%u", &code, &px) != 2)
        die("line " + std::to_string(r.line) + ": bad icon");
    draw_background(cv, r);
    draw_glyph(cv, f.icons, code, int(px), cv.w / 2.f, cv.h / 2.f, parse_rgb(r.colour, r.line),
               r.line);
}

// Spokes fading round the circle: turned in steps of one spoke it reads as motion.
void draw_spinner(canvas_t &cv, const row_t &r) {
    int spokes = 12;
    float stroke = 4;
    std::sscanf(r.params.c_str(), "%d@%f", &spokes, &stroke);
    rgb_t c = parse_rgb(r.colour, r.line);
    float cx = cv.w / 2.f, cy = cv.h / 2.f, ro = std::min(cx, cy) - stroke / 2 - 1, ri = ro * 0.52f;
    for (int i = 0; i < spokes; i++) {
        float ang = float(i) / spokes * 2 * float(M_PI);
        float s = std::sin(ang), k = -std::cos(ang);
        float ax = cx + s * ri, ay = cy + k * ri, bx = cx + s * ro, by = cy + k * ro;
        float alpha = 0.18f + 0.82f * float(i) / (spokes - 1);
        cv.shape(
            0, 0, cv.w, cv.h,
            [=](float x, float y) { return sd_segment(x, y, ax, ay, bx, by, stroke / 2); }, c,
            alpha);
    }
}

// Boot frames: five dots with a lit wave running from left to right.
void draw_boot(canvas_t &cv, const row_t &r) {
    int frame = 1, count = 14;
    std::sscanf(r.params.c_str(), "%d/%d", &frame, &count);
    rgb_t lit = parse_rgb(r.colour, r.line), dim = {0x46 / 255.f, 0x4D / 255.f, 0x55 / 255.f};
    const int dots = 5;
    float phase = float(frame - 1) / count * (dots + 1) - 1;  // wave centre, in dot units
    for (int i = 0; i < dots; i++) {
        float d = std::fabs(i - phase);
        float lift = d < 1.5f ? 0.5f + 0.5f * std::cos(d / 1.5f * float(M_PI)) : 0.f;
        float cx = cv.w / 2.f + (i - 2) * 34.f, cy = cv.h / 2.f, rad = 8 + 4 * lift;
        rgb_t c = mix(dim, lit, lift);
        cv.shape(
            cx - rad, cy - rad, cx + rad, cy + rad,
            [=](float x, float y) { return sd_circle(x, y, cx, cy, rad); }, c);
    }
}

// Full-screen backdrop: a vertical gradient with a faint light from the top left, dithered so
// that the eight-bit steps do not show as bands.
void draw_backdrop(canvas_t &cv, const row_t &r) {
    rgb_t top, bottom;
    parse_gradient(r.colour, r.line, top, bottom);
    static const float bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    for (int y = 0; y < cv.h; y++)
        for (int x = 0; x < cv.w; x++) {
            rgb_t c = mix(top, bottom, float(y) / (cv.h - 1));
            float glow =
                std::exp(-std::hypot(x - cv.w * 0.2f, y + cv.h * 0.1f) / (cv.w * 0.45f)) * 0.035f;
            float dither = (bayer[y & 3][x & 3] / 16.f - 0.47f) / 255.f;
            c = {c.r + glow + dither, c.g + glow + dither, c.b + glow * 1.1f + dither};
            cv.blend(x, y, c, 1);
        }
}

void draw_headstrip(canvas_t &cv, const row_t &r) {
    rgb_t top, bottom;
    parse_gradient(r.colour, r.line, top, bottom);
    float w = cv.w, h = cv.h;
    cv.shape(
        0, 0, w, h, [=](float x, float y) { return sd_box(x, y, w / 2, h / 2, w / 2, h / 2, 0); },
        [=](float, float y) { return mix(top, bottom, y / h); });
    rgb_t accent = {1.f, 0x7C / 255.f, 0x3F / 255.f};
    std::vector<std::pair<float, float>> tab = {{0, h - 4}, {150, h - 4}, {146, h}, {0, h}};
    cv.shape(
        0, h - 6, 160, h, [&](float x, float y) { return sd_convex(x, y, tab); }, accent);
}

// The standby bar's ten segments, rising from left to right; the gaps follow the value map.
void draw_segments(canvas_t &cv, const row_t &r) {
    rgb_t top, bottom;
    parse_gradient(r.colour, r.line, top, bottom);
    std::vector<std::pair<int, int>> segs;
    std::stringstream ss(r.params);
    for (std::string part; std::getline(ss, part, ',');) {
        int lo, hi;
        if (std::sscanf(part.c_str(), "%d-%d", &lo, &hi) != 2)
            die("line " + std::to_string(r.line) + ": bad segment");
        segs.push_back({lo, hi});
    }
    float w = cv.w, h = cv.h;
    for (size_t i = 0; i < segs.size(); i++) {
        float x0 = segs[i].first * w / 1000, x1 = segs[i].second * w / 1000;
        float sh = h * (0.34f + 0.66f * float(i) / float(segs.size() - 1));
        float y0 = h - sh;
        cv.shape(
            x0, y0, x1, h,
            [=](float x, float y) {
                return sd_box(x, y, (x0 + x1) / 2, (y0 + h) / 2, (x1 - x0) / 2, sh / 2, 8);
            },
            [=](float, float y) { return mix(top, bottom, y / h); });
    }
}

void draw_shadow(canvas_t &cv, const row_t &r) {
    rgb_t c = parse_rgb(r.colour, r.line);
    float radius = std::strtof(r.params.c_str(), nullptr), w = cv.w, h = cv.h, blur = 22;
    for (int y = 0; y < cv.h; y++)
        for (int x = 0; x < cv.w; x++) {
            float d = sd_box(x + 0.5f, y + 0.5f, w / 2, h / 2 + 6, w / 2 - blur, h / 2 - blur - 6,
                             radius);
            float t = d <= 0 ? 0 : d / blur;
            cv.blend(x, y, c, 0.6f * std::exp(-t * t * 3));
        }
}

void draw_grid(canvas_t &cv, const row_t &r) {
    int cols = 8, rows = 4;
    std::sscanf(r.params.c_str(), "%dx%d", &cols, &rows);
    rgb_t c = parse_rgb(r.colour, r.line);
    float w = cv.w, h = cv.h;
    cv.shape(
        0, 0, w, h,
        [=](float x, float y) { return std::min(std::min(x, w - x), std::min(y, h - y)) - 2; }, c);
    for (int i = 1; i < cols; i++) {
        float gx = w * i / cols;
        cv.shape(
            gx - 1, 0, gx + 1, h, [=](float x, float) { return std::fabs(x - gx) - 0.5f; }, c,
            0.85f);
    }
    for (int i = 1; i < rows; i++) {
        float gy = h * i / rows;
        cv.shape(
            0, gy - 1, w, gy + 1, [=](float, float y) { return std::fabs(y - gy) - 0.5f; }, c,
            0.85f);
    }
}

void draw_corner(canvas_t &cv, const row_t &r) {
    float s = std::strtof(r.params.c_str(), nullptr), e = cv.w - s / 2, o = s / 2;
    rgb_t c = parse_rgb(r.colour, r.line);
    cv.shape(
        0, 0, cv.w, cv.h,
        [=](float x, float y) {
            return std::min(sd_segment(x, y, o, o, e, o, s / 2),
                            sd_segment(x, y, o, o, o, e, s / 2));
        },
        c);
}

void draw_lamp(canvas_t &cv, const row_t &r) {
    rgb_t c = parse_rgb(r.colour, r.line);
    float w = cv.w, h = cv.h;
    cv.shape(
        0, 0, w, h,
        [=](float x, float y) { return sd_box(x, y, w / 2, h / 2, w / 2, h / 2, w / 2); }, c);
}

void draw_shimmer(canvas_t &cv, const row_t &r) {
    rgb_t c = parse_rgb(r.colour, r.line);
    float w = cv.w, h = cv.h, radius = std::strtof(r.params.c_str(), nullptr);
    for (int y = 0; y < cv.h; y++)
        for (int x = 0; x < cv.w; x++) {
            float fx = x + 0.5f, fy = y + 0.5f;
            float inside = cover(sd_box(fx, fy, w / 2, h / 2, w / 2, h / 2, radius));
            float t = (fx - w / 2) / (w * 0.22f);
            cv.blend(x, y, c, inside * 0.38f * std::exp(-t * t));
        }
}

// A vat seen from the front: tray walls, a film line at the bottom.
void draw_vat(canvas_t &cv, float cx, float top, float bottom, float half_w, rgb_t line,
              float stroke) {
    float bw = half_w * 0.88f;
    std::vector<std::pair<float, float>> outline = {
        {cx - half_w, top}, {cx - bw, bottom}, {cx + bw, bottom}, {cx + half_w, top}};
    for (size_t i = 0; i + 1 < outline.size(); i++) {
        // Plain copies: clang 14 cannot capture structured bindings in a lambda.
        const float ax = outline[i].first, ay = outline[i].second;
        const float bx = outline[i + 1].first, by = outline[i + 1].second;
        cv.shape(
            std::min(ax, bx) - stroke, std::min(ay, by) - stroke, std::max(ax, bx) + stroke,
            std::max(ay, by) + stroke,
            [=](float x, float y) { return sd_segment(x, y, ax, ay, bx, by, stroke / 2); }, line);
    }
    // Rims.
    for (float sx : {-1.f, 1.f}) {
        float ax = cx + sx * half_w, bx = cx + sx * (half_w + 18);
        cv.shape(
            std::min(ax, bx) - stroke, top - stroke, std::max(ax, bx) + stroke, top + stroke,
            [=](float x, float y) { return sd_segment(x, y, ax, top, bx, top, stroke / 2); }, line);
    }
}

void draw_plate(canvas_t &cv) {
    float w = cv.w, h = cv.h;
    rgb_t plate = {0x31 / 255.f, 0x38 / 255.f, 0x40 / 255.f};
    cv.shape(
        0, 0, w, h, [=](float x, float y) { return sd_box(x, y, w / 2, h / 2, w / 2, h / 2, 28); },
        plate);
}

void draw_sink(canvas_t &cv, const row_t &r) {
    rgb_t accent = parse_rgb(r.colour, r.line), white = {1, 1, 1},
          grey = {0x6A / 255.f, 0x72 / 255.f, 0x7B / 255.f};
    draw_plate(cv);
    float cx = cv.w / 2.f;
    // Printer base with the LCD window.
    cv.shape(
        40, 250, 300, 300, [=](float x, float y) { return sd_box(x, y, cx, 275, 130, 25, 8); },
        grey);
    cv.shape(
        90, 244, 250, 256, [=](float x, float y) { return sd_box(x, y, cx, 250, 80, 6, 3); },
        accent);
    // Vat hovering above it, and the arrow down.
    draw_vat(cv, cx, 150, 222, 105, white, 7);
    cv.shape(
        cx - 8, 40, cx + 8, 125,
        [=](float x, float y) { return sd_segment(x, y, cx, 48, cx, 112, 6); }, accent);
    std::vector<std::pair<float, float>> head = {{cx - 26, 104}, {cx + 26, 104}, {cx, 134}};
    cv.shape(
        cx - 30, 100, cx + 30, 138, [&](float x, float y) { return sd_convex(x, y, head) - 1; },
        accent);
}

void draw_minmax(canvas_t &cv, const row_t &r, fonts_t &f) {
    rgb_t accent = parse_rgb(r.colour, r.line), white = {1, 1, 1},
          grey = {0x92 / 255.f, 0x9B / 255.f, 0xA5 / 255.f};
    draw_plate(cv);
    float cx = 128, top = 80, bottom = 270, half = 92;
    // Resin between the marks.
    float level = 160, bw = half * 0.88f;
    std::vector<std::pair<float, float>> resin;
    auto wall_x = [&](float y) { return half + (bw - half) * (y - top) / (bottom - top); };
    resin = {{cx - wall_x(level), level},
             {cx + wall_x(level), level},
             {cx + bw, bottom},
             {cx - bw, bottom}};
    cv.shape(
        20, level, 240, bottom, [&](float x, float y) { return sd_convex(x, y, resin); }, accent,
        0.75f);
    draw_vat(cv, cx, top, bottom, half, white, 7);
    // The MAX and MIN marks, dashed, with their words at the right.
    for (const auto &mark : {std::pair<float, const char *>{128, "MAX"}, {220, "MIN"}}) {
        const float y = mark.first;  // captured below, so not a structured binding
        const char *word = mark.second;
        for (float x = cx - wall_x(y) + 10; x < cx + wall_x(y) - 14; x += 22) {
            float ax = x, bx = x + 12;
            cv.shape(
                ax - 4, y - 4, bx + 4, y + 4,
                [=](float px, float py) { return sd_segment(px, py, ax, y, bx, y, 2); }, grey);
        }
        draw_text(cv, f.text, word, 26, 262, y, white);
    }
}

// The calibration model: a stepped block standing on the build plate, seen from above-front.
void draw_model(canvas_t &cv, const row_t &r) {
    rgb_t base = parse_rgb(r.colour, r.line);
    rgb_t bg_top = {0x25 / 255.f, 0x2B / 255.f, 0x32 / 255.f},
          bg_bottom = {0x15 / 255.f, 0x1A / 255.f, 0x20 / 255.f};
    float w = cv.w, h = cv.h;
    cv.shape(
        0, 0, w, h, [=](float x, float y) { return sd_box(x, y, w / 2, h / 2, w / 2, h / 2, 0); },
        [=](float, float y) { return mix(bg_top, bg_bottom, y / h); });
    auto shade = [&](float k) { return rgb_t{base.r * k, base.g * k, base.b * k}; };
    // An isometric box with its front-left corner at (x, y) on the plate.
    auto box = [&](float x, float y, float wx, float wz, float hy) {
        const float ix = 0.87f, iy = 0.5f;
        std::vector<std::pair<float, float>> left = {
            {x, y}, {x + wx * ix, y + wx * iy}, {x + wx * ix, y + wx * iy - hy}, {x, y - hy}};
        std::vector<std::pair<float, float>> right = {
            {x + wx * ix, y + wx * iy},
            {x + wx * ix + wz * ix, y + wx * iy - wz * iy},
            {x + wx * ix + wz * ix, y + wx * iy - wz * iy - hy},
            {x + wx * ix, y + wx * iy - hy}};
        std::vector<std::pair<float, float>> top = {
            {x, y - hy},
            {x + wx * ix, y + wx * iy - hy},
            {x + wx * ix + wz * ix, y + wx * iy - wz * iy - hy},
            {x + wz * ix, y - wz * iy - hy}};
        for (auto *face : {&left, &right, &top}) {
            float k = face == &left ? 0.62f : face == &right ? 0.82f : 1.08f;
            const auto &pts = *face;
            cv.shape(
                0, 0, w, h, [&](float px, float py) { return sd_convex(px, py, pts) - 0.3f; },
                shade(k));
        }
    };
    // Plate.
    rgb_t plate = {0x3A / 255.f, 0x41 / 255.f, 0x4A / 255.f};
    std::vector<std::pair<float, float>> p = {{40, 205}, {200, 297}, {360, 205}, {200, 113}};
    cv.shape(
        0, 0, w, h, [&](float px, float py) { return sd_convex(px, py, p); }, plate);
    box(120, 200, 70, 70, 110);
    box(181, 235, 40, 40, 60);
    box(215, 185, 45, 45, 80);
    rgb_t accent = {1.f, 0x7C / 255.f, 0x3F / 255.f};
    cv.shape(
        0, 0, w, h, [=](float x, float y) { return sd_segment(x, y, 40, 205, 200, 297, 1.2f); },
        accent, 0.8f);
}

// Resin dripping off the raised build plate, one frame of a looping sequence: the plate on
// its arm, the printed model hanging under it, a drop forming at the model's tip and falling
// into the vat, a ripple where the last one landed.
void draw_drip(canvas_t &cv, const row_t &r) {
    int frame = 1, count = 6;
    std::sscanf(r.params.c_str(), "%d/%d", &frame, &count);
    if (count < 1 || frame < 1 || frame > count)
        die("line " + std::to_string(r.line) + ": bad frame");
    rgb_t resin = parse_rgb(r.colour, r.line), metal = {0x92 / 255.f, 0x9B / 255.f, 0xA5 / 255.f},
          arm = {0x6A / 255.f, 0x72 / 255.f, 0x7B / 255.f},
          wall = {0xB3 / 255.f, 0xBC / 255.f, 0xC6 / 255.f};
    const float w = cv.w, h = cv.h, cx = w / 2;
    // Layout in parts of the picture, so any size keeps the drawing.
    const float plate_y = h * 0.17f, plate_h = h * 0.06f, plate_hw = w * 0.31f;
    const float tip_y = h * 0.53f, surface_y = h * 0.83f, vat_top = h * 0.70f,
                vat_bottom = h * 0.93f;
    // The Z arm and the plate.
    cv.shape(
        cx - w * 0.03f, 0, cx + w * 0.03f, plate_y,
        [=](float x, float y) { return sd_box(x, y, cx, plate_y / 2, w * 0.03f, plate_y / 2, 3); },
        arm);
    cv.shape(
        cx - plate_hw, plate_y, cx + plate_hw, plate_y + plate_h,
        [=](float x, float y) {
            return sd_box(x, y, cx, plate_y + plate_h / 2, plate_hw, plate_h / 2, 5);
        },
        metal);
    // The model: a block narrowing down to the tip the resin runs off, on two thin supports.
    const float top = plate_y + plate_h, body_top = top + h * 0.05f;
    for (float sx : {-1.f, 1.f}) {
        float x = cx + sx * w * 0.12f;
        cv.shape(
            x - 3, top, x + 3, body_top,
            [=](float px, float py) { return sd_segment(px, py, x, top, x, body_top, 2); }, resin,
            0.7f);
    }
    std::vector<std::pair<float, float>> body = {{cx - w * 0.19f, body_top},
                                                 {cx + w * 0.19f, body_top},
                                                 {cx + w * 0.05f, tip_y - h * 0.02f},
                                                 {cx - w * 0.05f, tip_y - h * 0.02f}};
    cv.shape(
        0, body_top, w, tip_y, [&](float px, float py) { return sd_convex(px, py, body) - 0.5f; },
        [&](float, float py) {
            return mix(resin, rgb_t{0.55f, 0.25f, 0.1f}, (py - body_top) / h);
        },
        0.9f);
    // Wet resin catches the light along the model's left face.
    {
        const float ax = cx - w * 0.165f, ay = body_top + h * 0.02f, bx = cx - w * 0.052f,
                    by = tip_y - h * 0.05f;
        cv.shape(
            ax - 4, ay - 4, bx + 4, by + 4,
            [=](float px, float py) { return sd_segment(px, py, ax, ay, bx, by, 1.6f); },
            rgb_t{1, 1, 1}, 0.35f);
    }
    // The vat with resin in it.
    std::vector<std::pair<float, float>> pool = {{cx - w * 0.40f, surface_y},
                                                 {cx + w * 0.40f, surface_y},
                                                 {cx + w * 0.37f, vat_bottom},
                                                 {cx - w * 0.37f, vat_bottom}};
    cv.shape(
        0, surface_y, w, vat_bottom, [&](float px, float py) { return sd_convex(px, py, pool); },
        resin, 0.55f);
    draw_vat(cv, cx, vat_top, vat_bottom, w * 0.42f, wall, 5);

    auto teardrop = [&](float x, float y, float rad, float alpha) {
        std::vector<std::pair<float, float>> cone = {{x - rad * 0.92f, y - rad * 0.35f},
                                                     {x + rad * 0.92f, y - rad * 0.35f},
                                                     {x, y - rad * 2.6f}};
        cv.shape(
            x - rad - 2, y - rad * 2.7f, x + rad + 2, y + rad + 2,
            [=](float px, float py) {
                return std::min(sd_circle(px, py, x, y, rad), sd_convex(px, py, cone));
            },
            resin, alpha);
        const float hx = x - rad * 0.35f, hy = y - rad * 0.2f, hr = rad * 0.28f;
        cv.shape(
            hx - hr - 1, hy - hr - 1, hx + hr + 1, hy + hr + 1,
            [=](float px, float py) { return sd_circle(px, py, hx, hy, hr); }, rgb_t{1, 1, 1},
            0.45f * alpha);
    };
    // One drop a cycle: it forms at the tip for the first quarter, then falls with gravity and
    // meets the resin on the last frame; the next cycle opens with its ripple.
    {
        float t = float(frame - 1) / count, land = 1.f - 1.f / count;
        const float rad = w * 0.026f;
        if (t < 0.25f) {
            float grow = t / 0.25f;
            teardrop(cx, tip_y + rad * grow * 0.8f, rad * (0.5f + 0.5f * grow), 0.95f);
        } else {
            float fall = std::min(1.f, (t - 0.25f) / std::max(land - 0.25f, 0.01f));
            float y = tip_y + rad * 0.8f + (surface_y - tip_y - rad * 1.8f) * fall * fall;
            teardrop(cx, y, rad, 0.95f);
            // The next drop starts to gather at the tip.
            teardrop(cx, tip_y, rad * 0.45f, 0.95f);
        }
        // The ripple of the drop before this one.
        float since = t / 0.4f;
        if (since < 1.f) {
            float rx = w * (0.03f + 0.10f * since), ry = h * (0.008f + 0.018f * since);
            float a = 0.8f * (1.f - since);
            cv.shape(
                cx - rx - 3, surface_y - ry - 3, cx + rx + 3, surface_y + ry + 3,
                [=](float px, float py) {
                    float d = std::hypot((px - cx) / rx, (py - surface_y) / ry);
                    return std::fabs(d - 1.f) * std::min(rx, ry) - 1.2f;
                },
                resin, a);
        }
    }
}

canvas_t draw(const row_t &r, fonts_t &f) {
    canvas_t cv(r.w, r.h);
    if (r.kind == "icon")
        draw_icon(cv, r, f);
    else if (r.kind == "spinner")
        draw_spinner(cv, r);
    else if (r.kind == "boot")
        draw_boot(cv, r);
    else if (r.kind == "backdrop")
        draw_backdrop(cv, r);
    else if (r.kind == "headstrip")
        draw_headstrip(cv, r);
    else if (r.kind == "segments")
        draw_segments(cv, r);
    else if (r.kind == "shadow")
        draw_shadow(cv, r);
    else if (r.kind == "grid")
        draw_grid(cv, r);
    else if (r.kind == "corner")
        draw_corner(cv, r);
    else if (r.kind == "lamp")
        draw_lamp(cv, r);
    else if (r.kind == "shimmer")
        draw_shimmer(cv, r);
    else if (r.kind == "sink")
        draw_sink(cv, r);
    else if (r.kind == "minmax")
        draw_minmax(cv, r, f);
    else if (r.kind == "model")
        draw_model(cv, r);
    else if (r.kind == "drip")
        draw_drip(cv, r);
    else
        die("line " + std::to_string(r.line) + ": unknown kind '" + r.kind + "'");
    return cv;
}

std::vector<row_t> read_list(const char *path) {
    std::ifstream in(path);
    if (!in) die(std::string("cannot read ") + path);
    std::vector<row_t> rows;
    std::string line;
    for (int n = 1; std::getline(in, line); n++) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells;
        std::stringstream ss(line);
        for (std::string c; std::getline(ss, c, '\t');) cells.push_back(c);
        if (cells.size() < 7) die("line " + std::to_string(n) + ": expected at least 7 columns");
        row_t r{n,
                cells[0],
                cells[3],
                cells[4],
                cells[5],
                cells[6],
                std::atoi(cells[1].c_str()),
                std::atoi(cells[2].c_str())};
        if (r.w < 1 || r.h < 1 || r.w > 2047 || r.h > 2047)
            die("line " + std::to_string(n) + ": bad size");
        for (const row_t &o : rows)
            if (o.name == r.name)
                die("line " + std::to_string(n) + ": '" + r.name + "' listed twice");
        rows.push_back(r);
    }
    return rows;
}

void write_atomic(const std::string &path, const std::string &content) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << content;
        if (!out) die("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) die("cannot rename " + tmp);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: picgen LIST.tsv ICONS.ttf TEXT.ttf OUT_DIR\n");
        return 2;
    }
    std::vector<row_t> rows = read_list(argv[1]);
    fonts_t f;
    if (FT_Init_FreeType(&f.lib) != 0) die("FreeType cannot start");
    if (FT_New_Face(f.lib, argv[2], 0, &f.icons) != 0) die(std::string("cannot open ") + argv[2]);
    if (FT_New_Face(f.lib, argv[3], 0, &f.text) != 0) die(std::string("cannot open ") + argv[3]);

    std::string dir = argv[4];
    std::vector<uint8_t> blob;
    std::ostringstream cpp, hdr;
    hdr << "// Generated by picgen from assets/pictures.tsv. Do not edit.\n"
           "// The compiled-in pictures (LV_IMG_CF_TRUE_COLOR_ALPHA, or LV_IMG_CF_TRUE_COLOR when "
           "every\n"
           "// pixel is opaque) and a table of them by name.\n"
           "#pragma once\n#include \"lvgl.h\"\n\n";
    cpp << "// Generated by picgen from assets/pictures.tsv. Do not edit.\n#include "
           "\"pictures.h\"\n\n"
           "// The pixels of every picture, one blob embedded by the assembler.\n"
           "extern \"C\" const uint8_t glint_pictures_blob[];\n"
           "__asm__(\".section .rodata\\n.balign 16\\n.globl glint_pictures_blob\\n"
           ".type glint_pictures_blob, @object\\nglint_pictures_blob:\\n.incbin \\\""
        << dir << "/pictures.bin\\\"\\n.previous\\n\");\n\n";
    std::ostringstream table, packed, dscs;
    size_t pixels = 0;  // the size of the pixel area so far
    for (const row_t &r : rows) {
        canvas_t cv = draw(r, f);
        size_t offset = blob.size();
        const size_t bytes = size_t(r.w) * r.h * 4;
        std::vector<uint8_t> px;
        cv.write_bgra(px);
        hdr << "LV_IMG_DECLARE(" << r.name << ")  // " << r.w << " x " << r.h << "\n";
        const char *cf = cv.opaque() ? "LV_IMG_CF_TRUE_COLOR" : "LV_IMG_CF_TRUE_COLOR_ALPHA";
        uLongf size = compressBound(uLong(bytes));
        std::vector<uint8_t> z(size);
        if (compress2(z.data(), &size, px.data(), uLong(bytes), Z_BEST_COMPRESSION) != Z_OK)
            die("line " + std::to_string(r.line) + ": cannot deflate the picture");
        blob.insert(blob.end(), z.begin(), z.begin() + long(size));
        dscs << "const lv_img_dsc_t " << r.name << " = {{" << cf << ", 0, 0, " << r.w << ", " << r.h
             << "}, " << bytes << ", s_pixels + " << pixels << "};\n";
        // In the order of their pixels, so that a picture is found by its pixels' address.
        packed << "    {&" << r.name << ", s_pixels + " << pixels << ", glint_pictures_blob + "
               << offset << ", " << size << "},\n";
        pixels += (bytes + 15) / 16 * 16;
        table << "    {\"" << r.name << "\", &" << r.name << "},\n";
    }
    cpp << "// Where every picture is inflated: zero until each is first used.\n"
        << "alignas(16) static uint8_t s_pixels[" << std::max<size_t>(pixels, 16) << "];\n\n"
        << dscs.str();
    hdr << "\nstruct picture_entry_t {\n    const char *name;\n    const lv_img_dsc_t *dsc;\n};\n"
           "extern const picture_entry_t picture_table[];\nextern const int picture_table_count;\n"
           "\n// Every picture, stored deflated, in the order of its pixels: the descriptor, its\n"
           "// pixel buffer (zero until filled), the deflated bytes and their count.\n"
           "struct picture_packed_t {\n    const lv_img_dsc_t *dsc;\n    uint8_t *pixels;\n"
           "    const uint8_t *deflated;\n    uint32_t deflated_size;\n};\n"
           "extern const picture_packed_t picture_packed_table[];\n"
           "extern const int picture_packed_count;\n"
           "\n// The pixels of the picture `dsc` for drawing, inflated on its first use (UI thread "
           "or\n"
           "// under the UI lock); NULL when they cannot be had. Other images: their own data.\n"
           "const uint8_t *picture_pixels(const lv_img_dsc_t *dsc);\n";
    cpp << "\nconst picture_entry_t picture_table[] = {\n"
        << table.str() << "};\n"
        << "const int picture_table_count = " << rows.size() << ";\n"
        << "\nconst picture_packed_t picture_packed_table[] = {\n"
        << packed.str() << "};\n"
        << "const int picture_packed_count = " << rows.size() << ";\n"
        << "\n// The toolkit asks for a picture's pixels when it draws it.\n"
        << "[[maybe_unused]] static const bool s_hooked = "
           "(lv_img_decoder_set_variable_data_cb(picture_pixels), "
           "true);\n";

    write_atomic(dir + "/pictures.bin", std::string(blob.begin(), blob.end()));
    write_atomic(dir + "/pictures.h", hdr.str());
    write_atomic(dir + "/pictures.cpp", cpp.str());
    std::printf("[picgen] %zu pictures, %zu bytes of pixels stored in %zu\n", rows.size(), pixels,
                blob.size());
    FT_Done_Face(f.icons);
    FT_Done_Face(f.text);
    FT_Done_FreeType(f.lib);
    return 0;
}
