// Fuzz target of the file screen's label texts over names from a stick: the row name cut, the
// "#" escape of colour markup and the path label. Outputs stay within their limits, never
// split a character of valid input, and the markup draws exactly the text it was given.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/file_list_text.h"
#include "files/recolor_visible.h"

namespace {
bool valid_utf8(const std::string &s) {
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (!n || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    int px = data[0] % 64;
    // Names are C strings: an inner NUL ends them.
    std::string all(reinterpret_cast<const char *>(data + 2), size - 2);
    std::string text = all.substr(0, all.find('\0'));
    glyph_width_fn width = [px](uint32_t cp) { return int(cp % 7) + px; };
    bool valid = valid_utf8(text);

    switch (data[1] % 3) {
        case 0: {
            std::string shown = usb_row_name_text(text.c_str(), width);
            // The start of the name, then at most the ellipsis of a cut.
            static const std::string ellipsis = "\xE2\x80\xA6";
            std::string kept = shown;
            if (kept.size() >= ellipsis.size() &&
                kept.compare(kept.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0 &&
                text.compare(0, kept.size(), kept) != 0)
                kept.erase(kept.size() - ellipsis.size());
            if (text.compare(0, kept.size(), kept) != 0) abort();
            if (utf8_char_count(shown.c_str()) > 256) abort();
            if (valid && !valid_utf8(shown)) abort();
            break;
        }
        case 1: {
            if (recolor_visible(recolor_escape(text, false, FILE_PATH_COLOUR)).text != text)
                abort();
            std::string span = std::string("#") + FILE_PATH_COLOUR + " " +
                               recolor_escape(text, true, FILE_PATH_COLOUR) + "#";
            if (recolor_visible(span).text != text) abort();
            break;
        }
        default: {
            size_t cut = text.size() / 3;
            std::string title = text.substr(0, cut), below = text.substr(cut);
            std::string markup = usb_path_label_text(title.c_str(), below.c_str(), width);
            RecolorVisible v = recolor_visible(markup);
            if (v.text.size() > 253) abort();
            if (valid_utf8(title) && valid_utf8(below) && !valid_utf8(v.text)) abort();
            break;
        }
    }
    return 0;
}
