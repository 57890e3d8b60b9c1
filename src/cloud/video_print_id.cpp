// The print id in a time-lapse video's name, read strictly: an optional sign and digits up to
// the dot, no overflow, as the recorder writes it ("..._%d.mjpeg").
#include <climits>
#include <cstring>

#include "cloud/video_upload.h"

bool video_print_id_from_name(const char *path, int *print_id, char *ext) {
    if (!path || !print_id || !ext) return false;
    const char *us = strrchr(path, '_');
    if (!us) return false;
    const char *p = us + 1;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    long long value = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        value = value * 10 + (*p - '0');
        if (value > INT_MAX) return false;
    }
    if (digits == 0 || *p != '.') return false;
    p++;
    size_t n = 0;
    while (n < 15 && p[n] && !strchr(" \t\n\v\f\r", p[n])) n++;
    if (n == 0) return false;
    memcpy(ext, p, n);
    ext[n] = '\0';
    *print_id = int(negative ? -value : value);
    return true;
}
