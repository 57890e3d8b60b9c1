// Message boxes: a shade over the whole screen with a box holding a title, an info text, an
// optional tips text and one or two buttons, in one of the five slots of `guider_ui.msgbox`,
// on the top layer, each with the owner it goes with (below). UI thread, or any thread holding
// `mutex`. Owns the owners' record.
#pragma once
#include "lvgl.h"
#include "machine/print/hardware_owner.h"  // hw_holder_t
#include "ui/screen_registry.h"            // screen_id_t
#include "ui/ui_record.h"                  // ui_msgbox_t

// Opens a box; returns its slot 0 to 4, or -1 when refused: all five slots taken, any bit of
// `update_flags` set, or an open box whose info text begins with `info`. A box first wakes
// the screen from standby (even when then refused, unless all slots were taken). NULL texts
// leave their element out. Each callback gets every event of its button with its data; every
// button also closes its box on click, after the callback. The box is recorded with its default
// owner (see "Who a box belongs to").
int message_box_create(const char *title, const char *info, const char *tips, const char *left,
                       const char *right, lv_event_cb_t left_cb, lv_event_cb_t right_cb,
                       void *left_data, void *right_data);
// Fills `box` (created by the caller, on a shade of its own) with a message box's look and
// texts: the title, info and tips, and the buttons as `message_box_create` places them, the
// right one orange: a screen's own confirmation looks like every other box. The widgets go into
// `parts` (its shade is left alone); nothing is bound.
void message_box_fill(lv_obj_t *box, const char *title, const char *info, const char *tips,
                      const char *left, const char *right, ui_msgbox_t *parts);
// Sets the height of the open box of `slot` to what it holds: its lowest content, a band of
// 44 px and its buttons 54 px above the bottom, between 360 and 680 px. A box that holds only
// the texts it was opened with is fitted so on its own before it is first drawn; an opener that
// adds to the box calls this once it placed what it added.
void message_box_fit(int slot);
// The same for a box filled by message_box_fill.
void message_box_fit_parts(ui_msgbox_t *parts);
// Adds picture `src` to the open box of `slot` beside its info text: picture left, text right,
// the pair centred across the box and between the title and the buttons, measured by what
// shows of the picture, so it stands with the words it illustrates. The picture, or null when
// the slot holds no box.
lv_obj_t *message_box_add_picture(int slot, const lv_img_dsc_t *src);
// The same without tips, with the error icon and, when `alarm` is set, the alarm light and
// three status beeps.
int error_msgbox_create(const char *title, const char *info, const char *btn_label_left,
                        const char *btn_label_rigt, lv_event_cb_t left_cb, lv_event_cb_t right_cb,
                        int alarm);
// Button handler: on click deletes the shade of the slot in the user data.
void message_box_destroy(lv_event_t *e);
// Shade handler: on delete frees the slot in the user data.
void message_box_del_event(lv_event_t *e);
// Closes every open box whose info text equals `info`.
void message_box_close_by_info(const char *info);
// Slot of the open box whose info text equals `info`, or -1.
int message_box_find_by_info(const char *info);

// A box as its opener remembers it: the slot it opened in and its shade, which tells it apart
// from a later box in the same slot. UI thread, or `mutex` held.
struct msgbox_ref_t {
    int slot = -1;
    lv_obj_t *shade = nullptr;
};
// The box open in `slot` (an empty ref for -1 or a free slot).
msgbox_ref_t message_box_ref(int slot);
// Closes the remembered box while it is still open and empties the ref; true when it was open.
bool message_box_close_ref(msgbox_ref_t &ref);

// Who a box belongs to. Every box has an owner, recorded where it opens (message_box_create, the
// help boxes): by default the screen that is up, which is the screen being built while its
// builder runs (under the boot screen: the home page, where the boot leads). A box goes when its
// owner ends, and an owner closes only its own: a screen's boxes when the screen is left, a
// holder's when it lets go of the printer. A box that asks the user to act on the hardware (a
// board's fault) belongs to the machine: it goes only by its answer, and while it is open no
// print starts. When a print takes the printer every box that is neither the print's (its
// screen's or its holder's) nor about the hardware goes.
enum msgbox_owner_kind_t : uint8_t {
    MSGBOX_OWNER_SCREEN,    // `id` a screen_id_t
    MSGBOX_OWNER_HOLDER,    // `id` a hw_holder_t
    MSGBOX_OWNER_HARDWARE,  // a board's fault; `id` unused
};
struct msgbox_owner_t {
    msgbox_owner_kind_t kind = MSGBOX_OWNER_SCREEN;
    int id = SCREEN_MAINPAGE;
    bool operator==(const msgbox_owner_t &) const = default;
};
msgbox_owner_t msgbox_owner_screen(screen_id_t id);
msgbox_owner_t msgbox_owner_holder(hw_holder_t who);
// The owner of the open box of `slot`; false for a free slot or one out of range.
bool message_box_owner(int slot, msgbox_owner_t *owner);
// Gives the open box of `slot` (ignored for -1 or a free slot) to `owner`: a flow that opens a
// box and then leaves its screen on purpose gives it to the screen it goes to.
void message_box_set_owner(int slot, msgbox_owner_t owner);
// The same for a holder: what the box tells or asks ends with that holder's part.
void message_box_set_holder(int slot, hw_holder_t holder);
// The open box of `slot` asks the user to act on the hardware (a board's fault): it belongs to
// the machine and holds every new start until it is answered.
void message_box_set_hardware_fault(int slot);
// Every box of screen `from` goes on to screen `to` (a screen that leaves for another at once,
// with the box that says why).
void message_box_hand_over(screen_id_t from, screen_id_t to);
// A box built into `slot` by other means than message_box_create: recorded with the owner
// message_box_create would give it.
void message_box_opened(int slot);

// The ends of owners. The screen registry's switch away from `left`: the boxes of `left` close.
void message_box_screen_left(screen_id_t left);
// Closes every box of `who`, each logged (UI thread or `mutex` held).
void message_box_close_holder(hw_holder_t who);
// `who` has let go of the printer (the hardware record's event): its boxes close. Any thread;
// takes `mutex` only while a box of `who` is open.
void message_box_holder_let_go(hw_holder_t who);
// A print has taken the printer over (its printing screen loads): every box that is neither the
// print's nor about the hardware closes, each logged.
void message_box_close_for_print();

// Any thread: the failed-video-upload box.
void ui_upload_failed_msgbox_show();
