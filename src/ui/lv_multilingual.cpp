// Language switch and deferred refresh (see the header). Owns `g_ui_language` and the refresh
// list; LVGL calls only, on the UI thread only.
#include "ui/lv_multilingual.h"

#include "base/log.h"
#include "core/config.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"

// Applies a language chosen on a button and re-translates the long-lived screens shortly
// afterwards. A click passes through its thin handler to `language_select`, which moves the
// checked state, switches the phrase lookup, stores the index and calls `language_text_update`.
// That reorders the fonts at once and leaves the texts to a timer, which runs the registered
// refreshes. Start-up joins the same path, because `lv_i18n_init` calls `language_text_update`
// too. The button record must be filled before `lv_multilingual_events` runs.
ui_language_t g_ui_language;

namespace {

constexpr uint32_t kRefreshDelayMs = 10;
constexpr int kMaxTextUpdates = 8;
void (*s_text_updates[kMaxTextUpdates])();
int s_text_update_count;

// One language button: its pack label, its field in `g_ui_language`, its selection log line.
struct language_button_t {
    // Must equal the `locale_name` of the pack entry at the same index: the lookup switches by
    // this name, while `Config.language` stores the index.
    const char *locale;
    // A member pointer, so the constant table finds whichever button the record holds now. Button
    // numbers do not follow the index: index 1 is `btn_3`, index 4 is `btn_2`.
    lv_obj_t *ui_language_t::*btn;
    lv_event_cb_t handler;
    const char *log_line;
};

// Indexed by `Config.language`.
const language_button_t kButtons[I18N_LANG_COUNT] = {
    {"en-GB", &ui_language_t::btn_1, screen_Language_en_GB, "设置语言格式：英文\n"},
    {"en-AU", &ui_language_t::btn_3, screen_Language_en_AU, "设置语言格式：简体中文\n"},
    {"en-IS", &ui_language_t::btn_5, screen_Language_en_IS, "设置语言格式：韩语\n"},
    {"en-JA", &ui_language_t::btn_4, screen_Language_en_JA, "设置语言格式：日语\n"},
    {"en-TW", &ui_language_t::btn_2, screen_Language_en_TW, "设置语言格式：繁体中文\n"},
    {"en-DE", &ui_language_t::btn_6, screen_Language_en_DE, "设置语言格式：德语\n"},
    {"en-BE", &ui_language_t::btn_7, screen_Language_en_BE, "设置语言格式：法语\n"},
    {"en-LD", &ui_language_t::btn_8, screen_Language_en_LD, "设置语言格式：意大利语\n"},
    {"en-AR", &ui_language_t::btn_9, screen_Language_en_AR, "设置语言格式：西班牙语\n"},
    {"en-PT", &ui_language_t::btn_10, screen_Language_en_PT, "设置语言格式：葡萄牙语\n"},
};

void lv_text_update_timer(lv_timer_t *timer) {
    for (int i = 0; i < s_text_update_count; ++i) s_text_updates[i]();
    // LVGL timers repeat by default; deleting it here makes it one-shot.
    lv_timer_del(timer);
}

void language_select(lv_event_t *e, int index) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    lv_obj_t *pressed = lv_event_get_current_target(e);
    // The checked state marks the current choice, so pressing that button again starts no refresh.
    if (pressed == nullptr || lv_obj_has_state(pressed, LV_STATE_CHECKED)) return;
    const language_button_t &choice = kButtons[index];
    log_printf("%s", choice.log_line);
    // Clears before the pressed button is checked below; the reverse order would uncheck it as
    // well.
    for (const language_button_t &b : kButtons)
        if (lv_obj_t *btn = g_ui_language.*b.btn) lv_obj_clear_state(btn, LV_STATE_CHECKED);
    lv_obj_add_state(pressed, LV_STATE_CHECKED);
    lv_i18n_set_locale(choice.locale);
    // Set before `language_text_update`, which picks the font face from it.
    Config.language = index;  // the Language screen writes the file
    language_text_update();
}

