// JSON from outside may carry U+0000 inside a string, as the escape \u0000 or as a raw zero byte
// (which cJSON also takes). cJSON ends its decoded strings there, so "a.vxm\u0000../x" would read
// as "a.vxm" and pass every check of names. A text is cleaned before it is parsed: each such
// U+0000 becomes U+001A (SUBSTITUTE), so the decoded string keeps its whole length with a control
// character where the NUL stood, and every check of a name or path refuses it.
#pragma once
#include <string>
#include <string_view>

// The text with every U+0000 inside its strings replaced; `*replaced` (when given) counts them.
std::string json_text_mark_nul(std::string_view raw, int *replaced = nullptr);
// Whether a decoded text holds a control character (U+0000 to U+001F or U+007F), as the mark of
// an embedded U+0000 is: never part of a name or a path.
bool json_name_has_control(std::string_view text);
