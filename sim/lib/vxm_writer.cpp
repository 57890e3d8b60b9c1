// .vxm generator: header, previews, parameter block, and per layer its record and its
// run-length image built line by line from shapes and masks.
#include "lib/vxm_writer.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

namespace {

// Pixels along one panel line and the number of lines. Shapes are clipped to kLine and masks are
// stretched over both.
constexpr uint32_t kLine = 15104, kPanelLines = 6230;
// Where header() puts the layer count: 194 bytes, a preview of 116 * 116 * 2 = 26912, 2 of
// padding, one of 290 * 290 * 2 = 168200 and 2 more make 195310.
constexpr uint32_t kOffParams = 195310;

// The file is big-endian: 0x1234 goes out as 12 34, whatever the byte order of the host.
void put16(std::vector<uint8_t> &v, uint16_t x) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
void put32(std::vector<uint8_t> &v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}
// Writes the float's bit pattern through put32, so 1.0 becomes 3F 80 00 00. memcpy reads the bits
// without breaking the aliasing rules.
void putf(std::vector<uint8_t> &v, float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    put32(v, u);
}
void pad(std::vector<uint8_t> &v, size_t n) {
    v.insert(v.end(), n, 0);
}

// A gradient of 5-6-5 bit pixels: the top field grows with x, the middle one with y, the low one
// stays 16. With side 116, the pixel at (58, 58) gets 15, 31 and 16, which is 0x7BF0.
void preview(std::vector<uint8_t> &v, uint32_t side) {
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            put16(v, uint16_t((x * 31 / side) << 11 | (y * 63 / side) << 5 | 16));
}

// Fields have no tags, only positions, so the order and width of every put below is the format.
// `layers` is passed separately because vxm_write may announce zero whatever the description says.
std::vector<uint8_t> header(const VxmDescription &d, uint32_t layers) {
    const VxmParams &p = d.params;
    std::vector<uint8_t> v;
    v.insert(v.end(), p.version, p.version + 4);
    char id[8] = {};
    // A short identifier is filled up with zeros, a long one is cut at 8 bytes; a full one has no
    // terminator.
    memcpy(id, p.identifier.data(), std::min<size_t>(8, p.identifier.size()));
    v.insert(v.end(), id, id + 8);
    // Fills up to offset 194, here with 182 zeros after the 12 bytes above. Fields added before
    // this must stay within 194, since the subtraction is unsigned.
    pad(v, 194 - v.size());
    preview(v, 116);
    pad(v, 2);
    preview(v, 290);
    pad(v, 2);
    // Only the announced numbers change; the layer images are still built for the real panel.
    bool wrong_res = d.broken == VxmBreak::WrongResolution;
    put32(v, layers);
    put16(v, wrong_res ? 1440 : p.xres);
    put16(v, wrong_res ? 2560 : p.yres);
    pad(v, 2);
    putf(v, p.platform_x);
    putf(v, p.platform_y);
    pad(v, 4);
    putf(v, p.layer_thickness);
    putf(v, p.exposure_s);
    v.push_back(p.delay_mode);
    putf(v, p.turn_off_s);
    pad(v, 12);
    putf(v, p.rest_before_lift_s);
    putf(v, p.rest_after_lift_s);
    putf(v, p.rest_after_retract_s);
    putf(v, p.bottom_exposure_s);
    put32(v, p.bottom_layers);
    for (float m : p.motion) putf(v, m);
    put16(v, p.bottom_pwm);
    put16(v, p.pwm);
    v.push_back(p.advance_mode);
    put32(v, p.print_times);
    putf(v, p.total_volume);
    putf(v, p.total_weight);
    putf(v, p.total_price);
    v.insert(v.end(), p.price_unit, p.price_unit + 8);
    // With 16 values in p.motion the header is 195310 + 167 = 195477 bytes long, so this is the
    // offset of the first layer's record. Adding or removing a field means changing this number
    // too.
    put32(v, 195477);
    v.push_back(p.grayscale);
    put16(v, p.transition_layers);
    return v;
}

// The fixed 66 bytes before each layer's image: 15 floats and three 16-bit fields. Every layer
// gets the same values except for its height, its exposure and its PWM.
std::vector<uint8_t> layer_record(const VxmParams &p, uint32_t layer) {
    std::vector<uint8_t> v;
    // Layers count from 1, so with bottom_layers 5 the layers 1 to 5 are bottom layers. The
    // exposure goes straight from one value to the other; transition_layers is only written to the
    // header.
    bool bottom = layer <= p.bottom_layers;
    put16(v, 0);
    putf(v, 0);
    // Computed from the layer number instead of summed up, so rounding errors do not grow: layer 3
    // at 0.05 mm lies at 0.15.
    putf(v, float(layer) * p.layer_thickness);
    putf(v, bottom ? p.bottom_exposure_s : p.exposure_s);
    putf(v, p.turn_off_s);
    putf(v, p.rest_before_lift_s);
    putf(v, p.rest_after_lift_s);
    putf(v, p.rest_after_retract_s);
    putf(v, p.motion[2]);
    putf(v, p.motion[3]);
    putf(v, p.motion[10]);
    putf(v, p.motion[11]);
    putf(v, p.motion[6]);
    putf(v, p.motion[7]);
    putf(v, p.motion[14]);
    putf(v, p.motion[15]);
    put16(v, bottom ? p.bottom_pwm : p.pwm);
    pad(v, 2);
    return v;
}

// One gray byte per pixel, row after row without gaps, so pixel (x, y) is px[y * w + x].
struct Mask {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px;
};

// Returns an empty string on success, otherwise the error text that vxm_write hands on to its
// caller.
std::string load_mask(const std::string &path, Mask *m) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return "cannot read PNG " + path;
    // Set between the two libpng calls: the first fills img from the file, and from here on the
    // format decides both PNG_IMAGE_SIZE and what the PNG is converted to. One byte per pixel is
    // what the row arithmetic in vxm_layer_records relies on.
    img.format = PNG_FORMAT_GRAY;
    m->w = img.width;
    m->h = img.height;
    m->px.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, m->px.data(), 0, nullptr))
        return "cannot decode PNG " + path;
    return "";
}

