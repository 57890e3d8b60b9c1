// The Z-axis control screen (see the header). Handlers and timers run on the UI thread with
// `mutex` held; the setters come from the serial receive thread and take the print-state lock
// only around the mirror copies, `mutex` (through ui_dispatch) only around widgets.
#include "calibration/ui_z_axis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/clock.h"
#include "base/log.h"
#include "calibration/leveling_art.h"
#include "calibration/manual_leveling.h"
#include "calibration/smart_leveling.h"
#include "calibration/zaxis_offset.h"
#include "core/config.h"
#include "core/print_state.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/print/hardware_owner.h"
#include "pictures.h"
#include "printing/ui_mainpage.h"  // g_ui_mainpage: the home page's tile
#include "ui/beeper.h"
#include "ui/font_manager.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/value_text.h"
#include "ui/msgbox.h"
#include "ui/obj_util.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/sidebar.h"
#include "ui/topbar.h"
#include "ui/ui_pictures.h"
#include "ui/ui_record.h"

// Builds the page on which the user jogs the plate, drags it to a height or sends it to either
// end, and keeps that page in step with the board. The builder fills g_ui_z_axis, and the handlers
// turn touches into motor commands, adding or removing Config.Z_offset between shown height and
// board position. Setters store a value in s_zaxis first and then dispatch a widget update that
// reads it back, so they also work with no page up. Deleting the screen ends the timers, gives up
// the hardware and clears the record, in that order.
ui_z_axis_t g_ui_z_axis;
// Step in mm that the up and down buttons send; select_tile sets it from the chosen tile, and
// leaving by the back button returns it to 1.
float move_flag = 1.0f;
lv_timer_t *Z_axis_timer;
int Z_axis_timer_count;

namespace {
constexpr lv_style_selector_t MAIN = LV_PART_MAIN | LV_STATE_DEFAULT;
constexpr uint32_t TILE_GREY = 0x929BA5;
constexpr uint32_t PANEL = 0x252B32;
constexpr uint32_t SIDE_BUTTON = 0x3A424B;
// The column of the two buttons between the jog panel (to x 831) and the slider panel (from
// x 1045), centred in that gap; its captions keep kColumnInset from the buttons' edges.
constexpr lv_coord_t kColumnW = 180, kColumnX = 831 + (1045 - 831 - kColumnW) / 2;
// Taken off both sides, so a caption wraps at 180 - 2 x 6 = 168 px.
constexpr lv_coord_t kColumnInset = 6;

// The first position after the build: polled every 100 ms, asked again every 31 polls, given
// up after 10 s.
constexpr uint32_t LOCATION_POLL_MS = 100;
// With a poll every 100 ms the question is repeated at polls 31, 62 and 93, about 3.1 s apart,
// before poll 100 gives up.
constexpr int LOCATION_REASK_POLLS = 31;
constexpr int LOCATION_GIVE_UP_POLLS = 100;
// Position answers are ignored this long after the user moved the plate himself.
constexpr uint32_t IGNORE_QUERY_MS = 1000;
// The slider's track in its panel, the ends' heights 12 px beyond its ends, and the height box
// beside its knob. The box keeps the card's margin (its buttons stand 15 px in) from the card's
// edge and from the ends' heights: it follows the knob between them.
constexpr lv_coord_t kTrackX = 153, kTrackY = 114, kTrackH = 288;
constexpr lv_coord_t kCardMargin = 15;
constexpr lv_coord_t kReadoutX = kCardMargin, kReadoutW = 112, kReadoutH = 86;
// Highest y of the box inside its panel: 114 - 12 + 15 = 117.
constexpr lv_coord_t kReadoutTop = kTrackY - 12 + kCardMargin;
// Lowest y of the box: 114 + 288 + 12 - 15 - 86 = 313, which leaves its lower edge 15 px above the
// bottom height's label.
constexpr lv_coord_t kReadoutBottom = kTrackY + kTrackH + 12 - kCardMargin - kReadoutH;

// The last values given to the setters, guarded by the print-state lock. It is separate from the
// widgets and outlives the screen, so a setter called with no page up still leaves its value for
// ui_zaxis_snapshot.
ui_zaxis_mirror_t s_zaxis = {0,     "",    "",    0, ZAXIS_SLIDER_TOP, false, true, false, false,
                             false, false, false, ""};
// Null means that no ignore period is running; the timer's callback and the destroy function both
// keep to this.
lv_timer_t *s_ignore_query_timer;
lv_timer_t *s_location_wait_timer;
// Polls since the last build asked for the position; it drives both the repeated question and
// giving up.
int s_location_polls;

// Holds the print-state lock for one scope. Copying is deleted because a copy would unlock a
// second time.
struct StateLock {
    StateLock() { print_state_lock(); }
    ~StateLock() { print_state_unlock(); }
    StateLock(const StateLock &) = delete;
    StateLock &operator=(const StateLock &) = delete;
};

using ui_obj::set_hidden;
using ui_obj::set_state;
using ui_obj::valid;

// The slider stands for the whole page: the builder and the destroy function both reset the
// record, so its pointer is null until the slider panel is built.
bool screen_up() {
    return valid(g_ui_z_axis.Control_slider_1);
}
// Until this is true the builder locks the slider, and the top button shows the homing notice
// instead of moving.
bool z_homed() {
    return devState.homingCpt[0] != 0;
}
// Returns a copy, so callers can work on widgets afterwards without holding the print-state lock.
ui_zaxis_mirror_t mirror() {
    StateLock lock;
    return s_zaxis;
}
// Slider units from a board position: trunc((position + offset) x 10), at least 0.
int height_units(float position) {
    // A position of 12.34 with an offset of 0.5 gives 128.4, cut to 128 units, that is 12.8 mm.
    float scaled = (position + Config.Z_offset) * 10.0f;
    // NaN and infinity must be caught before the cast below, which is undefined for them; heights
    // below zero are shown as zero.
    if (!std::isfinite(scaled) || scaled <= 0.0f) return 0;
    // The bound keeps the value inside the range of int, since casting a larger float is
    // undefined.
    return scaled < 1e6f ? int(scaled) : 999999;
}
// A height the board or a setter wrote with a point ("100.0"), in the page's own writing;
// anything else ("---") as it is.
std::string shown_height(const char *text) {
    // The whole text must be a number: "5.0" becomes 50 tenths and is written "005.0", while "---"
    // or "5 mm" comes back unchanged. The finite test is needed because strtod also accepts "inf"
    // and "nan".
    char *end = nullptr;
    double mm = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(mm)) return text;
    // Rounded, not cut: 0.3 x 10 may land just under 3, and truncation would then show 0.2.
    return zaxis_height_text(int(std::lround(mm * 10.0)));
}