// Local styles, so they go with the button when the Language screen is deleted.
void style_checked(lv_obj_t *btn) {
    const lv_style_selector_t sel = LV_PART_MAIN | LV_STATE_CHECKED;
    lv_obj_set_style_bg_color(btn, lv_color_hex(0x313840), sel);
    lv_obj_set_style_bg_opa(btn, LV_OPA_COVER, sel);
    lv_obj_set_style_border_color(btn, lv_color_hex(0xFF7C3F), sel);
    lv_obj_set_style_border_opa(btn, LV_OPA_COVER, sel);
    lv_obj_set_style_border_width(btn, 2, sel);
    lv_obj_set_style_border_side(btn, LV_BORDER_SIDE_FULL, sel);
}

}  // namespace

void lv_multilingual_on_text_update(void (*update)()) {
    if (!update) return;
    if (s_text_update_count == kMaxTextUpdates) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ i18n ] too many text refreshes, one dropped\n");
        return;
    }
    // Duplicates are kept: a function added twice runs twice per refresh.
    s_text_updates[s_text_update_count++] = update;
}

int language_script_face(int language) {
    switch (language) {
        case I18N_EN_JA:
            return FONT_FACE_JP;
        case I18N_EN_TW:
            return FONT_FACE_TC;
        case I18N_EN_IS:
            return FONT_FACE_KR;
        case I18N_EN_AU:
            return FONT_FACE_SC;
        // Also catches an index outside the pack, matching the English fallback in `lv_i18n_init`,
        // which leaves `Config.language` as it was.
        default:
            return FONT_FACE_ROBOTO;
    }
}

void lv_multilingual_init() {
    if (lv_i18n_init(lv_i18n_language_pack) != 0)
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ i18n ] translation tables not loaded, texts show their ids\n");
}

lv_timer_t *language_text_update() {
    font_chains_prefer(language_script_face(Config.language));
    // The timer deletes itself after firing, so the returned pointer is valid only until then.
    return lv_timer_create(lv_text_update_timer, kRefreshDelayMs, nullptr);
}

void lv_multilingual_events() {
    for (const language_button_t &b : kButtons) {
        lv_obj_t *btn = g_ui_language.*b.btn;
        if (btn == nullptr) {
            log_printf_lvl(LOG_LEVEL_WARN, "[ i18n ] language button for %s missing\n", b.locale);
            continue;
        }
        style_checked(btn);
        // Bound for all events; `language_select` filters out everything but clicks.
        lv_obj_add_event_cb(btn, b.handler, LV_EVENT_ALL, nullptr);
    }
}

// Each handler's index must be that of its own row in `kButtons`, since the locale and log line
// are taken from there.
void screen_Language_en_GB(lv_event_t *e) {
    language_select(e, I18N_EN_GB);
}
void screen_Language_en_AU(lv_event_t *e) {
    language_select(e, I18N_EN_AU);
}
void screen_Language_en_IS(lv_event_t *e) {
    language_select(e, I18N_EN_IS);
}
void screen_Language_en_JA(lv_event_t *e) {
    language_select(e, I18N_EN_JA);
}
void screen_Language_en_TW(lv_event_t *e) {
    language_select(e, I18N_EN_TW);
}
void screen_Language_en_DE(lv_event_t *e) {
    language_select(e, I18N_EN_DE);
}
void screen_Language_en_BE(lv_event_t *e) {
    language_select(e, I18N_EN_BE);
}
void screen_Language_en_LD(lv_event_t *e) {
    language_select(e, I18N_EN_LD);
}
void screen_Language_en_AR(lv_event_t *e) {
    language_select(e, I18N_EN_AR);
}
void screen_Language_en_PT(lv_event_t *e) {
    language_select(e, I18N_EN_PT);
}
