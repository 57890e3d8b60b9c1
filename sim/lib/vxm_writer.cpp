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

constexpr uint32_t kLine = 15104, kPanelLines = 6230;
constexpr uint32_t kOffParams = 195310;

void put16(std::vector<uint8_t> &v, uint16_t x) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
void put32(std::vector<uint8_t> &v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}
void putf(std::vector<uint8_t> &v, float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    put32(v, u);
}
void pad(std::vector<uint8_t> &v, size_t n) {
    v.insert(v.end(), n, 0);
}

void preview(std::vector<uint8_t> &v, uint32_t side) {
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            put16(v, uint16_t((x * 31 / side) << 11 | (y * 63 / side) << 5 | 16));
}

std::vector<uint8_t> header(const VxmDescription &d, uint32_t layers) {
    const VxmParams &p = d.params;
    std::vector<uint8_t> v;
    v.insert(v.end(), p.version, p.version + 4);
    char id[8] = {};
    memcpy(id, p.identifier.data(), std::min<size_t>(8, p.identifier.size()));
    v.insert(v.end(), id, id + 8);
    pad(v, 194 - v.size());
    preview(v, 116);
    pad(v, 2);
    preview(v, 290);
    pad(v, 2);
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
    put32(v, 195477);
    v.push_back(p.grayscale);
    put16(v, p.transition_layers);
    return v;
}

std::vector<uint8_t> layer_record(const VxmParams &p, uint32_t layer) {
    std::vector<uint8_t> v;
    bool bottom = layer <= p.bottom_layers;
    put16(v, 0);
    putf(v, 0);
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

struct Mask {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px;
};

std::string load_mask(const std::string &path, Mask *m) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return "cannot read PNG " + path;
    img.format = PNG_FORMAT_GRAY;
    m->w = img.width;
    m->h = img.height;
    m->px.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, m->px.data(), 0, nullptr))
        return "cannot decode PNG " + path;
    return "";
}

uint32_t noise(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 13);
}

void paint_shape(const VxmShape &s, uint32_t y, uint32_t layer, uint8_t *line) {
    int iy = int(y);
    if (s.kind == VxmShape::Circle) {
        long dy = iy - s.y0, r = s.x1;
        if (dy * dy > r * r) return;
        long half = 0;
        while ((half + 1) * (half + 1) + dy * dy <= r * r) ++half;
        long a = std::max<long>(0, s.x0 - half), b = std::min<long>(kLine, s.x0 + half + 1);
        if (a < b) memset(line + a, s.gray, size_t(b - a));
        return;
    }
    if (iy < s.y0 || iy >= s.y1) return;
    uint32_t a = uint32_t(std::clamp(s.x0, 0, int(kLine))),
             b = uint32_t(std::clamp(s.x1, 0, int(kLine)));
    if (s.kind == VxmShape::Rect) {
        if (a < b) memset(line + a, s.gray, b - a);
        return;
    }
    // Noise: short runs of changing gray, the densest image the slicer makes.
    for (uint32_t x = a; x < b;) {
        uint32_t h = noise(x, y, layer);
        uint32_t n = std::min(b - x, 1 + (h & 7));
        memset(line + x, uint8_t(h >> 8), n);
        x += n;
    }
}

}  // namespace

void VxmRecordWriter::run(uint8_t g, uint64_t len) {
    while (len > 0) {
        uint32_t l = uint32_t(std::min<uint64_t>(len, (1u << 28) - 1));
        len -= l;
        int diff = int(g) - int(gray);
        if (diff > 127) diff -= 256;
        if (diff < -128) diff += 256;
        if (l <= 255 && diff >= -15 && diff <= 15 && g != 0 && g != 255) {
            uint8_t lead = uint8_t(0x80 | (diff < 0 ? 0x20 : 0) | (l > 1 ? 0x10 : 0) |
                                   (diff < 0 ? -diff : diff));
            out.push_back(lead);
            if (l > 1) out.push_back(uint8_t(l));
            gray = g;
            continue;
        }
        uint32_t rest = l >> 4;
        uint32_t n = rest == 0 ? 0 : rest < 0x100 ? 1 : rest < 0x10000 ? 2 : 3;
        uint8_t cls = g == 0 ? 0x00 : g == 255 ? 0xC0 : 0x40;
        out.push_back(uint8_t(cls | n << 4 | (l & 0x0F)));
        if (cls == 0x40) out.push_back(g);
        for (int i = int(n) - 1; i >= 0; --i) out.push_back(uint8_t(rest >> (8 * i)));
        gray = g;
    }
}

