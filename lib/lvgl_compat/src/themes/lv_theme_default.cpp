// The built-in default theme: LVGL 8.3's look in a compact form (screen and card backgrounds,
// buttons in the primary colour darkened when pressed, muted bars with primary indicators,
// round white switch knobs, bordered check boxes with a tick). One theme for the program; its
// styles are static and rebuilt by lv_theme_default_init.
#include "lv_theme_default.h"

#include "lv_bar.h"
#include "lv_btn.h"
#include "lv_checkbox.h"
#include "lv_disp.h"
#include "lv_slider.h"
#include "lv_switch.h"
#include "../core/lv_core_internal.h"

namespace {
constexpr const char *kSymbolOk = "\xEF\x80\x8C";  // LV_SYMBOL_OK

// all_styles walks this struct as an array, so every member must be an lv_style_t and scr must
// stay first. A new style is then initialised and reset with the rest, but a member of another
// type would upset both the count and the walk.
struct Styles {
    lv_style_t scr, scrollbar, scrollbar_scrolled, card, btn, bg_primary, bg_primary_muted,
        bg_secondary, bg_grey, bg_white, circle, pressed, disabled, knob, switch_knob, anim_fast,
        cb_main, cb_marker, cb_marker_checked;
};

// Objects keep pointers to these styles, so a theme change refills them in place and their
// addresses never move.
Styles g_styles;
lv_theme_t g_theme;
// True while g_styles holds built styles. It decides whether style_init must release old
// properties first, and whether lv_theme_default_get hands out the theme.
bool g_inited = false;
// The pressed and disabled styles refer to these descriptors by pointer, so they need static
// lifetime too.
lv_color_filter_dsc_t g_dark_filter;
lv_color_filter_dsc_t g_grey_filter;

// Here opa is the strength of the darkening, not a transparency: the pressed style passes 35 of
// 255, about 14 percent towards black.
lv_color_t dark_filter_cb(const lv_color_filter_dsc_t *, lv_color_t c, lv_opa_t opa) {
    return lv_color_darken(c, opa);
}

// The dark flag is read from g_theme at each call, so the filter follows the latest init. The two
// greys repeat those in style_init and have to be changed together with them.
lv_color_t grey_filter_cb(const lv_color_filter_dsc_t *, lv_color_t c, lv_opa_t opa) {
    bool dark = g_theme.flags & 1;
    lv_color_t grey = dark ? lv_color_hex(0x2f3237) : lv_palette_lighten(LV_PALETTE_GREY, 2);
    return lv_color_mix(grey, c, opa);
}

// The count comes from the struct's size, so it follows added or removed members by itself.
lv_style_t *all_styles(Styles &s, size_t *cnt) {
    *cnt = sizeof(Styles) / sizeof(lv_style_t);
    return &s.scr;
}

// Reads the colours and fonts from g_theme, so lv_theme_default_init has to fill that in before
// calling.
void style_init(lv_disp_t *disp, bool dark) {
    Styles &s = g_styles;
    size_t cnt;
    lv_style_t *list = all_styles(s, &cnt);
    for (size_t i = 0; i < cnt; i++) {
        // g_inited still has its value from before this init. On a rebuild, the reset frees the
        // old property storage that lv_style_init would otherwise just forget; on the first run,
        // or after a deinit, there is nothing to free.
        if (g_inited) lv_style_reset(&list[i]);
        lv_style_init(&list[i]);
    }
    auto dpx = [disp](lv_coord_t n) { return lv_disp_dpx(disp, n); };
    // Large displays get LVGL's roomier spacing.
    bool large = lv_disp_get_hor_res(disp) > 720 * lv_disp_get_dpi(disp) / 130 ||
                 lv_disp_get_hor_res(disp) >= 1024;
    // The width limit for the roomier spacing grows with the pixel density: 800 pixels count as
    // large at 130 dpi (limit 720) but not at 160 dpi (limit 886). From 1024 pixels up, the
    // density no longer matters.
    lv_coord_t pad_def = large ? dpx(24) : dpx(16);
    lv_coord_t pad_small = large ? dpx(14) : dpx(10);
    lv_coord_t radius = large ? dpx(12) : dpx(8);
    lv_color_t scr = dark ? lv_color_hex(0x15171A) : lv_palette_lighten(LV_PALETTE_GREY, 4);
    lv_color_t card = dark ? lv_color_hex(0x282b30) : lv_color_white();
    lv_color_t text =
        dark ? lv_palette_lighten(LV_PALETTE_GREY, 5) : lv_palette_darken(LV_PALETTE_GREY, 4);
    lv_color_t grey = dark ? lv_color_hex(0x2f3237) : lv_palette_lighten(LV_PALETTE_GREY, 2);
    lv_color_t primary = g_theme.color_primary, secondary = g_theme.color_secondary;

    // LVGL backgrounds are transparent by default, so a background colour shows only together with
    // an opacity. The same pairing returns in the styles below.
    lv_style_set_bg_opa(&s.scr, LV_OPA_COVER);
    lv_style_set_bg_color(&s.scr, scr);
    // Text colour and font are inherited in LVGL, so setting them on the screen also reaches
    // labels and other children that have no style of their own.
    lv_style_set_text_color(&s.scr, text);
    lv_style_set_text_font(&s.scr, g_theme.font_normal);
    lv_style_set_pad_row(&s.scr, pad_small);
    lv_style_set_pad_column(&s.scr, pad_small);

    lv_style_set_bg_color(&s.scrollbar, dark ? lv_palette_darken(LV_PALETTE_GREY, 2)
                                             : lv_palette_main(LV_PALETTE_GREY));
    lv_style_set_radius(&s.scrollbar, LV_RADIUS_CIRCLE);
    lv_style_set_pad_right(&s.scrollbar, dpx(7));
    lv_style_set_pad_bottom(&s.scrollbar, dpx(7));
    lv_style_set_width(&s.scrollbar, dpx(5));
    lv_style_set_height(&s.scrollbar, dpx(5));
    lv_style_set_bg_opa(&s.scrollbar, LV_OPA_40);
    // Holds nothing but the opacity. While scrolling it overrides the 40 percent above, and
    // colour, size and radius still come from the scrollbar style.
    lv_style_set_bg_opa(&s.scrollbar_scrolled, LV_OPA_COVER);

    lv_style_set_radius(&s.card, radius);
    lv_style_set_bg_opa(&s.card, LV_OPA_COVER);
    lv_style_set_bg_color(&s.card, card);
    lv_style_set_border_color(&s.card, grey);
    lv_style_set_border_width(&s.card, dpx(2));
    // The border is drawn after the children, so a child reaching the card's edge does not cover
    // it.
    lv_style_set_border_post(&s.card, true);
    lv_style_set_text_color(&s.card, text);
    lv_style_set_pad_all(&s.card, pad_def);
    lv_style_set_pad_row(&s.card, pad_small);
    lv_style_set_pad_column(&s.card, pad_small);
    lv_style_set_line_color(&s.card, lv_palette_main(LV_PALETTE_GREY));
    lv_style_set_line_width(&s.card, dpx(1));

    lv_style_set_radius(&s.btn, radius);
    lv_style_set_bg_opa(&s.btn, LV_OPA_COVER);
    // A neutral base: apply_cb puts bg_primary on top, which replaces this grey and the text
    // colour set below.
    lv_style_set_bg_color(&s.btn, grey);
    // The dark theme has no button shadow. Going from light to dark needs no clearing here,
    // because the reset above has already dropped the old shadow properties.
    if (!dark) {
        lv_style_set_shadow_color(&s.btn, lv_palette_main(LV_PALETTE_GREY));
        lv_style_set_shadow_width(&s.btn, dpx(3));
        lv_style_set_shadow_opa(&s.btn, LV_OPA_50);
        lv_style_set_shadow_ofs_y(&s.btn, dpx(4));
    }
    lv_style_set_text_color(&s.btn, text);
    lv_style_set_pad_hor(&s.btn, pad_def);
    lv_style_set_pad_ver(&s.btn, pad_small);
    lv_style_set_pad_column(&s.btn, dpx(5));
    lv_style_set_pad_row(&s.btn, dpx(5));

    lv_color_filter_dsc_init(&g_dark_filter, dark_filter_cb);
    lv_color_filter_dsc_init(&g_grey_filter, grey_filter_cb);
    // A filter alters whatever colour the object has at that moment, so one pressed style serves
    // primary and checked buttons, slider knobs and check box markers alike.
    lv_style_set_color_filter_dsc(&s.pressed, &g_dark_filter);
    lv_style_set_color_filter_opa(&s.pressed, 35);
    lv_style_set_color_filter_dsc(&s.disabled, &g_grey_filter);
    lv_style_set_color_filter_opa(&s.disabled, LV_OPA_50);

    lv_style_set_bg_color(&s.bg_primary, primary);
    lv_style_set_text_color(&s.bg_primary, lv_color_white());
    lv_style_set_bg_opa(&s.bg_primary, LV_OPA_COVER);
    // The track uses the same primary colour as the indicator but at 20 percent, so the surface
    // behind shows through and the indicator stands out.
    lv_style_set_bg_color(&s.bg_primary_muted, primary);
    lv_style_set_text_color(&s.bg_primary_muted, primary);
    lv_style_set_bg_opa(&s.bg_primary_muted, LV_OPA_20);
    lv_style_set_bg_color(&s.bg_secondary, secondary);
    lv_style_set_text_color(&s.bg_secondary, lv_color_white());
    lv_style_set_bg_opa(&s.bg_secondary, LV_OPA_COVER);
    lv_style_set_bg_color(&s.bg_grey, grey);
    lv_style_set_bg_opa(&s.bg_grey, LV_OPA_COVER);
    lv_style_set_bg_color(&s.bg_white, lv_color_white());
    lv_style_set_bg_opa(&s.bg_white, LV_OPA_COVER);
    lv_style_set_radius(&s.circle, LV_RADIUS_CIRCLE);

    lv_style_set_bg_color(&s.knob, primary);
    lv_style_set_bg_opa(&s.knob, LV_OPA_COVER);
    // Positive padding makes a knob larger than the track it sits on, negative padding makes it
    // smaller.
    lv_style_set_pad_all(&s.knob, dpx(6));
    lv_style_set_radius(&s.knob, LV_RADIUS_CIRCLE);
    // Replaces the knob style's padding for switches, leaving a rim of track around the knob. The
    // sign is applied after scaling, so dpx sees a positive length.
    lv_style_set_pad_all(&s.switch_knob, (lv_coord_t)-dpx(4));
    lv_style_set_anim_time(&s.anim_fast, 120);

    lv_style_set_pad_column(&s.cb_main, dpx(8));
    lv_style_set_radius(&s.cb_marker, radius / 2);
    lv_style_set_border_width(&s.cb_marker, dpx(2));
    lv_style_set_border_color(&s.cb_marker, primary);
    lv_style_set_bg_color(&s.cb_marker, card);
    lv_style_set_bg_opa(&s.cb_marker, LV_OPA_COVER);
    lv_style_set_pad_all(&s.cb_marker, dpx(3));
    lv_style_set_text_font(&s.cb_marker, g_theme.font_small);
    // The source is a symbol string, which LVGL draws as text: the tick takes its font from
    // cb_marker and its white from the text colour on the next line.
    lv_style_set_bg_img_src(&s.cb_marker_checked, kSymbolOk);
    lv_style_set_text_color(&s.cb_marker_checked, lv_color_white());
    lv_style_set_bg_color(&s.cb_marker_checked, primary);
}

// Shared by bars and sliders. The circle style carries just a radius, so it combines with either
// background.
void add_bar_styles(Styles &s, lv_obj_t *obj) {
    lv_obj_add_style(obj, &s.bg_primary_muted, 0);
    lv_obj_add_style(obj, &s.circle, 0);
    lv_obj_add_style(obj, &s.bg_primary, LV_PART_INDICATOR);
    lv_obj_add_style(obj, &s.circle, LV_PART_INDICATOR);
}

// lv_obj_check_type matches the exact class, so a slider does not take the bar branch although it
// derives from it, and a class not named here gets no styles. Among styles for the same part and
// state, the one added last wins, so the order of the calls matters.
void apply_cb(lv_theme_t *, lv_obj_t *obj) {
    Styles &s = g_styles;
    // Tested first because a screen is usually a plain lv_obj as well and would otherwise be
    // styled as a card, with border, radius and padding.
    if (lv_obj_get_parent(obj) == nullptr) {
        lv_obj_add_style(obj, &s.scr, 0);
        lv_obj_add_style(obj, &s.scrollbar, LV_PART_SCROLLBAR);
        lv_obj_add_style(obj, &s.scrollbar_scrolled,
                         (lv_style_selector_t)LV_PART_SCROLLBAR | LV_STATE_SCROLLED);
    } else if (lv_obj_check_type(obj, &lv_obj_class)) {
        lv_obj_add_style(obj, &s.card, 0);
        lv_obj_add_style(obj, &s.scrollbar, LV_PART_SCROLLBAR);
        lv_obj_add_style(obj, &s.scrollbar_scrolled,
                         (lv_style_selector_t)LV_PART_SCROLLBAR | LV_STATE_SCROLLED);
    } else if (lv_obj_check_type(obj, &lv_btn_class)) {
        lv_obj_add_style(obj, &s.btn, 0);
        // Has to follow btn, or the grey background would win over the primary colour.
        lv_obj_add_style(obj, &s.bg_primary, 0);
        lv_obj_add_style(obj, &s.pressed, LV_STATE_PRESSED);
        // Changes colours only, while pressed adds a filter, so a checked button still darkens
        // when pressed.
        lv_obj_add_style(obj, &s.bg_secondary, LV_STATE_CHECKED);
        lv_obj_add_style(obj, &s.disabled, LV_STATE_DISABLED);
    } else if (lv_obj_check_type(obj, &lv_bar_class)) {
        add_bar_styles(s, obj);
    } else if (lv_obj_check_type(obj, &lv_slider_class)) {
        add_bar_styles(s, obj);
        lv_obj_add_style(obj, &s.knob, LV_PART_KNOB);
        // Pressing darkens the knob alone; the track and indicator keep their colours.
        lv_obj_add_style(obj, &s.pressed, (lv_style_selector_t)LV_PART_KNOB | LV_STATE_PRESSED);
        lv_obj_add_style(obj, &s.disabled, LV_STATE_DISABLED);
    } else if (lv_obj_check_type(obj, &lv_switch_class)) {
        lv_obj_add_style(obj, &s.bg_grey, 0);
        lv_obj_add_style(obj, &s.circle, 0);
        lv_obj_add_style(obj, &s.anim_fast, 0);
        lv_obj_add_style(obj, &s.disabled, LV_STATE_DISABLED);
        // The indicator has a background only when checked; in the off state the grey main part
        // shows instead.
        lv_obj_add_style(obj, &s.bg_primary,
                         (lv_style_selector_t)LV_PART_INDICATOR | LV_STATE_CHECKED);
        lv_obj_add_style(obj, &s.circle, LV_PART_INDICATOR);
        lv_obj_add_style(obj, &s.disabled,
                         (lv_style_selector_t)LV_PART_INDICATOR | LV_STATE_DISABLED);
        // The order of these three counts: knob gives the round shape, a primary background and
        // outward padding, then bg_white replaces the colour and switch_knob the padding.
        lv_obj_add_style(obj, &s.knob, LV_PART_KNOB);
        lv_obj_add_style(obj, &s.bg_white, LV_PART_KNOB);
        lv_obj_add_style(obj, &s.switch_knob, LV_PART_KNOB);
        lv_obj_add_style(obj, &s.disabled, (lv_style_selector_t)LV_PART_KNOB | LV_STATE_DISABLED);
    } else if (lv_obj_check_type(obj, &lv_checkbox_class)) {
        lv_obj_add_style(obj, &s.cb_main, 0);
        lv_obj_add_style(obj, &s.disabled, LV_STATE_DISABLED);
        lv_obj_add_style(obj, &s.cb_marker, LV_PART_INDICATOR);
        // Fills the box with the primary colour, and cb_marker_checked then adds the tick for the
        // same part and state.
        lv_obj_add_style(obj, &s.bg_primary,
                         (lv_style_selector_t)LV_PART_INDICATOR | LV_STATE_CHECKED);
        lv_obj_add_style(obj, &s.cb_marker_checked,
                         (lv_style_selector_t)LV_PART_INDICATOR | LV_STATE_CHECKED);
        lv_obj_add_style(obj, &s.pressed,
                         (lv_style_selector_t)LV_PART_INDICATOR | LV_STATE_PRESSED);
        lv_obj_add_style(obj, &s.disabled,
                         (lv_style_selector_t)LV_PART_INDICATOR | LV_STATE_DISABLED);
    }
}
}  // namespace

