// Coloured spans joined to what follows (see the header). Read the way the label's recolour
// parser reads a text: "#" opens a span whose colour runs to the first blank, the next "#"
// closes it, and "##" outside a span draws one "#".
#include "ui/recolor_text.h"

std::string ui_recolor_joined(const char *text) {
    std::string out;
    if (!text) return out;
    enum { kOutside, kColour, kInside } state = kOutside;
    size_t span_text_start = 0;
    for (const char *p = text; *p; ++p) {
        char c = *p;
        if (state == kOutside) {
            if (c == '#' && p[1] == '#') {
                out += "##";
                ++p;
                continue;
            }
            if (c == '#') state = kColour;
            out += c;
        } else if (state == kColour) {
            out += c;
            if (c == ' ') {
                state = kInside;
                span_text_start = out.size();
            }
        } else if (c == '#') {
            while (out.size() > span_text_start && out.back() == ' ') out.pop_back();
            out += c;
            state = kOutside;
        } else {
            out += c;
        }
    }
    return out;
}
