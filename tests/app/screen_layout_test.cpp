// The layout of every screen of the registry and of the overlays the screenshot walks open, in
// the ten languages, headless: each shown label's text stays inside its parent (clear of a
// tile's edges) and inside its own box unless its long mode cuts or scrolls it, overlaps no
// sibling, ends no paragraph with a line of one letter or of punctuation only, is no phrase id
// shown raw and no phrase cut by its dots, and writes decimals with the language's mark, time
// with its units and Chinese and Japanese punctuation full-width; a check box's text fits the
// check box; no box lies over or under some of the top bar's items and not all. One test case
// per view, so ctest runs them side by side. With GLINT_SHOT_DIR set, every checked step leaves
// its picture there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/global_ui.h"
#include "app/wiring.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/worker_threads.h"
#include "core/config.h"
#include "core/print_state.h"
#include "core/ui_thread.h"
#include "lib/devroot.h"
#include "lvgl.h"
#include "machine/board/board_replies.h"  // leveling_reset_done
#include "machine/print/print_reader.h"
#include "calibration/manual_leveling.h"
#include "calibration/zonal_exposure.h"
#include "calibration/overpressure_notice.h"
#include "calibration/ui_z_axis.h"
#include "cloud/log_export.h"   // the Error Log tile's handler
#include "files/file_delete.h"  // the history popup's Delete
#include "files/file_list.h"
#include "files/file_screen.h"
#include "files/history_db.h"
#include "files/print_handoff.h"  // first_print_test
#include "files/update_screen.h"
#include "machine/print/print_events.h"
#include "machine/print/print_job.h"  // printFilePath
#include "machine/print/print_zonal.h"
#include "network/network_ui.h"
#include "network/wifi.h"
#include "printing/first_print_wizard.h"
#include "printing/home_reminders.h"
#include "printing/machine_boxes.h"
#include "printing/print_notices.h"
#include "printing/print_options.h"
#include "printing/ui_mainpage.h"
#include "printing/ui_printing.h"
#include "settings/connection_check.h"  // the check's report
#include "settings/factory_panel.h"     // factorytest_record_text, FACTORY_RECORD_PATH
#include "settings/factory_test.h"
#include "settings/lcd_test.h"  // the first-use guide's skip question
#include "settings/hardware_test.h"
#include "settings/ui_system.h"
#include "platform/spi.h"
#include "support/child_process.h"  // wait_until
#include "support/fpga_worker_settle.h"
#include "support/temp_root.h"
#include "ui/font_manager.h"
#include "ui/keyboard.h"  // the number keyboard's Enter
#include "ui/lv_i18n.h"
#include "ui/lv_multilingual.h"
#include "ui/msgbox.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"  // ui_font
#include "ui/theme.h"
#include "ui/topbar.h"
#include "ui/ui_pictures.h"  // wenhao: the help mark's face
#include "ui/ui_record.h"

