// Scan, sort, type tags and label texts of the file screen (see the header).
#include "files/file_list_text.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/dev_path.h"
#include "base/log.h"
#include "platform/usb_stick.h"

namespace {
// Turns a folder's raw directory entries into sorted lists, and names and paths into texts a label
// can show. A scan takes a logical path, opens the device path behind it and returns folders and
// files apart; an entry's kind then follows from its name and whether it is a folder. Both label
// builders step through text with one UTF-8 reader and get glyph widths from the caller, so they
// need no font or widget. The path label is measured and cut as plain text and only then given
// colour markup. Nothing is kept between calls.
constexpr size_t kScanStartRoom = 16;
constexpr size_t kRowNameMaxChars = 255;
constexpr size_t kRowNameCutFromChars = 26;
constexpr int kRowNameCutPx = 500;
constexpr size_t kPathBelowRootMaxChars = 40;
constexpr size_t kPathLabelMaxBytes = 253;
constexpr int kPathLabelCutPx = 650;
constexpr const char kEllipsis[] = "\xE2\x80\xA6";
constexpr const char kSeparator[] = " > ";

// Length of the UTF-8 character at `s` (1 to 4), and its code point; an invalid or cut
// sequence is one byte read as U+FFFD.
size_t utf8_next(const char *s, size_t avail, uint32_t *cp) {
    auto b = static_cast<unsigned char>(s[0]);
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the text is not read past it. One byte is still consumed,
    // so the callers' loops keep advancing.
    if (len == 0 || len > avail) {
        *cp = 0xFFFD;
        return 1;
    }
    uint32_t v = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t i = 1; i < len; ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80) {
            *cp = 0xFFFD;
            return 1;
        }
        // Each continuation byte adds six bits: E2 80 A6 goes 0x2, 0x80, 0x2026, which is "…".
        v = v << 6 | (c & 0x3F);
    }
    *cp = v;
    return len;
}

// The array grows the way the listing always did (16, then doubling); a failed growth
// leaves the entry out of this listing instead of ending the scan.
bool scan_push(std::vector<usb_scan_entry_t> &v, const char *name, time_t mtime, const char *path) {
    try {
        // Reserving first puts the allocation that may fail before the push; if it throws, the
        // entries collected so far stay intact.
        if (v.size() == v.capacity()) v.reserve(v.empty() ? kScanStartRoom : v.capacity() * 2);
        usb_scan_entry_t e{};
        snprintf(e.name, sizeof e.name, "%s", name);
        e.mtime = mtime;
        v.push_back(e);
        return true;
    } catch (const std::bad_alloc &) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ %s ] 掃描緩衝擴充失敗 (記憶體不足), 條目 %s 本輪不列入排序候選\n", path,
                       name);
        return false;
    }
}

// A file a user can open: a FIFO, socket or device named like a print file would stall
// whatever opens it. A link counts by what it points at and sorts by its own time.
bool listable_file(const std::string &full, const struct stat &st) {
    // `st` comes from lstat, so a link has to be followed with a second stat. A dangling link
    // fails that stat and a link to a folder is no regular file, so neither is listed.
    if (S_ISREG(st.st_mode)) return true;
    struct stat target {};
    return S_ISLNK(st.st_mode) && stat(full.c_str(), &target) == 0 && S_ISREG(target.st_mode);
}

struct Visible {
    std::string text;
    bool coloured;
};
}  // namespace

size_t utf8_char_count(const char *s) {
    size_t n = 0, len = strlen(s);
    for (size_t i = 0; i < len; ++n) {
        uint32_t cp;
        i += utf8_next(s + i, len - i, &cp);
    }
    return n;
}

int usb_scan_entry_cmp(const void *a, const void *b) {
    time_t ta = static_cast<const usb_scan_entry_t *>(a)->mtime;
    time_t tb = static_cast<const usb_scan_entry_t *>(b)->mtime;
    // Compared, not subtracted, since a difference of two time_t values may not fit in an int.
    // Times 5 and 9 give 0 - 1 = -1, so the older entry goes first.
    return (ta > tb) - (ta < tb);
}

bool usb_scan_skips(const char *name) {
    return name[0] == '.' || strcmp(name, "System Volume Information") == 0;
}