// ---- the jog tiles -------------------------------------------------------------------------

struct Tile {
    // Addresses of the record's fields, not of widgets: the constant table is set up before the
    // widgets exist and stays right when a rebuild replaces them.
    lv_obj_t **cont, **value, **unit;
    float step;
};
const Tile kTiles[3] = {
    {&g_ui_z_axis.Control_cont_6, &g_ui_z_axis.Control_label_3, &g_ui_z_axis.Control_label_4, 0.1f},
    {&g_ui_z_axis.Control_cont_7, &g_ui_z_axis.Control_label_5, &g_ui_z_axis.Control_label_6, 1.0f},
    {&g_ui_z_axis.Control_cont_8, &g_ui_z_axis.Control_label_7, &g_ui_z_axis.Control_label_8,
     10.0f},
};

// Marks one tile and makes its step the current one. The index goes into kTiles unchecked, so it
// must be 0, 1 or 2.
void select_tile(int chosen) {
    for (int i = 0; i < 3; ++i) {
        const Tile &t = kTiles[i];
        bool on = i == chosen;
        // Only the border's opacity changes; its width stays at 4 px, so choosing a tile does not
        // shift the contents.
        if (valid(*t.cont))
            lv_obj_set_style_border_opa(*t.cont, on ? LV_OPA_COVER : LV_OPA_TRANSP, MAIN);
        lv_color_t c = lv_color_hex(on ? UI_COLOR_ORANGE : TILE_GREY);
        if (valid(*t.value)) lv_obj_set_style_text_color(*t.value, c, MAIN);
        if (valid(*t.unit)) lv_obj_set_style_text_color(*t.unit, c, MAIN);
    }
    move_flag = kTiles[chosen].step;
}

void show_notice() {
    zaxis_home_notice_show(g_ui_z_axis.notice_calibrate_shade);
}

// ---- the initial position ------------------------------------------------------------------

void location_wait_cb(lv_timer_t *t) {
    // The flag says that motor_Location holds an answer. It is cleared on being read, so the same
    // answer is not used twice.
    if (motor_Location_flag.load() != 0) {
        motor_Location_flag = 0;
        int v = height_units(motor_Location);
        // The answer may arrive when the widgets are gone; the timer still has to end below.
        if (screen_up()) {
            lv_slider_set_value(g_ui_z_axis.Control_slider_1, v, LV_ANIM_ON);
            lv_label_set_text(g_ui_z_axis.Control_label_location, zaxis_height_text(v).c_str());
        }
        lv_timer_del(t);
        // The handle is cleared along with the timer, because the destroy function and the next
        // build delete whatever it points to.
        s_location_wait_timer = nullptr;
        return;
    }
    ++s_location_polls;
    // Giving up leaves the label at the "---" it was built with; a later call of
    // ui_zaxis_set_location can still fill it in.
    if (s_location_polls >= LOCATION_GIVE_UP_POLLS) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ zaxis ] 10 s 没有位置回复, 高度显示 ---\n");
        lv_timer_del(t);
        s_location_wait_timer = nullptr;
        return;
    }
    // A question or its answer may be lost on the way, so it is sent again while waiting.
    if (s_location_polls % LOCATION_REASK_POLLS == 0) motor_LocationQuery();
}

// ---- handlers ------------------------------------------------------------------------------

void back_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    move_flag = 1.0f;
    // Motion is stopped before the screen changes, so a long jog does not go on after the page
    // with its stop button has gone.
    MovementStops(1, 1, 1);
    // This wait blocks the UI thread, so it has to stay short.
    sleep_ms(10);
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

void tile_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    beep();
    // events_init_Control stored the tile's index, not an address, in the user data pointer.
    int i = int(reinterpret_cast<intptr_t>(lv_event_get_user_data(e)));
    select_tile(i);
    if (valid(g_ui_z_axis.Control)) lv_obj_invalidate(g_ui_z_axis.Control);
}

// Jogs are relative moves, positive for up and negative for down, and return at once. Like the
// other handlers that move the plate, this one clears parked, which the destroy function passes on
// when it ends the hardware ownership.
void up_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    g_ui_z_axis.parked = false;
    motor_Movement_NonBlocking(move_flag, 0, 0);
}
void down_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    g_ui_z_axis.parked = false;
    motor_Movement_NonBlocking(-move_flag, 0, 0);
}
void stop_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    g_ui_z_axis.parked = false;
    // Ends an ignore period early; otherwise the answer to the position question below could be
    // dropped and the page would keep a height the plate did not reach.
    set_location_ignore_query = 0;
    MovementStops(1, 1, 1);
    // Asked after the stop, because the page cannot know where an interrupted move ended.
    motor_LocationQuery();
}
void smart_leveling_event(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED) smart_leveling_start(0);
}

// Stops the current motion and then, if the axis is homed, drives to the top of the scale. The
// label and slider are set to the target at once instead of following the plate, and the ignore
// period keeps late position answers from pulling them back.
void to_top_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    g_ui_z_axis.parked = false;
    zaxis_ignore_query_for_a_second();
    MovementStops(1, 1, 1);
    // An absolute target means nothing before homing, so the user gets the notice, and the label
    // and slider keep their values.
    if (!z_homed()) {
        show_notice();
        return;
    }
    // The reverse of height_units: the page shows position plus offset, so the offset comes off
    // the wanted height. For a shown 100.0 mm and an offset of 0.5 the board is sent 99.5.
    motor_Movement_abs_NonBlocking(float(ZAXIS_SLIDER_TOP) / 10.0f - Config.Z_offset, 0, 0);
    if (valid(g_ui_z_axis.Control_label_location))
        lv_label_set_text(g_ui_z_axis.Control_label_location,
                          zaxis_height_text(ZAXIS_SLIDER_TOP).c_str());
    if (screen_up())
        lv_slider_set_value(g_ui_z_axis.Control_slider_1, ZAXIS_SLIDER_TOP, LV_ANIM_OFF);
}