namespace {

constexpr const char *kLanguages[I18N_LANG_COUNT] = {"en", "zh-CN", "ko", "ja", "zh-TW",
                                                     "de", "fr",    "it", "es", "pt"};

// A screen, and what the walks do on it to open an overlay or a page: step k of `steps` (none
// for the screen as it loads); each step is checked.
struct View {
    const char *name;
    screen_id_t screen;
    int steps;
    void (*open)(int step);
    void (*before)() = nullptr;  // what the walk does before the screen loads
    void (*after)() = nullptr;   // what it waits for at the end, off the UI lock
};

void PrintTo(const View &v, std::ostream *os) {
    *os << v.name;
}

void click(lv_obj_t *obj) {
    if (obj && lv_obj_is_valid(obj)) lv_event_send(obj, LV_EVENT_CLICKED, nullptr);
}

// The Wi-Fi list with one secured network, and its row clicked: the pass-phrase page.
void open_password_page(int) {
    G_wifinameset = Wifi_Name_Set{};
    Wifi_Name &n = G_wifinameset.wifi_info[0];
    std::snprintf(n.name, sizeof n.name, "%s", "glint-lab");
    n.namelength = (int)std::strlen(n.name);
    std::snprintf(n.flags, sizeof n.flags, "%s", "WPA2 PSK");
    n.fields = 45;
    n.frequency = 2400;
    G_wifinameset.sum = 1;
    scan_wifi_func();
    lv_obj_t *panel = g_broadband_wifi.tabview_wifi_panel;
    if (panel && lv_obj_get_child_cnt(panel) > 0) click(lv_obj_get_child(panel, 0));
}

void send(lv_obj_t *obj, lv_event_code_t code) {
    if (obj && lv_obj_is_valid(obj)) lv_event_send(obj, code, nullptr);
}

void show(lv_obj_t *obj, bool on) {
    if (!obj || !lv_obj_is_valid(obj)) return;
    if (on)
        lv_obj_clear_flag(obj, LV_OBJ_FLAG_HIDDEN);
    else
        lv_obj_add_flag(obj, LV_OBJ_FLAG_HIDDEN);
}

// A long name, as the file list and the completion page meet them.
constexpr const char *kLongFile = "/mnt/path/Articulated_dragon_with_a_very_long_name_0.05mm.vxm";

// The completion page of a print of `kLongFile`; `first` makes it the first test print's.
void complete_print(bool first) {
    std::snprintf(printFilePath, sizeof printFilePath, "%s", kLongFile);
    first_print_test = first ? 1 : 0;
    Printing_complete_show();
}

// The first-print help chain: the completion page, OK (the help page with the dripping page
// over it), the dripping page's OK (the help page), and the page "more info" opens.
void open_first_print_help(int step) {
    ui_printing_t &u = g_ui_printing;
    if (step == 0) complete_print(true);
    if (step == 1) send(u.PrintComplete_btn_ok, LV_EVENT_SHORT_CLICKED);
    if (step == 2) send(u.dripping_btn_ok, LV_EVENT_CLICKED);
    if (step == 3) {
        show(u.test_print_complete, false);
        send(u.complete_btn_to_vxm_page, LV_EVENT_SHORT_CLICKED);
    }
}

// Runs handler `cb` as a click on a button bound with `data` would.
void fire(lv_event_cb_t cb, void *data) {
    lv_obj_t *btn = lv_btn_create(lv_layer_sys());
    lv_obj_add_event_cb(btn, cb, LV_EVENT_CLICKED, data);
    lv_event_send(btn, LV_EVENT_CLICKED, nullptr);
    lv_obj_del(btn);
}

// The zonal exposure test's completion page: its zone times and the "Front" mark.
void open_zonal_complete(int) {
    g_zonal_exposure_test = 1;
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    ui_LoadScreen(SCREEN_PRINTING, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    complete_print(false);
}

// Prints of every end state, under long and short names, in the history.
void fill_history() {
    static bool filled = false;
    if (filled) return;
    filled = true;
    const struct {
        const char *name;
        int state;
    } prints[] = {{"Articulated_dragon_with_a_very_long_name_0.05mm.vxm", 1},
                  {"Ring.vxm", 2},
                  {"Benchy_plate_0.05mm.vxm", 3}};
    for (const auto &p : prints) {
        FileRecord rec{};
        std::snprintf(rec.fileName, sizeof rec.fileName, "%s", p.name);
        std::snprintf(rec.filePath, sizeof rec.filePath, "/mnt/path/%s", p.name);
        std::snprintf(rec.fileDate, sizeof rec.fileDate, "%s", "2026/01/03");
        std::snprintf(rec.fileTime, sizeof rec.fileTime, "%s", "01:27:43");
        rec.fileState = p.state;
        EXPECT_GT(insert_file(&rec), 0) << p.name;
    }
}

void pump(uint32_t ms);

// The stick list without a stick: the wait, then what it ends on.
void wait_for_stick(int step) {
    if (step == 1) pump(2500);
}

// A stick with a folder and a print file, inserted before the screen loads and pulled after.
void insert_stick() {
    std::filesystem::path mount = dev_path("/vendor/udisk_sda1");
    std::filesystem::create_directories(mount / "models");
    std::fclose(std::fopen((mount / "models" / "Ring.vxm").c_str(), "w"));
    std::fclose(std::fopen(dev_path("/dev/sda1").c_str(), "w"));
}
void pull_stick() {
    std::filesystem::remove(dev_path("/dev/sda1"));
    std::filesystem::remove_all(dev_path("/vendor/udisk_sda1"));
}
// Its root, then its folder.
void open_stick_folder(int step) {
    if (step == 1) lv_event_send(usbList_array[1].obj, LV_EVENT_CLICKED, nullptr);
}

// The local list: a folder and print files under long and short names.
void open_local_list() {
    std::filesystem::path dir = dev_path(FILE_LOCAL_ROOT);
    std::filesystem::create_directories(dir / "Parts for the second plate");
    for (const char *name : {"Articulated_dragon_with_a_very_long_name_0.05mm.vxm", "Ring.vxm"})
        std::fclose(std::fopen((dir / name).c_str(), "w"));
    usb_fileList_set_type(eUSB_local);
}

void open_history_list() {
    fill_history();
    usb_fileList_set_type(eUSB_history);
}

// A print file's row and a history row of the same file for the detail popups.
usb_fileList s_row;
void open_file_popup(bool history) {
    s_row = usb_fileList{};
    std::snprintf(s_row.filePath, sizeof s_row.filePath, "%s", kLongFile);
    std::snprintf(s_row.fileName, sizeof s_row.fileName, "%s", std::strrchr(kLongFile, '/') + 1);
    std::snprintf(s_row.fileTime, sizeof s_row.fileTime, "%s", "01:27:43");
    if (history) {
        FileRecord rec{};
        std::snprintf(rec.fileName, sizeof rec.fileName, "%s", std::strrchr(kLongFile, '/') + 1);
        std::snprintf(rec.filePath, sizeof rec.filePath, "%s", kLongFile);
        std::snprintf(rec.fileTime, sizeof rec.fileTime, "%s", "01:27:43");
        rec.fileState = 2;
        int id = insert_file(&rec);
        s_row.id = id > 0 ? id : 0;
    }
    usb_detail_popup_open(&s_row, history);
}

// The Wi-Fi password page of an open attempt: the connecting phase as the page's Enter starts
// it (without the daemon's worker), and its end without a join.
void open_wifi_connecting(int step) {
    if (step == 0) {
        open_password_page(0);
        broadband_wifi_t &w = g_broadband_wifi;
        if (!w.key_textarea || !lv_obj_is_valid(w.key_textarea)) return;
        lv_obj_t *content = lv_obj_get_parent(w.key_textarea);
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(content); i++)
            show(lv_obj_get_child(content, (int32_t)i), false);
        lv_obj_set_style_bg_opa(content, LV_OPA_COVER, LV_PART_MAIN);
        connecting_ui_start(w.wifi_key_obj, content, true);
    } else if (connect_timer) {
        lv_timer_set_repeat_count(connect_timer, 1);
        lv_timer_ready(connect_timer);
    }
}

// The print's parameter panel: its three tabs, the keyboard editor of the bottom exposure, the
// box that says why a typed value was not taken, the keyboard editor of a layer setting, the
// stepper of the bottom layer count, and its Tools page.
void open_parameters(int step) {
    ui_printing_t &u = g_ui_printing;
    if (step == 0) click(u.btn_parameters);
    if (step == 1) click(u.cont_btn_Normal);
    if (step == 2) click(u.cont_btn_Bottom);
    if (step == 3) click(u.btn_bt_Exposure_Time);
    if (step == 4 && u.ta_1 && lv_obj_is_valid(u.ta_1)) {
        lv_textarea_set_text(u.ta_1, "150");
        send(kb_number_enter_btn(u.kb), LV_EVENT_PRESSED);
    }
    if (step == 5) {
        click(u.cont_btn_Layers);
        click(u.btn_Rest_Time_Before_Lift);
    }
    if (step == 6) {
        show(u.cont_setting_key, false);
        click(u.cont_btn_Bottom);
        click(u.btn_Bottom_Layers_Count);
    }
    if (step == 7) click(u.imgbtn_10);
}

// The zonal test's resin page, the custom resin chosen, its parameter page and the keypad of a
// parameter.
void open_zonal_resin(int step) {
    ui_zonal_exposure_t &z = zonal_exposure;
    if (step == 0) click(z.number_next);
    if (step == 1) click(z.resin_btn[3]);
    if (step == 2) click(z.resin_customer_settings_btn);
    if (step == 3) click(z.custom_row[0]);
}

// The zonal test's zone times: the increment page and the keypad of its base time, then the
// time per zone and the keypad of a zone.
void open_zonal_times(int step) {
    ui_zonal_exposure_t &z = zonal_exposure;
    if (step == 0) {
        click(z.number_next);
        click(z.resin_next);
    }
    if (step == 1) click(z.btn_base_exposure);
    if (step == 2) {
        show(z.keyboard_page, false);
        click(z.btn_type_custom);
    }
    if (step == 3) click(z.data_tile[0]);
}

// The Z-offset button: the homing overlay, then the offset dialog once the board has homed.
void open_z_offset(int step) {
    if (step == 0) click(g_ui_z_axis.Control_btn_goto_set_offset);
    if (step == 1) leveling_reset_done = true;
}

// The network screen's LAN page and its static address form.
void open_lan_static(int step) {
    broadband_wifi_t &w = g_broadband_wifi;
    if (step == 0) send(w.wlan_page, LV_EVENT_PRESSED);
    if (step == 1) send(w.wifi_checkbox_static, LV_EVENT_SHORT_CLICKED);
}

// The maintenance reminders: release film, LCD and Z axis.
void open_reminder(int step) {
    if (step == 0) show_release_film_replace_dialog();
    if (step == 1) show_lcd_replace_dialog();
    if (step == 2) show_z_axis_maintenance_dialog();
}

// A box the program opens with an OK, from these phrases.
void notice_box(const char *title, const char *info) {
    message_box_create(lv_i18n_get_text(title), lv_i18n_get_text(info), nullptr,
                       lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The update screen's notices (no stick, no network, the check failed, up to date, the run
// failed) and its two questions.
void open_update_box(int step) {
    static const char *const kNotices[] = {"sentence_124", "sentence_123", "sentence_126",
                                           "sentence_125"};
    ui_update_t &u = g_ui_update;
    if (step == 0) click(u.screen_System_Update_btn_1);  // no stick: insert one
    if (step == 1) click(u.screen_System_Update_btn_2);  // no network
    if (step >= 2 && step < 6) notice_box("Notice", kNotices[step - 2]);
    if (step == 6)
        message_box_create(lv_i18n_get_text("USB_Update"), lv_i18n_get_text("update_confirm_info"),
                           nullptr, lv_i18n_get_text("Cancel"), lv_i18n_get_text("OK"), nullptr,
                           nullptr, nullptr, nullptr);
    if (step == 7)
        message_box_create(lv_i18n_get_text("System_Update"),
                           lv_i18n_get_text("System_Update_Info"), nullptr,
                           lv_i18n_get_text("Ignore"), lv_i18n_get_text("Update"), nullptr, nullptr,
                           nullptr, nullptr);
    if (step == 8) ui_update_show_updating_box(true);
}

// Checks every check box of the open message boxes.
void check_the_boxes() {
    for (ui_msgbox_t &m : guider_ui.msgbox) {
        if (!m.box || !lv_obj_is_valid(m.box)) continue;
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(m.box); i++) {
            lv_obj_t *c = lv_obj_get_child(m.box, (int32_t)i);
            if (lv_obj_check_type(c, &lv_checkbox_class)) lv_obj_add_state(c, LV_STATE_CHECKED);
        }
    }
}

// The boxes the boards' reports and the print's faults open, as their openers build them.
void open_fault_box(int step) {
    switch (step) {
        case 0:
            mcu_error_box();
            break;
        case 1:
            pressure_sensor_error_box(1);
            break;
        case 2:
            pressure_sensor_error_box(0);
            break;
        case 3:
            overpressure_error_msgbox();
            break;
        case 4:
            motor_error_box();
            break;
        case 5:
            low_temperature_box();
            break;
        case 6:
        case 18:  // its thick-resin box checked
            foreign_notice_create();
            if (step == 18) check_the_boxes();
            break;
        case 7:
            print_high_fail_risk_msgbox_create();
            break;
        case 8:
            print_error_box(lv_i18n_get_text("Notice"), lv_i18n_get_text("usb_removed_print_stop"));
            break;
        case 9:
            print_error_box(lv_i18n_get_text("File_error"), lv_i18n_get_text("file_error_info"));
            break;
        case 10:
            print_notice_box(lv_i18n_get_text("Notice"), lv_i18n_get_text("print_start_failed"));
            break;
        case 11:
            error_msgbox_create(lv_i18n_get_text("supply_error"),
                                lv_i18n_get_text("supply_error_info"), lv_i18n_get_text("OK"),
                                nullptr, nullptr, nullptr, 0);
            break;
        case 12:
            message_box_create(lv_i18n_get_text("temp_drop_title"),
                               lv_i18n_get_text("temp_drop_info"), nullptr,
                               lv_i18n_get_text("Ignore"), lv_i18n_get_text("Stop_Printing"),
                               nullptr, nullptr, nullptr, nullptr);
            break;
        case 13:
            message_box_create(lv_i18n_get_text("Heating_Error"), lv_i18n_get_text("heater_error"),
                               nullptr, lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, nullptr,
                               nullptr);
            break;
        case 14:
            notice_box("Notice", "vat_not_detect");
            break;
        case 15:
            notice_box("Notice", "pause_failed");
            break;
        case 16:
            ui_printing_show_error(nullptr);
            break;
        case 17:
            ui_printing_show_file_check_box(1);
            ui_printing_show_file_check_error();
            break;
    }
}
constexpr int kFaultBoxes = 19;

// The factory test panel with every item's result on file, so each row shows its OK icon beside
// its texts; then the pressure row (dots and tips) scrolled into view.
void open_factory_results(int step) {
    ui_factorytest_t &u = guider_ui.factorytest;
    if (step == 0) {
        std::string all_ok = factorytest_record_text();
        for (size_t at; (at = all_ok.find(":NG")) != std::string::npos;)
            all_ok.replace(at, 3, ":OK");
        std::FILE *f = std::fopen(dev_path(FACTORY_RECORD_PATH).c_str(), "w");
        if (f) {
            std::fputs(all_ok.c_str(), f);
            std::fclose(f);
        }
        create_factorytest_ui(g_ui_hardware_test.screen);
    }
    lv_obj_t *pressure = u.test_obj[TEST_TYPE_PRESSURE_SENSOR].label;
    if (step == 1 && pressure && lv_obj_is_valid(pressure))
        lv_obj_scroll_to_view(pressure, LV_ANIM_OFF);
}

// The last language's panel gave the printer back on a worker of its own, which takes the UI
// lock: the next one opens once that has ended, or it is refused with the busy box.
void hardware_put_back() {
    pthread_mutex_unlock(&mutex);
    EXPECT_TRUE(wait_until([] { return worker_threads_running("hardware put back") == 0; }, 30000));
    pthread_mutex_lock(&mutex);
}

// The zonal exposure test's model page, then the detail panel over it.
void open_zonal_models(int step) {
    if (step == 0) click(zonal_exposure.data_next);
    if (step == 1) click(zonal_exposure.file_next);
}

const View kViews[] = {
    {"HomePrint", SCREEN_MAINPAGE, 1, [](int) { home_select_tab(HOME_TAB_PRINT, false); }},
    {"HomeTools", SCREEN_MAINPAGE, 1, [](int) { home_select_tab(HOME_TAB_TOOLS, false); }},
    {"HomeSettings", SCREEN_MAINPAGE, 1, [](int) { home_select_tab(HOME_TAB_SETTINGS, false); }},
    {"HomeInfo", SCREEN_MAINPAGE, 1, [](int) { home_select_tab(HOME_TAB_INFO, false); }},
    {"Files", SCREEN_FILE, 2, wait_for_stick},
    {"FilesUsb", SCREEN_FILE, 2, open_stick_folder, insert_stick, pull_stick},
    {"Printing", SCREEN_PRINTING, 0, nullptr},
    {"PrintingStopBox", SCREEN_PRINTING, 1, [](int) { click(g_ui_printing.btn_stop); }},
    {"PrintingPauseBox", SCREEN_PRINTING, 1,
     [](int) { lv_obj_clear_flag(g_ui_printing.cont_Pause, LV_OBJ_FLAG_HIDDEN); }},
    {"PrintingParameters", SCREEN_PRINTING, 8, open_parameters},
    {"System", SCREEN_SYSTEM, 0, nullptr},
    {"SystemNameKeyboard", SCREEN_SYSTEM, 1, [](int) { click(g_ui_system.btn_printer_name); }},
    // The standby row scrolled into view, then its panel.
    {"SystemStandby", SCREEN_SYSTEM, 2,
     [](int step) {
         if (step == 0) lv_obj_scroll_to_view_recursive(g_ui_system.btn_standby_time, LV_ANIM_OFF);
         if (step == 1) click(g_ui_system.btn_standby_time);
     }},
    {"SystemFactoryReset", SCREEN_SYSTEM, 1,
     [](int) { click(g_ui_system.btn_restore_factory_settings); }},
    {"HardwareTesting", SCREEN_HARDWARE_TESTING, 0, nullptr},
    // The page, then its notice to home the plate first.
    {"ZAxis", SCREEN_CONTROL, 2,
     [](int step) {
         if (step == 1) zaxis_home_notice_show(g_ui_z_axis.notice_calibrate_shade);
     }},
    {"Heater", SCREEN_HEATER, 0, nullptr},
    {"PrinterInfo", SCREEN_PRINTER_INFO, 0, nullptr},
    {"SocialMedia", SCREEN_SOCIAL_MEDIA, 0, nullptr},
    {"VatCleaning", SCREEN_VAT_CLEANING, 0, nullptr},
    {"LcdTest", SCREEN_LCDTEST, 0, nullptr},
    {"Language", SCREEN_LANGUAGE, 0, nullptr},
    {"LanguageNamingKeyboard", SCREEN_LANGUAGE, 1, [](int) { click(g_ui_language.ta_1); }},
    {"Network", SCREEN_WIFI, 0, nullptr},
    {"NetworkPassword", SCREEN_WIFI, 1, open_password_page},
    {"RemoteControl", SCREEN_REMOTE_CONTROL, 0, nullptr},
    {"SystemUpdate", SCREEN_SYSTEM_UPDATE, 0, nullptr},
    {"EngineeringTest", SCREEN_TEST, 0, nullptr},
    {"ZonalExposure", SCREEN_ZONAL_EXPOSURE, 0, nullptr},
    {"ZonalModels", SCREEN_ZONAL_EXPOSURE, 2, open_zonal_models},
    {"ZonalResin", SCREEN_ZONAL_EXPOSURE, 4, open_zonal_resin},
    {"ZonalTimes", SCREEN_ZONAL_EXPOSURE, 4, open_zonal_times},
    {"ZOffset", SCREEN_CONTROL, 2, open_z_offset},
    {"NetworkLanStatic", SCREEN_WIFI, 2, open_lan_static},
    {"Reminders", SCREEN_MAINPAGE, 3, open_reminder},
    // Its opening and closing blank the masking LCD through the FPGA worker.
    {"FactoryPanel", SCREEN_HARDWARE_TESTING, 2, open_factory_results, hardware_put_back,
     fpga_worker_settle},
    {"ManualLeveling", SCREEN_MANUAL_LEVELING, ML_LAST_PAGE + 1,
     [](int page) { manual_leveling_switch_to_page(page); }},
    {"LevelDetect", SCREEN_LEVEL_DETECT, 0, nullptr},
    {"PrintComplete", SCREEN_PRINTING, 2,
     [](int step) {
         if (step == 0) complete_print(false);
         if (step == 1) click(g_ui_printing.print_complete_vat_clean_btn);
     }},
    {"Dripping", SCREEN_PRINTING, 1, [](int) { dripping_timer_show_start(); }},
    // The resin page, a resin chosen, the two instructions and the start page.
    {"FirstPrintWizard", SCREEN_MAINPAGE, 5,
     [](int step) {
         ui_mainpage_t &u = g_ui_mainpage;
         if (step == 0) first_print_wizard_show();
         if (step == 1) click(u.screen_btn_resin_2);
         if (step == 2) click(u.screen_btn_14);
         if (step >= 3) click(u.Tremmix_btn_next);
     }},
    {"FirstPrintHelp", SCREEN_PRINTING, 4, open_first_print_help},
    {"PrintCompleteZonal", SCREEN_PRINTING, 1, open_zonal_complete},
    {"FilesLocal", SCREEN_FILE, 0, nullptr, open_local_list},
    {"FilesHistory", SCREEN_FILE, 0, nullptr, open_history_list},
    // The popup, then the print options its button opens.
    {"FileDetail", SCREEN_FILE, 2,
     [](int step) {
         if (step == 0) open_file_popup(false);
         if (step == 1) fire(print_option_show_event, nullptr);
     }},
    // The popup, then the question its Delete asks.
    {"HistoryDetail", SCREEN_FILE, 2,
     [](int step) {
         if (step == 0) open_file_popup(true);
         if (step == 1) fire(usb_event_print_del, &s_row);
     },
     open_history_list},
    {"ErrorLogBox", SCREEN_MAINPAGE, 1, [](int) { click(g_ui_mainpage.screen_btn_7); }},
    {"PrintFaultBoxes", SCREEN_PRINTING, kFaultBoxes, open_fault_box},
    {"UpdateBoxes", SCREEN_SYSTEM_UPDATE, 9, open_update_box},
    {"WifiConnecting", SCREEN_WIFI, 2, open_wifi_connecting},
    // The first-use guide's introduction and the question its Skip asks.
    {"LcdTestGuideSkip", SCREEN_LCDTEST, 1,
     [](int) {
         show(g_ui_lcdtest.cont_Initial_Setup, true);
         send(g_ui_lcdtest.btn_8, LV_EVENT_SHORT_CLICKED);
     }},
    // The connection check's report: every item working, then two that failed.
    {"ConnectionCheckReport", SCREEN_HARDWARE_TESTING, 2,
     [](int step) { connection_check_report_open(step == 0 ? "" : " Fan / Motor"); }},
};

// Closes the message boxes a step opened, so the next step's box is seen alone.
void close_boxes() {
    for (ui_msgbox_t &m : guider_ui.msgbox)
        if (m.box_shade && lv_obj_is_valid(m.box_shade)) lv_obj_del(m.box_shade);
}

// Closes what a view opened over the screens (the dripping countdown, the print options, the
// first-print wizard), so the next language starts clean.
void close_overlays() {
    close_boxes();
    ui_mainpage_t &home = g_ui_mainpage;
    show(home.Tremmix_shade, false);
    show(home.screen_cont_Print_Tremmix, false);
    if (g_dripbox.timer) lv_timer_pause(g_dripbox.timer);
    show(g_dripbox.shade, false);
    ui_update_show_updating_box(false);
    if (ui_printing_exists()) {
        show(g_ui_printing.cont_Error, false);
        show(g_ui_printing.cont_file_Checking, false);
    }
    print_state_clear_error();
    print_option_hide();
    g_zonal_exposure_test = 0;
    if (guider_ui.factorytest.main_shade) destroy_factorytest_ui();
}

// Where overlap or a raw-looking text is the design, or the fix is made elsewhere.
struct Allowed {
    int screen;  // the screen of the views it holds for, -1: every screen
    const char *check;
    const char *key;  // the phrase id of the text, or the text itself; nullptr: any text
    const char *why;
};
const Allowed kAllowed[] = {
    // The percentage's 85 px line box reaches over the rule above it and past the card's
    // bottom; its digits sit between the two.
    {SCREEN_PRINTING, "leaves its parent", "0", "the digits' empty leading"},
    {SCREEN_PRINTING, "overlaps a sibling", "0", "the digits' empty leading"},
};

// --- geometry -------------------------------------------------------------------------------

bool intersects(const lv_area_t &a, const lv_area_t &b) {
    return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

bool hidden(lv_obj_t *obj) {
    for (lv_obj_t *o = obj; o; o = lv_obj_get_parent(o))
        if (lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN) ||
            lv_obj_get_style_opa(o, LV_PART_MAIN) <= LV_OPA_MIN)
            return true;
    return false;
}

// Where obj shows as things stand: its box clipped by every ancestor, scrolled or not.
bool in_sight(lv_obj_t *obj, lv_area_t *out) {
    lv_area_t a = obj->coords;
    for (lv_obj_t *p = lv_obj_get_parent(obj); p; p = lv_obj_get_parent(p))
        if (!lv_obj_has_flag(p, LV_OBJ_FLAG_OVERFLOW_VISIBLE) &&
            !_lv_area_intersect(&a, &a, &p->coords))
            return false;
    *out = a;
    return true;
}

// What a container shows of its content when it scrolls: all of it, in turn.
bool scrolls(lv_obj_t *obj) {
    return lv_obj_has_flag(obj, LV_OBJ_FLAG_SCROLLABLE) &&
           (lv_obj_get_scroll_top(obj) > 0 || lv_obj_get_scroll_bottom(obj) > 0 ||
            lv_obj_get_scroll_left(obj) > 0 || lv_obj_get_scroll_right(obj) > 0);
}

// Where obj can show: its box clipped by its ancestors, except those that scroll it into view.
bool shown_area(lv_obj_t *obj, lv_area_t *out) {
    lv_area_t a = obj->coords;
    for (lv_obj_t *p = lv_obj_get_parent(obj); p; p = lv_obj_get_parent(p)) {
        if (lv_obj_has_flag(p, LV_OBJ_FLAG_OVERFLOW_VISIBLE) || scrolls(p)) continue;
        if (!_lv_area_intersect(&a, &a, &p->coords)) return false;
    }
    *out = a;
    return true;
}

bool draws_box(lv_obj_t *obj) {
    bool bg = lv_obj_get_style_bg_opa(obj, LV_PART_MAIN) > LV_OPA_MIN;
    bool border = lv_obj_get_style_border_width(obj, LV_PART_MAIN) > 0 &&
                  lv_obj_get_style_border_opa(obj, LV_PART_MAIN) > LV_OPA_MIN &&
                  lv_obj_get_style_border_side(obj, LV_PART_MAIN) == LV_BORDER_SIDE_FULL;
    bool picture = lv_obj_get_style_bg_img_src(obj, LV_PART_MAIN) != nullptr;
    return bg || border || picture;
}

// Whether `o`, or what it holds, is a page or shade over the whole display height that covers
// `letters`.
bool overlay_holds(lv_obj_t *o, const lv_area_t &letters) {
    if (lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN)) return false;
    const lv_area_t &c = o->coords;
    if (c.x1 > letters.x1 || c.y1 > letters.y1 || c.x2 < letters.x2 || c.y2 < letters.y2)
        return false;
    if (draws_box(o) && c.y1 <= 0 && c.y2 >= lv_disp_get_ver_res(nullptr) - 1) return true;
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(o); i++)
        if (overlay_holds(lv_obj_get_child(o, (int32_t)i), letters)) return true;
    return false;
}

