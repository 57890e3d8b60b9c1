// Top status bar (see the header). Setters store into `s_topbar` under the print-state lock,
// then refresh the widget through ui_dispatch, which takes `mutex` off the UI thread; the
// refresh takes the print-state lock again inside `mutex` (lock order mutex -> print state).
#include "ui/topbar.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/print_state.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"  // heater_air_working
#include "pictures.h"
#include "ui/font_manager.h"
#include "ui/shared_styles.h"
#include "ui/value_text.h"

// The label keeps a pointer to this buffer instead of a copy of the text, so the buffer has to
// outlive the label and be rewritten only where LVGL may be used.
char temperature_static_text[32];
// All pointers are null until setup_top_bar runs; the refresh functions test for that, so setters
// may be called before the bar exists.
ui_status_bar_t g_ui_topbar;

namespace {

// Until the first reading the temperature is not known: dashes, not a 0.
ui_topbar_model_t s_topbar = [] {
    // Value initialisation leaves the unit empty and the connection flags off, so a bar built
    // before any setter ran shows no icons.
    ui_topbar_model_t m{};
    m.temperature_offline = true;
    return m;
}();

// Holds the print-state lock for one scope. Copying is deleted because a copy would unlock a
// second time. The scopes in the setters end before ui_dispatch, which may wait for `mutex`;
// keeping the lock across that call would reverse the lock order and could deadlock.
struct StateLock {
    StateLock() { print_state_lock(); }
    ~StateLock() { print_state_unlock(); }
    StateLock(const StateLock &) = delete;
    StateLock &operator=(const StateLock &) = delete;
};

const lv_color_t TEXT_GREY = lv_color_hex(0x929BA5);
const lv_color_t AIR_ON_RED = lv_color_hex(0xFF6A60);
constexpr lv_style_selector_t MAIN = LV_PART_MAIN | LV_STATE_DEFAULT;

// The caller holds the print-state lock. Null becomes an empty unit, and text beyond 7 bytes is
// cut; "°C" takes 3 bytes in UTF-8.
void store_unit(const char *unit) {
    snprintf(s_topbar.temperature_unit, sizeof s_topbar.temperature_unit, "%s", unit ? unit : "");
}

void set_state(lv_obj_t *obj, lv_state_t state, bool on) {
    if (on)
        lv_obj_add_state(obj, state);
    else
        lv_obj_clear_state(obj, state);
}

// An icon is either shown and enabled or hidden and disabled: others read the disabled state
// as the connection flag.
void icon_show(lv_obj_t *icon, bool on) {
    if (on) {
        lv_obj_clear_flag(icon, LV_OBJ_FLAG_HIDDEN);
        lv_obj_clear_state(icon, LV_STATE_DISABLED);
    } else {
        lv_obj_add_flag(icon, LV_OBJ_FLAG_HIDDEN);
        lv_obj_add_state(icon, LV_STATE_DISABLED);
    }
}

// Copies the model under the lock, then formats and draws from the copy, so no LVGL call runs with
// the print-state lock held. It takes no arguments: a refresh that runs late shows the newest
// stored values.
void refresh_temperature() {
    lv_obj_t *label = g_ui_topbar.temperature;
    if (label == nullptr) return;
    ui_topbar_model_t m;
    {
        StateLock lock;
        m = s_topbar;
    }
    const std::string text = m.temperature_offline
                                 ? ui_temperature_unknown_text(m.temperature_unit)
                                 : ui_temperature_text(m.temperature_val, m.temperature_unit);
    snprintf(temperature_static_text, sizeof temperature_static_text, "%s", text.c_str());
    lv_label_set_text_static(label, temperature_static_text);  // also re-measures the label
    // The checked state selects the red text colour given to the label in build_icon_row.
    if (m.temperature_air_on != lv_obj_has_state(label, LV_STATE_CHECKED))
        set_state(label, LV_STATE_CHECKED, m.temperature_air_on);
}

void refresh_wifi() {
    lv_obj_t *icon = g_ui_topbar.wifi;
    if (icon == nullptr) return;
    bool on;
    int dbm;
    {
        StateLock lock;
        on = s_topbar.wifi_on;
        dbm = s_topbar.wifi_signal_dbm;
    }
    // Both level states go first, because full signal is the absence of either. When the signal
    // rises from -85 to -50 dBm, LV_STATE_USER_2 has to disappear for the default picture to show
    // again.
    lv_obj_clear_state(icon, LV_STATE_USER_1 | LV_STATE_USER_2);
    icon_show(icon, on);
    if (on) {
        lv_state_t level = topbar_wifi_level_state(dbm);
        if (level) lv_obj_add_state(icon, level);
    }
}

// The member pointer names the model flag to read, which lets LAN and USB share one refresh.
void refresh_icon(lv_obj_t *icon, bool ui_topbar_model_t::*field) {
    if (icon == nullptr) return;
    bool on;
    {
        StateLock lock;
        on = s_topbar.*field;
    }
    icon_show(icon, on);
}

// Starts as a function that does nothing, so ui_temperature_unit_changed can call it without a
// null test.
void (*s_unit_listener)() = [] {};

// The bound cloud user's name, from the cloud client (null while there is none).
const char *(*s_remote_user)() = [] { return static_cast<const char *>(nullptr); };

void refresh_remote() {
    if (g_ui_topbar.remote_block == nullptr) return;
    bool on;
    {
        StateLock lock;
        on = s_topbar.remote_on;
    }
    if (!on) {
        lv_obj_add_flag(g_ui_topbar.remote_block, LV_OBJ_FLAG_HIDDEN);
        return;
    }
    // Called after the print-state lock is released, so the name source may take locks of its own.
    // The name is fetched only by this refresh; a changed user shows at the next one with the
    // remote flag on.
    const char *user = s_remote_user();
    // An empty string stands in for null because LVGL treats a null text as a request to refresh
    // the old one, which would leave the previous user's name.
    lv_label_set_text(g_ui_topbar.remote_user_name, user ? user : "");
    lv_obj_clear_flag(g_ui_topbar.remote_block, LV_OBJ_FLAG_HIDDEN);
}

// Removing all styles also removes the theme's padding and background, so children are placed from
// the box's real edges.
lv_obj_t *plain_box(lv_obj_t *parent) {
    lv_obj_t *o = lv_obj_create(parent);
    lv_obj_remove_style_all(o);
    lv_obj_clear_flag(o, LV_OBJ_FLAG_SCROLLABLE);
    return o;
}

lv_obj_t *grey_label(lv_obj_t *parent, const lv_font_t *font) {
    lv_obj_t *l = lv_label_create(parent);
    lv_obj_set_style_text_font(l, ui_font(font), MAIN);
    lv_obj_set_style_text_color(l, TEXT_GREY, MAIN);
    return l;
}

// An empty 54 x 54 label that shows a picture per state; hidden and disabled at start.
lv_obj_t *state_icon(lv_obj_t *parent, const lv_img_dsc_t *def, const lv_img_dsc_t *disabled) {
    lv_obj_t *icon = lv_label_create(parent);
    lv_label_set_text(icon, "");
    lv_obj_set_size(icon, 54, 54);
    lv_obj_set_style_bg_img_src(icon, def, MAIN);
    lv_obj_set_style_bg_img_src(icon, disabled, LV_PART_MAIN | LV_STATE_DISABLED);
    icon_show(icon, false);
    return icon;
}

// The name starts at 39 and is 230 wide, ending at 269, just inside the 270 wide block. A wider
// icon or name needs these numbers changed together.
void build_remote_block(lv_obj_t *bar) {
    lv_obj_t *block = plain_box(bar);
    lv_obj_set_size(block, 270, 55);
    lv_obj_align(block, LV_ALIGN_LEFT_MID, 18, 0);
    lv_obj_add_flag(block, LV_OBJ_FLAG_HIDDEN);
    lv_obj_t *icon = lv_img_create(block);
    lv_img_set_src(icon, &topbar_remote_user);
    lv_obj_align(icon, LV_ALIGN_LEFT_MID, 0, 0);
    lv_obj_t *name = grey_label(block, Roboto_Medium_32);
    lv_obj_set_size(name, 230, LV_SIZE_CONTENT);
    lv_obj_align(name, LV_ALIGN_LEFT_MID, 39, 0);
    lv_label_set_long_mode(name, LV_LABEL_LONG_DOT);
    lv_label_set_text(name, "");
    g_ui_topbar.remote_block = block;
    g_ui_topbar.remote_icon = icon;
    g_ui_topbar.remote_user_name = name;
}

void build_printer_name(lv_obj_t *bar) {
    lv_obj_t *name = grey_label(bar, Roboto_Medium_32);
    lv_obj_set_size(name, 430, LV_SIZE_CONTENT);
    lv_obj_align(name, LV_ALIGN_CENTER, 0, 2);
    lv_obj_set_style_text_align(name, LV_TEXT_ALIGN_CENTER, MAIN);
    lv_obj_set_style_anim_speed(name, 40, MAIN);
    lv_label_set_long_mode(name, LV_LABEL_LONG_SCROLL_CIRCULAR);
    // Read once while building; none of the refresh functions touch this label.
    lv_label_set_text(name, Config.PrinterName);
    g_ui_topbar.printer_name = name;
}

void build_icon_row(lv_obj_t *bar) {
    lv_obj_t *flex = plain_box(bar);
    lv_obj_set_size(flex, 500, 66);
    lv_obj_align(flex, LV_ALIGN_RIGHT_MID, 0, 8);
    // The reversed flow places children in the opposite order of their creation, packed to the
    // right: Wi-Fi, created first, stands rightmost, then LAN, USB and temperature to its left.
    // Hidden icons take no room, so the others close up.
    lv_obj_set_flex_flow(flex, LV_FLEX_FLOW_ROW_WRAP_REVERSE);
    lv_obj_set_flex_align(flex, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    lv_obj_set_style_pad_column(flex, 5, MAIN);
    lv_obj_set_style_pad_row(flex, 5, MAIN);
    lv_obj_set_style_pad_top(flex, 8, MAIN);
    g_ui_topbar.bar_flex = flex;

    lv_obj_t *wifi = state_icon(flex, &topbar_wifi_3, &topbar_wifi_off);
    // These states must match what topbar_wifi_level_state returns: no extra state for full
    // signal, LV_STATE_USER_1 for medium, LV_STATE_USER_2 for weak.
    lv_obj_set_style_bg_img_src(wifi, &topbar_wifi_2, LV_PART_MAIN | LV_STATE_USER_1);
    lv_obj_set_style_bg_img_src(wifi, &topbar_wifi_1, LV_PART_MAIN | LV_STATE_USER_2);
    g_ui_topbar.wifi = wifi;
    g_ui_topbar.LAN = state_icon(flex, &topbar_lan_on, &topbar_lan_off);
    lv_obj_t *usb = state_icon(flex, &topbar_usb_on, &topbar_usb_off);
    lv_obj_set_style_bg_img_src(usb, &topbar_usb_error, LV_PART_MAIN | LV_STATE_USER_1);
    g_ui_topbar.usb = usb;

    lv_obj_t *temp = grey_label(flex, Bold_TestSiez_32);
    lv_obj_set_height(temp, LV_SIZE_CONTENT);
    lv_obj_set_style_pad_left(temp, 10, MAIN);
    lv_obj_set_style_pad_right(temp, 10, MAIN);
    lv_obj_set_style_text_color(temp, AIR_ON_RED, LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_set_style_text_align(temp, LV_TEXT_ALIGN_RIGHT, LV_PART_MAIN | LV_STATE_CHECKED);
    lv_label_set_text_static(temp, temperature_static_text);
    if (heater_air_working.load()) lv_obj_add_state(temp, LV_STATE_CHECKED);
    g_ui_topbar.temperature = temp;
}

}  // namespace

// Both bounds are inclusive: -59 gives 0, -60 and -79 give LV_STATE_USER_1, -80 gives
// LV_STATE_USER_2.
lv_state_t topbar_wifi_level_state(int signal_dbm) {
    if (signal_dbm >= TOPBAR_WIFI_FULL_DBM) return 0;
    if (signal_dbm >= TOPBAR_WIFI_MEDIUM_DBM) return LV_STATE_USER_1;
    return LV_STATE_USER_2;
}

void setup_top_bar() {
    if (g_ui_topbar.main_bar) return;
    lv_obj_t *bar = plain_box(lv_layer_top());
    lv_obj_set_pos(bar, 0, 0);
    lv_obj_set_size(bar, 1280, 66);
    // The two paddings are chosen by the checked state, which ui_topbar_full_long switches. The
    // remote block, 18 from the content edge, therefore sits at 153 + 18 = 171 beside a side bar
    // and at 18 in full width; the centred name shifts as well.
    lv_obj_set_style_pad_left(bar, TOPBAR_SIDEBAR_MARGIN, MAIN);
    lv_obj_set_style_pad_left(bar, 0, LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_add_flag(bar, LV_OBJ_FLAG_HIDDEN);
    g_ui_topbar.main_bar = bar;
    build_remote_block(bar);
    build_printer_name(bar);
    build_icon_row(bar);
    // Show whatever the setters stored before the bar existed.
    refresh_temperature();
    refresh_wifi();
    refresh_icon(g_ui_topbar.LAN, &ui_topbar_model_t::lan_on);
    refresh_icon(g_ui_topbar.usb, &ui_topbar_model_t::usb_on);
    refresh_remote();
}

void status_bar_show(int show) {
    if (g_ui_topbar.main_bar == nullptr) return;
    if (show)
        lv_obj_clear_flag(g_ui_topbar.main_bar, LV_OBJ_FLAG_HIDDEN);
    else
        lv_obj_add_flag(g_ui_topbar.main_bar, LV_OBJ_FLAG_HIDDEN);
}

void status_bar_opa(int opacity) {
    if (g_ui_topbar.main_bar == nullptr) return;
    // Clamped before the cast to LVGL's 8-bit opacity, which would otherwise wrap: 300 would
    // become 44 and -1 fully opaque.
    if (opacity < 0) opacity = 0;
    if (opacity > 255) opacity = 255;
    lv_obj_set_style_opa(g_ui_topbar.main_bar, (lv_opa_t)opacity, MAIN);
}

void ui_topbar_full_long(int is_long) {
    if (g_ui_topbar.main_bar == nullptr) return;
    set_state(g_ui_topbar.main_bar, LV_STATE_CHECKED, is_long != 0);
}

// The fields change under one lock, so a refresh cannot pair a new value with an old unit. A
// reading also ends the offline state.
void ui_topbar_set_temperature(int val, const char *unit, bool air_on) {
    {
        StateLock lock;
        s_topbar.temperature_val = val;
        s_topbar.temperature_air_on = air_on;
        s_topbar.temperature_offline = false;
        store_unit(unit);
    }
    ui_dispatch(refresh_temperature);
}

// Changes the colour flag alone; the value, unit and offline state stay as they were.
void ui_topbar_set_heater_air_state(bool air_on) {
    {
        StateLock lock;
        s_topbar.temperature_air_on = air_on;
    }
    ui_dispatch(refresh_temperature);
}

// The last value stays in the model, so a reader of the snapshot has to check
// `temperature_offline` before using `temperature_val`.
void ui_topbar_set_temperature_offline(const char *unit) {
    {
        StateLock lock;
        s_topbar.temperature_offline = true;
        store_unit(unit);
    }
    ui_dispatch(refresh_temperature);
}

void ui_topbar_set_wifi(bool on, int signal_dbm) {
    {
        StateLock lock;
        s_topbar.wifi_on = on;
        s_topbar.wifi_signal_dbm = signal_dbm;
    }
    ui_dispatch(refresh_wifi);
}

void ui_topbar_set_usb(bool on) {
    {
        StateLock lock;
        s_topbar.usb_on = on;
    }
    // The icon pointer is read when the lambda runs, under the UI access rule, not when the setter
    // is called.
    ui_dispatch([] { refresh_icon(g_ui_topbar.usb, &ui_topbar_model_t::usb_on); });
}

void ui_topbar_set_lan(bool on) {
    {
        StateLock lock;
        s_topbar.lan_on = on;
    }
    ui_dispatch([] { refresh_icon(g_ui_topbar.LAN, &ui_topbar_model_t::lan_on); });
}

// Only stores the source, with null restoring the one that reports no user; the label changes at
// the next remote refresh.
void ui_topbar_set_remote_user_source(const char *(*user)()) {
    s_remote_user = user ? user : [] { return static_cast<const char *>(nullptr); };
}

void ui_topbar_set_remote(bool on) {
    {
        StateLock lock;
        s_topbar.remote_on = on;
    }
    ui_dispatch(refresh_remote);
}

ui_topbar_model_t ui_topbar_snapshot() {
    // The returned copy is made before the lock's destructor runs, so it is consistent.
    StateLock lock;
    return s_topbar;
}

const char *temperature_unit_text() {
    return Config.temp_unit == 0 ? "°C" : "°F";
}

// Neither the stored unit nor the label's text is changed here: new values have to come through
// the listener, which runs first so that the redraw follows its work.
void ui_temperature_unit_changed() {
    s_unit_listener();
    if (g_ui_topbar.temperature) lv_obj_invalidate(g_ui_topbar.temperature);
}

void ui_temperature_unit_listener_set(void (*listener)()) {
    s_unit_listener = listener ? listener : [] {};
}