// Unlike the top button this one works on an axis that is not homed: it sends an axis reset in
// place of the absolute move and shows no notice.
void to_bottom_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    g_ui_z_axis.parked = false;
    zaxis_ignore_query_for_a_second();
    MovementStops(1, 1, 1);
    // Shown height zero is board position -offset, so an offset of 0.5 gives a target of -0.5.
    if (z_homed())
        motor_Movement_abs_NonBlocking(-Config.Z_offset, 0, 0);
    else
        AxisReset(1, 0, 0);
    char text[16];
    zaxis_offset_height_text(Config.Z_offset, text, sizeof text);
    if (valid(g_ui_z_axis.Control_label_location))
        lv_label_set_text(g_ui_z_axis.Control_label_location, text);
    if (screen_up()) lv_slider_set_value(g_ui_z_axis.Control_slider_1, 0, LV_ANIM_OFF);
}

// Splits one drag into steps: pressing stops the plate, value changes rewrite the label, and the
// release sends a single move, so the plate does not chase the finger. A locked slider skips all
// three and reacts to the click that ends the touch.
void slider_event(lv_event_t *e) {
    lv_event_code_t code = lv_event_get_code(e);
    lv_obj_t *slider = lv_event_get_target(e);
    // The checked state is borrowed as the lock mark; the builder sets it when the axis is not
    // homed, and ui_zaxis_set_slider_locked changes it later.
    bool locked = lv_obj_has_state(slider, LV_STATE_CHECKED);
    switch (code) {
        case LV_EVENT_PRESSED:
            if (locked) return;
            // Set before the stop, so a position answer already on its way does not move the knob
            // under the finger.
            zaxis_ignore_query_for_a_second();
            MovementStops(1, 1, 1);
            return;
        case LV_EVENT_RELEASED: {
            if (locked) return;
            // Tenths back to mm, then the offset off: slider value 505 with an offset of 0.5 gives
            // 50.5 - 0.5 = 50.0.
            double h = double(lv_slider_get_value(slider)) / 10.0 - double(Config.Z_offset);
            log_printf_lvl(LOG_LEVEL_INFO, "[ move ] abs %f\n", h);
            g_ui_z_axis.parked = false;
            motor_Movement_abs_NonBlocking(float(h), 0, 0);
            return;
        }
        case LV_EVENT_VALUE_CHANGED: {
            if (locked) return;
            int v = lv_slider_get_value(slider);
            if (valid(g_ui_z_axis.Control_label_location))
                lv_label_set_text(g_ui_z_axis.Control_label_location, zaxis_height_text(v).c_str());
            return;
        }
        case LV_EVENT_CLICKED:
            if (!locked) return;
            // A locked slider can still be dragged, so the knob is sent back to its minimum before
            // the notice explains why.
            lv_slider_set_value(slider, lv_slider_get_min_value(slider), LV_ANIM_ON);
            show_notice();
            log_printf_lvl(LOG_LEVEL_INFO, "[ should Z axis zero ] \n");
            return;
        case LV_EVENT_DRAW_PART_BEGIN: {
            lv_obj_draw_part_dsc_t *dsc = lv_event_get_draw_part_dsc(e);
            // This event comes for several parts of the slider; the knob's carries the area about
            // to be drawn, which also follows animations that raise no value event.
            if (!dsc || dsc->part != LV_PART_KNOB || !dsc->draw_area) return;
            // The height box follows the knob, centred on it, short of the ends' heights.
            lv_obj_t *readout = g_ui_z_axis.Control_location_box;
            if (!valid(readout)) return;
            // The draw area is in screen coordinates. The parent's top is taken off below to get a
            // place inside the panel: centre 415 with the panel's top at 169 gives 415 - 169 - 43
            // = 203.
            lv_coord_t centre = lv_coord_t((dsc->draw_area->y1 + dsc->draw_area->y2) / 2);
            lv_coord_t y = std::clamp<lv_coord_t>(
                lv_coord_t(centre - lv_obj_get_parent(readout)->coords.y1 - kReadoutH / 2),
                kReadoutTop, kReadoutBottom);
            // Moving the box asks for a redraw, which brings this event again; writing just real
            // changes lets that settle. With the knob at the track's lower end, 402 - 43 = 359 is
            // clamped to 313, so the box stays put there.
            if (lv_obj_get_y(readout) != y) lv_obj_set_y(readout, y);
            return;
        }
        default:
            return;
    }
}

// The notice's buttons carry its shade as their user data.
void notice_cancel_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    set_hidden(static_cast<lv_obj_t *>(lv_event_get_user_data(e)), true);
    // Undoes the dimming done by zaxis_home_notice_show, which every way of closing the notice has
    // to do.
    status_bar_opa(255);
}
void notice_yes_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    set_hidden(static_cast<lv_obj_t *>(lv_event_get_user_data(e)), true);
    status_bar_opa(255);
    // Written to the Z-axis page's record whichever parent the notice was built on.
    g_ui_z_axis.parked = false;
    AxisReset(1, 0, 0);
}

