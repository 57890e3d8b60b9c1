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
// Reports one poll hands the toolkit before the rest waits for the next poll: a writer that
// never stops cannot hold the UI thread in the toolkit's read loop.
constexpr int kReportsPerPoll = 64;
// A finger held still before it lifts is told to the toolkit as reads of the resting finger,
// one per read period of the still time the records' times show, up to this many: each halves
// the throw speed, so a drag held at its end does not coast on when the UI thread was too busy
// to read during the hold and finds the last moves and the lift together.
constexpr int64_t kReadPeriodUs = 10000;
constexpr int kMaxStillReports = 8;

int evdev_fd = -1;
int32_t evdev_root_x, evdev_root_y;
uint32_t evdev_key_val;
evdev_contact_state evdev_contact;  // evdev_button and evdev_wake_touch_active live here

// A record can arrive in pieces from a FIFO writer; the start of one is kept until the rest.
// Records after a state change the toolkit has not seen yet also wait here, from `pending_at`.
uint8_t pending[sizeof(input_event) * 32];
size_t pending_at, pending_len;
int evdev_shown;                       // the button state last reported to the toolkit
int32_t evdev_shown_x, evdev_shown_y;  // and the raw point it was reported at
int evdev_reports_this_poll;           // reports since the toolkit's read loop began
int64_t evdev_pressed_at_us;           // the time the finger down last moved (or came down)
int evdev_still_shown;                 // reports of the finger down and at rest since it moved
int evdev_still_owed = -1;  // such reports still owed before the lift (-1: not yet reckoned)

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

// The finger edge a record carries: 1 down, 0 up (other key values as given), -1 none.
int edge_of(const input_event &ev) {
    if (ev.type == EV_ABS && ev.code == ABS_MT_TRACKING_ID && ev.value >= -1)
        return ev.value >= 0 ? 1 : 0;
    if (ev.type == EV_KEY && (ev.code == BTN_TOUCH || ev.code == BTN_LEFT)) return ev.value;
    return -1;
}

// Whether `ev` may change the button. Asked without the standby hook: assuming the touch is
// delivered can only hold back a record that then changes nothing, never lose a change.
bool may_change_button(const input_event &ev) {
    int v = edge_of(ev);
    if (v < 0) return false;
    evdev_contact_state trial = evdev_contact;
    evdev_contact_rule(&trial, v, false);
    return trial.button != evdev_contact.button;
}

// Whether the toolkit has yet to see something that the next change of the button would hide:
// a change of the button itself, or a pressed finger's move (a release read at a new point is
// no drag to the toolkit, so a swipe found whole would end in a click where it started).
bool unseen() {
    if (evdev_contact.button != evdev_shown) return true;
    return evdev_shown && (evdev_root_x != evdev_shown_x || evdev_root_y != evdev_shown_y);
}

int64_t time_us(const input_event &ev) {
    return int64_t(ev.input_event_sec) * 1000000 + ev.input_event_usec;
}

// Reports of the resting finger the toolkit is still owed before the lift `ev`: as many read
// periods as the finger stood still by the records' times (records without times: none), less
// the reports it has had since the finger last moved.
int still_owed_before_lift(const input_event &ev) {
    if (evdev_still_owed < 0) {
        int64_t still = time_us(ev) - evdev_pressed_at_us;
        int64_t reads = evdev_pressed_at_us > 0 && still > 0 ? still / kReadPeriodUs : 0;
        evdev_still_owed =
            std::max(0, int(std::min<int64_t>(reads, kMaxStillReports)) - evdev_still_shown);
    }
    return evdev_still_owed;
}

// Acts on the whole records waiting, in order, but stops where a change would be lost: before
// a record that changes the button while a change or a pressed move is unreported, and after
// the sync report that ends the frame of a change or of a pressed move (so each is reported at
// its own point: a swipe found whole is replayed as it was drawn, and scrolls and coasts as a
// swipe read live does). Returns true when it stopped there: what changed must be reported
// before the rest is read.
bool consume() {
    while (pending_len - pending_at >= sizeof(input_event)) {
        input_event ev;
        memcpy(&ev, pending + pending_at, sizeof ev);
        if (may_change_button(ev)) {
            if (unseen()) return true;
            if (evdev_contact.button && still_owed_before_lift(ev) > 0) {
                --evdev_still_owed;
                return true;
            }
            evdev_still_owed = -1;
        }
        pending_at += sizeof ev;
        const int32_t x = evdev_root_x, y = evdev_root_y, button = evdev_contact.button;
        handle(ev);
        // A controller may repeat the resting point while the finger is held: only a move or
        // the press starts the still time.
        if (evdev_contact.button && (!button || evdev_root_x != x || evdev_root_y != y))
            evdev_pressed_at_us = time_us(ev);
        if (ev.type == EV_SYN && ev.code == SYN_REPORT && unseen()) return true;
    }
    memmove(pending, pending + pending_at, pending_len - pending_at);
    pending_len -= pending_at;
    pending_at = 0;
    return false;
}

// Reads what is waiting and acts on it; false at end of file or on an error other than
// "nothing more". `*held` tells that consume() stopped at a change (records may wait).
bool drain(bool *held) {
    for (;;) {
        ssize_t n = read(evdev_fd, pending + pending_len, sizeof pending - pending_len);
        if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR);
        pending_len += size_t(n);
        if ((*held = consume())) return true;
    }
}

// Whether another read has something to act on now (without waiting for the device).
bool more_waiting() {
    if (pending_len - pending_at >= sizeof(input_event)) return true;
    if (evdev_fd < 0) return false;
    pollfd p{evdev_fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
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
    const bool at_rest = evdev_contact.button && evdev_shown && evdev_root_x == evdev_shown_x &&
                         evdev_root_y == evdev_shown_y;
    evdev_still_shown = at_rest ? evdev_still_shown + 1 : 0;
    evdev_shown = evdev_contact.button;
    evdev_shown_x = evdev_root_x;
    evdev_shown_y = evdev_root_y;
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
    evdev_shown = 0;
    evdev_shown_x = evdev_shown_y = 0;
    evdev_reports_this_poll = 0;
    evdev_pressed_at_us = 0;
    evdev_still_shown = 0;
    evdev_still_owed = -1;
    pending_at = pending_len = 0;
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
    // Records held back at the last change come first; the device is read only after them.
    bool held = consume();
    if (!held && evdev_fd >= 0) {
        pollfd p{evdev_fd, POLLIN, 0};
        // No waiting for more: the toolkit reads again in 10 ms anyway.
        while (!held && poll(&p, 1, 0) > 0) {
            if (!(p.revents & POLLIN) || !drain(&held)) break;
        }
    }
    report(drv, data);
    // A press and its release read together are two reports: the toolkit reads again at once.
    data->continue_reading = held && more_waiting() && ++evdev_reports_this_poll < kReportsPerPoll;
    if (!data->continue_reading) evdev_reports_this_poll = 0;
}

int evdev_wait_fd() {
    return evdev_fd;
}

bool evdev_at_rest() {
    return evdev_shown == 0 && evdev_contact.button == 0 && !more_waiting();
}
