// The shared styles (see the header). They live in `guider_ui` and two globals, for the
// process life.
#include "ui/shared_styles.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "ui/font_manager.h"
#include "ui/ui_record.h"

lv_style_t g_style_normal_block;
lv_style_t g_style_bg;

namespace {
// Every style starts without radius, border or padding.
void base(lv_style_t *s) {
    ui_init_style(s);
    lv_style_set_radius(s, 0);
    lv_style_set_border_width(s, 0);
    lv_style_set_pad_all(s, 0);
}

void text_style(lv_style_t *s, const lv_font_t *font, uint32_t color, lv_coord_t width) {
    base(s);
    lv_style_set_text_font(s, ui_font(font));
    lv_style_set_text_color(s, lv_color_hex(color));
    lv_style_set_text_align(s, LV_TEXT_ALIGN_CENTER);
    lv_style_set_align(s, LV_ALIGN_TOP_MID);
    lv_style_set_bg_opa(s, LV_OPA_TRANSP);
    if (width) lv_style_set_width(s, width);
}
}  // namespace

namespace {
// The styles made through ui_init_style: their properties live in the toolkit's heap, which
// must be empty when the display port gives its pool back.
std::vector<lv_style_t *> &built_styles() {
    static std::vector<lv_style_t *> styles;
    return styles;
}
}  // namespace

void ui_init_style(lv_style_t *style) {
    // The toolkit keeps even a single property in heap memory, so any style that holds one
    // is reset, not just those with two or more.
    if (style->prop_cnt > 0 || style->entries)
        lv_style_reset(style);
    else
        lv_style_init(style);
    if (!ui_style_built(style)) built_styles().push_back(style);
}

bool ui_style_built(const lv_style_t *style) {
    const std::vector<lv_style_t *> &styles = built_styles();
    return std::find(styles.begin(), styles.end(), style) != styles.end();
}

void ui_styles_release() {
    for (lv_style_t *s : built_styles()) lv_style_reset(s);
    built_styles().clear();
}

const lv_font_t *ui_font(const lv_font_t *font) {
    return font ? font : &lv_font_montserrat_48;
}

lv_coord_t ui_close_line_space(const lv_font_t *font) {
    return lv_coord_t(-(lv_font_get_line_height(ui_font(font)) + 6) / 12);
}

namespace {

// Letters of a word a line must not end inside (scripts that set spaces between words).
bool word_letter(uint32_t c) {
    return (c < 0x80 && std::isalnum(int(c))) ||
           (c >= 0xC0 && c < 0x2000 && c != 0xD7 && c != 0xF7) || (c >= 0xAC00 && c <= 0xD7A3);
}
}  // namespace

const lv_font_t *ui_font_to_fit(const char *text, lv_coord_t width, int lines,
                                const lv_font_t *font, const lv_font_t *small) {
    const lv_font_t *f = ui_font(font);
    if (!text) return f;
    int count = 0;
    for (uint32_t at = 0; text[at] != '\0';) {
        uint32_t n = _lv_txt_get_next_line(&text[at], f, 0, width, nullptr, LV_TEXT_FLAG_NONE);
        if (n == 0) break;
        at += n;
        if (++count > lines) return ui_font(small);
        // A line that ends between two letters of a word cut that word.
        if (text[at] == '\0' || text[at - 1] == '\n') continue;
        uint32_t before = at, after = at;
        uint32_t last = _lv_txt_encoded_prev(text, &before);
        uint32_t next = _lv_txt_encoded_next(text, &after);
        if (word_letter(last) && word_letter(next)) return ui_font(small);
    }
    return f;
}

const lv_font_t *ui_captions_fit(lv_obj_t *const *captions, int n, const lv_font_t *font,
                                 const lv_font_t *small, int *lines) {
    const lv_font_t *f = ui_font(font);
    for (int i = 0; i < n && f != ui_font(small); i++)
        if (ui_font_to_fit(lv_label_get_text(captions[i]),
                           lv_obj_get_style_width(captions[i], LV_PART_MAIN), 1, f, small) != f)
            f = ui_font(small);
    for (int i = 0; i < n; i++) {
        lv_obj_t *c = captions[i];
        const char *text = lv_label_get_text(c);
        lv_coord_t width = lv_obj_get_style_width(c, LV_PART_MAIN);
        bool one = ui_font_to_fit(text, width, 1, f, nullptr) == f;
        bool two = !one && ui_font_to_fit(text, width, 2, f, nullptr) == f;
        lv_obj_set_style_text_font(c, f, LV_PART_MAIN);
        lv_obj_set_style_text_line_space(c, two ? ui_close_line_space(f) : 0, LV_PART_MAIN);
        lv_label_set_long_mode(c, one || two ? LV_LABEL_LONG_WRAP : LV_LABEL_LONG_SCROLL_CIRCULAR);
        if (lines) lines[i] = two ? 2 : 1;
    }
    return f;
}

