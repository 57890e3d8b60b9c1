// The remote control screen and the binding setters (see the header).
#include "cloud/remote_control.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/log.h"
#include "cloud/cloud_app.h"
#include "cloud/remote_control_parts.h"
#include "core/print_state.h"
#include "core/ui_thread.h"
#include "pictures.h"
#include "platform/net_iface.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/sidebar.h"
#include "ui/titled_screen.h"
#include "ui/ui_record.h"

// Builds the screen with the device's binding code and the app download codes, and switches it
// between a bound and an unbound look. Calls from cloud threads store the user name under the
// print-state lock, then hand the widget work to ui_dispatch. The screen's load event sets the
// look from the current state, a timer watches for the first network loss, and the delete event
// ends that timer and empties this widget table. An update that runs after the deletion finds null
// pointers and does nothing.
ui_remote_control_t g_ui_remote_control;

const char *const Android_url = "https://www.vexmora.com/android-download";
const char *const IOS_url = "https://apps.apple.com/app/vexmora-go/id6478123456";

namespace {
constexpr uint32_t kPanelGrey = 0x757D87;
constexpr uint32_t kDarkGrey = 0x424851;
constexpr uint32_t kDisabledGrey = 0x929BA5;
constexpr uint32_t kBoxBg = 0x313840;
constexpr uint32_t kFlushPeriodMs = 2000;

// Under the print-state lock: the setters run on the cloud's threads.
char s_remote_user[64];
int s_remote_panel_kind;  // 0 bind success, 1 already bound

// The running network check of the screen shown, so its deletion ends it.
lv_timer_t *s_flush_timer;

// Forgets the recorded timer only if it is the one ending: a stale timer from an earlier screen
// must not wipe the pointer to the current screen's timer.
void flush_timer_end(lv_timer_t *timer) {
    if (timer == s_flush_timer) s_flush_timer = nullptr;
    lv_timer_del(timer);
}

// Null is stored as an empty name, and a name over 63 bytes is cut to fit with its terminator.
void store_user(const char *user) {
    print_state_lock();
    snprintf(s_remote_user, sizeof s_remote_user, "%s", user ? user : "");
    print_state_unlock();
}

// Returns a copy, so the lock is not held while the caller measures or draws the text.
std::string stored_user() {
    print_state_lock();
    std::string user = s_remote_user;
    print_state_unlock();
    return user;
}

// The toolkit looks the pointer up among its live objects instead of reading through it, so a
// pointer to a deleted widget can be tested.
bool valid(lv_obj_t *o) {
    return o && lv_obj_is_valid(o);
}

// The account name the cloud module knows now (empty when none).
void refresh_user() {
    const char *user = drel_ota_get_mqtt_user();
    store_user(user);
}

// `user` as the mask's label shows it: whole when it fits the label's line, else as much of it
// as fits with dots after it, as the top bar cuts it.
std::string user_shown(lv_obj_t *label, const std::string &user) {
    const lv_font_t *font = lv_obj_get_style_text_font(label, LV_PART_MAIN);
    // This is the width set as a style (202 px for the mask's label), so it holds before the label
    // has been laid out. It must be a plain pixel width, not a percentage or content size.
    lv_coord_t width = lv_obj_get_style_width(label, LV_PART_MAIN);
    auto fits = [&](const std::string &t) {
        return lv_txt_get_width(t.c_str(), uint32_t(t.size()), font, 0, LV_TEXT_FLAG_NONE) <= width;
    };
    if (fits(user)) return user;
    std::string shown;
    // Grows the prefix one character at a time, measuring it with the dots included. For "abcdef"
    // where "abc..." fits and "abcd..." does not, at stops at 3 and the result is "abc...". If not
    // even the first character fits, only the dots are returned.
    for (uint32_t at = 0; at < user.size();) {
        uint32_t next = at;
        // Steps over a whole encoded character, so a multi-byte one is never split.
        _lv_txt_encoded_next(user.c_str(), &next);
        if (!fits(user.substr(0, next) + "...")) break;
        at = next;
        shown = user.substr(0, at);
    }
    return shown + "...";
}

// Must run where widgets may be touched. The name shown comes from the stored copy, so callers
// store or refresh it before calling with bound set.
void ui_remote_set_connected_impl(bool bound) {
    ui_remote_control_t &ui = g_ui_remote_control;
    // The button stands for the whole screen: without it there is nothing to update, and the next
    // load event works out the state afresh.
    if (!valid(ui.screen_Remote_Control_disconnect_btn)) return;
    if (bound) {
        // Clearing the state both restores the button's colour and lets it take clicks again.
        lv_obj_clear_state(ui.screen_Remote_Control_disconnect_btn, LV_STATE_DISABLED);
        if (valid(ui.connect_mask_label_user))
            lv_label_set_text(ui.connect_mask_label_user,
                              user_shown(ui.connect_mask_label_user, stored_user()).c_str());
        if (valid(ui.connect_mask)) lv_obj_clear_flag(ui.connect_mask, LV_OBJ_FLAG_HIDDEN);
        if (valid(ui.label_device_qrcode)) {
            lv_label_set_text(ui.label_device_qrcode, lv_i18n_get_text("linked"));
            // Used only for its look: the caption has a dark grey text colour set for this state.
            lv_obj_add_state(ui.label_device_qrcode, LV_STATE_DISABLED);
        }
        // Linked: what the link gives, not how to make it.
        if (valid(ui.screen_Remote_Control_label_info))
            lv_label_set_text(ui.screen_Remote_Control_label_info,
                              lv_i18n_get_text("remote_linked_info"));
    } else {
        lv_obj_add_state(ui.screen_Remote_Control_disconnect_btn, LV_STATE_DISABLED);
        // Uncovers the binding code so it can be scanned again; the name left in the hidden label
        // is replaced at the next bind.
        if (valid(ui.connect_mask)) lv_obj_add_flag(ui.connect_mask, LV_OBJ_FLAG_HIDDEN);
        if (valid(ui.label_device_qrcode)) {
            lv_label_set_text(ui.label_device_qrcode, lv_i18n_get_text("Device_QR_Code"));
            lv_obj_clear_state(ui.label_device_qrcode, LV_STATE_DISABLED);
        }
        if (valid(ui.screen_Remote_Control_label_info))
            lv_label_set_text(ui.screen_Remote_Control_label_info,
                              lv_i18n_get_text("sentence_129"));
    }
}

// The phrase with the user's name in place of its "%s": the name is never read as a format,
// nor is a translation.
std::string with_user(const char *phrase, const std::string &user) {
    // Only the first "%s" is replaced, and a phrase without one is returned unchanged. "Linked to
    // %s" with the name "a%d" gives "Linked to a%d".
    std::string text = phrase;
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, user);
    return text;
}