// A hash of position and layer, not a random generator: the same description gives the same file
// each time. The multiplications wrap as unsigned numbers do.
uint32_t noise(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 13);
}

// Paints the part of one shape that lies on line y over what is already there. Shapes may reach
// past the panel; everything is clipped to the kLine bytes of `line`.
void paint_shape(const VxmShape &s, uint32_t y, uint32_t layer, uint8_t *line) {
    int iy = int(y);
    if (s.kind == VxmShape::Circle) {
        // For a circle x0, y0 is the centre and x1 holds the radius.
        long dy = iy - s.y0, r = s.x1;
        if (dy * dy > r * r) return;
        // Grows to the widest half chord whose end is still inside the disc. With r = 5 and dy = 3
        // it stops at 4, since 16 + 9 is 25 and 25 + 9 is more, and 9 pixels are painted.
        long half = 0;
        while ((half + 1) * (half + 1) + dy * dy <= r * r) ++half;
        // b is one past the last pixel, hence the + 1. A disc wholly beside the panel gives a >= b
        // and paints nothing.
        long a = std::max<long>(0, s.x0 - half), b = std::min<long>(kLine, s.x0 + half + 1);
        if (a < b) memset(line + a, s.gray, size_t(b - a));
        return;
    }
    // The end is exclusive in both directions, so boxes that share an edge neither overlap nor
    // leave a gap.
    if (iy < s.y0 || iy >= s.y1) return;
    // Clamped while still signed; a negative x0 cast first would become a huge offset.
    uint32_t a = uint32_t(std::clamp(s.x0, 0, int(kLine))),
             b = uint32_t(std::clamp(s.x1, 0, int(kLine)));
    if (s.kind == VxmShape::Rect) {
        if (a < b) memset(line + a, s.gray, b - a);
        return;
    }
    // Noise: short runs of changing gray, the densest image the slicer makes.
    for (uint32_t x = a; x < b;) {
        // The low three bits give a run of 1 to 8 pixels, cut at the box's edge, and the next byte
        // gives its gray. x moves on by the run, so the hash is taken once per run.
        uint32_t h = noise(x, y, layer);
        uint32_t n = std::min(b - x, 1 + (h & 7));
        memset(line + x, uint8_t(h >> 8), n);
        x += n;
    }
}

}  // namespace

