// The System Update screen (see the header): its widgets and events, the update check thread
// and its result on the UI thread (markers, the once-per-run offer), and the setters that
// store into `s_update` under the print-state lock before touching a widget under the UI
// access rule.
#include "files/update_screen.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/dev_path.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "cloud/firmware_download.h"
#include "core/print_state.h"
#include "core/ui_thread.h"
#include "files/update_manager.h"
#include "files/update_manifest.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/print_status.h"
#include "pictures.h"
#include "platform/usb_stick.h"
#include "printing/ui_mainpage.h"
#include "settings/printer_info.h"  // printer_info_version_text
#include "ui/font_manager.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/obj_util.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/sidebar.h"
#include "ui/value_text.h"
#include "ui/titled_screen.h"
#include "ui/topbar.h"
#include "ui/ui_pictures.h"
#include "ui/ui_record.h"

// Worker threads leave their findings in stored values, and the UI thread turns those into
// widgets. The check sets bits in `update_state` and dispatches `update_check_result_impl`, which
// sets markers and may offer the update; the button handlers read the same bits later. The setters
// write `s_update` and dispatch a refresh that reads the model again when it runs, so a value set
// before the screen is built is picked up by the refreshes at the end of its setup. The handles in
// `g_ui_update` are emptied when the screen is deleted, and the refreshes test them before use or
// pass them to `show`.
ui_update_t g_ui_update;
std::atomic<int> update_state{0};

