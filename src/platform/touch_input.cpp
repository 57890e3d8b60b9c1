// Touch input from the Linux event device: whole `struct input_event` records, the tracking
// id and the touch key as finger edges, and the standby wake rule.
#include "platform/touch_input.h"

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/dev_path.h"
#include "base/log.h"

namespace {
constexpr int64_t kTouchW = 1280, kTouchH = 720;  // the controller's frame
constexpr int kWaitMs = 1;

int evdev_fd = -1;
int32_t evdev_root_x, evdev_root_y;
uint32_t evdev_key_val;
evdev_contact_state evdev_contact;  // evdev_button and evdev_wake_touch_active live here

// A record can arrive in pieces from a FIFO writer; the start of one is kept until the rest.
uint8_t pending[sizeof(input_event) * 32];
size_t pending_len;

int32_t saturate(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The standby rule's questions, answered by whoever owns the standby screen.
bool (*s_wakes_only)() = [] { return false; };
void (*s_restart_standby)() = [] {};

void contact(int v) {
    if (evdev_contact_rule(&evdev_contact, v, s_wakes_only())) s_restart_standby();
}

void handle(const input_event &ev) {
    switch (ev.type) {
        case EV_REL:
            if (ev.code == REL_X) evdev_root_x = saturate(int64_t(evdev_root_x) + ev.value);
            if (ev.code == REL_Y) evdev_root_y = saturate(int64_t(evdev_root_y) + ev.value);
            break;
        case EV_ABS:
            if (ev.code == ABS_X || ev.code == ABS_MT_POSITION_X) evdev_root_x = ev.value;
            if (ev.code == ABS_Y || ev.code == ABS_MT_POSITION_Y) evdev_root_y = ev.value;
            if (ev.code == ABS_MT_TRACKING_ID && ev.value >= -1) contact(ev.value >= 0 ? 1 : 0);
            break;
        case EV_KEY:
            if (ev.code == BTN_TOUCH || ev.code == BTN_LEFT) contact(ev.value);
            break;
        default:
            break;
    }
}

// Reads what is waiting; false at end of file or on an error other than "nothing more".
bool drain() {
    for (;;) {
        ssize_t n = read(evdev_fd, pending + pending_len, sizeof pending - pending_len);
        if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR);
        pending_len += size_t(n);
        size_t whole = pending_len / sizeof(input_event) * sizeof(input_event);
        for (size_t at = 0; at < whole; at += sizeof(input_event)) {
            input_event ev;
            memcpy(&ev, pending + at, sizeof ev);
            handle(ev);
        }
        memmove(pending, pending + whole, pending_len - whole);
        pending_len -= whole;
    }
}

void report(lv_indev_drv_t *drv, lv_indev_data_t *data) {
    lv_disp_t *disp = (drv && drv->disp) ? drv->disp : lv_disp_get_default();
    int64_t w = disp ? lv_disp_get_hor_res(disp) : kTouchW,
            h = disp ? lv_disp_get_ver_res(disp) : kTouchH;
    int64_t x = int64_t(evdev_root_x) * w / kTouchW, y = int64_t(evdev_root_y) * h / kTouchH;
    data->point.x = lv_coord_t(std::clamp<int64_t>(x, 0, std::max<int64_t>(w - 1, 0)));
    data->point.y = lv_coord_t(std::clamp<int64_t>(y, 0, std::max<int64_t>(h - 1, 0)));
    data->state = evdev_contact.button ? LV_INDEV_STATE_PRESSED : LV_INDEV_STATE_RELEASED;
    data->key = evdev_key_val;
    data->continue_reading = false;
}
}  // namespace

bool evdev_contact_rule(evdev_contact_state *s, int v, bool wakes_only) {
    if (v == 1) {
        if (s->finger_down) return false;
        s->finger_down = true;
        if (s->wake_active) {
            s->button = 0;
        } else if (!wakes_only) {
            s->button = 1;
        } else {
            // This finger-down never reaches the UI: it only wakes the screen.
            s->wake_active = true;
            s->button = 0;
            return true;
        }
        return false;
    }
    if (s->wake_active) {
        s->button = 0;
        if (v == 0) {
            s->wake_active = false;
            s->finger_down = false;
        }
        return false;
    }
    if (v == 0 && s->finger_down) {
        s->finger_down = false;
        s->button = 0;
        return true;
    }
    return false;
}

void evdev_set_standby_hooks(bool (*wakes_only)(), void (*restart_standby)()) {
    s_wakes_only = wakes_only ? wakes_only : [] { return false; };
    s_restart_standby = restart_standby ? restart_standby : [] {};
}

void evdev_init(void) {
    if (evdev_fd >= 0) close(evdev_fd);
    evdev_fd = -1;
    evdev_root_x = evdev_root_y = 0;
    evdev_key_val = 0;
    evdev_contact = {};
    pending_len = 0;
    // Read-write: on a desktop FIFO the program then holds a writer end itself, so reads never
    // see end of file when the viewer or a test closes its end.
    std::string path = dev_path("/dev/input/event0");
    evdev_fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (evdev_fd < 0) {
        int e = errno;
        fprintf(stderr, "unable to open evdev interface: %s\n", strerror(e));
        log_printf_lvl(LOG_LEVEL_WARN, "[ touch ] open %s failed: %s; running without touch\n",
                       path.c_str(), strerror(e));
    }
}

void evdev_read(lv_indev_drv_t *drv, lv_indev_data_t *data) {
    if (evdev_fd >= 0) {
        pollfd p{evdev_fd, POLLIN, 0};
        while (poll(&p, 1, kWaitMs) > 0) {
            if (!(p.revents & POLLIN) || !drain()) break;
        }
    }
    report(drv, data);
}