// Appends one run in the shorter of two forms where it fits: a step from the previous run's gray,
// or the gray itself with a longer length. `gray` carries that previous level between calls, so
// runs must be given in image order to one writer per image.
void VxmRecordWriter::run(uint8_t g, uint64_t len) {
    while (len > 0) {
        // 4 bits in the lead byte and at most three more bytes hold 28 bits of length; a longer
        // run is split. A full panel of 15104 * 6230 = 94097920 pixels still fits in one record.
        uint32_t l = uint32_t(std::min<uint64_t>(len, (1u << 28) - 1));
        len -= l;
        // The step is taken modulo 256 and brought into -128 to 127. From 5 to 250 it is 245,
        // which becomes -11 and so fits the short form.
        int diff = int(g) - int(gray);
        if (diff > 127) diff -= 256;
        if (diff < -128) diff += 256;
        // Short form: bit 7 marks it, 0x20 a step down, 0x10 a length byte to follow, and the low
        // four bits hold the size of the step. From 100 to 97 for 20 pixels gives B3 14. Black and
        // white stay out, as the long form has classes of their own for them.
        if (l <= 255 && diff >= -15 && diff <= 15 && g != 0 && g != 255) {
            uint8_t lead = uint8_t(0x80 | (diff < 0 ? 0x20 : 0) | (l > 1 ? 0x10 : 0) |
                                   (diff < 0 ? -diff : diff));
            out.push_back(lead);
            if (l > 1) out.push_back(uint8_t(l));
            gray = g;
            continue;
        }
        // Long form: the length's low four bits go into the lead byte and the rest follows in n
        // bytes, high byte first. One white line of 15104 (0x3B00) has low bits 0 and rest 0x3B0,
        // so it becomes E0 03 B0.
        uint32_t rest = l >> 4;
        uint32_t n = rest == 0 ? 0 : rest < 0x100 ? 1 : rest < 0x10000 ? 2 : 3;
        uint8_t cls = g == 0 ? 0x00 : g == 255 ? 0xC0 : 0x40;
        out.push_back(uint8_t(cls | n << 4 | (l & 0x0F)));
        // Only the middle grays need a level byte, and it stands before the length bytes.
        if (cls == 0x40) out.push_back(g);
        for (int i = int(n) - 1; i >= 0; --i) out.push_back(uint8_t(rest >> (8 * i)));
        gray = g;
    }
}

// Draws each panel line into one buffer, mask first and shapes over it, and turns it into runs at
// once, so the whole panel is never held in memory. `records` is only set on success.
std::string vxm_layer_records(const VxmDescription &d, uint32_t layer,
                              std::vector<uint8_t> *records) {
    // Kept for the life of the process, so a mask is decoded once however many layers use it. It
    // is keyed by path alone: a PNG changed later is not read again. One that failed to load is
    // not kept.
    static std::map<std::string, std::shared_ptr<Mask>> cache;
    std::shared_ptr<Mask> mask;
    if (!d.masks.empty()) {
        // Layers must start at 1 here. With three masks, layers 1, 2, 3 and 4 take masks 0, 1, 2
        // and 0.
        const std::string &path = d.masks[(layer - 1) % d.masks.size()];
        auto it = cache.find(path);
        if (it == cache.end()) {
            auto m = std::make_shared<Mask>();
            std::string err = load_mask(path, m.get());
            if (!err.empty()) return err;
            it = cache.emplace(path, m).first;
        }
        mask = it->second;
    }
    VxmRecordWriter w;
    std::vector<uint8_t> line(kLine);
    // The length starts at 0, so an image whose first pixel is not black does not begin with an
    // empty run.
    uint8_t run_gray = 0;
    uint64_t run_len = 0;
    const uint32_t lines = std::min(d.lines, kPanelLines);
    for (uint32_t y = 0; y < lines; ++y) {
        // The buffer is used for every line; without clearing it, shapes of the line above would
        // show through where there is no mask.
        std::fill(line.begin(), line.end(), 0);
        if (mask && mask->w && mask->h) {
            const uint8_t *row = &mask->px[size_t(uint64_t(y) * mask->h / kPanelLines) * mask->w];
            for (uint32_t x = 0; x < kLine; ++x) line[x] = row[uint64_t(x) * mask->w / kLine];
        }
        // Shapes are painted in the order of the description, so a later one covers an earlier
        // one, and a black rectangle cuts a hole. Both ends of the layer range are included.
        for (const VxmShape &s : d.shapes)
            if (int(layer) >= s.first_layer && int(layer) <= s.last_layer)
                paint_shape(s, y, layer, line.data());
        // The current run is not closed at the end of a line, so a uniform area becomes one run
        // over many lines.
        for (uint32_t x = 0; x < kLine; ++x) {
            if (line[x] == run_gray) {
                ++run_len;
                continue;
            }
            if (run_len) w.run(run_gray, run_len);
            run_gray = line[x];
            run_len = 1;
        }
    }
    // The last run has no change of gray after it to close it. With zero lines there is none, and
    // the records stay empty.
    if (run_len) w.run(run_gray, run_len);
    *records = std::move(w.out);
    return "";
}

