// The social media page: QR codes leading to the maker's website and its accounts on social
// networks, the Chinese platforms with Simplified Chinese and the international ones
// otherwise; each link is the translation of a phrase id. Owns `g_ui_social_media`. UI thread.
#pragma once
#include "lvgl.h"

struct ui_social_media_t {
    lv_obj_t *screen;  // screen_Social_Media
    lv_obj_t *screen_Social_Media_cont_1;
    lv_obj_t *screen_Social_Media_cont_5;
    lv_obj_t *screen_Social_Media_imgbtn_2;
    lv_obj_t *screen_Social_Media_main_icon;
    lv_obj_t *screen_Social_Media_imgbtn_1_label;  // never created
    lv_obj_t *screen_Social_Media_cont_3;
    lv_obj_t *screen_Social_Media_cont_4;  // never created
    lv_obj_t *screen_Social_Media_label_5;
    lv_obj_t *screen_Social_Media_label_4;
    lv_obj_t *screen_Social_Media_qrcode_Vexmora;
    lv_obj_t *screen_Social_Media_qrcode_Facebook;
    lv_obj_t *screen_Social_Media_qrcode_Youtube;
    lv_obj_t *screen_Social_Media_qrcode_Instagram;
    lv_obj_t *screen_Social_Media_qrcode_X;
    lv_obj_t *screen_Social_Media_label_25;
    lv_obj_t *screen_Social_Media_label_26;
    lv_obj_t *screen_Social_Media_label_27;
    lv_obj_t *screen_Social_Media_label_28;
    lv_obj_t *screen_Social_Media_label_29;
    lv_obj_t *screen_Social_Media_label_Tiktok;
    lv_obj_t *screen_Social_Media_qrcode_Tiktok;
};
extern ui_social_media_t g_ui_social_media;

// One tile: the phrase id of its link and of its caption.
struct social_media_tile_t {
    const char *link_id;
    const char *caption_id;
};
// The tiles of language `language` (a `Config.language` value), in screen order; their count.
int social_media_tiles(int language, const social_media_tile_t **tiles);

void setup_scr_screen_Social_Media();
// Binds the screen's own handlers (its wiring entry point forwards here).
void ui_social_media_register();
// Binds the home page's Social Media tile (home page wiring).
void ui_social_media_entry_register();
// Forgets the screen's objects (its delete event does this too).
void screen_social_media_destroy();