// Whether a page or shade drawn after `obj` lies over its letters: a later sibling of it or of
// one of its ancestors. Under it the text is out of sight or dimmed behind a modal; the view
// without the overlay checks it.
bool under_overlay(lv_obj_t *obj, const lv_area_t &letters) {
    for (lv_obj_t *o = obj, *p = lv_obj_get_parent(o); p; o = p, p = lv_obj_get_parent(p))
        for (uint32_t i = lv_obj_get_index(o) + 1; i < lv_obj_get_child_cnt(p); i++)
            if (overlay_holds(lv_obj_get_child(p, (int32_t)i), letters)) return true;
    return false;
}

// A check box's box (its indicator), a square of its font's line and the indicator's padding.
lv_area_t checkbox_marker(lv_obj_t *cb) {
    const lv_font_t *font = lv_obj_get_style_text_font(cb, LV_PART_MAIN);
    lv_coord_t line_h = lv_font_get_line_height(font);
    lv_coord_t bw = lv_obj_get_style_border_width(cb, LV_PART_MAIN);
    lv_area_t m;
    m.x1 = lv_coord_t(cb->coords.x1 + lv_obj_get_style_pad_left(cb, LV_PART_MAIN) + bw);
    m.y1 = lv_coord_t(cb->coords.y1 + lv_obj_get_style_pad_top(cb, LV_PART_MAIN) + bw);
    m.x2 = lv_coord_t(m.x1 + line_h + lv_obj_get_style_pad_left(cb, LV_PART_INDICATOR) +
                      lv_obj_get_style_pad_right(cb, LV_PART_INDICATOR) - 1);
    m.y2 = lv_coord_t(m.y1 + line_h + lv_obj_get_style_pad_top(cb, LV_PART_INDICATOR) +
                      lv_obj_get_style_pad_bottom(cb, LV_PART_INDICATOR) - 1);
    return m;
}

// Where a check box's text is: right of its box, its first line centred on it, not wrapped.
lv_area_t checkbox_text(lv_obj_t *cb) {
    const lv_font_t *font = lv_obj_get_style_text_font(cb, LV_PART_MAIN);
    lv_point_t size;
    lv_txt_get_size(
        &size, lv_checkbox_get_text(cb), font, lv_obj_get_style_text_letter_space(cb, LV_PART_MAIN),
        lv_obj_get_style_text_line_space(cb, LV_PART_MAIN), LV_COORD_MAX, LV_TEXT_FLAG_NONE);
    lv_area_t m = checkbox_marker(cb);
    lv_area_t t;
    t.x1 = lv_coord_t(m.x2 + 1 + lv_obj_get_style_pad_column(cb, LV_PART_MAIN));
    t.x2 = lv_coord_t(t.x1 + size.x - 1);
    t.y1 = lv_coord_t(m.y1 + (lv_area_get_height(&m) - lv_font_get_line_height(font)) / 2);
    t.y2 = lv_coord_t(t.y1 + size.y - 1);
    return t;
}

// All a check box draws: its box and its text.
lv_area_t checkbox_drawn(lv_obj_t *cb) {
    lv_area_t m = checkbox_marker(cb), t = checkbox_text(cb);
    return {LV_MIN(m.x1, t.x1), LV_MIN(m.y1, t.y1), LV_MAX(m.x2, t.x2), LV_MAX(m.y2, t.y2)};
}