// Builds a white grid on black from run lengths alone, without drawing pixels: the first
// kSimGridLine lines of each pitch are wholly white, the others white only at the start of each
// cell.
std::vector<uint8_t> vxm_grid_records() {
    // Runs go on from one line to the next: a line's last black joins the next line's first.
    VxmRecordWriter w;
    uint8_t gray = 0;
    uint64_t len = 0;
    // Joins neighbours of the same gray before they reach the writer. Empty pieces are dropped
    // first; otherwise a cell without black would split the white around it into two runs.
    auto add = [&](uint8_t g, uint64_t n) {
        if (n == 0) return;
        // The comma keeps both steps under the if: the finished run goes out and the count starts
        // anew.
        if (g != gray && len) w.run(gray, len), len = 0;
        gray = g;
        len += n;
    };
    for (uint32_t y = 0; y < kPanelLines; ++y) {
        if (y % kSimGridPitch < kSimGridLine) {
            add(255, kLine);
            continue;
        }
        for (uint32_t x = 0; x < kLine; x += kSimGridPitch) {
            // The last cell ends at the panel's edge, so each line adds up to exactly kLine
            // pixels.
            uint32_t cell = std::min(kSimGridPitch, kLine - x);
            uint32_t white = std::min(kSimGridLine, cell);
            add(255, white);
            add(0, cell - white);
        }
    }
    if (len) w.run(gray, len);
    // The move is needed because w.out is a member, which a return would otherwise copy.
    return std::move(w.out);
}

// Wraps the records as they stand in the file: a 4-byte number two above their size, the marker
// 0x55, the records and three zeros. 100 bytes of records give 00 00 00 66 in front and 108 bytes
// in all.
std::vector<uint8_t> vxm_layer_image(const std::vector<uint8_t> &records) {
    std::vector<uint8_t> v;
    v.reserve(records.size() + 8);
    put32(v, uint32_t(records.size() + 2));
    v.push_back(0x55);
    v.insert(v.end(), records.begin(), records.end());
    pad(v, 3);
    return v;
}

