// Stand-in: no manifest is ever found.
#include "files/update_manifest.h"

// Reports that there is no manifest and nothing newer.
int usb_version_manifest_parse(const char *) {
    return 0;
}

std::string usb_manifest_get_version(const char *) {
    return "";
}

int usb_version_has_newer() {
    return 0;
}

int seg_has_newer(const char *, const char *, const char *) {
    return 0;
}

// Empties the string whatever it holds; null is accepted.
void prune_white_block(char *s, size_t) {
    if (s) s[0] = '\0';
}