namespace {
// The bold family, largest first.
lv_font_t *const *const kBoldFamily[] = {
    &Roboto_Bold_85, &Roboto_Bold_70, &Roboto_Bold_64,   &Roboto_Bold_54, &Roboto_Bold_48,
    &Roboto_Bold_40, &Roboto_Bold_36, &Bold_TestSiez_32, &Roboto_Bold_28, &Roboto_Bold_26};

// The height of `lines` lines of a button's text in `font`.
lv_coord_t button_text_height(const lv_font_t *font, int lines) {
    return lv_coord_t(lines * lv_font_get_line_height(font) +
                      (lines - 1) * ui_close_line_space(font));
}

// Whether `text` fits `width` in `font` on `lines` lines without a word cut.
bool fits(const char *text, lv_coord_t width, int lines, const lv_font_t *font) {
    return ui_font_to_fit(text, width, lines, font, nullptr) == font;
}

// The label's room: its set width, else its button's less the margin on each side.
lv_coord_t button_text_width(lv_obj_t *label) {
    lv_coord_t w = lv_obj_get_style_width(label, LV_PART_MAIN);
    if (w > 0 && !LV_COORD_IS_SPEC(w)) return w;
    return lv_coord_t(lv_obj_get_width(lv_obj_get_parent(label)) - 2 * UI_BUTTON_TEXT_PAD_X);
}
}  // namespace

const lv_font_t *ui_button_font(const char *text, lv_coord_t width, const lv_font_t *font,
                                lv_coord_t height) {
    const lv_font_t *f = ui_font(font);
    bool found = false;
    for (lv_font_t *const *size : kBoldFamily) {
        found = found || *size == font;
        if (!found || !*size) continue;
        if (fits(text, width, 1, *size)) return *size;
        // A text too long for one line wraps in its size before a smaller size is tried.
        if (height >= button_text_height(*size, 2) && fits(text, width, 2, *size)) return *size;
    }
    return found ? ui_font(Roboto_Bold_26) : f;
}