// The result box on whatever screen is active. UI lock held; the values are read under the
// print-state lock inside it (the system's order).
void ui_remote_show_panel_impl() {
    // Both values are copied under one lock, so a kind and name that show_panel writes together
    // are not read half changed. The lock is released before the box is built.
    print_state_lock();
    int kind = s_remote_panel_kind;
    std::string user = s_remote_user;
    print_state_unlock();
    std::string info =
        with_user(lv_i18n_get_text(kind == 0 ? "sentence_91" : "Connect_Already"), user);
    if (message_box_create(lv_i18n_get_text(kind == 0 ? "Connect_success" : "Notice"), info.c_str(),
                           nullptr, lv_i18n_get_text("OK"), nullptr, light_set_event, nullptr,
                           nullptr, nullptr) < 0)
        log_printf_lvl(LOG_LEVEL_WARN, "[ REMOTE-CONTROL ] result box %d not shown\n", kind);
}

// The box reads the kind and name when it is built, not when it is requested: if a second result
// is stored before the first box is built, both boxes show the second.
void show_panel(int kind, const char *user) {
    print_state_lock();
    s_remote_panel_kind = kind;
    snprintf(s_remote_user, sizeof s_remote_user, "%s", user ? user : "");
    // Released before the hand-over because the UI side takes this lock while holding the UI lock;
    // keeping it here would reverse that order and risk a deadlock.
    print_state_unlock();
    ui_dispatch([] { ui_remote_show_panel_impl(); });
}

void unbind_yes_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    // The look changes when the cloud reports the unbind, not here.
    int rc = drel_ota_unbind();
    log_printf_lvl(rc == 0 ? LOG_LEVEL_INFO : LOG_LEVEL_WARN,
                   "[ REMOTE-CONTROL ] unbind requested: %s\n",
                   rc == 0 ? "to the cloud" : "no cloud link");
}

// Only asks for confirmation: the request goes out from unbind_yes_cb, while the No button has no
// callback. The toolkit sends no clicks to a disabled button, so this is reached only in the bound
// look.
void disconnect_btn_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    message_box_create(lv_i18n_get_text("Notice"), lv_i18n_get_text("sentence_93"), nullptr,
                       lv_i18n_get_text("No"), lv_i18n_get_text("Yes"), nullptr, unbind_yes_cb,
                       nullptr, nullptr);
}

