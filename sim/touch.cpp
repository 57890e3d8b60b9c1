// glint-touch: touches the simulated printer's screen from a script, as a finger would.
// Usage: glint-touch --root DIR tap X Y [HOLD_MS]
//        glint-touch --root DIR swipe X1 Y1 X2 Y2 [MS [HOLD_MS]]
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/fb_page.h"
#include "lib/touch_fifo.h"

namespace {

int usage() {
    fprintf(stderr,
            "usage: glint-touch --root DIR tap X Y [HOLD_MS]\n"
            "       glint-touch --root DIR swipe X1 Y1 X2 Y2 [MS [HOLD_MS]]\n"
            "Coordinates are in the 1280x720 screen. A tap is held HOLD_MS (default 80); a\n"
            "swipe takes MS (default 300) and is held still at its end HOLD_MS (default 0)\n"
            "before the finger lifts, so that the list stops where the finger did.\n");
    return 2;
}

bool parse_int(const char *s, int *out) {
    char *end = nullptr;
    long v = strtol(s, &end, 10);
    if (end == s || *end != '\0' || v < -100000 || v > 100000) return false;
    *out = int(v);
    return true;
}

int clampi(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The touch driver samples every few milliseconds; a report per 10 ms is a finger.
constexpr int kStepMs = 10;

}  // namespace

int main(int argc, char **argv) {
    signal(SIGPIPE, SIG_IGN);
    std::string root;
    std::vector<const char *> args;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--root") == 0 && i + 1 < argc)
            root = argv[++i];
        else
            args.push_back(argv[i]);
    }
    if (root.empty() || args.empty()) return usage();
    std::vector<int> n;
    for (size_t i = 1; i < args.size(); ++i) {
        int v;
        if (!parse_int(args[i], &v)) return usage();
        n.push_back(v);
    }
    TouchFifo touch(root + "/dev/input/event0");
    auto x = [](int v) { return clampi(v, 0, kSimScreenW - 1); };
    auto y = [](int v) { return clampi(v, 0, kSimScreenH - 1); };
    bool ok = false;
    if (strcmp(args[0], "tap") == 0 && (n.size() == 2 || n.size() == 3)) {
        int hold = n.size() == 3 ? n[2] : 80;
        ok = touch.press(x(n[0]), y(n[1]));
        usleep(useconds_t(clampi(hold, 0, 60000)) * 1000);
        ok = touch.release() && ok;
    } else if (strcmp(args[0], "swipe") == 0 && n.size() >= 4 && n.size() <= 6) {
        int ms = clampi(n.size() >= 5 ? n[4] : 300, kStepMs, 60000);
        int hold = clampi(n.size() == 6 ? n[5] : 0, 0, 60000);
        int steps = ms / kStepMs;
        ok = touch.press(x(n[0]), y(n[1]));
        for (int s = 1; s <= steps && ok; ++s) {
            usleep(kStepMs * 1000);
            ok = touch.move(x(n[0] + (n[2] - n[0]) * s / steps),
                            y(n[1] + (n[3] - n[1]) * s / steps));
        }
        // A finger at rest: the program reads no movement for a while, so nothing glides on.
        if (ok) usleep(useconds_t(hold) * 1000);
        ok = touch.release() && ok;
    } else {
        return usage();
    }
    if (!ok) {
        fprintf(stderr, "glint-touch: nobody reads %s/dev/input/event0 (is the program running?)\n",
                root.c_str());
        return 1;
    }
    return 0;
}