// --- text -----------------------------------------------------------------------------------

struct Line {
    std::string text;
    lv_coord_t width;
    bool ends_paragraph;
    uint32_t bytes = 0;  // of the text, the line's break included
};

struct TextLayout {
    std::vector<Line> lines;
    lv_area_t box;  // where the letters are, before the label's own clipping
};

bool is_label(lv_obj_t *obj) {
    return lv_obj_check_type(obj, &lv_label_class);
}

TextLayout layout_of(lv_obj_t *label) {
    TextLayout t;
    const char *txt = lv_label_get_text(label);
    const lv_font_t *font = lv_obj_get_style_text_font(label, LV_PART_MAIN);
    lv_coord_t letter_space = lv_obj_get_style_text_letter_space(label, LV_PART_MAIN);
    lv_coord_t line_space = lv_obj_get_style_text_line_space(label, LV_PART_MAIN);
    auto *l = reinterpret_cast<lv_label_t *>(label);
    lv_text_flag_t flag = LV_TEXT_FLAG_NONE;
    if (l->recolor) flag |= LV_TEXT_FLAG_RECOLOR;
    if (l->expand) flag |= LV_TEXT_FLAG_EXPAND;
    bool content_w = lv_obj_get_style_width(label, LV_PART_MAIN) == LV_SIZE_CONTENT;
    if (content_w) flag |= LV_TEXT_FLAG_FIT;
    lv_area_t content;
    lv_obj_get_content_coords(label, &content);
    lv_coord_t max_w = content_w ? LV_COORD_MAX : lv_area_get_width(&content);
    for (uint32_t at = 0; txt[at] != '\0';) {
        uint32_t n = _lv_txt_get_next_line(&txt[at], font, letter_space, max_w, nullptr, flag);
        if (n == 0) break;
        uint32_t shown = n;
        bool para = txt[at + n] == '\0';
        while (shown > 0 && (txt[at + shown - 1] == '\n' || txt[at + shown - 1] == '\r')) {
            shown--;
            para = true;
        }
        uint32_t trimmed = shown;
        while (trimmed > 0 && txt[at + trimmed - 1] == ' ') trimmed--;
        lv_coord_t w = lv_txt_get_width(&txt[at], trimmed, font, letter_space, flag);
        t.lines.push_back({std::string(&txt[at], shown), w, para, n});
        at += n;
    }
    lv_coord_t line_h = lv_font_get_line_height(font);
    lv_coord_t height = t.lines.empty()
                            ? line_h
                            : (lv_coord_t)(t.lines.size() * (line_h + line_space) - line_space);
    lv_text_align_t align = lv_obj_get_style_text_align(label, LV_PART_MAIN);
    lv_coord_t cw = lv_area_get_width(&content);
    t.box = {LV_COORD_MAX, content.y1, LV_COORD_MIN, (lv_coord_t)(content.y1 + height - 1)};
    for (const Line &line : t.lines) {
        if (line.width == 0) continue;
        lv_coord_t x = content.x1;
        if (align == LV_TEXT_ALIGN_CENTER) x = (lv_coord_t)(content.x1 + (cw - line.width) / 2);
        if (align == LV_TEXT_ALIGN_RIGHT) x = (lv_coord_t)(content.x2 + 1 - line.width);
        t.box.x1 = LV_MIN(t.box.x1, x);
        t.box.x2 = LV_MAX(t.box.x2, (lv_coord_t)(x + line.width - 1));
    }
    if (t.box.x1 > t.box.x2) t.box.x1 = t.box.x2 = content.x1;
    return t;
}

// How far a line's ink reaches above and below its base line, in `font`.
std::pair<lv_coord_t, lv_coord_t> ink_reach(const std::string &line, const lv_font_t *font) {
    lv_coord_t up = 0, down = 0;
    for (uint32_t i = 0; i < line.size();) {
        uint32_t c = _lv_txt_encoded_next(line.c_str(), &i);
        lv_font_glyph_dsc_t g;
        if (c <= ' ' || !lv_font_get_glyph_dsc(font, &g, c, 0) || g.box_h == 0) continue;
        up = LV_MAX(up, lv_coord_t(g.ofs_y + g.box_h));
        down = LV_MAX(down, lv_coord_t(-g.ofs_y));
    }
    return {up, down};
}

// Letters that count on a line: not spaces, not punctuation.
bool counts_as_letter(uint32_t c) {
    if (c <= ' ' || c == 0x200B || c == 0x3000) return false;
    if (c < 0x80) return std::isalnum((int)c) != 0;
    if (c == 0xA1 || c == 0xAB || c == 0xB0 || c == 0xBB || c == 0xBF) return false;
    if (c >= 0x2010 && c <= 0x206F) return false;  // general punctuation
    if (c >= 0x3000 && c <= 0x303F) return false;  // CJK punctuation
    if (c == 0x30FB || c == 0x30FC) return false;  // middle dot, prolonged mark
    if (c >= 0xFF00 && c <= 0xFF0F) return false;  // full-width punctuation
    if ((c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40)) return false;
    if (c >= 0xFF5B && c <= 0xFF65) return false;
    return true;
}

bool lonely(const std::string &line) {
    int letters = 0;
    for (uint32_t i = 0; i < line.size();) {
        uint32_t c = _lv_txt_encoded_next(line.c_str(), &i);
        if (counts_as_letter(c)) letters++;
    }
    return letters <= 1;
}

// Whether a line holds a single word of a script that sets spaces between words (a word broken
// at its hyphen counting as one), and whether it holds such words at all.
bool one_word(const std::string &line) {
    int words = 0;
    bool in_word = false;
    for (uint32_t i = 0; i < line.size();) {
        uint32_t c = _lv_txt_encoded_next(line.c_str(), &i);
        if (c >= 0x2E80 && c < 0xAC00) return false;  // CJK: no words set apart
        if (c == ' ' || c == 0x200B) {
            in_word = false;
        } else if (counts_as_letter(c) && !in_word) {
            in_word = true;
            words++;
        }
    }
    return words == 1;
}
// The last word of a line, its trailing spaces dropped.
std::string last_word(const std::string &line) {
    size_t end = line.find_last_not_of(' ');
    if (end == std::string::npos) return "";
    size_t start = line.find_last_of(' ', end);
    return line.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start + 1));
}

// Letters of a word a line must not end inside (scripts that set spaces between words).
bool word_letter(uint32_t c) {
    return (c < 0x80 && std::isalnum((int)c)) ||
           (c >= 0xC0 && c < 0x2000 && c != 0xD7 && c != 0xF7) || (c >= 0xAC00 && c <= 0xD7A3);
}

// Han and kana: words set without spaces, which break only where their phrase says.
bool cjk_letter(uint32_t c) {
    return (c >= 0x3041 && c <= 0x30FF && c != 0x30FB) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
}

// What a CJK phrase marks its word boundaries with, where its lines may break.
constexpr const char *kBreakHint = "\u200B";

// CJK words the screens showed split across lines.
constexpr const char *kCjkWords[] = {"二维码",   "保持",       "打印质量",   "手动调平",
                                     "手動調平", "読み取って", "取り外して", "メンテナンス済み"};

// Whether byte `at` of txt falls inside one of those words.
bool inside_a_word(const char *txt, size_t at) {
    for (const char *w : kCjkWords) {
        size_t n = std::strlen(w);
        for (const char *hit = std::strstr(txt, w); hit; hit = std::strstr(hit + 1, w))
            if (size_t(hit - txt) < at && at < size_t(hit - txt) + n) return true;
    }
    return false;
}

// The decimal numbers a text writes with a point: a point between digits in a run of digits
// and points with no second point (versions, addresses and dates have more), and not part of a
// name ("V1.2", "ring_0.05mm.vxm").
std::vector<std::string> point_decimals(const std::string &text) {
    std::vector<std::string> out;
    auto digit = [&](size_t i) { return std::isdigit(static_cast<unsigned char>(text[i])) != 0; };
    for (size_t i = 0; i < text.size();) {
        if (!digit(i)) {
            i++;
            continue;
        }
        size_t start = i, points = 0;
        for (; i < text.size() && (digit(i) || text[i] == '.'); i++) points += text[i] == '.';
        size_t end = i;
        for (; end > start && text[end - 1] == '.'; end--) points--;
        char before = start > 0 ? text[start - 1] : ' ';
        bool in_name = std::isalpha(static_cast<unsigned char>(before)) || before == '_' ||
                       before == '/' || before == '.';
        if (points == 1 && !in_name) out.push_back(text.substr(start, end - start));
    }
    return out;
}

// The unit a unit phrase puts beside its value: "min" of "%s min", "分钟" of "%s 分钟".
std::string unit_of(const std::string &phrase) {
    std::string unit = phrase;
    for (size_t at; (at = unit.find("%s")) != std::string::npos;) unit.erase(at, 2);
    size_t first = unit.find_first_not_of(' '), last = unit.find_last_not_of(' ');
    return first == std::string::npos ? "" : unit.substr(first, last - first + 1);
}

// Whether a text shows `unit` as a unit: alone, or after a number, not inside a word.
bool shows_unit(const std::string &text, const std::string &unit) {
    if (text == unit) return true;
    for (size_t at = text.find(unit); at != std::string::npos; at = text.find(unit, at + 1)) {
        size_t end = at + unit.size();
        if (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) continue;
        size_t b = at;
        if (b > 0 && text[b - 1] == ' ') b--;
        if (b > 0 && std::isdigit(static_cast<unsigned char>(text[b - 1]))) return true;
    }
    return false;
}

// How far a button's text keeps from its sides and from its top and bottom; a tile (a button
// with a picture beside its caption) keeps its caption clear of its sides as much as of its top.
constexpr lv_coord_t kButtonPadX = 16;
constexpr lv_coord_t kButtonPadY = 8;

// The button a label is drawn on.
lv_obj_t *button_of(lv_obj_t *label) {
    for (lv_obj_t *p = lv_obj_get_parent(label); p; p = lv_obj_get_parent(p))
        if (lv_obj_check_type(p, &lv_btn_class)) return p;
    return nullptr;
}

// Whether a button shows only text.
bool text_only(lv_obj_t *btn) {
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(btn); i++) {
        lv_obj_t *c = lv_obj_get_child(btn, (int32_t)i);
        if (!lv_obj_has_flag(c, LV_OBJ_FLAG_HIDDEN) && !lv_obj_check_type(c, &lv_label_class))
            return false;
    }
    return true;
}

// The phrase ids, and the current language's texts by their id.
struct Phrases {
    std::set<std::string> ids;
    std::vector<std::pair<std::string, std::string>> texts;  // (text, id)
    std::string text_of(const char *id) const {
        for (const auto &[text, key] : texts)
            if (key == id) return text;
        return "";
    }
};

Phrases phrases_of(int lang) {
    Phrases p;
    for (int k = 0; lv_i18n_language_pack[k]; k++)
        for (const lv_i18n_phrase_t *ph = lv_i18n_language_pack[k]->singulars; ph->msg_id; ++ph)
            p.ids.insert(ph->msg_id);
    for (const lv_i18n_phrase_t *ph = lv_i18n_language_pack[lang]->singulars; ph->msg_id; ++ph)
        if (ph->translation) p.texts.emplace_back(ph->translation, ph->msg_id);
    return p;
}

// Room above and below the line of a one-line field, at least.
constexpr lv_coord_t kFieldRoom = 12;

bool looks_like_an_id(const std::string &t) {
    if (t.find('_') == std::string::npos || t.find(' ') != std::string::npos) return false;
    for (char c : t)
        if (!std::isalnum((unsigned char)c) && c != '_' && c != '-') return false;
    return true;
}

