// Help buttons and their QR-code boxes: a round question-mark button that opens a box with
// one QR code, or two in a sliding carousel, in a free message-box slot. Owns the carousel's
// state (one carousel at a time). UI thread.
#pragma once
#include "lvgl.h"

// Where a screen's help button stands: at the right end of its title row, the one place on
// every screen (a box has its own in its top right corner).
constexpr int UI_TITLE_HELP_X = 1147, UI_TITLE_HELP_Y = 75;
// The round 80 x 80 question-mark button at (x, y) on `parent`, with no action of its own.
lv_obj_t *ui_help_btn(lv_obj_t *parent, int x, int y);
// That button opening help `type` 1 to 5; NULL (and no button) for type 0 and 6.
lv_obj_t *create_question_btn(lv_obj_t *parent, int x, int y, int type);
// Help button handler: on short click opens the box of its type (user data).
void show_qr_code_btn_cb(lv_event_t *e);
// A help box with one code; the slot or -1 when all five are taken. No standby wake, update
// refusal or duplicate check.
int qr_box_create(const char *title, const char *qr_data, const char *info, bool show_mask);
// The same with the two-page carousel.
int qr_box_create_2(const char *title, const char *qr_data1, const char *qr_data2, const char *info,
                    bool show_mask);
// Slides the carousel by +1 or -1; ignored while a slide runs or when it is gone.
void qr_carousel_switch(int step);
// The carousel page shown (0 or 1) and whether it is sliding (tests).
int qr_carousel_index();
bool qr_carousel_is_animating();