const lv_font_t *ui_button_row_fit(lv_obj_t *const *labels, int n, const lv_font_t *font) {
    const lv_font_t *row = ui_font(font);
    std::vector<lv_coord_t> widths(size_t(n > 0 ? n : 0));
    if (n > 0) lv_obj_update_layout(labels[0]);  // the buttons' sizes
    for (int i = 0; i < n; i++) {
        lv_obj_t *l = labels[i];
        widths[i] = button_text_width(l);
        lv_coord_t height =
            lv_coord_t(lv_obj_get_height(lv_obj_get_parent(l)) - 2 * UI_BUTTON_TEXT_PAD_Y);
        const lv_font_t *own = ui_button_font(lv_label_get_text(l), widths[i], font, height);
        if (lv_font_get_line_height(own) < lv_font_get_line_height(row)) row = own;
    }
    // Lines closer also on a button of one line, so a text it takes later wraps alike.
    for (int i = 0; i < n; i++) {
        lv_obj_t *l = labels[i];
        lv_obj_set_style_text_font(l, row, LV_PART_MAIN);
        lv_obj_set_style_text_line_space(l, ui_close_line_space(row), LV_PART_MAIN);
        lv_obj_set_style_text_align(l, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
        lv_label_set_long_mode(l, LV_LABEL_LONG_WRAP);
        lv_obj_set_width(l, widths[i]);
        lv_obj_center(l);
    }
    return row;
}

void ui_shared_styles_init() {
    base(&g_style_normal_block);

    base(&g_style_bg);
    lv_style_set_width(&g_style_bg, 1280);
    lv_style_set_height(&g_style_bg, 720);
    lv_style_set_bg_opa(&g_style_bg, LV_OPA_COVER);
    lv_style_set_bg_color(&g_style_bg, lv_color_hex(UI_COLOR_BG_TOP));
    lv_style_set_bg_grad_color(&g_style_bg, lv_color_hex(UI_COLOR_BG_BOTTOM));
    lv_style_set_bg_grad_dir(&g_style_bg, LV_GRAD_DIR_VER);

    lv_ui &ui = guider_ui;
    base(&ui.normal_block);
    lv_style_set_radius(&ui.normal_block, 13);

    base(&ui.shade_style);
    lv_style_set_bg_color(&ui.shade_style, lv_color_hex(UI_COLOR_BG_BOTTOM));
    lv_style_set_bg_opa(&ui.shade_style, 178);
    lv_style_set_width(&ui.shade_style, LV_PCT(100));
    lv_style_set_height(&ui.shade_style, LV_PCT(100));

    base(&ui.first_use_btn_style);
    lv_style_set_border_width(&ui.first_use_btn_style, 1);
    lv_style_set_border_color(&ui.first_use_btn_style, lv_color_white());
    lv_style_set_radius(&ui.first_use_btn_style, 13);
    lv_style_set_text_font(&ui.first_use_btn_style, ui_font(Roboto_Bold_48));
    lv_style_set_text_color(&ui.first_use_btn_style, lv_color_white());
    lv_style_set_text_align(&ui.first_use_btn_style, LV_TEXT_ALIGN_CENTER);
    lv_style_set_width(&ui.first_use_btn_style, 386);
    lv_style_set_height(&ui.first_use_btn_style, 106);

    base(&ui.first_use_title_style);
    lv_style_set_border_side(&ui.first_use_title_style, LV_BORDER_SIDE_LEFT);
    lv_style_set_border_width(&ui.first_use_title_style, 13);
    lv_style_set_border_color(&ui.first_use_title_style, lv_color_hex(UI_COLOR_ORANGE));
    lv_style_set_border_opa(&ui.first_use_title_style, LV_OPA_COVER);
    lv_style_set_bg_opa(&ui.first_use_title_style, LV_OPA_TRANSP);
    lv_style_set_text_font(&ui.first_use_title_style, ui_font(Roboto_Bold_48));
    lv_style_set_text_color(&ui.first_use_title_style, lv_color_white());
    lv_style_set_text_align(&ui.first_use_title_style, LV_TEXT_ALIGN_LEFT);
    lv_style_set_pad_left(&ui.first_use_title_style, 12);
    lv_style_set_pad_top(&ui.first_use_title_style, -16);
    lv_style_set_height(&ui.first_use_title_style, orange_block_h);

    base(&ui.mes_box_bg_style);
    lv_style_set_bg_color(&ui.mes_box_bg_style, lv_color_hex(UI_COLOR_MSGBOX));
    lv_style_set_bg_opa(&ui.mes_box_bg_style, LV_OPA_COVER);
    lv_style_set_radius(&ui.mes_box_bg_style, 26);
    lv_style_set_width(&ui.mes_box_bg_style, 1026);
    lv_style_set_height(&ui.mes_box_bg_style, 530);
    lv_style_set_align(&ui.mes_box_bg_style, LV_ALIGN_CENTER);

    text_style(&ui.mes_box_title_style, Roboto_Bold_54, 0xFFFFFF, 0);
    text_style(&ui.mes_box_info_style, Roboto_Medium_36, 0xFFFFFF, 840);
    text_style(&ui.mes_box_tips_style, Roboto_Medium_28, UI_COLOR_TIPS, 950);
}

void ui_screen_style(lv_obj_t *scr) {
    lv_obj_add_style(scr, &g_style_bg, LV_PART_MAIN);
    lv_obj_set_scrollbar_mode(scr, LV_SCROLLBAR_MODE_OFF);
}

lv_obj_t *ui_plain_obj(lv_obj_t *parent) {
    lv_obj_t *o = lv_obj_create(parent);
    lv_obj_remove_style_all(o);
    lv_obj_clear_flag(o, LV_OBJ_FLAG_SCROLLABLE);
    return o;
}

lv_obj_t *ui_text_label(lv_obj_t *parent, const char *s, const lv_font_t *font, uint32_t colour) {
    lv_obj_t *l = lv_label_create(parent);
    lv_label_set_text(l, s);
    lv_obj_set_style_text_font(l, ui_font(font), LV_PART_MAIN);
    lv_obj_set_style_text_color(l, lv_color_hex(colour), LV_PART_MAIN);
    return l;
}

namespace {
void draw_tick(lv_event_t *e) {
    lv_obj_draw_part_dsc_t *part = lv_event_get_draw_part_dsc(e);
    if (!part || part->class_p != &lv_checkbox_class || part->type != LV_CHECKBOX_DRAW_PART_BOX)
        return;
    lv_obj_t *cb = lv_event_get_target(e);
    if (!lv_obj_has_state(cb, LV_STATE_CHECKED)) return;
    const lv_area_t &a = *part->draw_area;
    lv_coord_t s = LV_MIN(lv_area_get_width(&a), lv_area_get_height(&a));
    // A tick filling about two thirds of the box, its stroke an eighth of the box.
    lv_draw_line_dsc_t line;
    lv_draw_line_dsc_init(&line);
    line.color = lv_obj_get_style_text_color(cb, LV_PART_INDICATOR);
    line.opa = LV_OPA_COVER;
    line.width = LV_MAX(2, s / 8);
    line.round_start = 1;
    line.round_end = 1;
    lv_coord_t x = a.x1, y = a.y1;
    lv_point_t p1 = {lv_coord_t(x + s * 24 / 100), lv_coord_t(y + s * 52 / 100)};
    lv_point_t p2 = {lv_coord_t(x + s * 43 / 100), lv_coord_t(y + s * 70 / 100)};
    lv_point_t p3 = {lv_coord_t(x + s * 77 / 100), lv_coord_t(y + s * 31 / 100)};
    lv_draw_line(part->draw_ctx, &line, &p1, &p2);
    lv_draw_line(part->draw_ctx, &line, &p2, &p3);
}
}  // namespace

void ui_checkbox_tick(lv_obj_t *cb) {
    lv_obj_set_style_bg_img_src(cb, nullptr, LV_PART_INDICATOR | LV_STATE_CHECKED);
    lv_obj_remove_event_cb(cb, draw_tick);  // once, however often the look is given
    lv_obj_add_event_cb(cb, draw_tick, LV_EVENT_DRAW_PART_END, nullptr);
}

namespace {
// The square is the line of the box's font plus the indicator's padding: the padding makes up
// the difference to the one size.
void fit_square(lv_obj_t *cb) {
    lv_coord_t line = lv_font_get_line_height(lv_obj_get_style_text_font(cb, LV_PART_MAIN));
    lv_coord_t d = lv_coord_t(UI_CHECKBOX_SIZE - line);
    lv_coord_t before = lv_coord_t(d / 2), after = lv_coord_t(d - before);
    constexpr lv_style_selector_t box = LV_PART_INDICATOR;
    // Each setting reports a change of style, which comes back here: only what differs is set.
    bool changed = false;
    auto pad = [&](lv_coord_t now, lv_coord_t want,
                   void (*set)(lv_obj_t *, lv_coord_t, lv_style_selector_t)) {
        if (now == want) return;
        changed = true;
        set(cb, want, box);
    };
    pad(lv_obj_get_style_pad_left(cb, box), before, lv_obj_set_style_pad_left);
    pad(lv_obj_get_style_pad_top(cb, box), before, lv_obj_set_style_pad_top);
    pad(lv_obj_get_style_pad_right(cb, box), after, lv_obj_set_style_pad_right);
    pad(lv_obj_get_style_pad_bottom(cb, box), after, lv_obj_set_style_pad_bottom);
    if (!changed) return;
    // A square smaller than the line puts the text's top above the box: room to draw it.
    lv_obj_refresh_ext_draw_size(cb);
}

void keep_square(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_STYLE_CHANGED) fit_square(lv_event_get_target(e));
}
}  // namespace

