// The program's theme (see the header).
#include "ui/theme.h"

#include "ui/beeper.h"
#include "ui/shared_styles.h"
#include "ui/ui_record.h"

namespace {
lv_theme_t s_theme;
}

void Main_ButtonEventHandlerBeepAction(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED) beep();
}

// The toolkit runs this for each new object after the parent theme's callback, so the settings
// here win. The beep is bound before the creator can add handlers, so it comes first on a click,
// and it survives lv_obj_remove_style_all.
void Main_ThemeApplyCallback(lv_theme_t *, lv_obj_t *obj) {
    bool is_btn = lv_obj_check_type(obj, &lv_btn_class);
    if (is_btn) lv_obj_set_style_shadow_width(obj, 0, LV_PART_MAIN);
    if (lv_obj_check_type(obj, &lv_checkbox_class)) ui_checkbox_look(obj);
    if (is_btn || lv_obj_check_type(obj, &lv_imgbtn_class) ||
        lv_obj_check_type(obj, &lv_switch_class) || lv_obj_check_type(obj, &lv_checkbox_class))
        lv_obj_add_event_cb(obj, Main_ButtonEventHandlerBeepAction, LV_EVENT_CLICKED, nullptr);
}

void Main_InitTheme() {
    lv_disp_t *disp = lv_disp_get_default();
    lv_theme_t *parent =
        lv_theme_default_init(disp, lv_color_hex(UI_COLOR_ORANGE), lv_color_hex(UI_COLOR_BG_TOP),
                              true, lv_font_default());
    // Copy first, then set parent and callback, which the copy would overwrite. The parent link
    // keeps the default look underneath. The display must already be registered.
    s_theme = *parent;
    lv_theme_set_parent(&s_theme, parent);
    lv_theme_set_apply_cb(&s_theme, Main_ThemeApplyCallback);
    lv_disp_set_theme(disp, &s_theme);
    ui_shared_styles_init();
}