// --- the check ------------------------------------------------------------------------------

struct Finding {
    std::string check;
    std::string key;
    std::string detail;
};

class LayoutCheck {
  public:
    LayoutCheck(std::string view, int screen, int lang)
        : view_(std::move(view)),
          screen_(screen),
          lang_(lang),
          phrases_(phrases_of(lang)),
          english_(phrases_of(I18N_EN_GB)),
          mark_(phrases_.text_of("decimal_mark")) {
        for (const char *id : {"time_min", "time_h", "value_s"}) {
            std::string en = unit_of(english_.text_of(id)), own = unit_of(phrases_.text_of(id));
            if (!en.empty() && !own.empty() && en != own) foreign_units_.emplace_back(en, own);
        }
    }

    void walk(lv_obj_t *obj) {
        check_tiles(obj);
        check_button_row(obj);
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(obj); i++) {
            lv_obj_t *child = lv_obj_get_child(obj, (int32_t)i);
            if (lv_obj_has_flag(child, LV_OBJ_FLAG_HIDDEN)) continue;
            if (is_label(child)) check_label(child);
            if (lv_obj_check_type(child, &lv_spangroup_class)) check_spans(child);
            if (lv_obj_check_type(child, &lv_checkbox_class)) check_checkbox(child);
            if (lv_obj_check_type(child, &lv_btn_class)) check_strip(child);
            if (lv_obj_check_type(child, &lv_textarea_class)) check_field(child);
            if (lv_obj_check_type(child, &lv_keyboard_class) || is_enter_btn(child))
                check_editor(child);
            if (!is_label(child)) check_card_margin(child);
            walk(child);
        }
    }
    const std::vector<Finding> &findings() const { return findings_; }

    // The top bar stays whole: a box over or under some of its texts and icons (the bar's
    // letters drawn across a dialog, a button on its temperature) reads as a fault; an overlay
    // keeps clear of them or covers them all.
    void check_top_bar() {
        lv_obj_t *bar = g_ui_topbar.main_bar;
        if (!bar || !lv_obj_is_valid(bar) || hidden(bar)) return;
        std::vector<std::pair<lv_obj_t *, lv_area_t>> items;
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(bar); i++)
            sibling_boxes(lv_obj_get_child(bar, (int32_t)i), items);
        if (items.empty()) return;
        lv_area_t all = items[0].second;
        for (const auto &item : items) _lv_area_join(&all, &all, &item.second);
        for (lv_obj_t *root : {lv_scr_act(), lv_layer_top()})
            boxes_at_the_bar(root, bar, all, items, false);
    }

    // A message box is as high as its texts: the band between its lowest content and its
    // buttons is neither an empty field nor a sliver, and the box stays on the screen. So is a
    // screen's own box in the message boxes' look (a question of the first-use guide).
    void check_boxes() {
        constexpr lv_coord_t kMinBand = 16, kMaxBand = 56, kMinH = 360, kMaxH = 634;
        std::vector<ui_msgbox_t> boxes(std::begin(guider_ui.msgbox), std::end(guider_ui.msgbox));
        for (lv_obj_t *root : {lv_scr_act(), lv_layer_top()}) own_boxes(root, boxes);
        if (ui_printing_exists()) {  // the printing screen's own stop question
            ui_printing_t &u = g_ui_printing;
            ui_msgbox_t stop{};
            stop.box = u.block_end;
            stop.info = u.label_77;
            stop.btn_left = u.btn_13;
            stop.btn_right = u.btn_confirm_stop;
            boxes.push_back(stop);
        }
        for (const ui_msgbox_t &m : boxes) {
            if (!m.box || !lv_obj_is_valid(m.box) || hidden(m.box) || !m.btn_left) continue;
            lv_coord_t bottom = LV_COORD_MIN;
            for (uint32_t i = 0; i < lv_obj_get_child_cnt(m.box); i++) {
                lv_obj_t *c = lv_obj_get_child(m.box, (int32_t)i);
                if (c == m.btn_left || c == m.btn_right || hidden(c)) continue;
                lv_area_t a = c->coords;
                if (is_label(c)) a = layout_of(c).box;
                bottom = LV_MAX(bottom, a.y2);
            }
            std::string text = m.info ? lv_label_get_text(m.info) : "a box";
            lv_coord_t band = lv_coord_t(m.btn_left->coords.y1 - bottom - 1);
            lv_coord_t h = lv_obj_get_height(m.box);
            if (band < kMinBand)
                report("crowds its buttons", text,
                       where(m.box) + ": " + std::to_string(band) + " px above the buttons");
            if (band > kMaxBand && h > kMinH)
                report("leaves an empty band above its buttons", text,
                       where(m.box) + ": " + std::to_string(band) + " px");
            if (h > kMaxH) report("is taller than the screen allows", text, where(m.box));
            // One action, the orange button; a second button is the grey one.
            int orange = 0;
            for (lv_obj_t *b : {m.btn_left, m.btn_right})
                if (b && bg_hex(b) == UI_COLOR_ORANGE &&
                    lv_obj_get_style_bg_opa(b, LV_PART_MAIN) >= LV_OPA_COVER)
                    orange++;
            if (orange != 1)
                report("has not one orange action", text,
                       where(m.box) + ": " + std::to_string(orange) + " orange buttons");
        }
    }

  private:
    // Boxes in the message boxes' look that are not message boxes: their buttons left to right,
    // their first text as the info.
    static void own_boxes(lv_obj_t *obj, std::vector<ui_msgbox_t> &boxes) {
        if (hidden(obj)) return;
        bool looks = false;
        for (uint32_t i = 0; i < obj->style_cnt; i++)
            if (obj->styles[i].style == &guider_ui.mes_box_bg_style) looks = true;
        bool slot = false;
        for (const ui_msgbox_t &m : guider_ui.msgbox) slot = slot || m.box == obj;
        if (looks && !slot) {
            ui_msgbox_t m{};
            m.box = obj;
            std::vector<lv_obj_t *> buttons;
            for (uint32_t i = 0; i < lv_obj_get_child_cnt(obj); i++) {
                lv_obj_t *c = lv_obj_get_child(obj, (int32_t)i);
                if (hidden(c)) continue;
                if (lv_obj_check_type(c, &lv_btn_class))
                    buttons.push_back(c);
                else if (is_label(c) && !m.info)
                    m.info = c;
            }
            std::sort(buttons.begin(), buttons.end(),
                      [](lv_obj_t *a, lv_obj_t *b) { return a->coords.x1 < b->coords.x1; });
            if (!buttons.empty()) m.btn_left = buttons.front();
            if (buttons.size() > 1) m.btn_right = buttons[1];
            boxes.push_back(m);
            return;
        }
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(obj); i++)
            own_boxes(lv_obj_get_child(obj, (int32_t)i), boxes);
    }

    std::string key_of(const std::string &text) const {
        for (const auto &[t, id] : phrases_.texts)
            if (t == text) return id;
        return text.size() > 60 ? text.substr(0, 60) + "…" : text;
    }
    std::string where(lv_obj_t *obj) const {
        std::ostringstream os;
        os << "at (" << obj->coords.x1 << "," << obj->coords.y1 << ") " << lv_obj_get_width(obj)
           << "x" << lv_obj_get_height(obj);
        return os.str();
    }
    static std::string describe(lv_obj_t *o) {
        if (is_label(o)) return "the text \"" + std::string(lv_label_get_text(o)) + "\"";
        if (lv_obj_check_type(o, &lv_img_class) || lv_obj_check_type(o, &lv_imgbtn_class))
            return "a picture";
        return "a box (background opacity " +
               std::to_string(lv_obj_get_style_bg_opa(o, LV_PART_MAIN)) + ", " +
               std::to_string(lv_obj_get_child_cnt(o)) + " children)";
    }
    void report(const char *check, const std::string &text, const std::string &detail) {
        std::string key = key_of(text);
        for (const Allowed &a : kAllowed)
            if ((a.screen < 0 || a.screen == screen_) && std::strcmp(a.check, check) == 0 &&
                (!a.key || key == a.key))
                return;
        findings_.push_back(
            {check, key,
             view_ + " [" + kLanguages[lang_] + "] \"" + text + "\": " + check + " " + detail});
    }

    // The box a sibling shows: its letters for a label, its box when it draws one, else the
    // boxes of what it holds. What a list inside the sibling scrolls shows only within the
    // list (`clip`), wherever it is scrolled to.
    void sibling_boxes(lv_obj_t *obj, std::vector<std::pair<lv_obj_t *, lv_area_t>> &out,
                       const lv_area_t *clip = nullptr) {
        if (hidden(obj)) return;
        lv_area_t shown;
        if (!shown_area(obj, &shown) || (clip && !_lv_area_intersect(&shown, &shown, clip))) return;
        if (is_label(obj)) {
            if (lv_label_get_text(obj)[0] == '\0') return;
            lv_area_t box = layout_of(obj).box;
            if (reinterpret_cast<lv_label_t *>(obj)->long_mode != LV_LABEL_LONG_WRAP &&
                !_lv_area_intersect(&box, &box, &obj->coords))
                return;
            if (clip && !_lv_area_intersect(&box, &box, clip)) return;
            out.emplace_back(obj, box);
            return;
        }
        if (lv_obj_check_type(obj, &lv_checkbox_class)) {
            out.emplace_back(obj, checkbox_drawn(obj));
            return;
        }
        if (draws_box(obj) || lv_obj_check_type(obj, &lv_img_class) ||
            lv_obj_check_type(obj, &lv_imgbtn_class)) {
            out.emplace_back(obj, shown);
            return;
        }
        lv_area_t inner = obj->coords;
        if (clip) _lv_area_intersect(&inner, &inner, clip);
        const lv_area_t *child_clip = scrolls(obj) ? &inner : clip;
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(obj); i++)
            sibling_boxes(lv_obj_get_child(obj, (int32_t)i), out, child_clip);
    }

    // `over`: what `obj` holds is drawn after the bar.
    void boxes_at_the_bar(lv_obj_t *obj, lv_obj_t *bar, const lv_area_t &whole,
                          const std::vector<std::pair<lv_obj_t *, lv_area_t>> &items, bool over) {
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(obj); i++) {
            lv_obj_t *c = lv_obj_get_child(obj, (int32_t)i);
            if (c == bar || hidden(c)) continue;
            bool c_over = over || (obj == lv_obj_get_parent(bar) && i > lv_obj_get_index(bar));
            lv_area_t a;
            const std::pair<lv_obj_t *, lv_area_t> *met = nullptr;
            if (draws_box(c) && in_sight(c, &a) &&
                !(a.x1 <= whole.x1 && a.y1 <= whole.y1 && a.x2 >= whole.x2 && a.y2 >= whole.y2))
                for (const auto &item : items)
                    if (intersects(a, item.second)) {
                        met = &item;
                        break;
                    }
            if (met)
                report("meets the top bar", describe_btn(c),
                       where(c) + ": " + (c_over ? "over " : "under ") + describe(met->first) +
                           " " + where(met->first));
            else
                boxes_at_the_bar(c, bar, whole, items, c_over);
        }
    }

    // A page's button that the panel of an overlay covers all but a strip along the panel's
    // bottom edge of: the strip looks like a piece of the panel's frame, not like the button it
    // is. (A box over the screen may cover a button whole or leave it whole; rows of a list
    // stand wherever the list was scrolled to.)
    void check_strip(lv_obj_t *btn) {
        if (hidden(btn)) return;
        lv_area_t a;
        if (!shown_area(btn, &a)) return;
        for (lv_obj_t *p = lv_obj_get_parent(btn); p && lv_obj_get_parent(p);
             p = lv_obj_get_parent(p))
            if (lv_obj_has_flag(p, LV_OBJ_FLAG_SCROLLABLE)) return;
        for (lv_obj_t *o = btn, *p = lv_obj_get_parent(o); p; o = p, p = lv_obj_get_parent(p))
            for (uint32_t i = lv_obj_get_index(o) + 1; i < lv_obj_get_child_cnt(p); i++) {
                lv_obj_t *overlay = lv_obj_get_child(p, (int32_t)i);
                if (overlay_holds(overlay, a) && !hides(overlay, a))
                    strips_under_panels(btn, a, overlay);
            }
    }
    // Whether an opaque box of `o` lies over all of `a`.
    static bool hides(lv_obj_t *o, const lv_area_t &a) {
        if (lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN)) return false;
        const lv_area_t &c = o->coords;
        bool opaque = lv_obj_get_style_bg_opa(o, LV_PART_MAIN) >= LV_OPA_COVER ||
                      lv_obj_get_style_bg_img_src(o, LV_PART_MAIN) != nullptr;
        if (opaque && c.x1 <= a.x1 && c.y1 <= a.y1 && c.x2 >= a.x2 && c.y2 >= a.y2) return true;
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(o); i++)
            if (hides(lv_obj_get_child(o, (int32_t)i), a)) return true;
        return false;
    }
    void strips_under_panels(lv_obj_t *btn, const lv_area_t &a, lv_obj_t *o) {
        if (lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN)) return;
        const lv_area_t &c = o->coords;
        bool full_height = c.y1 <= 0 && c.y2 >= lv_disp_get_ver_res(nullptr) - 1;
        if (!full_height && lv_obj_get_style_bg_opa(o, LV_PART_MAIN) >= LV_OPA_COVER &&
            intersects(a, c)) {
            lv_coord_t below = lv_coord_t(a.y2 - c.y2);
            if (c.x1 <= a.x1 && c.x2 >= a.x2 && a.y1 >= c.y1 && below > 0 &&
                below * 3 < lv_area_get_height(&a))
                report("shows a strip under a panel", describe_btn(btn),
                       where(btn) + ": " + std::to_string(below) +
                           " px of it show under the panel " + where(o));
            return;
        }
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(o); i++)
            strips_under_panels(btn, a, lv_obj_get_child(o, (int32_t)i));
    }
    // A one-line field that draws its box keeps room above and below its line: one sized
    // before its one-line mode shrinks to its text and reads as a thin strip.
    void check_field(lv_obj_t *ta) {
        if (!lv_textarea_get_one_line(ta) || !draws_box(ta)) return;
        const lv_font_t *font = lv_obj_get_style_text_font(ta, LV_PART_MAIN);
        lv_coord_t room = lv_coord_t(lv_obj_get_height(ta) - lv_font_get_line_height(font));
        if (room < 2 * kFieldRoom)
            report("hugs its text", "a field",
                   where(ta) + ": " + std::to_string(room) + " px beside a " +
                       std::to_string(lv_font_get_line_height(font)) + " px line");
    }
    // The round "?" that opens a help box.
    static bool is_help_mark(lv_obj_t *obj) {
        return lv_obj_check_type(obj, &lv_btn_class) &&
               lv_obj_get_style_bg_img_src(obj, LV_PART_MAIN) == &wenhao;
    }
    // A button by the text it holds.
    static std::string describe_btn(lv_obj_t *btn) {
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(btn); i++) {
            lv_obj_t *c = lv_obj_get_child(btn, (int32_t)i);
            if (is_label(c)) return lv_label_get_text(c);
        }
        return "a button";
    }

    // A keypad or keyboard, or the Enter of a stepper: the page it is opened over ends where its
    // Enter is pressed, so nothing of that page may show between its keys or beside its field.
    static bool is_enter_btn(lv_obj_t *obj) {
        if (!lv_obj_check_type(obj, &lv_btn_class)) return false;
        if (obj == kb_number_enter_btn(lv_obj_get_parent(obj))) return true;
        if (ui_printing_exists() && obj == g_ui_printing.btn_enter) return true;
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(obj); i++) {
            lv_obj_t *c = lv_obj_get_child(obj, (int32_t)i);
            if (is_label(c) && std::strcmp(lv_label_get_text(c), "Enter") == 0) return true;
        }
        return false;
    }

    // Tiles: sibling buttons of one size, each a picture over its caption. Their captions
    // share one size: a long word drawn smaller beside its siblings reads as a fault.
    void check_tiles(lv_obj_t *parent) {
        std::map<std::pair<lv_coord_t, lv_coord_t>, std::vector<std::pair<lv_obj_t *, lv_obj_t *>>>
            rows;  // (tile, caption) by the tiles' size
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(parent); i++) {
            lv_obj_t *tile = lv_obj_get_child(parent, (int32_t)i);
            lv_obj_t *caption = tile_caption(tile);
            if (caption)
                rows[{lv_obj_get_width(tile), lv_obj_get_height(tile)}].emplace_back(tile, caption);
        }
        for (const auto &[size, tiles] : rows) {
            if (tiles.size() < 2) continue;
            lv_coord_t largest = 0;
            for (const auto &[tile, caption] : tiles) largest = LV_MAX(largest, line_of(caption));
            for (const auto &[tile, caption] : tiles)
                if (line_of(caption) < largest)
                    report("a tile's caption smaller than its siblings'",
                           lv_label_get_text(caption),
                           where(tile) + ": a " + std::to_string(line_of(caption)) +
                               " px line beside " + std::to_string(largest) + " px ones");
        }
    }
    // Buttons side by side in one row (siblings of one height on one line, each showing only its
    // text) share one size of text: one drawn smaller beside the others reads as a fault; the
    // row takes the smaller size for all when one needs it.
    void check_button_row(lv_obj_t *parent) {
        std::map<std::pair<lv_coord_t, lv_coord_t>, std::vector<lv_obj_t *>> rows;  // by y, height
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(parent); i++) {
            lv_obj_t *btn = lv_obj_get_child(parent, (int32_t)i);
            if (hidden(btn) || !lv_obj_check_type(btn, &lv_btn_class) || !text_only(btn)) continue;
            if (lv_obj_get_child_cnt(btn) != 1 || !lv_label_get_text(lv_obj_get_child(btn, 0))[0])
                continue;
            rows[{btn->coords.y1, lv_obj_get_height(btn)}].push_back(btn);
        }
        for (const auto &[place, buttons] : rows) {
            if (buttons.size() < 2) continue;
            lv_coord_t largest = 0;
            for (lv_obj_t *b : buttons) largest = LV_MAX(largest, line_of(lv_obj_get_child(b, 0)));
            for (lv_obj_t *b : buttons) {
                lv_obj_t *text = lv_obj_get_child(b, 0);
                if (line_of(text) < largest)
                    report("a button's text smaller than its row's", lv_label_get_text(text),
                           where(b) + ": a " + std::to_string(line_of(text)) + " px line beside " +
                               std::to_string(largest) + " px ones");
            }
        }
    }
    // The caption of a tile: a shown clickable object with a picture and one text of its own.
    static lv_obj_t *tile_caption(lv_obj_t *tile) {
        if (hidden(tile) || !lv_obj_has_flag(tile, LV_OBJ_FLAG_CLICKABLE)) return nullptr;
        lv_obj_t *caption = nullptr;
        bool picture = false;
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(tile); i++) {
            lv_obj_t *c = lv_obj_get_child(tile, (int32_t)i);
            if (hidden(c)) continue;
            if (lv_obj_check_type(c, &lv_img_class)) picture = true;
            if (is_label(c) && lv_label_get_text(c)[0] != '\0') {
                if (caption) return nullptr;
                caption = c;
            }
        }
        return picture ? caption : nullptr;
    }
    static lv_coord_t line_of(lv_obj_t *label) {
        return lv_font_get_line_height(lv_obj_get_style_text_font(label, LV_PART_MAIN));
    }

    // A framed readout inside a card (a box with a border that shows a value, not a button)
    // stands on the card's margin, from the card's edges and from the texts beside it: flush
    // with an edge is a strip of the card's own, a few pixels off it looks crammed in.
    void check_card_margin(lv_obj_t *box) {
        constexpr lv_coord_t kCardMargin = 12;
        lv_obj_t *card = lv_obj_get_parent(box);
        if (hidden(box) || !card || !lv_obj_get_parent(card) || !draws_box(card)) return;
        if (lv_obj_get_style_border_width(box, LV_PART_MAIN) == 0 || !draws_box(box) ||
            lv_obj_has_flag(box, LV_OBJ_FLAG_CLICKABLE) || describe_btn(box) == "a button")
            return;
        const lv_area_t &b = box->coords, &c = card->coords;
        const lv_coord_t gaps[] = {lv_coord_t(b.x1 - c.x1), lv_coord_t(c.x2 - b.x2),
                                   lv_coord_t(b.y1 - c.y1), lv_coord_t(c.y2 - b.y2)};
        for (lv_coord_t gap : gaps)
            if (gap > 0 && gap < kCardMargin) {
                report("crowds its card's edge", describe_btn(box),
                       where(box) + ": " + std::to_string(gap) + " px from the card " +
                           where(card) + " (" + std::to_string(kCardMargin) + " px margin)");
                return;
            }
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(card); i++) {
            lv_obj_t *s = lv_obj_get_child(card, (int32_t)i);
            if (s == box || hidden(s) || !is_label(s) || !lv_label_get_text(s)[0]) continue;
            const lv_area_t t = layout_of(s).box;
            bool rows = b.y1 <= t.y2 && t.y1 <= b.y2, columns = b.x1 <= t.x2 && t.x1 <= b.x2;
            lv_coord_t gap = rows      ? lv_coord_t(LV_MAX(t.x1 - b.x2, b.x1 - t.x2) - 1)
                             : columns ? lv_coord_t(LV_MAX(t.y1 - b.y2, b.y1 - t.y2) - 1)
                                       : kCardMargin;
            if (gap >= 0 && gap < kCardMargin)
                report("crowds a text beside it", describe_btn(box),
                       where(box) + ": " + std::to_string(gap) + " px from \"" +
                           lv_label_get_text(s) + "\" " + where(s) + " (" +
                           std::to_string(kCardMargin) + " px margin)");
        }
    }
    // Its overlay is the nearest holder over the whole display height.
    void check_editor(lv_obj_t *editor) {
        if (hidden(editor)) return;
        lv_obj_t *overlay = nullptr;
        for (lv_obj_t *o = lv_obj_get_parent(editor); o && lv_obj_get_parent(o);
             o = lv_obj_get_parent(o))
            if (o->coords.y1 <= 0 && o->coords.y2 >= lv_disp_get_ver_res(nullptr) - 1) {
                overlay = o;
                break;
            }
        if (!overlay || !editors_.insert(overlay).second) return;
        bool opaque = lv_obj_get_style_bg_opa(overlay, LV_PART_MAIN) >= LV_OPA_COVER ||
                      lv_obj_get_style_bg_img_src(overlay, LV_PART_MAIN) != nullptr;
        if (!opaque)
            report(
                "shows the page under its editor",
                lv_obj_check_type(editor, &lv_keyboard_class) ? "a keyboard" : describe_btn(editor),
                where(overlay) + ": background opacity " +
                    std::to_string(lv_obj_get_style_bg_opa(overlay, LV_PART_MAIN)));
    }

    // A span group breaks its spans' text as one; its spans here differ in colour and weight,
    // not in width, so the group's font measures their lines.
    void check_spans(lv_obj_t *group) {
        if (hidden(group)) return;
        lv_area_t shown;
        if (!shown_area(group, &shown) || under_overlay(group, group->coords)) return;
        std::string text;
        for (uint32_t i = 0; i < lv_spangroup_get_child_cnt(group); i++) {
            lv_span_t *span = lv_spangroup_get_child(group, (int32_t)i);
            if (span && span->txt) text += span->txt;
        }
        if (text.empty()) return;
        check_words(group, text);
        const lv_font_t *font = lv_obj_get_style_text_font(group, LV_PART_MAIN);
        lv_coord_t width = lv_obj_get_content_width(group);
        size_t para_lines = 0;
        for (uint32_t at = 0; at < text.size();) {
            uint32_t n =
                _lv_txt_get_next_line(&text[at], font, 0, width, nullptr, LV_TEXT_FLAG_NONE);
            if (n == 0) break;
            std::string line = text.substr(at, n);
            at += n;
            para_lines++;
            bool para = at >= text.size() || line.back() == '\n';
            if (!para) continue;
            if (para_lines > 1 && lonely(line))
                report("lonely last line", text, where(group) + ": \"" + line + "\"");
            para_lines = 0;
        }
    }

    static uint32_t bg_hex(lv_obj_t *o, lv_part_t part = LV_PART_MAIN) {
        return lv_color_to32(lv_obj_get_style_bg_color(o, part)) & 0xFFFFFF;
    }
    // Every check box in one look: an empty square with a white edge, orange when checked.
    void check_checkbox_look(lv_obj_t *cb) {
        bool was = lv_obj_has_state(cb, LV_STATE_CHECKED);
        auto look = [&](bool checked) {
            if (checked)
                lv_obj_add_state(cb, LV_STATE_CHECKED);
            else
                lv_obj_clear_state(cb, LV_STATE_CHECKED);
            std::ostringstream os;
            os << std::hex << bg_hex(cb, LV_PART_INDICATOR) << "/"
               << int(lv_obj_get_style_bg_opa(cb, LV_PART_INDICATOR)) << " edge "
               << (lv_color_to32(lv_obj_get_style_border_color(cb, LV_PART_INDICATOR)) & 0xFFFFFF)
               << "/" << std::dec << lv_obj_get_style_border_width(cb, LV_PART_INDICATOR);
            return os.str();
        };
        std::string off = look(false), on = look(true);
        if (!was) lv_obj_clear_state(cb, LV_STATE_CHECKED);
        const std::string kOff = "ffffff/0 edge ffffff/3", kOn = "ff7c3f/ff edge ff7c3f/3";
        if (off.substr(off.find('/')) != kOff.substr(kOff.find('/')) || on != kOn)
            report("looks unlike the other check boxes", lv_checkbox_get_text(cb),
                   where(cb) + ": unchecked " + off + ", checked " + on);
    }

    // A check box draws its one-line text right of its box and cuts it at its own edge.
    void check_checkbox(lv_obj_t *cb) {
        if (!hidden(cb)) check_checkbox_look(cb);
        const char *txt = lv_checkbox_get_text(cb);
        if (!txt || !*txt || hidden(cb)) return;
        lv_area_t shown;
        if (!shown_area(cb, &shown)) return;
        check_words(cb, txt);
        lv_area_t text = checkbox_text(cb);
        if (under_overlay(cb, text)) return;
        lv_coord_t right = lv_coord_t(cb->coords.x2 - lv_obj_get_style_pad_right(cb, LV_PART_MAIN));
        if (text.x2 > right)
            report("clipped", txt,
                   where(cb) + ": the text needs " + std::to_string(text.x2 - right) +
                       " px more width");
        lv_obj_t *parent = lv_obj_get_parent(cb);
        lv_coord_t gap = draws_box(parent) ? 4 : 0;
        if (text.x2 > parent->coords.x2 - gap)
            report("leaves its parent", txt,
                   where(cb) + ": text ends at " + std::to_string(text.x2) + ", parent at " +
                       std::to_string(parent->coords.x2) + (gap ? " (a tile: 4 px clear)" : ""));
    }

    // The factory's own panel, in Chinese whatever the language, writes its readings with the
    // point.
    static bool in_factory_panel(lv_obj_t *obj) {
        lv_obj_t *panel = guider_ui.factorytest.main_shade;
        for (lv_obj_t *o = obj; panel && o; o = lv_obj_get_parent(o))
            if (o == panel) return true;
        return false;
    }

    // How a text writes numbers, units and punctuation: one decimal mark on every screen of a
    // language, the language's own time units, and Chinese and Japanese punctuation full-width.
    void check_words(lv_obj_t *obj, const std::string &text) {
        if (!mark_.empty() && mark_ != "." && !in_factory_panel(obj))
            for (const std::string &n : point_decimals(text))
                report("writes a decimal point", text,
                       where(obj) + ": \"" + n + "\" where the language writes \"" + mark_ + "\"");
        for (const auto &[en, own] : foreign_units_)
            if (shows_unit(text, en))
                report("shows an English unit", text,
                       where(obj) + ": \"" + en + "\" where the language writes \"" + own + "\"");
        if (lang_ != I18N_EN_AU && lang_ != I18N_EN_TW && lang_ != I18N_EN_JA) return;
        uint32_t last = 0;
        for (uint32_t i = 0; i < text.size();) {
            uint32_t c = _lv_txt_encoded_next(text.c_str(), &i);
            if (cjk_letter(last) && c < 0x80 && std::strchr("?!:;,", int(c)))
                report("half-width punctuation after Han or kana", text,
                       where(obj) + ": \"" + char(c) + "\" at byte " + std::to_string(i - 1));
            last = c;
        }
    }

    void check_label(lv_obj_t *label) {
        const char *txt = lv_label_get_text(label);
        if (!txt || txt[0] == '\0' || hidden(label)) return;
        lv_area_t shown;
        if (!shown_area(label, &shown)) return;
        std::string text = txt;
        check_words(label, text);
        auto long_mode = reinterpret_cast<lv_label_t *>(label)->long_mode;
        TextLayout t = layout_of(label);
        if (under_overlay(label, t.box)) return;
        lv_area_t content;
        lv_obj_get_content_coords(label, &content);

        // Its own box: only the dot and scroll modes may cut or move the text.
        if (long_mode == LV_LABEL_LONG_WRAP || long_mode == LV_LABEL_LONG_CLIP) {
            lv_coord_t over_w = lv_area_get_width(&t.box) - lv_area_get_width(&content);
            lv_coord_t over_h = lv_area_get_height(&t.box) - lv_area_get_height(&content);
            if (over_w > 0 || over_h > 1)
                report("clipped", text,
                       where(label) + ": the text needs " + std::to_string(over_w) +
                           " px more width, " + std::to_string(over_h) + " px more height");
        }
        lv_area_t box = t.box;
        if (long_mode != LV_LABEL_LONG_WRAP) _lv_area_intersect(&box, &box, &label->coords);

        // Its parent: the text stays inside, clear of the edges of a tile.
        lv_obj_t *parent = lv_obj_get_parent(label);
        if (parent && lv_obj_get_parent(parent)) {
            lv_coord_t gap = draws_box(parent) ? 4 : 0;
            const lv_area_t &p = parent->coords;
            bool scrolls_ver = lv_obj_has_flag(parent, LV_OBJ_FLAG_SCROLLABLE) &&
                               (lv_obj_get_scroll_dir(parent) & LV_DIR_VER);
            bool out_x = box.x1 < p.x1 + gap || box.x2 > p.x2 - gap;
            bool out_y = !scrolls_ver && (box.y1 < p.y1 || box.y2 > p.y2);
            if (out_x || out_y)
                report("leaves its parent", text,
                       where(label) + ": text " + std::to_string(box.x1) + ".." +
                           std::to_string(box.x2) + " x " + std::to_string(box.y1) + ".." +
                           std::to_string(box.y2) + ", parent " + std::to_string(p.x1) + ".." +
                           std::to_string(p.x2) + " x " + std::to_string(p.y1) + ".." +
                           std::to_string(p.y2) + (gap ? " (a tile: 4 px clear)" : ""));
        }

        // Its siblings: nothing may cover its letters or run into them. A box drawn before it
        // that holds all its letters is its backdrop.
        if (parent) {
            uint32_t own = lv_obj_get_index(label);
            for (uint32_t i = 0; i < lv_obj_get_child_cnt(parent); i++) {
                lv_obj_t *s = lv_obj_get_child(parent, (int32_t)i);
                if (s == label) continue;
                std::vector<std::pair<lv_obj_t *, lv_area_t>> others;
                sibling_boxes(s, others);
                for (const auto &[other, area] : others) {
                    if (!intersects(box, area)) continue;
                    bool holds = area.x1 <= box.x1 && area.y1 <= box.y1 && area.x2 >= box.x2 &&
                                 area.y2 >= box.y2;
                    if (i < own && holds && !is_label(other)) continue;
                    // Two labels report their overlap once.
                    if (is_label(other) && other < label) continue;
                    report("overlaps a sibling", text,
                           where(label) + ": " + (i < own ? "over " : "under ") + describe(other) +
                               " " + where(other));
                }
            }
        }

        // Lonely last lines, and a paragraph's last word left alone on its line where the
        // line before could give it its neighbour.
        if (long_mode == LV_LABEL_LONG_WRAP || long_mode == LV_LABEL_LONG_DOT) {
            size_t para_lines = 0;
            const lv_font_t *font = lv_obj_get_style_text_font(label, LV_PART_MAIN);
            for (size_t k = 0; k < t.lines.size(); k++) {
                const Line &line = t.lines[k];
                para_lines++;
                if (!line.ends_paragraph) continue;
                if (para_lines > 1 && lonely(line.text))
                    report("lonely last line", text, where(label) + ": \"" + line.text + "\"");
                else if (para_lines > 1 && one_word(line.text) && !one_word(t.lines[k - 1].text)) {
                    std::string joined = last_word(t.lines[k - 1].text) + " " + line.text;
                    lv_coord_t w = lv_txt_get_width(joined.c_str(), uint32_t(joined.size()), font,
                                                    0, LV_TEXT_FLAG_NONE);
                    if (w <= lv_area_get_width(&content))
                        report(
                            "leaves its last word alone", text,
                            where(label) + ": \"" + t.lines[k - 1].text + "|" + line.text + "\"");
                }
                para_lines = 0;
            }
        }

        // Lines drawn closer than their font's own spacing keep their letters apart: a
        // descender above an accent or a tall letter below reads as one smudge.
        if (t.lines.size() > 1 && lv_obj_get_style_text_line_space(label, LV_PART_MAIN) < 0) {
            constexpr lv_coord_t kMinInkGap = 1;
            const lv_font_t *font = lv_obj_get_style_text_font(label, LV_PART_MAIN);
            lv_coord_t pitch = lv_coord_t(lv_font_get_line_height(font) +
                                          lv_obj_get_style_text_line_space(label, LV_PART_MAIN));
            for (size_t k = 0; k + 1 < t.lines.size(); k++) {
                if (t.lines[k].ends_paragraph) continue;
                lv_coord_t gap = lv_coord_t(pitch - ink_reach(t.lines[k].text, font).second -
                                            ink_reach(t.lines[k + 1].text, font).first);
                if (gap < kMinInkGap) {
                    report("lines nearly touch", text,
                           where(label) + ": " + std::to_string(gap) + " px between \"" +
                               t.lines[k].text + "\" and \"" + t.lines[k + 1].text + "\"");
                    break;
                }
            }
        }

        // A line ending between two letters of a word cut that word; a CJK line ends at a
        // break hint (a zero-width space) or a punctuation mark, never between two letters.
        if (long_mode == LV_LABEL_LONG_WRAP || long_mode == LV_LABEL_LONG_DOT) {
            size_t at = 0;
            for (size_t k = 0; k + 1 < t.lines.size(); k++) {
                at += t.lines[k].bytes;
                if (t.lines[k].ends_paragraph) continue;
                uint32_t before = (uint32_t)at, after = (uint32_t)at;
                uint32_t last = _lv_txt_encoded_prev(txt, &before);
                uint32_t next = _lv_txt_encoded_next(txt, &after);
                if ((word_letter(last) && word_letter(next)) ||
                    (cjk_letter(last) && cjk_letter(next) &&
                     (std::strstr(txt, kBreakHint) || inside_a_word(txt, at))))
                    report(
                        "splits a word", text,
                        where(label) + ": \"" + t.lines[k].text + "|" + t.lines[k + 1].text + "\"");
            }
        }

        // A button's text stays inside the button, clear of its edges.
        if (lv_obj_t *btn = button_of(label)) {
            const lv_area_t &b = btn->coords;
            lv_coord_t pad_x = text_only(btn) ? kButtonPadX : kButtonPadY;
            if (box.x1 < b.x1 + pad_x || box.x2 > b.x2 - pad_x || box.y1 < b.y1 + kButtonPadY ||
                box.y2 > b.y2 - kButtonPadY)
                report("larger than its button", text,
                       where(label) + ": text " + std::to_string(lv_area_get_width(&box)) + "x" +
                           std::to_string(lv_area_get_height(&box)) + " at (" +
                           std::to_string(box.x1) + "," + std::to_string(box.y1) + "), button " +
                           where(btn) + " (" + std::to_string(pad_x) + " px clear of its sides, " +
                           std::to_string(kButtonPadY) + " of its top and bottom)");
        }

        // A text of the phrase table ended by the dots: the program's own words must show
        // whole (a file or network name may be cut).
        auto *l = reinterpret_cast<lv_label_t *>(label);
        if (long_mode == LV_LABEL_LONG_DOT && l->dot_end != LV_LABEL_DOT_END_INV &&
            l->dot_end > LV_LABEL_DOT_NUM) {
            uint32_t kept = _lv_txt_encoded_get_byte_id(txt, l->dot_end - LV_LABEL_DOT_NUM);
            std::string prefix(txt, kept);
            for (const auto &[t2, id] : phrases_.texts)
                if (!prefix.empty() && t2.size() > prefix.size() && t2.rfind(prefix, 0) == 0) {
                    report("cut by its dots", t2, where(label) + ": shows \"" + text + "\"");
                    break;
                }
        }

        // A confirm button speaks the screen's language (the text keyboards' own Enter key is a
        // key of their map, not a button).
        if (lang_ != I18N_EN_GB && text == "Enter" && button_of(label))
            report("a confirm button in English", text, where(label));

        // A text beside a switch or a help mark ends clear of it: a longer translation would run
        // into it.
        if (parent) {
            constexpr lv_coord_t kClear = 32;
            for (uint32_t i = 0; i < lv_obj_get_child_cnt(parent); i++) {
                lv_obj_t *s = lv_obj_get_child(parent, (int32_t)i);
                if (s == label || hidden(s) ||
                    !(lv_obj_check_type(s, &lv_switch_class) || is_help_mark(s)))
                    continue;
                const lv_area_t &a = s->coords;
                bool beside = box.y1 <= a.y2 && a.y1 <= box.y2;
                lv_coord_t gap = lv_coord_t(a.x1 - box.x2 - 1);
                if (beside && gap >= 0 && gap < kClear)
                    report("runs close to a switch or help mark", text,
                           where(label) + ": ends " + std::to_string(gap) + " px before " +
                               where(s) + " (" + std::to_string(kClear) + " px clear)");
            }
        }

        // A page title, at the title place beside its marker: one size on every page.
        if (label->coords.x1 == title_x && label->coords.y1 == title_y &&
            lv_obj_get_style_text_font(label, LV_PART_MAIN) != ui_font(Roboto_Bold_48))
            report("is a title unlike the others", text,
                   where(label) + ": " +
                       std::to_string(lv_font_get_line_height(
                           lv_obj_get_style_text_font(label, LV_PART_MAIN))) +
                       " px line");

        // The program's own words show whole: a phrase that must scroll never does at once.
        if ((long_mode == LV_LABEL_LONG_SCROLL || long_mode == LV_LABEL_LONG_SCROLL_CIRCULAR) &&
            lv_area_get_width(&t.box) > lv_area_get_width(&content) && key_of(text) != text)
            report("scrolls", text,
                   where(label) + ": the text is " + std::to_string(lv_area_get_width(&t.box)) +
                       " px wide");

        // Phrase ids shown raw.
        bool known_id = phrases_.ids.count(text) > 0;
        bool is_a_text = false;
        for (const auto &[t2, id] : phrases_.texts)
            if (t2 == text) is_a_text = true;
        if ((known_id || looks_like_an_id(text)) && !is_a_text)
            report("raw phrase id", text, where(label));

        // In another language, words of the English column that are not this language's own.
        size_t letters = 0;
        for (char c : text)
            if (std::isalpha(static_cast<unsigned char>(c))) letters++;
        if (lang_ != I18N_EN_GB && !is_a_text && letters >= 2)
            for (const auto &[t2, id] : english_.texts)
                if (t2 == text) {
                    report("shows English", text, where(label) + ": the phrase " + id);
                    break;
                }
    }

    std::string view_;
    int screen_;
    int lang_;
    Phrases phrases_;
    Phrases english_;
    std::string mark_;                                                // the decimal mark
    std::vector<std::pair<std::string, std::string>> foreign_units_;  // (English, own)
    std::set<lv_obj_t *> editors_;
    std::vector<Finding> findings_;
};

