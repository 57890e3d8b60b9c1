// Fuzz target of the print id read from a time-lapse video's name: never reads past the name,
// an accepted name gives an extension of 1 to 15 characters without white space, and for
// plain names (short numbers, no white space) the result agrees with the "_%d.%15s" reading
// after the last '_'.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cloud/video_upload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string name(reinterpret_cast<const char *>(data), size);
    name = name.c_str();  // up to the first NUL, as a C name
    int id = -7;
    char ext[16];
    memset(ext, 'Z', sizeof ext);
    bool ok = video_print_id_from_name(name.c_str(), &id, ext);
    if (ok) {
        size_t n = strnlen(ext, sizeof ext);
        if (n == 0 || n > 15) abort();
        for (size_t i = 0; i < n; i++)
            if (strchr(" \t\n\v\f\r", ext[i])) abort();
    }
    const char *us = strrchr(name.c_str(), '_');
    if (!us) {
        if (ok) abort();
        return 0;
    }
    // The reference reading, where sscanf is well defined: at most 9 digits, no white space.
    std::string tail(us);
    bool plain = tail.find_first_of(" \t\n\v\f\r") == std::string::npos;
    size_t digits = 0;
    for (size_t i = 1 + (tail.size() > 1 && (tail[1] == '-' || tail[1] == '+')); i < tail.size();
         i++) {
        if (tail[i] < '0' || tail[i] > '9') break;
        digits++;
    }
    if (!plain || digits > 9) return 0;
    int ref_id = 0;
    char ref_ext[16] = "";
    bool ref_ok = sscanf(tail.c_str(), "_%d.%15s", &ref_id, ref_ext) == 2;
    if (ref_ok != ok) abort();
    if (ok && (ref_id != id || strcmp(ref_ext, ext) != 0)) abort();
    return 0;
}