int usb_scan_folder(const char *path, usb_scan_result *out) {
    // Cleared before the open, so a failed scan cannot leave an earlier folder's entries in `out`.
    out->folders.clear();
    out->files.clear();
    std::string real = dev_path(path);
    DIR *d = opendir(real.c_str());
    if (!d) {
        log_printf_lvl(LOG_LEVEL_ERROR, "opendir 失败 (%s): %s\n", path, strerror(errno));
        return -1;
    }
    while (dirent *e = readdir(d)) {
        if (usb_scan_skips(e->d_name)) continue;
        std::string full = real + "/" + e->d_name;
        struct stat st {};
        // lstat reports a link as itself, so a link to a folder does not pass the folder test
        // below but goes to listable_file, which turns it down.
        if (lstat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            scan_push(out->folders, e->d_name, st.st_mtime, path);
        } else if (listable_file(full, st)) {
            scan_push(out->files, e->d_name, st.st_mtime, path);
        } else {
            log_printf_lvl(LOG_LEVEL_INFO, "[ %s ] %s is no regular file, not listed\n", path,
                           e->d_name);
        }
    }
    closedir(d);
    auto less = [](const usb_scan_entry_t &a, const usb_scan_entry_t &b) {
        return usb_scan_entry_cmp(&a, &b) < 0;
    };
    std::sort(out->folders.begin(), out->folders.end(), less);
    std::sort(out->files.begin(), out->files.end(), less);
    return 0;
}

// The order of the tests settles names that match several: a folder called "a.vxm" is a folder,
// and "fpga_gray.vxm" is a print file. Case counts, so "A.VXM" ends as eEntry_other.
usb_entry_kind usb_entry_kind_of(const char *name, bool is_dir) {
    if (is_dir) return eEntry_folder;
    const char *dot = strrchr(name, '.');
    if (dot && strcmp(dot, ".vxm") == 0) return eEntry_vxm;
    if (strstr(name, "fpga_gray")) return eEntry_fpga;
    if (timelapse_recorder_name(name)) return eEntry_video;
    return eEntry_other;
}

// `digits` and `lit` share `name` as a cursor and move it only past what they matched, so the
// calls must follow the order of the name's parts. "timelapse_00000000_000000_-7.h264" passes: the
// digits need not form a real date or time.
bool timelapse_recorder_name(const char *name) {
    auto digits = [&name](int min, int max) {
        int n = 0;
        while (n < max && name[n] >= '0' && name[n] <= '9') n++;
        // A digit left over after `max` fails the match, so nine digits are not taken as eight and
        // a rest.
        if (n < min || (name[n] >= '0' && name[n] <= '9')) return false;
        name += n;
        return true;
    };
    auto lit = [&name](const char *s) {
        size_t n = strlen(s);
        if (strncmp(name, s, n) != 0) return false;
        name += n;
        return true;
    };
    if (!lit("timelapse_") || !digits(8, 8) || !lit("_") || !digits(6, 6) || !lit("_"))
        return false;
    if (*name == '-') name++;
    // Ten digits hold any 32-bit int; the sign was skipped above.
    if (!digits(1, 10)) return false;
    return strcmp(name, ".mjpeg") == 0 || strcmp(name, ".h264") == 0;
}

std::string usb_entry_type_tag(const char *name, usb_entry_kind kind, const char *folder_text) {
    switch (kind) {
        case eEntry_folder:
            return folder_text;
        case eEntry_vxm:
            return "vxm";
        case eEntry_fpga:
            return "bin";
        default:
            break;
    }
    const char *dot = strrchr(name, '.');
    if (!dot || dot[1] == '\0') return "word";
    return dot + 1;
}

std::string usb_row_name_text(const char *name, const glyph_width_fn &width) {
    size_t len = strlen(name);
    bool cut = utf8_char_count(name) >= kRowNameCutFromChars;
    std::string out;
    int px = 0;
    size_t chars = 0;
    for (size_t i = 0; i < len && chars < kRowNameMaxChars; ++chars) {
        uint32_t cp;
        size_t n = utf8_next(name + i, len - i, &cp);
        out.append(name + i, n);
        i += n;
        if (!cut) continue;
        // With glyphs of 20 px, a name of 30 characters reaches 500 after 25, which is still
        // allowed; the 26th makes 520, is kept, and "…" follows it.
        px += width(cp);
        // The name ends where it passes the width; what follows is left to the ellipsis.
        if (px > kRowNameCutPx) {
            if (i < len) out += kEllipsis;
            break;
        }
    }
    return out;
}

// In LVGL's recolor markup "##" draws one "#". With the colour FF7C3F, "a#b" becomes "a##b"
// outside a span and "a####FF7C3F b" inside one.
std::string recolor_escape(const std::string &text, bool coloured, const char *colour_hex) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '#') {
            out += c;
        } else if (!coloured) {
            out += "##";
        } else {
            // Inside a span a "#" ends it: close, draw one, open it again.
            out += "####";
            out += colour_hex;
            out += ' ';
        }
    }
    return out;
}