// --- the program's UI, headless -------------------------------------------------------------

// What the display shows, for the pictures GLINT_SHOT_DIR asks for.
std::vector<lv_color_t> s_frame(size_t(1280) * 720);

// With GLINT_SHOT_DIR set, each checked step leaves its picture there as LANG/VIEW.png.
void snap(const std::string &lang, const std::string &name) {
    const char *dir = std::getenv("GLINT_SHOT_DIR");
    if (!dir || !*dir) return;
    lv_obj_invalidate(lv_scr_act());
    lv_obj_invalidate(lv_layer_top());
    lv_refr_now(nullptr);
    std::filesystem::create_directories(std::string(dir) + "/" + lang);
    std::string path = std::string(dir) + "/" + lang + "/" + name + ".png";
    EXPECT_EQ(lv_png_write_argb8888(path.c_str(), s_frame.data(), 1280, 720, 1280), 0) << path;
}

void pump(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
        lv_tick_inc(10);
        lv_timer_handler();
    }
}

class ScreenLayout : public testing::TestWithParam<View> {
  protected:
    static void SetUpTestSuite() {
        root_ = new TempRoot();
        std::string err;
        ASSERT_TRUE(devroot_layout(root_->path(), &err)) << err;
        dev_root_set(root_->path().c_str());
        log_reset();
        DefaultConfiguration();
        Config.first_use = 0;
        Reader_init(&G_Reader);  // the printing screen opens the print file through it
        Reader_init(&G_Preview_Reader);
        SpiHelper_init(&spi);  // no FPGA: the factory panel's LCD commands fail and are logged
        lv_init();
        static lv_disp_draw_buf_t buf;
        static std::vector<lv_color_t> pixels(1280 * 40);
        static lv_disp_drv_t drv;
        lv_disp_draw_buf_init(&buf, pixels.data(), nullptr, (uint32_t)pixels.size());
        lv_disp_drv_init(&drv);
        drv.hor_res = 1280;
        drv.ver_res = 720;
        drv.draw_buf = &buf;
        drv.flush_cb = [](lv_disp_drv_t *d, const lv_area_t *a, lv_color_t *px) {
            for (int y = a->y1; y <= a->y2; y++)
                for (int x = a->x1; x <= a->x2; x++) s_frame[size_t(y) * 1280 + x] = *px++;
            lv_disp_flush_ready(d);
        };
        lv_disp_drv_register(&drv);
        lv_thread_register_main();
        pthread_mutex_lock(&mutex);
        ASSERT_EQ(font_manager_init(), 0);
        ui_title_layout_init();
        app_wire_events();
        // No print file lies below this root, so the printing screen's start fails and would
        // go home with its box: the views picture the screen itself, which stays.
        print_events.async_print_stoped_screen_jump = [] {};
        print_events.print_notice_box = [](const char *, const char *) {};
        app_register_screens();
        global_ui_create();
        // The boot screen hands over to the home page on its own; every view starts after it.
        for (int ms = 0; ms < 20000 && ui_get_current_screen_id() != SCREEN_MAINPAGE; ms += 10)
            pump(10);
        pthread_mutex_unlock(&mutex);
        ASSERT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
    }
    static void TearDownTestSuite() {
        pthread_mutex_lock(&mutex);
        ui_set_down(true);
        lv_deinit();
        font_manager_deinit();
        pthread_mutex_unlock(&mutex);
        delete root_;
        root_ = nullptr;
    }
    static TempRoot *root_;
};
TempRoot *ScreenLayout::root_ = nullptr;

