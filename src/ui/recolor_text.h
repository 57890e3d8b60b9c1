// Phrases with coloured words ("#RRGGBB words#", the label's recolouring) made ready for a
// label: the coloured words join what follows them as plain words do, so a blank written
// before a span's closing "#" does not stand before the punctuation or particle after it.
#pragma once
#include <string>

// `text` with the blanks right before each coloured span's closing "#" dropped. "##" (a drawn
// "#") and everything outside spans stay as they are; a span left open is left as it is.
std::string ui_recolor_joined(const char *text);
