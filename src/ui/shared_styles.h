// The styles every screen shares, built once at start into `guider_ui` and two globals, and
// the style (re)initialisation that lets a builder run again without leaking and the program's
// end free them all. UI thread.
#pragma once
#include "lvgl.h"

extern lv_style_t g_style_normal_block;  // all zero: no radius, border or padding
extern lv_style_t g_style_bg;            // the 1280 x 720 screen background gradient

// Initialises an unused style, resets one that holds properties (frees their memory), and
// keeps it on the list ui_styles_release empties. For styles of static storage only.
void ui_init_style(lv_style_t *style);
// Whether `style` was initialised through ui_init_style since the last release.
bool ui_style_built(const lv_style_t *style);
// Frees the properties of every style initialised through ui_init_style, once no object uses
// them (at the program's end, after the screens are gone). A builder makes them again.
void ui_styles_release();
// Builds the shared styles; safe to call again.
void ui_shared_styles_init();
// A font of the font manager, or the built-in fall-back while that font was not built.
const lv_font_t *ui_font(const lv_font_t *font);
// The font a label `width` wide takes for `text`: `font` (through ui_font) when the text fits on
// `lines` lines without a word cut, else `small`, the screen's font for long translations.
const lv_font_t *ui_font_to_fit(const char *text, lv_coord_t width, int lines,
                                const lv_font_t *font, const lv_font_t *small);
// Captions that share one font, each as wide as its label was set: `font` (through ui_font)
// when every one fits on one line, else `small`, in which a caption too long for one line wraps
// onto two lines drawn closer together, and one too long for two scrolls on one line in a
// circle. `lines`, when given, receives each caption's lines (1 or 2). Returns the font.
const lv_font_t *ui_captions_fit(lv_obj_t *const *captions, int n, const lv_font_t *font,
                                 const lv_font_t *small, int *lines);
// The line spacing of a text set on more than one line closer than its font's own (a caption,
// a button's two lines): a twelfth of a line less, which keeps a descender clear of the tall
// letters and accents of the line below.
lv_coord_t ui_close_line_space(const lv_font_t *font);
// The font of a button's text `width` wide: `font` when the text fits on one line, else two
// lines of it when `height` (the text's room; 0: one line only) holds them drawn closer
// (ui_close_line_space), else the same for each smaller size of the bold family, else two lines
// in the smallest; no word is cut. A font outside the bold family is kept.
const lv_font_t *ui_button_font(const char *text, lv_coord_t width, const lv_font_t *font,
                                lv_coord_t height = 0);
// Buttons of one row take one size: the texts `labels`, each the one text of its button, get
// the smallest of the fonts ui_button_font gives each from `font` (its room the label's set
// width, else its button's less UI_BUTTON_TEXT_PAD_X a side, and its button's height less
// UI_BUTTON_TEXT_PAD_Y above and below), wrapped and centred, lines drawn closer. Returns it.
const lv_font_t *ui_button_row_fit(lv_obj_t *const *labels, int n, const lv_font_t *font);
constexpr lv_coord_t UI_BUTTON_TEXT_PAD_X = 16, UI_BUTTON_TEXT_PAD_Y = 8;
// Gives a new screen the shared background and no scrollbars.
void ui_screen_style(lv_obj_t *scr);

// A bare container: no theme style, not scrollable.
lv_obj_t *ui_plain_obj(lv_obj_t *parent);
// A label showing `s` in `font` (through ui_font) and `colour`.
lv_obj_t *ui_text_label(lv_obj_t *parent, const char *s, const lv_font_t *font, uint32_t colour);
// Gives check box `cb` a tick drawn in proportion to its box (the theme's is a small-font
// symbol), in the indicator's text colour; the box keeps its own look.
void ui_checkbox_tick(lv_obj_t *cb);
// The side of every check box's square, whatever the font of its text.
constexpr lv_coord_t UI_CHECKBOX_SIZE = 40;
// The one look of the program's check boxes: an empty square of UI_CHECKBOX_SIZE with a white
// edge, orange with a white tick when checked (the tick of ui_checkbox_tick). The theme gives it
// to every check box; the square keeps its size when the box's font changes later; a box keeps
// its own text and the space around it.
void ui_checkbox_look(lv_obj_t *cb);
// The look of the second button beside an orange action (Cancel, Not now): filled grey, a thin
// white edge, as a message box's left button.
void ui_secondary_btn_look(lv_obj_t *btn);