TEST_P(ScreenLayout, EveryLabelFitsInEveryLanguage) {
    const View &view = GetParam();
    std::vector<std::string> found;
    pthread_mutex_lock(&mutex);
    for (int lang = 0; lang < I18N_LANG_COUNT; lang++) {
        Config.language = lang;
        lv_i18n_init(lv_i18n_language_pack);
        pump(50);
        // Through another screen, so the view's screen is built anew in this language.
        ui_LoadScreen(view.screen == SCREEN_MAINPAGE ? SCREEN_LANGUAGE : SCREEN_MAINPAGE, true,
                      LV_SCR_LOAD_ANIM_NONE, 0, 0);
        pump(50);
        usb_fileList_set_type(eUSB_usb);
        if (view.before) view.before();
        ui_LoadScreen(view.screen, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        pump(300);
        for (int step = 0; step < (view.steps ? view.steps : 1); step++) {
            if (view.open) view.open(step);
            pump(700);
            EXPECT_EQ(ui_get_current_screen_id(), view.screen) << kLanguages[lang];
            lv_obj_update_layout(lv_scr_act());
            std::string name = view.name;
            if (view.steps > 1) name += " " + std::to_string(step);
            LayoutCheck check(name, view.screen, lang);
            check.walk(lv_scr_act());
            check.walk(lv_layer_top());
            check.check_boxes();
            check.check_top_bar();
            for (const Finding &f : check.findings()) found.push_back(f.detail);
            snap(kLanguages[lang], view.steps > 1 ? name.replace(name.find(' '), 1, "_") : name);
            close_boxes();
            pump(20);
        }
        close_overlays();
        pump(20);
    }
    pthread_mutex_unlock(&mutex);
    if (view.after) view.after();
    std::string all;
    for (const std::string &f : found) all += "  " + f + "\n";
    EXPECT_TRUE(found.empty()) << found.size() << " findings:\n" << all;
}

INSTANTIATE_TEST_SUITE_P(Views, ScreenLayout, testing::ValuesIn(kViews),
                         [](const testing::TestParamInfo<View> &row) { return row.param.name; });

}  // namespace
