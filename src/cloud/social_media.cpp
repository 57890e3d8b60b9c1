// The social media page (see the header).
#include "cloud/social_media.h"

#include <cstdint>

#include "base/log.h"
#include "cloud/remote_control_parts.h"
#include "core/config.h"
#include "pictures.h"
#include "printing/ui_mainpage.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/sidebar.h"
#include "ui/titled_screen.h"
#include "ui/ui_record.h"

// Shows a grid of QR code tiles picked by the configured language and keeps the page's objects in
// one global record. Setup empties the record, builds the frame, fills the tiles and binds the
// events last, because the binding takes its objects from the record. When the screen is deleted,
// its delete event empties the record again, so no pointer to a dead object stays behind.
ui_social_media_t g_ui_social_media;

namespace {
constexpr int kChinese = 1;  // Config.language of Simplified Chinese
// Outer side of a tile: the 145 px code plus a border of (173 - 145) / 2 = 14 px on each side.
constexpr lv_coord_t kTile = 173;

// The order is the place on the page: entry i goes to slot i, so these four fill the first row
// only.
const social_media_tile_t kChineseTiles[] = {
    {"Tmail_url", "Tmail"},
    {"Bilibili_url", "Bilibili"},
    {"RedNote_url", "RedNote"},
    {"Tiktok_url", "Tiktok"},
};
// Six entries use up all six slots; a seventh would need a new slot in the setup function too.
const social_media_tile_t kWorldTiles[] = {
    {"Vexmora_url", "Vexmora"},     {"Facebook_url", "Facebook"},
    {"Instagram_url", "Instagram"}, {"x_url", "X"},
    {"Youtube_url", "Youtube"},     {"Tiktok_url", "Tiktok"},
};

// Bound for all events, so it first checks that the screen itself is the target. Without that, a
// child's delete event bubbling up would empty the record while the screen is still in use.
void screen_cb(lv_event_t *e) {
    ui_social_media_t &ui = g_ui_social_media;
    if (lv_event_get_target(e) != ui.screen) return;
    switch (lv_event_get_code(e)) {
        case LV_EVENT_DELETE:
            screen_social_media_destroy();
            break;
        case LV_EVENT_SCREEN_LOAD_START:
            lv_obj_clear_flag(ui.screen_Social_Media_cont_1, LV_OBJ_FLAG_SCROLLABLE);
            break;
        case LV_EVENT_SCREEN_LOADED:
            lv_obj_invalidate(ui.screen);
            break;
        default:
            break;
    }
}

void back_cb(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED)
        ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

void social_media_entry_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED)
        ui_LoadScreen(SCREEN_SOCIAL_MEDIA, false, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

// A white tile with the code of the link's translation, and the caption under it.
void tile(lv_obj_t *page, const social_media_tile_t &t, lv_coord_t x, lv_coord_t y, lv_obj_t **code,
          lv_obj_t **caption) {
    const char *link = lv_i18n_get_text(t.link_id);
    // The white border makes up the tile around the code.
    *code = remote_qr_code(page, 145, (kTile - 145) / 2, link);
    // The shared helper rounds the corners; these tiles are square.
    lv_obj_set_style_radius(*code, 0, LV_PART_MAIN);
    lv_obj_set_pos(*code, x, y);
    *caption = ui_text_label(page, lv_i18n_get_text(t.caption_id), Bold_TestSiez_21, 0xFFFFFF);
    // A fixed width centres the caption under its tile and makes a long one wrap downwards instead
    // of running towards the next tile.
    lv_obj_set_width(*caption, kTile);
    lv_obj_set_style_text_align(*caption, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_label_set_long_mode(*caption, LV_LABEL_LONG_WRAP);
    // In the first row this gives 191 + 173 + 11 = 375, which leaves 88 px for a wrapped caption
    // before the second row at 463.
    lv_obj_set_pos(*caption, x, lv_coord_t(y + kTile + 11));
}
}  // namespace

// Hands out a static table, so the caller frees nothing. Any language value other than 1 gets the
// international set.
int social_media_tiles(int language, const social_media_tile_t **tiles) {
    if (language == kChinese) {
        *tiles = kChineseTiles;
        return int(sizeof kChineseTiles / sizeof kChineseTiles[0]);
    }
    *tiles = kWorldTiles;
    return int(sizeof kWorldTiles / sizeof kWorldTiles[0]);
}

void setup_scr_screen_Social_Media() {
    ui_social_media_t &ui = g_ui_social_media;
    // Fields this build does not fill, such as the fifth and sixth tile with the Chinese set, are
    // then null rather than left from an earlier build.
    ui = ui_social_media_t{};
    ui_sub_screen_t frame = ui_sub_screen_create(&Icon_SocialMedia_Default);
    lv_obj_t *scr = frame.screen;
    ui.screen = scr;
    lv_obj_t *page = frame.page;
    ui.screen_Social_Media_cont_1 = page;
    const ui_sidebar_parts_t &side = frame.side;
    ui.screen_Social_Media_cont_5 = side.bar;
    ui.screen_Social_Media_imgbtn_2 = side.back;
    ui.screen_Social_Media_main_icon = side.icon;
    ui.screen_Social_Media_cont_3 = side.rail;
    // The title label is the return value; the second object comes back through the pointer.
    ui.screen_Social_Media_label_4 = ui_screen_title(
        page, lv_i18n_get_text("Social_Media"), Roboto_Bold_48, &ui.screen_Social_Media_label_5);

    // Screen order of the tiles' objects: four in the first row, two in the second.
    struct slot_t {
        // Position of a tile and the record fields that receive its objects. The fields go by
        // slot, not by platform: with the Chinese set the Tmail code lands in
        // `screen_Social_Media_qrcode_Vexmora`.
        lv_coord_t x, y;
        lv_obj_t **code, **caption;
    } slots[] = {
        {198, 191, &ui.screen_Social_Media_qrcode_Vexmora, &ui.screen_Social_Media_label_25},
        {477, 191, &ui.screen_Social_Media_qrcode_Facebook, &ui.screen_Social_Media_label_26},
        {756, 191, &ui.screen_Social_Media_qrcode_Instagram, &ui.screen_Social_Media_label_27},
        {1035, 191, &ui.screen_Social_Media_qrcode_X, &ui.screen_Social_Media_label_28},
        {198, 463, &ui.screen_Social_Media_qrcode_Youtube, &ui.screen_Social_Media_label_29},
        {477, 463, &ui.screen_Social_Media_qrcode_Tiktok, &ui.screen_Social_Media_label_Tiktok},
    };
    const social_media_tile_t *tiles = nullptr;
    // `n` is 4 or 6 and must not exceed the number of slots, since the loop indexes both arrays
    // with it.
    int n = social_media_tiles(Config.language, &tiles);
    for (int i = 0; i < n; i++)
        tile(page, tiles[i], slots[i].x, slots[i].y, slots[i].code, slots[i].caption);
    log_printf_lvl(LOG_LEVEL_INFO, "[ SOCIAL ] %d tiles for language %d\n", n, Config.language);

    events_init_screen_Social_Media();
}

// Needs a built screen, as it reads the objects from the record.
void ui_social_media_register() {
    ui_social_media_t &ui = g_ui_social_media;
    lv_obj_add_event_cb(ui.screen, screen_cb, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(ui.screen_Social_Media_imgbtn_2, back_cb, LV_EVENT_ALL, nullptr);
}

// Needs the home page to exist already; with its button null or deleted, nothing is bound.
void ui_social_media_entry_register() {
    lv_obj_t *btn = g_ui_mainpage.screen_btn_8;
    if (btn && lv_obj_is_valid(btn))
        lv_obj_add_event_cb(btn, social_media_entry_event_handler, LV_EVENT_ALL, nullptr);
}

// Only empties the record; it deletes no objects, which makes it fit to run from the screen's own
// delete event.
void screen_social_media_destroy() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s", __func__, __LINE__, "\n");
    g_ui_social_media = ui_social_media_t{};
}