// Writes the header, then a record and an image per layer. Damage to single fields is done in
// memory on the way, while cuts are made to the closed file. After an error the part already
// written stays at `path`.
std::string vxm_write(const std::string &path, const VxmDescription &d) {
    const uint32_t layers = d.broken == VxmBreak::ZeroLayers ? 0 : d.layers;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return "cannot create " + path;
    std::vector<uint8_t> head = header(d, layers);
    bool ok = fwrite(head.data(), 1, head.size(), f) == head.size();
    uint64_t last_image_at = 0, last_image_size = 0;
    std::string err;
    for (uint32_t l = 1; ok && l <= layers; ++l) {
        std::vector<uint8_t> rec = layer_record(d.params, l), records;
        err = vxm_layer_records(d, l, &records);
        // Leaves the loop instead of returning, so the file is still closed below.
        if (!err.empty()) break;
        std::vector<uint8_t> img = vxm_layer_image(records);
        // Index 4 is the marker, right after the four size bytes.
        if (l == 1 && d.broken == VxmBreak::BadMarker) img[4] = 0x54;
        // Overwrites the size in front of the image with 0x059BD201 = 94097921, one more than the
        // 15104 * 6230 pixels of the panel.
        if (l == 1 && d.broken == VxmBreak::RunTotalTooLarge)
            img[0] = 0x05, img[1] = 0x9B, img[2] = 0xD2, img[3] = 0x01;
        // Even an image without records carries a 2 here, so 1 is a value vxm_layer_image cannot
        // produce.
        if (l == 1 && d.broken == VxmBreak::RunTotalBelowTwo)
            img[0] = img[1] = img[2] = 0, img[3] = 1;
        ok = fwrite(rec.data(), 1, rec.size(), f) == rec.size();
        // Taken between the two writes, so it is where the image begins, behind its layer record.
        // After the loop it belongs to the last layer.
        last_image_at = uint64_t(ftello(f));
        last_image_size = img.size();
        ok = ok && fwrite(img.data(), 1, img.size(), f) == img.size();
    }
    // fclose stands first so that it runs even when a write has failed. It also writes out what is
    // still buffered, so a full disk may show only here.
    ok = fclose(f) == 0 && ok;
    if (!err.empty()) return err;
    if (!ok) return "write failed: " + path;
    std::error_code ec;
    // Cuts through the middle of the last layer's image, so its record and all earlier layers stay
    // whole. Without layers there is nothing to cut.
    if (d.broken == VxmBreak::Truncated && layers > 0)
        std::filesystem::resize_file(path, last_image_at + last_image_size / 2, ec);
    // Leaves 50 bytes of the parameter block, which ends the file three bytes into
    // rest_before_lift_s.
    if (d.broken == VxmBreak::TruncatedHeader)
        std::filesystem::resize_file(path, kOffParams + 50, ec);
    return ec ? "truncate failed: " + ec.message() : "";
}