void ui_checkbox_look(lv_obj_t *cb) {
    constexpr lv_style_selector_t box = LV_PART_INDICATOR,
                                  checked = LV_PART_INDICATOR | LV_STATE_CHECKED;
    lv_obj_set_style_radius(cb, 6, box);
    lv_obj_set_style_border_width(cb, 3, box);
    lv_obj_set_style_border_color(cb, lv_color_white(), box);
    lv_obj_set_style_border_opa(cb, LV_OPA_COVER, box);
    lv_obj_set_style_bg_opa(cb, LV_OPA_TRANSP, box);
    lv_obj_set_style_text_color(cb, lv_color_white(), box);
    lv_obj_set_style_bg_color(cb, lv_color_hex(UI_COLOR_ORANGE), checked);
    lv_obj_set_style_bg_opa(cb, LV_OPA_COVER, checked);
    lv_obj_set_style_border_color(cb, lv_color_hex(UI_COLOR_ORANGE), checked);
    lv_obj_set_style_text_color(cb, lv_color_white(), checked);
    ui_checkbox_tick(cb);
    fit_square(cb);
    lv_obj_remove_event_cb(cb, keep_square);  // once, however often the look is given
    lv_obj_add_event_cb(cb, keep_square, LV_EVENT_STYLE_CHANGED, nullptr);
}

void ui_secondary_btn_look(lv_obj_t *btn) {
    lv_obj_set_style_bg_color(btn, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(btn, 51, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(btn, 102, LV_PART_MAIN | LV_STATE_DISABLED);
    lv_obj_set_style_border_width(btn, 1, LV_PART_MAIN);
    lv_obj_set_style_border_color(btn, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_border_opa(btn, LV_OPA_COVER, LV_PART_MAIN);
}
