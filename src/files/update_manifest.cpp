// The update stick's version manifest (see the header): line reader, whitespace normalisation,
// the dotted version compare, and the last parse kept under `s_manifest_lock`.
#include "files/update_manifest.h"

#include <cstdint>
#include <cstring>
#include <mutex>

#include "base/dev_path.h"
#include "base/log.h"
#include "base/regular_file.h"            // a FIFO on the stick must not hang the check
#include "core/firmware_version.h"        // lvgl_version
#include "files/update_manager.h"         // UPDATE_FOLDER_NAME
#include "machine/board/board_replies.h"  // mcu_version, heater_version
#include "machine/fpga/fpga_link.h"       // fpga_version
#include "platform/usb_stick.h"           // USB_STICK_PREFIX

namespace {
std::mutex s_manifest_lock;
usb_manifest_t s_manifest;

// A manifest is a few lines; a stick file beyond this is not one.
constexpr size_t kManifestMaxBytes = 64 * 1024;
// Segment numbers saturate here, so a long digit run compares as "very large" without overflow.
constexpr uint64_t kSegmentMax = 0xFFFFFFFFull;

void copy_text(char (&dst)[MANIFEST_TEXT_SIZE], const char *src) {
    size_t n = strnlen(src, MANIFEST_TEXT_SIZE - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

char *slot_for(usb_manifest_t &m, const char *key) {
    if (strcmp(key, "lvgl_version") == 0) return m.lvgl;
    if (strcmp(key, "mcu_version") == 0) return m.mcu;
    if (strcmp(key, "fpga_version") == 0) return m.fpga;
    if (strcmp(key, "heater_version") == 0) return m.heater;
    return nullptr;
}

void parse_line(usb_manifest_t &m, char *line, size_t len) {
    prune_white_block(line, len);
    if (line[0] == '\0' || line[0] == '#') return;
    char *sep = strchr(line, ':');
    if (!sep) sep = strchr(line, '=');
    if (!sep) return;
    *sep = '\0';
    char *value = sep + 1;
    prune_white_block(line, strlen(line));
    prune_white_block(value, strlen(value));
    if (char *slot = slot_for(m, line)) {
        size_t n = strnlen(value, MANIFEST_TEXT_SIZE - 1);
        memcpy(slot, value, n);
        slot[n] = '\0';
    }
}

// The value of one segment: leading digits of the base, saturated.
uint64_t segment_value(const char *seg, size_t len, int base) {
    uint64_t v = 0;
    for (size_t i = 0; i < len; i++) {
        int d;
        char c = seg[i];
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        v = v * uint64_t(base) + uint64_t(d);
        if (v > kSegmentMax) v = kSegmentMax;
    }
    return v;
}

// Takes the next segment of `*p` (up to the next '.'); a used-up text gives 0.
uint64_t next_segment(const char **p, int base) {
    const char *s = *p;
    if (*s == '\0') return 0;
    const char *dot = strchr(s, '.');
    size_t len = dot ? size_t(dot - s) : strlen(s);
    *p = dot ? dot + 1 : s + len;
    return segment_value(s, len, base);
}

bool is_fpga(const char *name) {
    return strcmp(name, "fpga") == 0 || strcmp(name, "fpga_version") == 0;
}

// A bounded copy of a running version text.
void current_copy(char (&dst)[MANIFEST_TEXT_SIZE], const char *src, size_t cap) {
    size_t n = strnlen(src, cap < MANIFEST_TEXT_SIZE ? cap : MANIFEST_TEXT_SIZE - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}
// The same of a text another thread may be rewriting (copied under its lock first).
template <size_t N>
void current_copy(char (&dst)[MANIFEST_TEXT_SIZE], const SharedText<N> &src) {
    std::string text = src.get();
    current_copy(dst, text.c_str(), text.size() + 1);
}

struct current_t {
    char lvgl[MANIFEST_TEXT_SIZE], mcu[MANIFEST_TEXT_SIZE], fpga[MANIFEST_TEXT_SIZE],
        heater[MANIFEST_TEXT_SIZE];
};

current_t current_versions() {
    current_t c;
    current_copy(c.lvgl, lvgl_version, sizeof lvgl_version);
    current_copy(c.mcu, mcu_version);
    current_copy(c.fpga, fpga_version);
    current_copy(c.heater, heater_version);
    return c;
}
}  // namespace

void prune_white_block(char *s, size_t len) {
    if (!s) return;
    if (len == 0) {
        s[0] = '\0';
        return;
    }
    size_t in = 0;
    while (in < len && (s[in] == ' ' || s[in] == '\t')) in++;
    size_t out = 0;
    bool blank = false;
    for (; in < len && s[in] != '\0'; in++) {
        char c = s[in];
        if (c == ' ' || c == '\t') {
            blank = true;
            continue;
        }
        if (blank) s[out++] = ' ';
        blank = false;
        s[out++] = c;
    }
    while (out > 0 &&
           (s[out - 1] == ' ' || s[out - 1] == '\t' || s[out - 1] == '\r' || s[out - 1] == '\n'))
        out--;
    s[out] = '\0';
}

usb_manifest_t usb_version_manifest_read(FILE *f) {
    usb_manifest_t m{};
    m.parsed = true;
    char line[MANIFEST_LINE_MAX + 1];
    size_t len = 0, total = 0;
    bool dropping = false;
    for (int c; (c = getc(f)) != EOF;) {
        if (++total > kManifestMaxBytes) {
            log_printf("[ usb_version ] manifest longer than %zu bytes, rest ignored\n",
                       kManifestMaxBytes);
            break;
        }
        if (c == '\n') {
            line[len] = '\0';
            parse_line(m, line, len);
            len = 0;
            dropping = false;
            continue;
        }
        if (dropping) continue;
        // A NUL would end the line early for the text functions; it cannot be part of a key.
        if (c == '\0') c = ' ';
        if (len == MANIFEST_LINE_MAX) {
            dropping = true;  // the rest of an over-long line is not a new line
            continue;
        }
        line[len++] = char(c);
    }
    if (len > 0) {
        line[len] = '\0';
        parse_line(m, line, len);
    }
    return m;
}

std::string usb_manifest_path(const std::string &usb_dev) {
    return std::string(USB_STICK_PREFIX) + usb_dev + "/" + UPDATE_FOLDER_NAME + "/" +
           UPDATE_MANIFEST_NAME;
}

int usb_version_manifest_parse(const char *usb_dev) {
    std::string logical = usb_manifest_path(usb_dev ? usb_dev : "");
    std::string path = dev_path(logical);
    FILE *f = nullptr;
    // A device name with a '/' would leave the stick's folder.
    if (usb_dev && *usb_dev && !strchr(usb_dev, '/')) f = regular_file_open(path, "r");
    if (!f) {
        {
            std::lock_guard<std::mutex> g(s_manifest_lock);
            s_manifest.parsed = false;
        }
        log_printf("[ usb_version ] open %s failed\n", logical.c_str());
        return 0;
    }
    usb_manifest_t m = usb_version_manifest_read(f);
    fclose(f);
    {
        std::lock_guard<std::mutex> g(s_manifest_lock);
        s_manifest = m;
    }
    current_t cur = current_versions();
    log_printf("[ usb_version ] manifest parsed: lvgl[%s] mcu[%s] fpga[%s] heater[%s]\n", m.lvgl,
               m.mcu, m.fpga, m.heater);
    log_printf("[ usb_version ] current: lvgl[%s] mcu[%s] fpga[%s] heater[%s]\n", cur.lvgl, cur.mcu,
               cur.fpga, cur.heater);
    return 1;
}

usb_manifest_t usb_manifest_snapshot() {
    std::lock_guard<std::mutex> g(s_manifest_lock);
    return s_manifest;
}

std::string usb_manifest_get_version(const char *key) {
    if (!key) return "";
    usb_manifest_t m = usb_manifest_snapshot();
    if (!m.parsed) return "";
    if (strcmp(key, "lvgl") == 0) return m.lvgl;
    if (strcmp(key, "mcu") == 0) return m.mcu;
    if (strcmp(key, "fpga") == 0) return m.fpga;
    if (strcmp(key, "heater") == 0) return m.heater;
    return "";
}

int usb_version_has_newer() {
    usb_manifest_t m = usb_manifest_snapshot();
    if (!m.parsed) return 0;
    current_t cur = current_versions();
    return seg_has_newer("lvgl", m.lvgl, cur.lvgl) || seg_has_newer("mcu", m.mcu, cur.mcu) ||
                   seg_has_newer("fpga", m.fpga, cur.fpga) ||
                   seg_has_newer("heater", m.heater, cur.heater)
               ? 1
               : 0;
}

int seg_has_newer(const char *name, const char *manifest_ver, const char *current_ver) {
    if (!manifest_ver || manifest_ver[0] == '\0') return 0;
    if (!name) name = "";
    if (!current_ver || current_ver[0] == '\0') {
        log_printf("[ usb_version ] %s: 当前版本还没读到 (manifest=%s), 本次跳过比较\n", name,
                   manifest_ver);
        return 0;
    }
    char a[MANIFEST_TEXT_SIZE], b[MANIFEST_TEXT_SIZE];
    copy_text(a, manifest_ver);
    copy_text(b, current_ver);
    int base = is_fpga(name) ? 16 : 10;
    const char *pa = a, *pb = b;
    while (*pa != '\0' || *pb != '\0') {
        uint64_t va = next_segment(&pa, base), vb = next_segment(&pb, base);
        if (va != vb) return va > vb ? 1 : 0;
    }
    return 0;
}