namespace {

// Both the `break` key and the help take their names from here. The map is sorted, so the help
// lists them by alphabet and not in this order.
const std::map<std::string, VxmBreak> kBreaks = {
    {"truncated", VxmBreak::Truncated},
    {"truncated_header", VxmBreak::TruncatedHeader},
    {"bad_marker", VxmBreak::BadMarker},
    {"wrong_resolution", VxmBreak::WrongResolution},
    {"zero_layers", VxmBreak::ZeroLayers},
    {"run_total_too_large", VxmBreak::RunTotalTooLarge},
    {"run_total_below_two", VxmBreak::RunTotalBelowTwo},
};

template <class T>
std::string text_of(const T &v) {
    std::ostringstream o;
    o << +v;  // + prints a uint8_t as a number
    return o.str();
}

// A shape line: the fields of `kind`, then optionally the first and last layer it is on.
bool parse_shape(std::istream &in, VxmShape::Kind kind, VxmDescription *d) {
    VxmShape s;
    s.kind = kind;
    int v[5] = {};
    // A rectangle has four edges and a gray, a circle its centre, radius and gray, a noise box
    // only its four edges.
    const int fields = kind == VxmShape::Rect ? 5 : 4;
    bool ok = true;
    // Stops reading at the first bad number; the fields after it stay 0 and the line is refused.
    for (int i = 0; i < fields; ++i) ok = ok && bool(in >> v[i]);
    s.x0 = v[0], s.y0 = v[1], s.x1 = v[2];
    if (kind == VxmShape::Circle)
        s.gray = uint8_t(v[3]);
    else
        s.y1 = v[3], s.gray = kind == VxmShape::Rect ? uint8_t(v[4]) : 0;
    // A line that ends here keeps the layer range a new VxmShape starts with. A first layer
    // without a last one is an error.
    if (in >> s.first_layer) ok = ok && bool(in >> s.last_layer);
    d->shapes.push_back(s);
    return ok;
}

template <class T>
bool read_into(std::istream &in, T &v) {
    return bool(in >> v);
}

// Reads through an int because >> on a uint8_t takes a character: "1" would be stored as 49.
// Numbers outside 0 to 255 are refused.
bool read_byte(std::istream &in, uint8_t &v) {
    int n = 0;
    if (!(in >> n) || n < 0 || n > 255) return false;
    v = uint8_t(n);
    return true;
}

// One key: how it is written, what it means, its value when absent, and its reader. The
// parser and vxmgen's help both walk this table, so they cannot disagree.
struct KeyEntry {
    // `meaning` may be null, which tells vxm_description_keys to build the text from kBreaks. The
    // readers are plain function pointers, so the lambdas in the table cannot capture anything.
    const char *key, *args, *meaning;
    std::string (*fallback)(const VxmDescription &);
    bool (*parse)(std::istream &, VxmDescription *);
};

std::string none(const VxmDescription &) {
    return "none";
}

// The help shows the keys in this order. A new key needs only an entry here, with a reader that
// returns false on bad input.
const KeyEntry kKeys[] = {
    {"layers", "N", "number of layers", [](const VxmDescription &d) { return text_of(d.layers); },
     [](std::istream &in, VxmDescription *d) { return read_into(in, d->layers); }},
    {"lines", "N",
     "panel lines each layer image covers, the rest of the panel left out (a few "
     "lines make a small file that prints fast)",
     [](const VxmDescription &d) { return text_of(d.lines); },
     [](std::istream &in, VxmDescription *d) { return read_into(in, d->lines); }},
    {"resolution", "X Y", "resolution the header announces (the printer takes only its panel's)",
     [](const VxmDescription &d) { return text_of(d.params.xres) + " " + text_of(d.params.yres); },
     [](std::istream &in, VxmDescription *d) {
         // Changes only what the header says; the images keep the size of the panel.
         return bool(in >> d->params.xres >> d->params.yres);
     }},
    {"exposure", "S", "exposure of a normal layer, seconds",
     [](const VxmDescription &d) { return text_of(d.params.exposure_s); },
     [](std::istream &in, VxmDescription *d) { return read_into(in, d->params.exposure_s); }},
    {"bottom_exposure", "S", "exposure of a bottom layer, seconds",
     [](const VxmDescription &d) { return text_of(d.params.bottom_exposure_s); },
     [](std::istream &in, VxmDescription *d) {
         return read_into(in, d->params.bottom_exposure_s);
     }},
    {"bottom_layers", "N", "number of bottom layers",
     [](const VxmDescription &d) { return text_of(d.params.bottom_layers); },
     [](std::istream &in, VxmDescription *d) { return read_into(in, d->params.bottom_layers); }},
    {"layer_height", "MM", "layer thickness, mm",
     [](const VxmDescription &d) { return text_of(d.params.layer_thickness); },
     [](std::istream &in, VxmDescription *d) { return read_into(in, d->params.layer_thickness); }},
    {"transition_layers", "N", "layers over which the exposure steps down from bottom to normal",
     [](const VxmDescription &d) { return text_of(d.params.transition_layers); },
     [](std::istream &in, VxmDescription *d) {
         return read_into(in, d->params.transition_layers);
     }},
    {"print_times", "S", "print time the header announces, seconds",
     [](const VxmDescription &d) { return text_of(d.params.print_times); },
     [](std::istream &in, VxmDescription *d) { return read_into(in, d->params.print_times); }},
    {"turn_off", "S", "light-off time after an exposure, seconds",
     [](const VxmDescription &d) { return text_of(d.params.turn_off_s); },
     [](std::istream &in, VxmDescription *d) { return read_into(in, d->params.turn_off_s); }},
    {"rest_before_lift", "S", "rest before the lift, seconds",
     [](const VxmDescription &d) { return text_of(d.params.rest_before_lift_s); },
     [](std::istream &in, VxmDescription *d) {
         return read_into(in, d->params.rest_before_lift_s);
     }},
    {"rest_after_lift", "S", "rest after the lift, seconds",
     [](const VxmDescription &d) { return text_of(d.params.rest_after_lift_s); },
     [](std::istream &in, VxmDescription *d) {
         return read_into(in, d->params.rest_after_lift_s);
     }},
    {"rest_after_retract", "S", "rest after the retract, seconds",
     [](const VxmDescription &d) { return text_of(d.params.rest_after_retract_s); },
     [](std::istream &in, VxmDescription *d) {
         return read_into(in, d->params.rest_after_retract_s);
     }},
    {"identifier", "WORD", "identifier in the header (8 characters are kept)",
     [](const VxmDescription &d) { return d.params.identifier; },
     [](std::istream &in, VxmDescription *d) { return read_into(in, d->params.identifier); }},
    {"delay_mode", "0|1", "exposure delay mode (1: the light-off time is the rest after the lift)",
     [](const VxmDescription &d) { return text_of(d.params.delay_mode); },
     [](std::istream &in, VxmDescription *d) { return read_byte(in, d->params.delay_mode); }},
    {"advance_mode", "0|1",
     "advanced mode (1: no transition steps are derived from the two exposures)",
     [](const VxmDescription &d) { return text_of(d.params.advance_mode); },
     [](std::istream &in, VxmDescription *d) { return read_byte(in, d->params.advance_mode); }},
    {"rect", "X0 Y0 X1 Y1 GRAY [FIRST LAST]",
     "a rectangle [X0,X1) x [Y0,Y1) of gray GRAY (0-255) on layers FIRST to LAST (all when "
     "left out); x counts pixels along a line (0-15104), y panel lines (0-6230)",
     none, [](std::istream &in, VxmDescription *d) { return parse_shape(in, VxmShape::Rect, d); }},
    {"circle", "CX CY R GRAY [FIRST LAST]", "a disc of radius R around CX,CY", none,
     [](std::istream &in, VxmDescription *d) { return parse_shape(in, VxmShape::Circle, d); }},
    {"noise", "X0 Y0 X1 Y1 [FIRST LAST]",
     "a box of short runs of changing gray, the densest image a slicer makes", none,
     [](std::istream &in, VxmDescription *d) { return parse_shape(in, VxmShape::Noise, d); }},
    {"mask", "FILE.png",
     "an 8-bit PNG stretched over the panel under the shapes; several masks serve the layers "
     "in turn",
     none,
     [](std::istream &in, VxmDescription *d) {
         std::string m;
         // Reads up to the next blank, so a path cannot contain spaces. Each mask line adds one
         // more to the turn.
         if (!(in >> m)) return false;
         d->masks.push_back(m);
         return true;
     }},
    {"break", "NAME", nullptr, none,
     [](std::istream &in, VxmDescription *d) {
         std::string b;
         // The name is checked first because at() throws on an unknown one.
         if (!(in >> b) || !kBreaks.count(b)) return false;
         d->broken = kBreaks.at(b);
         return true;
     }},
};

}  // namespace

