// The touch panel as the toolkit's pointer: reads "/dev/input/event0" (a FIFO on a desktop),
// keeps the last position and pressed state, and applies the standby rule (a touch on the
// dark standby screen only wakes it) through the hooks its owner installs. Owns the device
// descriptor; UI thread only.
#pragma once
#include "lvgl.h"

// What the standby rule keeps between touches.
struct evdev_contact_state {
    int button;        // 1 pressed, 0 released, as the next report gives it
    bool wake_active;  // the touch that woke the screen is still down
    bool finger_down;  // the last contact edge seen was a finger down
};

// One finger edge (v = 1 down, 0 up, other values as the key event gave them) through the
// standby rule; `wakes_only` when the standby screen is up and no print runs or is paused.
// The tracking id and the touch key both report an edge, so a repeated edge counts once.
// Returns true when the standby countdown must restart.
bool evdev_contact_rule(evdev_contact_state *s, int v, bool wakes_only);

// Installs the standby rule's two hooks (start-up, before the first read): whether a touch
// must only wake the screen (the dark standby screen is up and no print runs or is paused),
// and the restart of the standby countdown. Null restores the defaults (never wake-only,
// nothing to restart).
void evdev_set_standby_hooks(bool (*wakes_only)(), void (*restart_standby)());

// (Re)opens the touch device and forgets the last touch. Without the device the pointer reads
// released at the last position.
void evdev_init(void);
// The toolkit's read callback: acts on the waiting events and reports the point (scaled from
// the 1280 x 720 touch frame to the display and clamped into it) and the state. Every change
// of the state is reported: when a press and its release wait together, it reports the press,
// keeps the rest and sets `continue_reading`, so the toolkit's next read reports the release.
// Each frame that moves a pressed finger is its own report as well, so the toolkit sees the
// drag however late it reads (a swipe scrolls, never clicks where it started). At most 64
// reports go out in one such run; the rest waits for the next poll.
void evdev_read(lv_indev_drv_t *drv, lv_indev_data_t *data);

// The touch device's descriptor, readable when a touch waits (-1 without a device): the UI
// loop sleeps on it while the toolkit's read timer is paused.
int evdev_wait_fd();
// No finger is down as last reported and nothing waits to be read: the pointer can be left
// unread until the device has something.
bool evdev_at_rest();