void back_btn_cb(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED)
        ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

void screen_cb(lv_event_t *e) {
    ui_remote_control_t &ui = g_ui_remote_control;
    // Skips events bubbling up from children. It also skips the late deletion of an older screen:
    // setup has by then put the new screen in the table, so the new timer and pointers survive.
    if (lv_event_get_target(e) != ui.screen) return;
    lv_event_code_t code = lv_event_get_code(e);
    if (code == LV_EVENT_SCREEN_LOAD_START) {
        lv_obj_invalidate(ui.screen);
        // Both are needed: a bound device without a network is shown as unbound.
        bool bound = drel_ota_is_bound() && net_connected();
        // Must come before the look is set, which reads the stored name.
        refresh_user();
        ui_remote_set_connected_impl(bound);
    } else if (code == LV_EVENT_DELETE) {
        // Already null if the network notice has ended the timer.
        if (s_flush_timer) flush_timer_end(s_flush_timer);
        screen_remote_control_destroy();
    }
}

lv_obj_t *panel(lv_obj_t *parent, lv_coord_t w, lv_coord_t h, uint32_t colour) {
    lv_obj_t *p = ui_plain_obj(parent);
    lv_obj_set_size(p, w, h);
    lv_obj_set_style_bg_color(p, lv_color_hex(colour), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(p, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_radius(p, 13, LV_PART_MAIN);
    return p;
}
}  // namespace

// Returns the widget even when nothing could be drawn, so callers can place it without a check.
// text must not be null; an empty one leaves the code blank and logs a warning.
lv_obj_t *remote_qr_code(lv_obj_t *parent, lv_coord_t size, lv_coord_t border, const char *text) {
    lv_obj_t *qr = lv_qrcode_create(parent, size, lv_color_black(), lv_color_white());
    if (!text[0])
        log_printf_lvl(LOG_LEVEL_WARN, "[ REMOTE-CONTROL ] no binding text yet: blank code\n");
    else if (lv_qrcode_update(qr, text, uint32_t(strlen(text))) != LV_RES_OK)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ REMOTE-CONTROL ] QR code not drawn (%zu bytes)\n",
                       strlen(text));
    lv_obj_set_style_border_color(qr, lv_color_white(), LV_PART_MAIN);
    // The white border gives scanners the light margin a QR code needs. It lies outside the code:
    // 250 px with 20 px on each side makes the 290 px that the mask covers.
    lv_obj_set_style_border_width(qr, border, LV_PART_MAIN);
    lv_obj_set_style_radius(qr, 13, LV_PART_MAIN);
    return qr;
}

void remote_bind_text(char *buf, size_t size) {
    // If the call below writes nothing, the text stays empty and remote_qr_code takes its blank
    // path.
    buf[0] = '\0';
    drel_ota_get_bind_qrcode(buf, int(size));
    // Forces an end in case the buffer was filled to the last byte. size must be at least 1, or
    // this writes outside the buffer.
    buf[size - 1] = '\0';
}