std::string usb_path_label_text(const char *root_title, const char *below_root,
                                const glyph_width_fn &width) {
    std::vector<std::string> folders;
    for (const char *p = below_root; *p;) {
        const char *slash = strchr(p, '/');
        size_t n = slash ? size_t(slash - p) : strlen(p);
        // Empty components are skipped, so "a//b/" gives the folders a and b.
        if (n) folders.emplace_back(p, n);
        p += n + (slash ? 1 : 0);
    }
    auto px_of = [&](const std::string &text) {
        int px = 0;
        for (size_t i = 0; i < text.size();) {
            uint32_t cp;
            i += utf8_next(text.c_str() + i, text.size() - i, &cp);
            px += width(cp);
        }
        return px;
    };
    std::vector<Visible> parts;
    if (folders.empty()) {
        parts.push_back({root_title, false});
    } else {
        // Drop leading folders while the rest is too long or too wide; the last one always
        // stays, so the folder shown is always named.
        size_t first = 0;
        // Counts one character for each "/" between the folders; the title and the longer " > "
        // matter only for the width.
        auto rest_chars = [&](size_t from) {
            size_t n = 0;
            for (size_t i = from; i < folders.size(); ++i)
                n += utf8_char_count(folders[i].c_str()) + (i > from ? 1 : 0);
            return n;
        };
        auto head_of = [&](size_t from, bool cut) {
            std::string head = cut ? kEllipsis : root_title;
            for (size_t i = from; i + 1 < folders.size(); ++i) head += kSeparator + folders[i];
            return head + kSeparator;
        };
        auto too_wide = [&](size_t from, bool cut) {
            return px_of(head_of(from, cut) + folders.back()) > kPathLabelCutPx;
        };
        // Three folders of 15 characters count 47 with their two slashes, over 40, so the text is
        // cut; without the first they count 31. The loop starts at folder 0 with "…" already in
        // place of the title, so when only a wide title broke the limit, all folders can stay.
        bool cut = rest_chars(0) > kPathBelowRootMaxChars || too_wide(0, false);
        while (cut && first + 1 < folders.size() &&
               (rest_chars(first) > kPathBelowRootMaxChars || too_wide(first, true)))
            ++first;
        parts.push_back({head_of(first, cut), false});
        parts.push_back({folders.back(), true});
    }

    // Cut the visible text: at the byte limit, or, for a last folder too wide on its own, where
    // it passes the width; "…" then takes the place of the character that passes, so nothing
    // is inserted into a name.
    size_t bytes = 0;
    // The byte count, the width and `ended` carry over from the head to the last folder, because
    // the limits hold for the whole label. Once the text has ended, a later part comes out empty.
    int px = 0;
    bool ended = false;
    for (Visible &part : parts) {
        // Collected apart, because `s` points into `part.text`, which must not change before the
        // loop is done.
        std::string kept;
        const char *s = part.text.c_str();
        size_t len = part.text.size();
        for (size_t i = 0; i < len && !ended;) {
            uint32_t cp;
            size_t n = utf8_next(s + i, len - i, &cp);
            if (bytes + n > kPathLabelMaxBytes) {
                ended = true;
                break;
            }
            px += width(cp);
            if (px > kPathLabelCutPx) {
                // The ellipsis needs three bytes: after 250 bytes it still fits, after 251 it is
                // left out.
                if (bytes + sizeof kEllipsis - 1 <= kPathLabelMaxBytes) kept += kEllipsis;
                ended = true;
                break;
            }
            bytes += n;
            kept.append(s + i, n);
            i += n;
        }
        part.text = kept;
    }
    std::string out;
    for (const Visible &part : parts) {
        if (part.text.empty()) continue;
        if (!part.coloured) {
            // Escaping comes after the cut, so the cut cannot fall inside a markup sequence and
            // the added "#" characters do not use up the byte limit.
            out += recolor_escape(part.text, false, FILE_PATH_COLOUR);
        } else {
            out += "#";
            out += FILE_PATH_COLOUR;
            out += " ";
            out += recolor_escape(part.text, true, FILE_PATH_COLOUR);
            out += "#";
        }
    }
    return out;
}

const char *history_state_phrase(int file_state) {
    // State 0 also gives "Cancelled"; the history popup passes it when it finds no record.
    return file_state == 1 ? "Error" : file_state == 2 ? "Complete" : "Cancelled";
}

// `out` must not overlap `path`, which is read again when the mapped path does not fit. With the
// stick at "/vendor/udisk_b1", "/vendor/udisk_a1/x/y.vxm" becomes "/vendor/udisk_b1/x/y.vxm".
bool history_path_remap(const char *path, const std::string &stick_root, char *out, size_t size) {
    auto keep = [&] {
        snprintf(out, size, "%s", path);
        return strlen(path) < size;
    };
    if (!usb_is_stick_path(path) || stick_root.empty()) return keep();
    // "/vendor/udisk_<old>/<rest>": the rest follows the second component.
    const char *second = path + strlen(USB_STICK_PREFIX) - strlen("udisk_");
    const char *slash = strchr(second, '/');
    const char *rest = slash ? slash + 1 : "";
    int n = snprintf(out, size, "%s/%s", stick_root.c_str(), rest);
    if (n >= 0 && size_t(n) < size) return true;
    keep();
    return false;
}