std::string vxm_layer_records(const VxmDescription &d, uint32_t layer,
                              std::vector<uint8_t> *records) {
    static std::map<std::string, std::shared_ptr<Mask>> cache;
    std::shared_ptr<Mask> mask;
    if (!d.masks.empty()) {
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
    uint8_t run_gray = 0;
    uint64_t run_len = 0;
    const uint32_t lines = std::min(d.lines, kPanelLines);
    for (uint32_t y = 0; y < lines; ++y) {
        std::fill(line.begin(), line.end(), 0);
        if (mask && mask->w && mask->h) {
            const uint8_t *row = &mask->px[size_t(uint64_t(y) * mask->h / kPanelLines) * mask->w];
            for (uint32_t x = 0; x < kLine; ++x) line[x] = row[uint64_t(x) * mask->w / kLine];
        }
        for (const VxmShape &s : d.shapes)
            if (int(layer) >= s.first_layer && int(layer) <= s.last_layer)
                paint_shape(s, y, layer, line.data());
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
    if (run_len) w.run(run_gray, run_len);
    *records = std::move(w.out);
    return "";
}

std::vector<uint8_t> vxm_layer_image(const std::vector<uint8_t> &records) {
    std::vector<uint8_t> v;
    v.reserve(records.size() + 8);
    put32(v, uint32_t(records.size() + 2));
    v.push_back(0x55);
    v.insert(v.end(), records.begin(), records.end());
    pad(v, 3);
    return v;
}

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
        if (!err.empty()) break;
        std::vector<uint8_t> img = vxm_layer_image(records);
        if (l == 1 && d.broken == VxmBreak::BadMarker) img[4] = 0x54;
        if (l == 1 && d.broken == VxmBreak::RunTotalTooLarge)
            img[0] = 0x05, img[1] = 0x9B, img[2] = 0xD2, img[3] = 0x01;
        if (l == 1 && d.broken == VxmBreak::RunTotalBelowTwo)
            img[0] = img[1] = img[2] = 0, img[3] = 1;
        ok = fwrite(rec.data(), 1, rec.size(), f) == rec.size();
        last_image_at = uint64_t(ftello(f));
        last_image_size = img.size();
        ok = ok && fwrite(img.data(), 1, img.size(), f) == img.size();
    }
    ok = fclose(f) == 0 && ok;
    if (!err.empty()) return err;
    if (!ok) return "write failed: " + path;
    std::error_code ec;
    if (d.broken == VxmBreak::Truncated && layers > 0)
        std::filesystem::resize_file(path, last_image_at + last_image_size / 2, ec);
    if (d.broken == VxmBreak::TruncatedHeader)
        std::filesystem::resize_file(path, kOffParams + 50, ec);
    return ec ? "truncate failed: " + ec.message() : "";
}

std::string vxm_parse_description(const std::string &text, VxmDescription *d) {
    static const std::map<std::string, VxmBreak> breaks = {
        {"truncated", VxmBreak::Truncated},
        {"truncated_header", VxmBreak::TruncatedHeader},
        {"bad_marker", VxmBreak::BadMarker},
        {"wrong_resolution", VxmBreak::WrongResolution},
        {"zero_layers", VxmBreak::ZeroLayers},
        {"run_total_too_large", VxmBreak::RunTotalTooLarge},
        {"run_total_below_two", VxmBreak::RunTotalBelowTwo},
    };
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        std::istringstream ls(line);
        std::string key;
        if (!(ls >> key) || key[0] == '#') continue;
        VxmParams &p = d->params;
        bool ok = true;
        auto shape = [&](VxmShape::Kind kind, int fields) {
            VxmShape s;
            s.kind = kind;
            int v[5] = {};
            for (int i = 0; i < fields; ++i) ok = ok && bool(ls >> v[i]);
            s.x0 = v[0], s.y0 = v[1];
            if (kind == VxmShape::Circle)
                s.x1 = v[2], s.gray = uint8_t(v[3]);
            else
                s.x1 = v[2], s.y1 = v[3], s.gray = kind == VxmShape::Rect ? uint8_t(v[4]) : 0;
            if (ls >> s.first_layer) ok = ok && bool(ls >> s.last_layer);
            d->shapes.push_back(s);
        };
        if (key == "layers")
            ok = bool(ls >> d->layers);
        else if (key == "lines")
            ok = bool(ls >> d->lines);
        else if (key == "resolution")
            ok = bool(ls >> p.xres >> p.yres);
        else if (key == "exposure")
            ok = bool(ls >> p.exposure_s);
        else if (key == "bottom_exposure")
            ok = bool(ls >> p.bottom_exposure_s);
        else if (key == "bottom_layers")
            ok = bool(ls >> p.bottom_layers);
        else if (key == "layer_height")
            ok = bool(ls >> p.layer_thickness);
        else if (key == "transition_layers")
            ok = bool(ls >> p.transition_layers);
        else if (key == "print_times")
            ok = bool(ls >> p.print_times);
        else if (key == "turn_off")
            ok = bool(ls >> p.turn_off_s);
        else if (key == "rest_before_lift")
            ok = bool(ls >> p.rest_before_lift_s);
        else if (key == "rest_after_lift")
            ok = bool(ls >> p.rest_after_lift_s);
        else if (key == "rest_after_retract")
            ok = bool(ls >> p.rest_after_retract_s);
        else if (key == "identifier")
            ok = bool(ls >> p.identifier);
        else if (key == "delay_mode" || key == "advance_mode") {
            int v = 0;
            ok = bool(ls >> v);
            (key == "delay_mode" ? p.delay_mode : p.advance_mode) = uint8_t(v);
        } else if (key == "rect")
            shape(VxmShape::Rect, 5);
        else if (key == "circle")
            shape(VxmShape::Circle, 4);
        else if (key == "noise")
            shape(VxmShape::Noise, 4);
        else if (key == "mask") {
            std::string m;
            ok = bool(ls >> m);
            d->masks.push_back(m);
        } else if (key == "break") {
            std::string b;
            ok = bool(ls >> b) && breaks.count(b);
            if (ok) d->broken = breaks.at(b);
        } else {
            return "line " + std::to_string(n) + ": unknown key " + key;
        }
        if (!ok) return "line " + std::to_string(n) + ": bad value for " + key;
    }
    return "";
}