// May be called again to change colours, font or dark mode. It returns the same theme object each
// time, updated in place.
extern "C" lv_theme_t *lv_theme_default_init(lv_disp_t *disp, lv_color_t color_primary,
                                             lv_color_t color_secondary, bool dark,
                                             const lv_font_t *font) {
    if (!disp) disp = lv_disp_get_default();
    if (!font) font = lv_font_default();
    g_theme.apply_cb = apply_cb;
    // No parent theme, so the styles from apply_cb are the whole look.
    g_theme.parent = nullptr;
    g_theme.user_data = nullptr;
    g_theme.disp = disp;
    g_theme.color_primary = color_primary;
    g_theme.color_secondary = color_secondary;
    // One font serves all three sizes, so the check box tick is drawn in the same font as normal
    // text.
    g_theme.font_small = font;
    g_theme.font_normal = font;
    g_theme.font_large = font;
    // Bit 0 is the dark flag that grey_filter_cb reads.
    g_theme.flags = dark ? 1 : 0;
    style_init(disp, dark);
    // Remembers whether this is a rebuild before the flag is set. The flag must not be raised
    // ahead of style_init, which would then reset styles that were never initialised.
    bool was_inited = g_inited;
    g_inited = true;
    // Objects already styled by this theme pick the new values up.
    if (was_inited) lv_obj_report_style_change(nullptr);
    return &g_theme;
}

// Returns null before the first init and again after a deinit.
extern "C" lv_theme_t *lv_theme_default_get(void) {
    return g_inited ? &g_theme : nullptr;
}
extern "C" bool lv_theme_default_is_inited(void) {
    return g_inited;
}

// Frees the property storage of every style. Clearing the flag lets a later init start afresh
// without a second reset, and makes a repeated call do nothing.
void _lv_theme_default_deinit() {
    if (!g_inited) return;
    size_t cnt;
    lv_style_t *list = all_styles(g_styles, &cnt);
    for (size_t i = 0; i < cnt; i++) lv_style_reset(&list[i]);
    g_inited = false;
}
