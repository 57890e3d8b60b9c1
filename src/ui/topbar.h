// The top status bar: one strip on LVGL's top layer that outlives every screen, with the
// printer name, the bound cloud user, the temperature and the Wi-Fi, LAN and USB icons.
// Owns `g_ui_topbar` (UI thread / `mutex`) and the value model `s_topbar` (print-state lock,
// taken inside `mutex`, held only for copies). The setters are safe from any thread.
#pragma once
#include "lvgl.h"

struct ui_status_bar_t {
    lv_obj_t *main_bar;
    lv_obj_t *bar_flex;
    lv_obj_t *remote_block;
    lv_obj_t *remote_icon;
    lv_obj_t *remote_user_name;
    lv_obj_t *printer_name;
    lv_obj_t *temperature;
    lv_obj_t *wifi;
    lv_obj_t *usb;
    lv_obj_t *LAN;
};

// The values the bar shows, kept also while the bar does not exist.
struct ui_topbar_model_t {
    int temperature_val;
    char temperature_unit[8];
    bool temperature_air_on;
    bool temperature_offline;
    bool wifi_on;
    int wifi_signal_dbm;
    bool usb_on;
    bool lan_on;
    bool remote_on;
};

extern ui_status_bar_t g_ui_topbar;
// The temperature text shown (also while no reading exists).
extern char temperature_static_text[32];
// The unit in force, "°C" or "°F" after `Config.temp_unit`: read at every use, so no view keeps
// the unit of an earlier setting.
const char *temperature_unit_text();
// The settings changed the unit: every temperature view is shown again at once, through the
// listener that start-up installs (the heater supervision's views). UI thread or `mutex` held.
void ui_temperature_unit_changed();
void ui_temperature_unit_listener_set(void (*listener)());

// Left room kept for the side bar unless the bar is set to full width.
constexpr int TOPBAR_SIDEBAR_MARGIN = 153;
// Wi-Fi signal bounds in dBm: at or above FULL full signal, at or above MEDIUM medium, else weak.
constexpr int TOPBAR_WIFI_FULL_DBM = -59;
constexpr int TOPBAR_WIFI_MEDIUM_DBM = -79;
// Bar opacity while a full-screen overlay dims the screen.
constexpr int TOPBAR_DIMMED_OPA = 76;

// UI thread: builds the bar, hidden; a second call does nothing.
void setup_top_bar();
// UI thread: shows (1) or hides (0) the bar; nothing without a bar.
void status_bar_show(int show);
// UI thread (or `mutex` held): the whole bar's opacity 0..255; nothing without a bar.
void status_bar_opa(int opacity);
// UI thread: 1 full width (no room for a side bar), 0 keeps the left margin.
void ui_topbar_full_long(int is_long);

// Any thread: store into the model, then refresh the widget under the UI access rule.
void ui_topbar_set_temperature(int val, const char *unit, bool air_on);
void ui_topbar_set_heater_air_state(bool air_on);
void ui_topbar_set_temperature_offline(const char *unit);
void ui_topbar_set_wifi(bool on, int signal_dbm);
// Also the home page's USB watch uses it, so model and icon stay in step.
void ui_topbar_set_usb(bool on);
void ui_topbar_set_lan(bool on);
void ui_topbar_set_remote(bool on);
// Where the remote block reads the bound user's name (start-up; the cloud client's
// "mqtt_user", null while there is none).
void ui_topbar_set_remote_user_source(const char *(*user)());

// A copy of the value model taken under the print-state lock.
ui_topbar_model_t ui_topbar_snapshot();

// The Wi-Fi icon's level state for a signal: 0 (full), LV_STATE_USER_1 or LV_STATE_USER_2.
lv_state_t topbar_wifi_level_state(int signal_dbm);
