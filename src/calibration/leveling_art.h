// The look the Z-axis and levelling screens share: plain containers, texts, the orange and the
// outlined buttons, dimming shades with their box, the zone tiles of the plate diagram, and the
// pictures these screens draw from shapes (printer, carrier, levelling paper, plate, screws).
// Everything is styled locally on its object, so it goes with its screen. UI thread.
#pragma once
#include "lvgl.h"

constexpr uint32_t CAL_COLOR_GREY_TEXT = 0x929BA5;
constexpr uint32_t CAL_COLOR_DARK = 0x313840;
constexpr uint32_t CAL_COLOR_SHADE = 0x151A20;
constexpr uint32_t CAL_COLOR_LESS = 0xEFAC44;
constexpr uint32_t CAL_COLOR_FINE = 0x5DB8A6;
constexpr uint32_t CAL_COLOR_OVER = 0xE96945;
constexpr uint32_t CAL_COLOR_BAD = 0xFC5757;
constexpr uint32_t CAL_COLOR_BUTTON_OFF = 0x4A525B;

// A transparent container without style, scrolling or clicks.
lv_obj_t *cal_plain(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h);
// A filled rectangle (not clickable).
lv_obj_t *cal_block(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h,
                    uint32_t colour, lv_coord_t radius);
// A label; with `width` above 0 the text wraps at that width.
lv_obj_t *cal_label(lv_obj_t *parent, const char *text, const lv_font_t *font, uint32_t colour,
                    lv_coord_t width = 0, lv_text_align_t align = LV_TEXT_ALIGN_CENTER);
// Sets a label's text only when it differs (a label reallocates its text on every set).
void cal_label_set(lv_obj_t *label, const char *text);
// A w x h button: primary is orange (dark grey with dim text when disabled), otherwise a white
// outline on a translucent face. Its centred, wrapping label is its first child: Bold 40, a
// text too long for one line on two, a smaller size only where two lines do not fit.
lv_obj_t *cal_button(lv_obj_t *parent, const char *text, bool primary, lv_coord_t w, lv_coord_t h);
lv_obj_t *cal_button_label(lv_obj_t *btn);
// Gives the button its label anew with `text`, as cal_button makes it (what stood on it goes).
void cal_button_set_text(lv_obj_t *btn, const char *text);
// Buttons of one row take one size of text: the smaller for all when one needs it.
void cal_buttons_fit(lv_obj_t *const *buttons, int n);
// An orange square button holding a picture (dark grey when disabled).
lv_obj_t *cal_picture_button(lv_obj_t *parent, const void *picture, lv_coord_t w, lv_coord_t h);
// A shade that dims the whole parent and catches its touches; hidden.
lv_obj_t *cal_shade(lv_obj_t *parent);
// The 1026 x h box in the middle of a shade.
lv_obj_t *cal_dialog_box(lv_obj_t *shade, lv_coord_t h = 530);
// Stacks `items` (children of one box) centred across it from `top` to `bottom`, with equal
// gaps above, between and below them, so a tall box spreads a short content evenly.
void cal_dialog_spread(lv_obj_t *const *items, size_t n, lv_coord_t top, lv_coord_t bottom);
// A picture turning in 30 degree steps, one turn a second, without end; the animation goes
// with the picture.
lv_obj_t *cal_spinner(lv_obj_t *parent, const void *picture);
// A picture at (x, y).
lv_obj_t *cal_img(lv_obj_t *parent, const void *src, lv_coord_t x, lv_coord_t y);
// The title of a full-screen levelling page: the text centred at the top and the orange bar
// under it; the bar is returned through `underline`.
lv_obj_t *cal_title(lv_obj_t *parent, const char *text, lv_obj_t **underline);

// The plate diagram: the four corner tiles (zone order left top, left bottom, right bottom,
// right top) at the wizard's places moved by (dx, dy). A tile is grey without state, and shows
// a zone state through LV_STATE_DISABLED (light), LV_STATE_HOVERED (ideal) and
// LV_STATE_PRESSED (heavy).
void cal_zone_tiles(lv_obj_t *parent, lv_coord_t dx, lv_coord_t dy, lv_obj_t *tiles[4]);
// Gives a tile the look of state 0 light, 1 ideal, 2 heavy, or none for any other value.
void cal_zone_tile_set(lv_obj_t *tile, int state);
// The tile state's toolkit state (0 for none).
lv_state_t cal_zone_state(int state);

// A printer seen from the front, 460 x 400, at (x, y): base, masking LCD and Z tower. Its
// children are clipped, so a carrier moved above it disappears at its top edge.
lv_obj_t *cal_art_printer(lv_obj_t *parent, lv_coord_t x, lv_coord_t y);
// The levelling paper lying on the printer's LCD.
lv_obj_t *cal_art_paper(lv_obj_t *printer);
// The carrier with the build plate, on the printer; `cal_art_carrier_lower` moves it from
// y -100 to 125 in 8 s, a 500 ms pause, again without end.
lv_obj_t *cal_art_carrier(lv_obj_t *printer);
void cal_art_carrier_lower(lv_obj_t *carrier);
// The masking LCD lit, with a light band sweeping across it every 2 s (ease out).
lv_obj_t *cal_art_lcd_sweep(lv_obj_t *printer);
// The build plate seen from above, 420 x 300: the four set screws in its corners (lit orange
// when `set_screws`), the two lock screws on its sides (lit when `lock_screws`).
lv_obj_t *cal_art_plate(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, bool set_screws,
                        bool lock_screws);
// One set screw seen from the side above the plate's metal surface, 260 x 300: touching the
// surface or still above it.
lv_obj_t *cal_art_screw(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, bool touching);