void entry_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    // The hardware is claimed before the screen is loaded; if the claim fails the user stays on
    // the home page.
    if (!ui_hw_take(HW_Z_AXIS, HW_DRIVES_PLATE)) return;
    ui_LoadScreen(SCREEN_CONTROL, false, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

// Follows the screen's life: loading claims the hardware and refreshes the state, unloading
// switches the detection off, and deletion tears the page down.
void Control_event_handler(lv_event_t *e) {
    lv_event_code_t code = lv_event_get_code(e);
    if (code == LV_EVENT_SCREEN_LOADED) {
        // Loaded another way than its tile: the page holds the printer all the same, or goes
        // back home when another holds it.
        if (!hw_owner_holds(HW_Z_AXIS) && !ui_hw_take(HW_Z_AXIS, HW_DRIVES_PLATE)) {
            // Put off until this handler has returned, since loading another screen from inside
            // this one's load event would nest the two changes.
            lv_async_call(
                [](void *) {
                    // The busy box says why the page did not stay: it is read at home.
                    message_box_hand_over(SCREEN_CONTROL, SCREEN_MAINPAGE);
                    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
                },
                nullptr);
            return;
        }
        // Tile 1 is the 1 mm step, so a freshly loaded page starts from the same step whatever was
        // chosen before.
        select_tile(1);
        for (lv_obj_t *o :
             {g_ui_z_axis.Control_cont_1, g_ui_z_axis.Control_cont_2, g_ui_z_axis.Control_cont_4})
            if (valid(o)) lv_obj_clear_flag(o, LV_OBJ_FLAG_SCROLLABLE);
        motor_offset_query();
        Set_Status_Sync();
        sleep_ms(10);
        if (valid(g_ui_z_axis.Control)) lv_obj_invalidate(g_ui_z_axis.Control);
        // Detection stays on while the page is loaded; the unload branch is its counterpart. A
        // page refused above returns before this line.
        ForeignMatter_Detection_Sw(1);
    } else if (code == LV_EVENT_SCREEN_UNLOADED) {
        ForeignMatter_Detection_Sw(0);
    } else if (code == LV_EVENT_DELETE && lv_event_get_target(e) == g_ui_z_axis.Control) {
        // The target test in the condition matters: a child's delete event that reached this
        // handler would otherwise tear the page down while it is still in use.
        Z_AXIS_Control_destroy();
    }
}

// ---- building ------------------------------------------------------------------------------

lv_obj_t *dark_panel(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h) {
    return cal_block(parent, x, y, w, h, PANEL, 20);
}

// A tall dark button of the right column: a picture over a wrapped text.
lv_obj_t *column_button(lv_obj_t *parent, lv_coord_t y, const void *picture, const char *text,
                        lv_obj_t **label) {
    lv_obj_t *b = lv_btn_create(parent);
    // The theme's look is dropped, so size, colours and radius have to be given explicitly below.
    lv_obj_remove_style_all(b);
    lv_obj_set_pos(b, kColumnX, y);
    lv_obj_set_size(b, kColumnW, 240);
    lv_obj_set_style_radius(b, 20, MAIN);
    lv_obj_set_style_bg_opa(b, LV_OPA_COVER, MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(SIDE_BUTTON), MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(0x4A525B), LV_PART_MAIN | LV_STATE_PRESSED);
    lv_obj_clear_flag(b, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_t *img = lv_img_create(b);
    lv_img_set_src(img, picture);
    lv_obj_align(img, LV_ALIGN_TOP_MID, 0, 24);
    // Taps on the picture go to the button beneath it.
    lv_obj_clear_flag(img, LV_OBJ_FLAG_CLICKABLE);
    // Both buttons' captions in one size, in two lines at most: the phrases are worded to fit.
    lv_obj_t *l = cal_label(b, text, Medium_TestSiez_26, 0xFFFFFF, kColumnW - 2 * kColumnInset);
    lv_obj_align(l, LV_ALIGN_TOP_MID, 0, 132);
    // The label is handed out just for a caption that changes later: the offset button's is
    // rewritten by ui_zaxis_set_offset_label, the check button passes null.
    if (label) *label = l;
    return b;
}

// Lays three step tiles over three motion buttons on one grid: the columns start at 24 + i x 212,
// that is 24, 236 and 448, and are 180 px wide, which leaves 24 px free on the right of the 652 px
// panel.
void build_jog_panel(lv_obj_t *scr) {
    ui_z_axis_t &ui = g_ui_z_axis;
    ui.Control_cont_4 = dark_panel(scr, 179, 161, 652, 526);
    ui.Control_label_9 = cal_block(ui.Control_cont_4, 0, 0, 652, 66, 0x1E242A, 0);
    lv_obj_set_style_radius(ui.Control_label_9, 20, MAIN);
    ui.label_moving_unit = cal_label(ui.Control_cont_4, lv_i18n_get_text("Moving_Unit"),
                                     Roboto_Medium_32, 0xFFFFFF, 600, LV_TEXT_ALIGN_LEFT);
    lv_obj_set_pos(ui.label_moving_unit, 26, 14);
    for (int i = 0; i < 3; ++i) {
        const Tile &t = kTiles[i];
        lv_obj_t *c =
            cal_block(ui.Control_cont_4, lv_coord_t(24 + i * 212), 90, 180, 190, SIDE_BUTTON, 16);
        lv_obj_set_style_border_width(c, 4, MAIN);
        lv_obj_set_style_border_color(c, lv_color_hex(UI_COLOR_ORANGE), MAIN);
        // Hidden until select_tile runs on the screen's load, so the build itself marks no step as
        // chosen.
        lv_obj_set_style_border_opa(c, LV_OPA_TRANSP, MAIN);
        // A plain block may not take touches by itself, and tile_event depends on its click.
        lv_obj_add_flag(c, LV_OBJ_FLAG_CLICKABLE);
        *t.cont = c;
        *t.value = cal_label(c, ui_decimal_text(t.step, t.step < 1 ? 1 : 0).c_str(), Roboto_Bold_64,
                             TILE_GREY);
        lv_obj_align(*t.value, LV_ALIGN_CENTER, 0, -18);
        *t.unit = cal_label(c, "mm", Roboto_Medium_32, TILE_GREY);
        lv_obj_align(*t.unit, LV_ALIGN_CENTER, 0, 40);
    }
    ui.Control_btn_down = cal_picture_button(ui.Control_cont_4, &zaxis_arrow_down, 180, 160);
    lv_obj_set_pos(ui.Control_btn_down, 24, 342);
    ui.Control_btn_stop = cal_picture_button(ui.Control_cont_4, &zaxis_stop, 180, 160);
    lv_obj_set_pos(ui.Control_btn_stop, 236, 342);
    ui.Control_btn_up = cal_picture_button(ui.Control_cont_4, &zaxis_arrow_up, 180, 160);
    lv_obj_set_pos(ui.Control_btn_up, 448, 342);
}

void build_slider_panel(lv_obj_t *scr) {
    ui_z_axis_t &ui = g_ui_z_axis;
    lv_obj_t *panel = dark_panel(scr, 1045, 169, 209, 516);
    ui.z_axis_btn_to_top = cal_picture_button(panel, &zaxis_to_top, 179, 56);
    lv_obj_set_pos(ui.z_axis_btn_to_top, 15, 10);
    ui.z_axis_btn_to_bottom = cal_picture_button(panel, &zaxis_to_bottom, 179, 56);
    lv_obj_set_pos(ui.z_axis_btn_to_bottom, 15, 450);

    lv_obj_t *s = lv_slider_create(panel);
    ui.Control_slider_1 = s;
    lv_obj_set_pos(s, kTrackX, kTrackY);
    lv_obj_set_size(s, 13, kTrackH);
    // The track is 13 px wide, too thin for a finger, so touches up to 150 px around it count as
    // well.
    lv_obj_set_ext_click_area(s, 150);
    lv_obj_set_style_radius(s, 6, MAIN);
    lv_obj_set_style_bg_opa(s, LV_OPA_COVER, MAIN);
    lv_obj_set_style_bg_color(s, lv_color_hex(0x151A20), MAIN);
    lv_obj_set_style_bg_opa(s, LV_OPA_COVER, LV_PART_INDICATOR);
    lv_obj_set_style_bg_color(s, lv_color_hex(UI_COLOR_ORANGE), LV_PART_INDICATOR);
    lv_obj_set_style_radius(s, 6, LV_PART_INDICATOR);
    lv_obj_set_style_bg_opa(s, LV_OPA_COVER, LV_PART_KNOB);
    lv_obj_set_style_bg_color(s, lv_color_white(), LV_PART_KNOB);
    lv_obj_set_style_radius(s, LV_RADIUS_CIRCLE, LV_PART_KNOB);
    lv_obj_set_style_border_width(s, 5, LV_PART_KNOB);
    lv_obj_set_style_border_color(s, lv_color_hex(UI_COLOR_ORANGE), LV_PART_KNOB);
    // The knob grows by this padding on each side of the 13 px track, to about 31 px.
    lv_obj_set_style_pad_all(s, 9, LV_PART_KNOB);
    // Grey in the checked state, so a locked slider looks different from a usable one.
    lv_obj_set_style_bg_color(s, lv_color_hex(0x6A727B), LV_PART_INDICATOR | LV_STATE_CHECKED);
    float scaled = Config.Z_offset * 10.0f;
    // The low end is the offset's size in tenths without its sign: -0.35 mm gives -3.5, cut to -3,
    // so 3. A value that is not finite or is too large for the cast gives 0.
    int low = std::isfinite(scaled) && std::fabs(scaled) < 1e6f ? std::abs(int(scaled)) : 0;
    lv_slider_set_range(s, low, ZAXIS_SLIDER_TOP);
    // LVGL clamps the value to the range, so with a low end of 3 the slider starts at 3.
    lv_slider_set_value(s, 0, LV_ANIM_OFF);
    // The slider's wide click area reaches over the buttons beside its ends: they lie above it,
    // so a tap on either is theirs and the slider takes the rest.
    lv_obj_move_foreground(ui.z_axis_btn_to_top);
    lv_obj_move_foreground(ui.z_axis_btn_to_bottom);

    // The ends' heights sit above and below the track, clear of the moving height box.
    lv_obj_t *top_label =
        cal_label(panel, zaxis_height_text(ZAXIS_SLIDER_TOP).c_str(), Roboto_Medium_28, TILE_GREY);
    lv_obj_align_to(top_label, s, LV_ALIGN_OUT_TOP_MID, 0, -12);
    ui.Control_label_location_min =
        cal_label(panel, zaxis_height_text(0).c_str(), Roboto_Medium_28, TILE_GREY);
    lv_obj_align_to(ui.Control_label_location_min, s, LV_ALIGN_OUT_BOTTOM_MID, 0, 12);

    // Starts at its lowest place, matching the slider's start value; from then on the knob's draw
    // event in slider_event moves it.
    lv_obj_t *readout =
        cal_block(panel, kReadoutX, kReadoutBottom, kReadoutW, kReadoutH, 0x151A20, 8);
    ui.Control_location_box = readout;
    lv_obj_set_style_border_width(readout, 2, MAIN);
    lv_obj_set_style_border_color(readout, lv_color_white(), MAIN);
    ui.Control_label_location_caption =
        cal_label(readout, lv_i18n_get_text("zaxis_height"), Medium_TestSiez_26, TILE_GREY);
    lv_obj_align(ui.Control_label_location_caption, LV_ALIGN_TOP_MID, 0, 4);
    // Stays until a position is known: from the location timer, a setter, or the user moving the
    // slider or pressing an end button.
    lv_obj_t *loc = cal_label(readout, "---", Roboto_Bold_36, 0xFFFFFF);
    ui.Control_label_location = loc;
    lv_obj_align(loc, LV_ALIGN_BOTTOM_MID, 0, -4);
    // Greys the height when ui_zaxis_set_location_enabled turns it off.
    lv_obj_set_style_text_color(loc, lv_color_hex(0x6A727B), LV_PART_MAIN | LV_STATE_DISABLED);
}

}  // namespace

// Builds the notice hidden or shown as cal_shade leaves it and returns its shade and both buttons.
// It keeps no pointers of its own, so it can be built on more than one parent; the shade must
// outlive the buttons that carry it as user data.
zaxis_home_notice_t zaxis_home_notice_create(lv_obj_t *parent) {
    zaxis_home_notice_t n{};
    n.shade = cal_shade(parent);
    lv_obj_t *dialog = zaxis_dialog_box(n.shade);
    lv_obj_t *title = cal_label(dialog, lv_i18n_get_text("Notice"), Roboto_Bold_54, 0xFFFFFF, 960);
    lv_obj_align(title, LV_ALIGN_TOP_MID, 0, ZAXIS_BOX_TITLE_Y);
    lv_obj_t *pic = lv_img_create(dialog);
    lv_img_set_src(pic, &zaxis_home);
    lv_img_set_zoom(pic, 200);
    lv_obj_t *info =
        cal_label(dialog, lv_i18n_get_text("Z_Axis_goto_zero"), Roboto_Medium_32, 0xFFFFFF, 900);
    n.btn_cancel = cal_button(dialog, lv_i18n_get_text("Cancel"), false, 386, 106);
    lv_obj_align(n.btn_cancel, LV_ALIGN_BOTTOM_LEFT, 100, ZAXIS_BOX_BUTTONS_Y);
    n.btn_yes = cal_button(dialog, lv_i18n_get_text("Yes"), true, 386, 106);
    lv_obj_align(n.btn_yes, LV_ALIGN_BOTTOM_RIGHT, -100, ZAXIS_BOX_BUTTONS_Y);
    lv_obj_t *const row[] = {n.btn_cancel, n.btn_yes};
    cal_buttons_fit(row, 2);
    // Without this the title's position and height would not be computed yet, and the spread below
    // reads both.
    lv_obj_update_layout(title);
    lv_obj_t *const stack[] = {pic, info};
    // The picture and text share the space from the title's lower edge to the buttons' top. The
    // buttons hang from the box's bottom by ZAXIS_BOX_BUTTONS_Y and are 106 px high, hence the
    // sum.
    cal_dialog_spread(stack, 2, lv_coord_t(lv_obj_get_y(title) + lv_obj_get_height(title)),
                      lv_coord_t(ZAXIS_BOX_H + ZAXIS_BOX_BUTTONS_Y - 106));
    lv_obj_add_event_cb(n.btn_cancel, notice_cancel_event, LV_EVENT_CLICKED, n.shade);
    lv_obj_add_event_cb(n.btn_yes, notice_yes_event, LV_EVENT_CLICKED, n.shade);
    return n;
}

// Shows a notice over whatever its parent holds: it is moved to the front because siblings created
// later would be drawn above it. An invalid shade returns before the status bar is dimmed, as no
// button could then restore it.
void zaxis_home_notice_show(lv_obj_t *shade) {
    if (!valid(shade)) return;
    status_bar_opa(TOPBAR_DIMMED_OPA);
    set_hidden(shade, false);
    lv_obj_move_foreground(shade);
}

lv_obj_t *zaxis_dialog_box(lv_obj_t *shade) {
    lv_obj_t *dialog = cal_dialog_box(shade, ZAXIS_BOX_H);
    lv_obj_align(dialog, LV_ALIGN_TOP_MID, 0, ZAXIS_BOX_Y);
    return dialog;
}

// Pads the whole part to three digits so heights keep the same width: 55 tenths become "005.5", 0
// becomes "000.0" and -55 becomes "-005.5". The sign is added last, so it stays in front of the
// zeros.
std::string zaxis_height_text(int tenths) {
    std::string digits = ui_decimal_text(std::abs(tenths) / 10.0, 1);
    size_t before = digits.find_first_not_of("0123456789");  // the digits before the mark
    // If the text held no mark, before would be npos and nothing would be inserted.
    if (before < 3) digits.insert(0, 3 - before, '0');
    return (tenths < 0 ? "-" : "") + digits;
}

void zaxis_offset_height_text(float offset, char *out, size_t cap) {
    float scaled = offset * 10.0f;
    // Cut toward zero, so an offset of 0.56 reads "000.5"; NaN, infinity and huge values read as
    // zero instead of reaching the cast.
    int t = std::isfinite(scaled) && std::fabs(scaled) < 1e6f ? int(scaled) : 0;
    snprintf(out, cap, "%s", zaxis_height_text(t).c_str());
}

// Two lines, the phrase over the amount with two decimals; snprintf cuts the text to cap, which
// must count the closing zero.
void zaxis_offset_button_text(float offset, char *out, size_t cap) {
    snprintf(out, cap, "%s\n%s", lv_i18n_get_text("Z-Offset"),
             ui_mm_text(double(offset), 2).c_str());
}

// Opens a one-second period in which position answers are to be ignored. A second call restarts
// the running timer: calls at 0 and 600 ms end the period at 1600 ms, not at 1000.
void zaxis_ignore_query_for_a_second() {
    set_location_ignore_query = 1;
    if (s_ignore_query_timer) {
        lv_timer_reset(s_ignore_query_timer);
        return;
    }
    s_ignore_query_timer = lv_timer_create(
        [](lv_timer_t *) {
            set_location_ignore_query = 0;
            s_ignore_query_timer = nullptr;  // the timer ends with this run
        },
        IGNORE_QUERY_MS, nullptr);
    // LVGL deletes the timer after this single run, so the callback has to clear the handle, or
    // the next call would reset a deleted timer.
    lv_timer_set_repeat_count(s_ignore_query_timer, 1);
}

// Builds the page from back to front, since later children lie on top: background, sidebar and
// title, panels, and last the offset parts and the notice. Handlers are attached at the end
// because they need the widgets' pointers.
void setup_scr_Control() {
    ui_z_axis_t &ui = g_ui_z_axis;
    // Drops pointers left by an earlier build, so parts not built yet read as null.
    ui = ui_z_axis_t{};
    ui.Control = lv_obj_create(nullptr);
    lv_obj_set_size(ui.Control, UI_SCREEN_W, UI_SCREEN_H);
    ui_screen_style(ui.Control);
    lv_obj_clear_flag(ui.Control, LV_OBJ_FLAG_SCROLLABLE);

    ui.Control_cont_1 = cal_plain(ui.Control, 0, 0, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_set_style_bg_img_src(ui.Control_cont_1, &_backgroundImage_1280x720, MAIN);
    lv_obj_set_style_bg_img_opa(ui.Control_cont_1, LV_OPA_COVER, MAIN);

    ui_sidebar_parts_t side = ui_sidebar_sub_screen(ui.Control, &Icon_ZAxis_Default);
    ui.Control_cont_2 = side.bar;
    ui.Control_imgbtn_4 = side.back;
    ui.Control_main_icon = side.icon;

    cal_block(ui.Control, lv_coord_t(orange_block_x), lv_coord_t(orange_block_y),
              lv_coord_t(orange_block_w), lv_coord_t(orange_block_h), UI_COLOR_ORANGE, 0);
    ui.label_main_title = cal_label(ui.Control, lv_i18n_get_text("Z-Axis_Control"), Roboto_Bold_48,
                                    0xFFFFFF, 0, LV_TEXT_ALIGN_LEFT);
    lv_obj_set_pos(ui.label_main_title, lv_coord_t(title_x), lv_coord_t(title_y));

    build_jog_panel(ui.Control);
    ui.Control_btn_smart_leveling = column_button(ui.Control, 161, &zaxis_leveling_check,
                                                  lv_i18n_get_text("leveling_check"), nullptr);
    // Handed to the label, which copies the text, so a local buffer is enough.
    char offset_text[96];
    zaxis_offset_button_text(Config.Z_offset, offset_text, sizeof offset_text);
    ui.Control_btn_goto_set_offset =
        column_button(ui.Control, 447, &zaxis_offset, offset_text, &ui.Control_label_set_offset);
    build_slider_panel(ui.Control);
    zaxis_offset_build(ui.Control);
    {
        zaxis_home_notice_t n = zaxis_home_notice_create(ui.Control);
        ui.notice_calibrate_shade = n.shade;
        ui.notice_calibrate_btn_cancel = n.btn_cancel;
        ui.notice_calibrate_btn_auto_leveling = n.btn_yes;
    }

    if (z_homed()) {
        // The answer sets the flag before it takes `mutex`; the timer shows it when it comes,
        // so the builder never waits on the UI thread.
        motor_Location_flag = 0;
        // Sent after the flag is cleared; the other way round a quick answer could be wiped out
        // and the page would wait for the next question.
        motor_LocationQuery();
        s_location_polls = 0;
        // A timer left by an earlier build would run beside the new one, and its handle would be
        // lost.
        if (s_location_wait_timer) lv_timer_del(s_location_wait_timer);
        s_location_wait_timer = lv_timer_create(location_wait_cb, LOCATION_POLL_MS, nullptr);
    } else {
        // Locks the slider: slider_event then answers a tap with the notice instead of a move.
        lv_obj_add_state(ui.Control_slider_1, LV_STATE_CHECKED);
    }
    lv_obj_add_event_cb(ui.z_axis_btn_to_top, to_top_event, LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(ui.z_axis_btn_to_bottom, to_bottom_event, LV_EVENT_CLICKED, nullptr);
    events_init_Control();
}

void ui_zaxis_entry_register() {
    lv_obj_t *btn = g_ui_mainpage.screen_tool_btn_z_axis_control;
    // The home page must be built before this is called, otherwise the button is not valid and the
    // tile gets no handler.
    if (valid(btn)) lv_obj_add_event_cb(btn, entry_event, LV_EVENT_ALL, nullptr);
}

// Attaches the handlers of an already built page. The two end buttons get theirs in
// setup_scr_Control, and the notice's buttons in its own builder.
void events_init_Control() {
    ui_z_axis_t &ui = g_ui_z_axis;
    // Registered for all events because the handler needs loaded, unloaded and delete.
    lv_obj_add_event_cb(ui.Control, Control_event_handler, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(ui.Control_imgbtn_4, back_event, LV_EVENT_CLICKED, nullptr);
    for (int i = 0; i < 3; ++i)
        lv_obj_add_event_cb(*kTiles[i].cont, tile_event, LV_EVENT_CLICKED,
                            reinterpret_cast<void *>(intptr_t(i)));
    lv_obj_add_event_cb(ui.Control_btn_up, up_event, LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(ui.Control_btn_down, down_event, LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(ui.Control_btn_stop, stop_event, LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(ui.Control_btn_smart_leveling, smart_leveling_event, LV_EVENT_CLICKED,
                        nullptr);
    lv_obj_add_event_cb(ui.Control_btn_goto_set_offset, Control_btn_18_event_handler,
                        LV_EVENT_CLICKED, nullptr);
    // The slider's handler needs press, release, value, click and knob drawing events, so no
    // single filter fits.
    lv_obj_add_event_cb(ui.Control_slider_1, slider_event, LV_EVENT_ALL, nullptr);
    zaxis_offset_events_init();
}

// Runs from the screen's delete event. Both timers go first, because their callbacks work on page
// state that is about to vanish.
void Z_AXIS_Control_destroy() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ zaxis ] Z_AXIS_Control_destroy\n");
    if (s_location_wait_timer) lv_timer_del(s_location_wait_timer);
    s_location_wait_timer = nullptr;
    if (s_ignore_query_timer) lv_timer_del(s_ignore_query_timer);
    s_ignore_query_timer = nullptr;
    // The timer that would have cleared this flag was just deleted; left set, position answers
    // would stay ignored after the page has gone.
    set_location_ignore_query = 0;
    zaxis_offset_screen_deleted();
    // Must come before the record is reset, since it reads parked from it.
    hw_owner_end(HW_Z_AXIS, {nullptr, g_ui_z_axis.parked});
    // From here on the pointers are null, and updates still queued by the setters return at their
    // screen_up test.
    g_ui_z_axis = ui_z_axis_t{};
}

// ---- setters -------------------------------------------------------------------------------

void ui_zaxis_set_location(int slider_value, const char *text) {
    {
        // The scope ends before ui_dispatch on purpose: the dispatched part runs with `mutex` held
        // and takes this lock in mirror(), so holding it across the dispatch would take the two in
        // opposite orders and could deadlock.
        StateLock lock;
        s_zaxis.slider_value = slider_value;
        // Null is stored as empty text, which the update below reads as "leave the label alone"
        // while still moving the slider.
        snprintf(s_zaxis.location_text, sizeof s_zaxis.location_text, "%s", text ? text : "");
    }
    ui_dispatch([] {
        if (!screen_up()) return;
        // Read at run time, not captured at the call: if two calls come close together, both
        // updates show the newer value, so an old one cannot overwrite it.
        ui_zaxis_mirror_t m = mirror();
        lv_slider_set_value(g_ui_z_axis.Control_slider_1, m.slider_value, LV_ANIM_ON);
        if (m.location_text[0] && valid(g_ui_z_axis.Control_label_location))
            lv_label_set_text(g_ui_z_axis.Control_label_location,
                              shown_height(m.location_text).c_str());
    });
}

void ui_zaxis_set_location_min(const char *text) {
    // Null keeps the stored text and the label as they are; an empty string does replace them.
    if (!text) return;
    {
        StateLock lock;
        snprintf(s_zaxis.location_min_text, sizeof s_zaxis.location_min_text, "%s", text);
    }
    ui_dispatch([] {
        if (!screen_up() || !valid(g_ui_z_axis.Control_label_location_min)) return;
        lv_obj_t *label = g_ui_z_axis.Control_label_location_min;
        lv_label_set_text(label, shown_height(mirror().location_min_text).c_str());
        // Aligning is a one-time placement, so it is repeated after the text's width may have
        // changed.
        lv_obj_align_to(label, g_ui_z_axis.Control_slider_1, LV_ALIGN_OUT_BOTTOM_MID, 0, 12);
    });
}

void ui_zaxis_set_slider_range(int min, int max) {
    {
        StateLock lock;
        s_zaxis.slider_min = min;
        s_zaxis.slider_max = max;
    }
    ui_dispatch([] {
        if (!screen_up()) return;
        ui_zaxis_mirror_t m = mirror();
        // Both limits come from one copy, so a pair from two different calls cannot be mixed.
        lv_slider_set_range(g_ui_z_axis.Control_slider_1, m.slider_min, m.slider_max);
    });
}

void ui_zaxis_set_slider_locked(bool locked) {
    {
        StateLock lock;
        s_zaxis.slider_locked = locked;
    }
    ui_dispatch([] {
        if (!screen_up()) return;
        // The state that slider_event reads as its lock, so this changes behaviour as well as
        // colour.
        set_state(g_ui_z_axis.Control_slider_1, LV_STATE_CHECKED, mirror().slider_locked);
    });
}

void ui_zaxis_set_location_enabled(bool enabled) {
    {
        StateLock lock;
        s_zaxis.location_enabled = enabled;
    }
    ui_dispatch([] {
        // The label is built right after the slider, so the test on the slider covers it too.
        if (!screen_up()) return;
        set_state(g_ui_z_axis.Control_label_location, LV_STATE_DISABLED,
                  !mirror().location_enabled);
    });
}

void ui_zaxis_set_btn_to_top_disabled(bool disabled) {
    {
        StateLock lock;
        s_zaxis.btn_to_top_disabled = disabled;
    }
    ui_dispatch([] {
        if (!screen_up()) return;
        bool d = mirror().btn_to_top_disabled;
        set_state(g_ui_z_axis.z_axis_btn_to_top, LV_STATE_DISABLED, d);
        // The jog button goes with the end button, so neither offers a way further up.
        set_state(g_ui_z_axis.Control_btn_up, LV_STATE_DISABLED, d);
    });
}

void ui_zaxis_set_btn_to_bottom_disabled(bool disabled) {
    {
        StateLock lock;
        s_zaxis.btn_to_bottom_disabled = disabled;
    }
    ui_dispatch([] {
        if (!screen_up()) return;
        bool d = mirror().btn_to_bottom_disabled;
        set_state(g_ui_z_axis.z_axis_btn_to_bottom, LV_STATE_DISABLED, d);
        // As with the upper pair, the downward jog is disabled together with the run to the
        // bottom.
        set_state(g_ui_z_axis.Control_btn_down, LV_STATE_DISABLED, d);
    });
}

void ui_zaxis_set_offset_label(const char *text) {
    if (!text) return;
    {
        StateLock lock;
        snprintf(s_zaxis.offset_text, sizeof s_zaxis.offset_text, "%s", text);
    }
    ui_dispatch([] {
        if (!screen_up() || !valid(g_ui_z_axis.Control_label_set_offset)) return;
        // Shown exactly as received, without the rewriting that shown_height does for heights, so
        // the caller supplies the caption with its line break.
        lv_label_set_text(g_ui_z_axis.Control_label_set_offset, mirror().offset_text);
    });
}

void ui_zaxis_set_btn_27_disabled(bool disabled) {
    {
        StateLock lock;
        s_zaxis.btn_27_disabled = disabled;
    }
    ui_dispatch([] {
        if (!screen_up()) return;
        set_state(g_ui_z_axis.Control_btn_27, LV_STATE_DISABLED, mirror().btn_27_disabled);
    });
}

void ui_zaxis_hide_step_6() {
    ui_dispatch([] {
        if (screen_up()) set_hidden(g_ui_z_axis.Control_cont_step_6, true);
    });
}

// Closes the step panels and the offset box in one dispatch, so they disappear together.
void ui_zaxis_hide_step_panels() {
    ui_dispatch([] {
        if (!screen_up()) return;
        for (lv_obj_t *o : {g_ui_z_axis.Control_cont_step_5, g_ui_z_axis.Control_cont_step_6,
                            g_ui_z_axis.Control_cont_step_9, g_ui_z_axis.Control_set_offset_box})
            set_hidden(o, true);
    });
}

// Deletes the timer from LVGL's own loop instead of at the call. The handle is tested twice: here
// to avoid a needless request, and in the callback because an earlier request may already have
// deleted it.
void z_axis_timer_stop() {
    if (!Z_axis_timer) return;
    lv_async_call(
        [](void *) {
            if (Z_axis_timer) lv_timer_del(Z_axis_timer);
            Z_axis_timer = nullptr;
        },
        nullptr);
}

// Returns what the setters stored, not what the widgets show: a height the user drags to or picks
// with an end button is not written to the mirror.
ui_zaxis_mirror_t ui_zaxis_snapshot() {
    return mirror();
}

// ---- the levelling warning -----------------------------------------------------------------

void z_axis_timeout_warning_show() {
    log_printf_lvl(LOG_LEVEL_WARN, "[ zaxis ] levelling warning: the board took too long\n");
    PresetLights(0);
    beep_event(3, 0, 0);
    message_box_create(lv_i18n_get_text("WARNING"), lv_i18n_get_text("smart_leveling_timeout"),
                       nullptr, lv_i18n_get_text("OK"), nullptr,
                       smartleveling_timeout_warning_event_handler, nullptr, nullptr, nullptr);
}

// Chooses the way back by what was under way when the warning came: the first-use guide, then a
// visible levelling check, then the manual wizard. The first two return early, so their order
// decides when more than one applies.
void smartleveling_timeout_warning_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    // Puts back the configured status light, for the warning changed the lights when it appeared.
    status_light_set(Config.Status_Light);
    if (Config.first_use == 3) {
        // The first-use guide ends here; saved at once, or a restart would begin it again.
        Configuration_set_first_use(0);
        ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
        return;
    }
    lv_obj_t *check = smart_leveling.main_shade;
    // The check's shade can exist while hidden, so its being visible is what tells that a check is
    // under way.
    if (valid(check) && !lv_obj_has_flag(check, LV_OBJ_FLAG_HIDDEN)) {
        smart_leveling_back_to_z_axis(true);
        // Sent after the check has handed back to the Z-axis page; the target is absolute, not a
        // step of 150.
        motor_Movement_abs_NonBlocking(150, 0, 0);
        return;
    }
    if (manual_leveling.main_cont) {
        // The park goes before the wizard's end, which lets it finish.
        motor_Movement_abs_NonBlocking(150, 0, 0);
        // Set after the move has been sent and before the screen changes, so it is in place when
        // the wizard's screen goes.
        manual_leveling.parked = true;
        ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
    }
    // Reached with or without the wizard: the status bar comes back and step panels left open are
    // hidden.
    status_bar_show(1);
    ui_zaxis_hide_step_panels();
}