namespace {
constexpr int kLabels = 6;
constexpr size_t kLabelTextMax = 63;
constexpr uint32_t kGrey = 0x929BA5;
constexpr uint32_t kBarGreen = 0x4AB88A;

// Holds the last values asked for, whether or not the widgets exist at that moment.
struct update_model_t {
    int progress_percent;
    char label_text[kLabels][kLabelTextMax + 1];
    // Bit i belongs to label i + 1. A label whose bit is clear keeps the caption it was built
    // with; without the mask the model's empty texts would wipe the captions at setup.
    uint32_t label_dirty_mask;
    bool screen_show;
    bool updating_box_show;
};
// The screen starts shown and the overlay hidden, so a screen built before any setter call looks
// normal. `update_screen_reset` writes the same values and has to change together with this line.
update_model_t s_update{0, {}, 0, true, false};

// A plain bool, because the result function and the offer's delete event, which read and write it,
// both belong to the UI thread.
bool has_popped_update = false;
// Works as the ownership token of the check: the caller whose exchange turns it from false to true
// runs the check, the others leave.
std::atomic<bool> s_check_running{false};
// One flag, not a counter: several requests during a check lead to one further run.
std::atomic<bool> s_check_again{false};

struct StateLock {
    StateLock() { print_state_lock(); }
    ~StateLock() { print_state_unlock(); }
    // A copy would unlock a second time in its destructor.
    StateLock(const StateLock &) = delete;
    StateLock &operator=(const StateLock &) = delete;
};

using ui_obj::show;
using ui_obj::valid;

// Copies at most `max` bytes, never splitting a UTF-8 character.
void utf8_copy_cut(char *dst, const char *src, size_t max) {
    // Looking one byte past the limit tells a text that just fits from one that is too long,
    // without reading the rest of it. `dst` needs room for `max` + 1 bytes.
    size_t n = strnlen(src, max + 1);
    // With max 63 and a three-byte character in bytes 62 to 64, src[63] is a continuation byte, so
    // n steps back to 62, the character's first byte. Bytes 0 to 61 are copied and the whole
    // character is left out.
    if (n > max) {
        n = max;
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
    }
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// Pointers to members, not to widgets: the table stays right when `g_ui_update` is emptied and
// filled again. Index 0 is label 1.
lv_obj_t *ui_update_t::*const LABELS[kLabels] = {
    &ui_update_t::screen_System_Update_label_1, &ui_update_t::screen_System_Update_label_2,
    &ui_update_t::screen_System_Update_label_3, &ui_update_t::screen_System_Update_label_4,
    &ui_update_t::screen_System_Update_label_5, &ui_update_t::screen_System_Update_label_6,
};

// --- widget refreshes from the model (UI thread or `mutex` held) ---

void progress_refresh(lv_anim_enable_t anim) {
    lv_obj_t *bar = g_ui_update.screen_System_Update_bar_1;
    if (!valid(bar)) return;
    int v;
    {
        // The lock covers the copy alone and is released before the LVGL call, so threads that
        // need the print state do not wait for widget work.
        StateLock g;
        v = s_update.progress_percent;
    }
    lv_bar_set_value(bar, v, anim);
}

// Writes only the labels whose text was set since the last refresh. The lock is taken anew for
// each label, so it is not held across `lv_label_set_text`.
void labels_refresh() {
    for (int i = 0; i < kLabels; i++) {
        lv_obj_t *label = g_ui_update.*LABELS[i];
        // Skipped before the dirty bit is looked at: a text for a label that does not exist yet
        // keeps its bit, and the refresh at the end of the setup shows it.
        if (!valid(label)) continue;
        char text[kLabelTextMax + 1];
        {
            StateLock g;
            if (!(s_update.label_dirty_mask & (1u << i))) continue;
            memcpy(text, s_update.label_text[i], sizeof text);
            // Cleared in the same locked section as the copy. A text stored just afterwards sets
            // the bit again, and the refresh dispatched with it finds it; clearing after the
            // unlock could lose that text.
            s_update.label_dirty_mask &= ~(1u << i);
        }
        lv_label_set_text(label, text);
    }
}

void screen_show_refresh() {
    bool on;
    {
        StateLock g;
        on = s_update.screen_show;
    }
    show(g_ui_update.screen, on);
}

void updating_box_refresh() {
    bool on;
    {
        StateLock g;
        on = s_update.updating_box_show;
    }
    show(g_ui_update.screen_System_Updating_cont, on);
}

// --- building ---

lv_obj_t *text_label(lv_obj_t *parent, const char *text, const lv_font_t *font, uint32_t colour) {
    lv_obj_t *l = lv_label_create(parent);
    lv_label_set_text(l, text);
    lv_obj_set_style_text_font(l, ui_font(font), LV_PART_MAIN);
    lv_obj_set_style_text_color(l, lv_color_hex(colour), LV_PART_MAIN);
    return l;
}

// A picture held by a label (so the setters can give it a text like the other labels).
lv_obj_t *picture_label(lv_obj_t *parent, const lv_img_dsc_t *pic) {
    lv_obj_t *l = lv_label_create(parent);
    lv_label_set_text(l, "");
    // A label takes its size from its text, and this text is empty, so without a fixed size the
    // background picture would have next to no area to show in.
    lv_obj_set_size(l, lv_coord_t(pic->header.w), lv_coord_t(pic->header.h));
    lv_obj_set_style_bg_img_src(l, pic, LV_PART_MAIN);
    return l;
}

lv_obj_t *badge(lv_obj_t *button) {
    lv_obj_t *img = lv_img_create(button);
    lv_img_set_src(img, &update_tip);
    // The offset moves the badge 12 pixels out past the button's corner, which shows only because
    // the button lets its children overflow.
    lv_obj_align(img, LV_ALIGN_TOP_RIGHT, 12, -12);
    lv_obj_add_flag(img, LV_OBJ_FLAG_HIDDEN);
    return img;
}

// One of the two update buttons: caption and picture, the badge at its top-right corner.
lv_obj_t *update_button(lv_obj_t *parent, lv_coord_t x, const char *caption_id,
                        const lv_img_dsc_t *pic, lv_obj_t **caption, lv_obj_t **picture,
                        lv_obj_t **tip) {
    lv_obj_t *btn = lv_btn_create(parent);
    lv_obj_set_pos(btn, x, 311);
    lv_obj_set_size(btn, 350, 250);
    lv_obj_set_style_bg_color(btn, lv_color_hex(0xFFFFFF), LV_PART_MAIN);
    // Opacity runs to 255: 26 is about a tenth, and the 64 of the pressed state about a quarter,
    // which is the button's feedback to a touch.
    lv_obj_set_style_bg_opa(btn, 26, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(btn, 64, LV_PART_MAIN | LV_STATE_PRESSED);
    lv_obj_set_style_border_color(btn, lv_color_hex(0xFFFFFF), LV_PART_MAIN);
    lv_obj_set_style_border_width(btn, 2, LV_PART_MAIN);
    lv_obj_set_style_border_opa(btn, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_radius(btn, 13, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(btn, 0, LV_PART_MAIN);
    lv_obj_set_style_pad_all(btn, 0, LV_PART_MAIN);
    // Without this flag the part of the badge outside the button would be clipped.
    lv_obj_add_flag(btn, LV_OBJ_FLAG_OVERFLOW_VISIBLE);
    lv_obj_clear_flag(btn, LV_OBJ_FLAG_SCROLLABLE);

    *caption = text_label(btn, lv_i18n_get_text(caption_id), Roboto_Bold_28, 0xFFFFFF);
    lv_obj_set_width(*caption, 330);
    lv_obj_set_style_text_align(*caption, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_align(*caption, LV_ALIGN_BOTTOM_MID, 0, -41);
    *picture = picture_label(btn, pic);
    lv_obj_align(*picture, LV_ALIGN_TOP_MID, 0, 50);
    *tip = badge(btn);
    return btn;
}

// The versions as the printer information screen writes them, after the language's colon.
void version_line(lv_obj_t *parent, lv_obj_t *title) {
    char versions[96];
    printer_info_version_text(versions, sizeof versions);
    std::string line = ui_label_value_text(lv_i18n_get_text("Firmware_Version"), versions);
    lv_obj_t *l = text_label(parent, line.c_str(), Roboto_Medium_32, kGrey);
    lv_obj_align_to(l, title, LV_ALIGN_OUT_BOTTOM_LEFT, 0, 30);
}

// Built after the screen's other widgets, since later children lie on top for drawing and for
// touches. It starts hidden, and `updating_box_refresh` uncovers it when the model says so.
void updating_overlay(lv_obj_t *parent) {
    ui_update_t &ui = g_ui_update;
    lv_obj_t *cont = lv_obj_create(parent);
    // Removes the theme's padding, border and rounding, so the overlay covers the screen up to its
    // edges. Everything it needs is then set by hand.
    lv_obj_remove_style_all(cont);
    ui.screen_System_Updating_cont = cont;
    lv_obj_set_pos(cont, 0, 0);
    lv_obj_set_size(cont, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_set_style_bg_img_src(cont, &_backgroundImage_1280x720, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(cont, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(cont, lv_color_hex(UI_COLOR_BG_BOTTOM), LV_PART_MAIN);
    lv_obj_clear_flag(cont, LV_OBJ_FLAG_SCROLLABLE);
    // Catches the touches so nothing below reacts while an update installs.
    lv_obj_add_flag(cont, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_add_flag(cont, LV_OBJ_FLAG_HIDDEN);

    lv_obj_t *logo = lv_img_create(cont);
    ui.screen_System_Updating_cont_logo = logo;
    lv_img_set_src(logo, &update_logo);
    lv_obj_align(logo, LV_ALIGN_TOP_MID, 0, 150);

    lv_obj_t *title = text_label(cont, lv_i18n_get_text("System_Update"), Roboto_Bold_54, 0xFFFFFF);
    lv_obj_set_width(title, 1100);
    lv_obj_set_style_text_align(title, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_align(title, LV_ALIGN_TOP_MID, 0, 400);

    lv_obj_t *bar = lv_bar_create(cont);
    ui.screen_System_Update_bar_1 = bar;
    lv_obj_set_pos(bar, 181, 545);
    lv_obj_set_size(bar, 910, 16);
    lv_bar_set_range(bar, 0, 100);
    // Used for changes made with LV_ANIM_ON: each progress step glides for a second. The refresh
    // during setup passes LV_ANIM_OFF and places the bar at once.
    lv_obj_set_style_anim_time(bar, 1000, LV_PART_MAIN);
    // Half of the bar's height of 16, which gives fully round ends.
    lv_obj_set_style_radius(bar, 8, LV_PART_MAIN);
    lv_obj_set_style_bg_color(bar, lv_color_hex(0x30363E), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_radius(bar, 8, LV_PART_INDICATOR);
    lv_obj_set_style_bg_color(bar, lv_color_hex(kBarGreen), LV_PART_INDICATOR);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
}

// --- events ---

bool usb_icon_ready() {
    // The icon is used here untested, so a caller checks it with `valid` first, as the USB
    // button's handler does.
    lv_obj_t *icon = g_ui_topbar.usb;
    return !lv_obj_has_state(icon, LV_STATE_DISABLED) && !usb_dev_name().empty();
}

// A missing icon counts as not connected. Both have to be off, so a wired connection alone is
// enough for an online update.
bool network_down() {
    lv_obj_t *wifi = g_ui_topbar.wifi, *lan = g_ui_topbar.LAN;
    bool wifi_off = !valid(wifi) || lv_obj_has_state(wifi, LV_STATE_DISABLED);
    bool lan_off = !valid(lan) || lv_obj_has_state(lan, LV_STATE_DISABLED);
    return wifi_off && lan_off;
}

void notice(const char *info_id) {
    message_box_create(lv_i18n_get_text("Notice"), lv_i18n_get_text(info_id), nullptr,
                       lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void usb_update_confirm_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    if (!valid(g_ui_topbar.usb)) return;
    // The confirmation passes null user data, so `usb_update_start_event_handler` does not load
    // the System Update screen again: the user is already on it.
    if (usb_icon_ready()) {
        message_box_create(lv_i18n_get_text("USB_Update"), lv_i18n_get_text("update_confirm_info"),
                           nullptr, lv_i18n_get_text("Cancel"), lv_i18n_get_text("OK"), nullptr,
                           usb_update_start_event_handler, nullptr, nullptr);
        return;
    }
    int slot =
        message_box_create(lv_i18n_get_text("Notice"), lv_i18n_get_text("sentence_119"), nullptr,
                           lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, nullptr, nullptr);
    message_box_add_picture(slot, &usb_insert);
}

void online_update_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    if (network_down()) {
        notice("sentence_124");
        return;
    }
    // Read once, so that both tests below judge the same result even if a check changes the bits
    // in between.
    int state = update_state.load();
    // A found update goes before a failure. With neither bit set the last notice appears, and that
    // includes the time before a check has stored its result, as each check begins by storing 0.
    if (state & UPDATE_STATE_OTA_NEWER)
        drel_ota_show_download(1);
    else if (state & UPDATE_STATE_OTA_FAILED)
        notice("sentence_123");
    else
        notice("sentence_126");
}

void back_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
    drel_ota_deinit_screen();
}

void screen_system_update_destroy() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s", __func__, __LINE__, "\n");
    // LVGL deletes the children together with the screen, so the handles are only forgotten.
    // `update_state` and `s_update` live on for the next time the screen is built.
    g_ui_update = ui_update_t{};
}

void update_screen_event_handler(lv_event_t *e) {
    ui_update_t &ui = g_ui_update;
    // An event can bubble up from a child, and it must not be taken for the screen's own deletion
    // or load.
    if (lv_event_get_target(e) != ui.screen) return;
    lv_event_code_t code = lv_event_get_code(e);
    if (code == LV_EVENT_DELETE) {
        screen_system_update_destroy();
    } else if (code == LV_EVENT_SCREEN_LOADED) {
        // The badges are built hidden, so a check that ended before this screen was opened becomes
        // visible in them here.
        int state = update_state.load();
        show(ui.screen_System_Update_img_usb_tip, state & UPDATE_STATE_USB_NEWER);
        show(ui.screen_System_Update_img_ota_tip, state & UPDATE_STATE_OTA_NEWER);
        lv_obj_invalidate(ui.screen);
        lv_obj_clear_flag(ui.screen_System_Update_cont_1, LV_OBJ_FLAG_SCROLLABLE);
    }
}

// A print from its accepted start to its end: an update waits for it.
bool print_under_way() {
    return hw_owner_holder() == HW_PRINT || zvq_dlp_print_is_active();
}

// The offer closed unanswered because a print took the printer (its printing screen's load
// closes it, Update refused meanwhile): the next check, the home page's after the print, makes
// it again.
void offer_deleted(lv_event_t *) {
    // With no print under way, for instance after a tap on Ignore, the flag stays set and the
    // offer does not come back.
    if (print_under_way()) has_popped_update = false;
}

// Loads this screen first when the user data asks for it (the offer's Update button). While a
// print is under way the update waits: refused with the print's busy box, neither this screen
// replaces the printing screen nor anything is installed or downloaded.
bool clicked_load_first(lv_event_t *e) {
    // The start handlers see every event code. False stands for another event as well as for a
    // refusal, and in both cases the caller simply returns.
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return false;
    if (print_under_way()) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ update ] refused: a print is under way\n");
        hw_busy_box(HW_PRINT);
        return false;
    }
    // The user data carries a small number in place of an address and must not be dereferenced.
    if (reinterpret_cast<intptr_t>(lv_event_get_user_data(e)) == 1)
        ui_LoadScreen(SCREEN_SYSTEM_UPDATE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
    return true;
}

// --- the check ---

void update_check_once() {
    // Clears the bits of the previous check, among them a cloud failure that may be over by now.
    update_state.store(0);
    // 0 means an update is offered and -2 means there is none; any other value counts as a failed
    // check, which the online button reports with its own notice.
    int rc = drel_ota_update_check();
    if (rc == 0)
        update_state.fetch_or(UPDATE_STATE_OTA_NEWER);
    else if (rc == -2)
        update_state.fetch_and(~UPDATE_STATE_OTA_NEWER);
    else
        update_state.fetch_or(UPDATE_STATE_OTA_FAILED);

    // The stick is examined whatever the cloud answered. A failed cloud check with a newer version
    // on the stick ends as 4 | 1 = 5, and the USB update is still offered.
    std::string dev = usb_dev_name();
    std::string manifest = usb_manifest_path(dev);
    // The empty name is tested first, so without a stick the file system is not asked at all.
    if (dev.empty() || access(dev_path(manifest).c_str(), F_OK) != 0) {
        log_printf(
            "[ usb_version ] manifest not found, no USB upgrade; continue to OTA result "
            "dispatch\n");
        update_state.fetch_and(~UPDATE_STATE_USB_NEWER);
    } else if (usb_version_manifest_parse(dev.c_str()) && usb_version_has_newer()) {
        update_state.fetch_or(UPDATE_STATE_USB_NEWER);
    } else {
        update_state.fetch_and(~UPDATE_STATE_USB_NEWER);
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ update ] check done: state %d\n", update_state.load());
    // The check runs on its own thread, while markers and message box belong to the UI thread, so
    // the result is handed over there.
    ui_dispatch([] { update_check_result_impl(); });
}
}  // namespace

void setup_scr_screen_System_Update() {
    ui_update_t &ui = g_ui_update;
    // Starts from empty handles, so nothing from an earlier build of the screen is left in the
    // struct.
    ui = ui_update_t{};
    lv_obj_t *scr = lv_obj_create(nullptr);
    ui.screen = scr;
    lv_obj_set_size(scr, UI_SCREEN_W, UI_SCREEN_H);
    ui_screen_style(scr);
    lv_obj_set_scrollbar_mode(scr, LV_SCROLLBAR_MODE_OFF);

    ui_sidebar_parts_t side = ui_sidebar_sub_screen(scr, &Icon_SystemUpdate_Default);
    ui.screen_System_Update_cont_1 = side.bar;
    ui.screen_System_Update_imgbtn_2 = side.back;
    ui.screen_System_Update_imgbtn_1 = side.icon;
    ui.screen_System_Update_cont_2 = side.rail;

    // The first button spans x 307 to 657 and the second starts at 777, which leaves a gap of 120
    // between them.
    ui.screen_System_Update_btn_1 =
        update_button(scr, 307, "USB_Update", &update_usb, &ui.screen_System_Update_label_1,
                      &ui.screen_System_Update_label_2, &ui.screen_System_Update_img_usb_tip);
    ui.screen_System_Update_btn_2 =
        update_button(scr, 777, "Online_Update", &update_online, &ui.screen_System_Update_label_3,
                      &ui.screen_System_Update_label_4, &ui.screen_System_Update_img_ota_tip);
    // Tile captions, as the home page's: bold, in one size for the pair.
    lv_obj_t *const captions[] = {ui.screen_System_Update_label_1, ui.screen_System_Update_label_3};
    ui_captions_fit(captions, 2, Roboto_Bold_28, Roboto_Bold_26, nullptr);

    // The marker is a label: the update's label setter may write into labels 1 to 6.
    lv_obj_t *block = lv_label_create(scr);
    ui.screen_System_Update_label_5 = block;
    lv_label_set_text(block, "");
    lv_obj_set_pos(block, orange_block_x, orange_block_y);
    lv_obj_set_size(block, orange_block_w, orange_block_h);
    lv_obj_set_style_bg_color(block, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(block, LV_OPA_COVER, LV_PART_MAIN);
    ui.screen_System_Update_label_6 =
        text_label(scr, lv_i18n_get_text("System_Update"), Roboto_Bold_48, 0xFFFFFF);
    lv_obj_set_pos(ui.screen_System_Update_label_6, title_x, title_y);
    // The version line is aligned to the title's lower left corner, so the title's size and
    // position are computed first.
    lv_obj_update_layout(scr);
    version_line(scr, ui.screen_System_Update_label_6);

    updating_overlay(scr);

    // What the update threads set before the screen existed.
    progress_refresh(LV_ANIM_OFF);
    updating_box_refresh();
    labels_refresh();
    screen_show_refresh();

    lv_obj_update_layout(scr);
    events_init_screen_System_Update();
    drel_ota_init_update_screen(scr);
}

// Takes its targets from `g_ui_update` and so has to run after the widgets are built. The
// callbacks are registered for all events, and each handler picks out the codes it wants.
void events_init_screen_System_Update() {
    ui_update_t &ui = g_ui_update;
    lv_obj_add_event_cb(ui.screen, update_screen_event_handler, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(ui.screen_System_Update_imgbtn_2, back_event_handler, LV_EVENT_ALL,
                        nullptr);
    lv_obj_add_event_cb(ui.screen_System_Update_btn_1, usb_update_confirm_event_handler,
                        LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(ui.screen_System_Update_btn_2, online_update_event_handler, LV_EVENT_ALL,
                        nullptr);
}

// Serves two message boxes: the confirmation on this screen, without user data, and the offer,
// whose user data 1 loads this screen before the update starts.
void usb_update_start_event_handler(lv_event_t *e) {
    if (!clicked_load_first(e)) return;
    firmware_update(UPDATE_TYPE_USB);
}

void ota_start_update_event_handler(lv_event_t *e) {
    if (!clicked_load_first(e)) return;
    drel_ota_show_download(1);
}

void update_check_result_impl() {
    int state = update_state.load();
    bool usb = state & UPDATE_STATE_USB_NEWER, ota = state & UPDATE_STATE_OTA_NEWER;
    // The home page has one marker for both sources, so either is enough to show it.
    show(g_ui_mainpage.screen_img_need_update, usb || ota);
    show(g_ui_update.screen_System_Update_img_usb_tip, usb);

    // The markers above are set in any case; only the offer is held back. It needs an idle print
    // status and a printer that no print holds.
    if (has_popped_update || G_EnumZVQDLPPrintPrintStatus.load() != IDLE || print_under_way())
        return;
    // The stick wins when both have an update: state 3 starts the USB update. States 0 and 4 leave
    // no handler, so no box appears.
    lv_event_cb_t start = usb   ? usb_update_start_event_handler
                          : ota ? ota_start_update_event_handler
                                : nullptr;
    if (!start) return;
    // The offer can appear over another page. Its user data 1 makes `clicked_load_first` load the
    // System Update screen before the update begins.
    int slot = message_box_create(lv_i18n_get_text("System_Update"),
                                  lv_i18n_get_text("System_Update_Info"), nullptr,
                                  lv_i18n_get_text("Ignore"), lv_i18n_get_text("Update"), nullptr,
                                  start, nullptr, reinterpret_cast<void *>(intptr_t{1}));
    // The flag is set only when a box was really created; otherwise a later check may still make
    // the offer.
    if (slot >= 0) {
        has_popped_update = true;
        // Watches the deletion of the box itself, so a closing without any button press is noticed
        // too.
        lv_obj_add_event_cb(guider_ui.msgbox[slot].box_shade, offer_deleted, LV_EVENT_DELETE,
                            nullptr);
        log_printf_lvl(LOG_LEVEL_INFO, "[ update ] offer shown (%s)\n", usb ? "usb" : "ota");
    }
}

void update_check_run(void (*check)()) {
    // The request is marked before the owner is claimed, so a check that is just ending still
    // sees it and runs once more.
    s_check_again.store(true);
    if (s_check_running.exchange(true)) {
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ update ] check running, it will run again\n");
        return;
    }
    for (;;) {
        // Cleared before the check starts: a request that arrives while it runs stays set and is
        // found afterwards.
        s_check_again.store(false);
        check();
        // Ownership is given up before the request flag is read. If a second caller marked its
        // request while this one still owned the check, that caller has left and the loop takes
        // ownership back and runs again. If it came after the release, its exchange made it the
        // owner, the exchange below returns true and this loop ends. Reading the flag first would
        // leave a gap in which a request is lost.
        s_check_running.store(false);
        if (!s_check_again.load() || s_check_running.exchange(true)) break;
    }
}

void *update_check_thread(void *) {
    thread_name_set("update-check");
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ update ] OTA 更新检查线程进入\n");
    update_check_run(update_check_once);
    return nullptr;
}

void start_thread_update_checker() {
    int err = worker_thread_start("update check", update_check_thread);
    if (err != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ update ] check thread not started: %s\n", strerror(err));
}

void ui_update_set_progress(int percent) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    {
        StateLock g;
        s_update.progress_percent = percent;
    }
    // The lambda carries no value: the refresh reads the model when it runs, so after several
    // quick calls the bar heads for the newest percentage.
    ui_dispatch([] { progress_refresh(LV_ANIM_ON); });
}

void ui_update_set_label(int idx, const char *text) {
    // Numbers count from 1 as in the widget names. Label 3 is stored at index 2 and marked with
    // bit 1 << 2 = 4.
    if (idx < 1 || idx > kLabels || !text) return;
    {
        StateLock g;
        // Text and dirty bit change under one lock, so a refresh cannot see the bit with a
        // half-written text.
        utf8_copy_cut(s_update.label_text[idx - 1], text, kLabelTextMax);
        s_update.label_dirty_mask |= 1u << (idx - 1);
    }
    ui_dispatch([] { labels_refresh(); });
}

void ui_update_show_screen(bool show_it) {
    {
        StateLock g;
        s_update.screen_show = show_it;
    }
    ui_dispatch([] { screen_show_refresh(); });
}

// Touches the overlay alone: the bar has its own value and keeps its last percentage until the
// next progress call.
void ui_update_show_updating_box(bool show_it) {
    {
        StateLock g;
        s_update.updating_box_show = show_it;
    }
    ui_dispatch([] { updating_box_refresh(); });
}

// Puts back stored values only. No refresh is dispatched, so widgets that already exist keep what
// they show.
void update_screen_reset() {
    has_popped_update = false;
    update_state.store(0);
    StateLock g;
    s_update = update_model_t{0, {}, 0, true, false};
}
