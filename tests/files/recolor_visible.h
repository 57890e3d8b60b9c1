// What a label with colour markup draws: the visible text of a markup string, and for each
// visible byte whether it is coloured, read the way the toolkit's label reads "#RRGGBB text#"
// and "##". For the tests and the fuzz target of the file screen's label texts.
#pragma once
#include <string>

struct RecolorVisible {
    std::string text;
    std::string coloured;  // one '1' or '0' per byte of `text`
};

inline RecolorVisible recolor_visible(const std::string &markup) {
    enum { kWait, kPar, kIn } state = kWait;
    RecolorVisible out;
    for (char c : markup) {
        if (c == '#') {
            if (state == kWait) {
                state = kPar;
                continue;
            }
            if (state == kIn) {
                state = kWait;
                continue;
            }
            state = kWait;  // "##": one '#'
        } else if (state == kPar) {
            if (c == ' ') state = kIn;
            continue;
        }
        out.text += c;
        out.coloured += state == kIn ? '1' : '0';
    }
    return out;
}