// The two codes mirror each other about the divider. With w 548, inset 67 and no padding, each
// code is 125 + 2 * 15 = 155 px wide: the left one spans 67 to 222, the right one 326 to 481, and
// the divider 272 to 276.
lv_obj_t *remote_app_box(lv_obj_t *parent, lv_coord_t w, lv_coord_t h, lv_coord_t inset) {
    lv_obj_t *box = panel(parent, w, h, kBoxBg);
    lv_obj_t *divider = ui_plain_obj(box);
    lv_obj_set_size(divider, 4, 194);
    lv_obj_set_style_bg_color(divider, lv_color_hex(kPanelGrey), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(divider, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_center(divider);
    struct app_t {
        const char *url, *label;
        lv_align_t align;
        lv_coord_t x;
    } apps[] = {{Android_url, "Android", LV_ALIGN_TOP_LEFT, inset},
                {IOS_url, "iOS", LV_ALIGN_TOP_RIGHT, lv_coord_t(-inset)}};
    for (const app_t &a : apps) {
        lv_obj_t *qr = remote_qr_code(box, 125, 15, a.url);
        lv_obj_align(qr, a.align, a.x, 35);
        lv_obj_t *l = ui_text_label(box, a.label, Roboto_Bold_26, 0xFFFFFF);
        lv_obj_align_to(l, qr, LV_ALIGN_OUT_BOTTOM_MID, 0, 4);
    }
    return box;
}

void setup_scr_screen_Remote_Control() {
    ui_remote_control_t &ui = g_ui_remote_control;
    // Drops pointers left from an earlier screen before any new widget is recorded, so old and new
    // are never mixed.
    ui = ui_remote_control_t{};
    ui_sub_screen_t frame = ui_sub_screen_create(&Icon_RemoteControl_Default);
    lv_obj_t *scr = frame.screen;
    ui.screen = scr;
    log_printf_lvl(LOG_LEVEL_INFO, "[ REMOTE-CONTROL ] screen_Remote_Control:valid: %d\n",
                   lv_obj_is_valid(scr) ? 1 : 0);
    lv_obj_t *page = frame.page;
    ui.main_bg_cont = page;
    lv_obj_clear_flag(page, LV_OBJ_FLAG_SCROLLABLE);
    const ui_sidebar_parts_t &side = frame.side;
    ui.left_bar = side.bar;
    ui.imgbtn_back = side.back;
    ui.imgbtn_main_icon = side.icon;
    ui.lable_title =
        ui_screen_title(page, lv_i18n_get_text("Remote_Control"), Roboto_Bold_48, &ui.orange_block);

    lv_obj_t *qr_panel = panel(page, 378, 448, kPanelGrey);
    lv_obj_set_pos(qr_panel, 207, 182);
    char bind[256];
    // The binding text is read once per build; nothing else in this code redraws the code, so a
    // text that arrives later shows when the screen is next built.
    remote_bind_text(bind, sizeof bind);
    ui.device_qrcode = remote_qr_code(qr_panel, 250, 20, bind);
    lv_obj_align(ui.device_qrcode, LV_ALIGN_TOP_MID, 0, 40);
    ui.label_device_qrcode =
        ui_text_label(qr_panel, lv_i18n_get_text("Device_QR_Code"), Bold_TestSiez_32, 0xFFFFFF);
    // Applies only in the disabled state, which ui_remote_set_connected_impl adds when bound and
    // clears when unbound.
    lv_obj_set_style_text_color(ui.label_device_qrcode, lv_color_hex(kDarkGrey),
                                LV_PART_MAIN | LV_STATE_DISABLED);
    lv_obj_set_width(ui.label_device_qrcode, 360);
    lv_obj_set_style_text_align(ui.label_device_qrcode, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    // Wraps within the 360 px set above. The offset below works out as 389 - 224 = 165 px under
    // the panel's centre.
    lv_label_set_long_mode(ui.label_device_qrcode, LV_LABEL_LONG_WRAP);
    // Centred in the room under the code (290 px from y 40 of the 448 px panel), so a caption
    // that wraps to two lines grows both ways and stays clear of the code.
    lv_obj_align(ui.label_device_qrcode, LV_ALIGN_CENTER, 0, (40 + 290 + 448) / 2 - 448 / 2);

    // The mask covers the code and its white border while bound.
    ui.connect_mask = panel(qr_panel, 290, 290, kDarkGrey);
    lv_obj_set_style_radius(ui.connect_mask, 10, LV_PART_MAIN);
    lv_obj_align(ui.connect_mask, LV_ALIGN_TOP_MID, 0, 40);
    // Hidden until the load event finds the device bound.
    lv_obj_add_flag(ui.connect_mask, LV_OBJ_FLAG_HIDDEN);
    lv_obj_t *check = lv_img_create(ui.connect_mask);
    lv_img_set_src(check, &remote_bound_check);
    lv_obj_align(check, LV_ALIGN_TOP_MID, 0, 70);
    ui.connect_mask_label_user = ui_text_label(ui.connect_mask, "", Roboto_Bold_40, 0xFFFFFF);
    // user_shown reads this width back to decide where to cut the name, so changing it moves the
    // cut as well.
    lv_obj_set_width(ui.connect_mask_label_user, 202);
    lv_obj_set_style_text_align(ui.connect_mask_label_user, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    // The name on one line, cut with dots where too long (user_shown): a rolling name was
    // pictured mid-scroll, cut at both ends.
    lv_label_set_long_mode(ui.connect_mask_label_user, LV_LABEL_LONG_CLIP);
    lv_obj_align(ui.connect_mask_label_user, LV_ALIGN_BOTTOM_MID, 0, -70);

    // Starts with the unbound text; ui_remote_set_connected_impl swaps it when the state changes.
    ui.screen_Remote_Control_label_info =
        ui_text_label(page, lv_i18n_get_text("sentence_129"), Roboto_Medium_36, 0xFFFFFF);
    lv_obj_set_width(ui.screen_Remote_Control_label_info, 560);
    lv_label_set_long_mode(ui.screen_Remote_Control_label_info, LV_LABEL_LONG_WRAP);
    lv_obj_set_pos(ui.screen_Remote_Control_label_info, 615, 182);

    lv_obj_t *btn = lv_btn_create(page);
    ui.screen_Remote_Control_disconnect_btn = btn;
    lv_obj_set_size(btn, 64, 64);
    lv_obj_align(btn, LV_ALIGN_TOP_RIGHT, -53, 81);
    lv_obj_set_style_shadow_width(btn, 0, LV_PART_MAIN);
    lv_obj_set_style_radius(btn, 13, LV_PART_MAIN);
    lv_obj_set_style_bg_color(btn, lv_color_hex(0xFF7F3F), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(btn, LV_OPA_COVER, LV_PART_MAIN);
    // A second background for the disabled state, so the update code only toggles the state and
    // never sets colours.
    lv_obj_set_style_bg_color(btn, lv_color_hex(kDisabledGrey), LV_PART_MAIN | LV_STATE_DISABLED);
    lv_obj_t *link = lv_img_create(btn);
    lv_img_set_src(link, &remote_unbind_link);
    lv_obj_center(link);
    lv_obj_set_style_img_recolor(link, lv_color_hex(kDarkGrey), LV_PART_MAIN | LV_STATE_DISABLED);
    lv_obj_set_style_img_recolor_opa(link, LV_OPA_COVER, LV_PART_MAIN | LV_STATE_DISABLED);
    // Starts disabled to match the unbound look, so no unbind can be requested before the state is
    // known.
    lv_obj_add_state(btn, LV_STATE_DISABLED);

    ui.screen_Remote_Control_qrcode_table = remote_app_box(page, 548, 248, 67);
    lv_obj_set_pos(ui.screen_Remote_Control_qrcode_table, 615, 381);

    // Re-arms the network notice, allowing it once for each time the screen is built.
    guider_ui.network_err_notice = false;
    // Everything above is built in the unbound look; the load-start event received through this
    // handler then sets the real one.
    lv_obj_add_event_cb(scr, screen_cb, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(ui.imgbtn_back, back_btn_cb, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(btn, disconnect_btn_cb, LV_EVENT_CLICKED, nullptr);
    // A timer left from before a toolkit restart is gone with it: not touched.
    s_flush_timer = lv_timer_create(Remote_Control_flush, kFlushPeriodMs, scr);
}

// Deletes no widgets: they go with the screen, whose delete event calls this. Nulling the table is
// what makes later updates and timer ticks stop at their valid() checks.
void screen_remote_control_destroy() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s", __func__, __LINE__, "\n");
    g_ui_remote_control = ui_remote_control_t{};
}

void Remote_Control_flush(lv_timer_t *timer) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ %s : %d ]%s", __func__, __LINE__, "\n");
    // The timer carries the screen it was made for as user data. Comparing it with the current one
    // is a pointer test only, so the old screen is never read.
    lv_obj_t *scr = g_ui_remote_control.screen;
    // A timer of a screen since deleted (and perhaps rebuilt) ends.
    if (!valid(scr) || timer->user_data != scr) {
        flush_timer_end(timer);
        return;
    }
    // Keeps polling while the network is up. If the network drops 5 s after the build, the ticks
    // near 2 s and 4 s return here and the one near 6 s goes on to show the notice.
    if (guider_ui.network_err_notice || net_connected()) return;
    message_box_create(lv_i18n_get_text("Notice"), lv_i18n_get_text("sentence_89"), nullptr,
                       lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, nullptr, nullptr);
    refresh_user();
    // Shows the unbound look without asking whether the binding still stands. The timer ends
    // below, so a returning network does not restore the look; a later ui_remote_set_connected or
    // screen load does.
    ui_remote_set_connected_impl(false);
    guider_ui.network_err_notice = true;
    // Must stay the last step, since the timer is deleted here.
    flush_timer_end(timer);
}

// The name is stored before the hand-over because the dispatched call carries only the flag and
// reads the name when it runs. Any nonzero bound counts as bound; a null user clears the name.
void ui_remote_set_connected(int bound, const char *user) {
    store_user(user);
    ui_dispatch([bound] { ui_remote_set_connected_impl(bound != 0); });
}

// Stores the name and asks for the box only; the screen's look changes through
// ui_remote_set_connected.
void ui_remote_show_success(const char *user) {
    show_panel(0, user);
}

// Same path with kind 1, which selects the "already bound" wording and the plain notice title.
void ui_remote_show_notice(const char *user) {
    show_panel(1, user);
}