std::vector<VxmKeyHelp> vxm_description_keys() {
    // The fallbacks are read from a fresh description, so the help shows the defaults really in
    // use.
    const VxmDescription defaults;
    std::vector<VxmKeyHelp> out;
    for (const KeyEntry &k : kKeys) {
        std::string meaning;
        if (k.meaning) {
            meaning = k.meaning;
        } else {
            meaning = "write a deliberately broken file:";
            for (const auto &b : kBreaks) meaning += " " + b.first;
        }
        out.push_back({k.key, k.args, meaning, k.fallback(defaults)});
    }
    return out;
}

// Applies the lines to *d in order: a repeated plain value replaces the earlier one, while shapes
// and masks add up. It stops at the first bad line, and *d then keeps what the lines before it
// set.
std::string vxm_parse_description(const std::string &text, VxmDescription *d) {
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so the number in an error message is the line in the
        // text.
        ++n;
        std::istringstream ls(line);
        std::string key;
        // Reading the key fails on an empty or blank line, which is skipped like one starting with
        // #.
        if (!(ls >> key) || key[0] == '#') continue;
        const KeyEntry *entry = nullptr;
        for (const KeyEntry &k : kKeys)
            if (key == k.key) entry = &k;
        if (!entry) return "line " + std::to_string(n) + ": unknown key " + key;
        if (!entry->parse(ls, d)) return "line " + std::to_string(n) + ": bad value for " + key;
    }
    return "";
}
