// The zonal exposure screen's model page (three test models with their previews, times and
// resin volumes), the detail panel and the Print button that hands the test to the engine.
// UI thread. While a print runs the model files are not read: the loaded header and the shared
// preview belong to that print.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "calibration/zonal_exposure.h"
#include "calibration/zonal_exposure_parts.h"
#include "calibration/zonal_values.h"
#include "files/preview_img.h"
#include "files/print_handoff.h"
#include "machine/print/print_file.h"
#include "machine/print/print_job.h"     // printFilePath
#include "machine/print/print_reader.h"  // G_Preview_Reader
#include "machine/print/print_record.h"  // his_file
#include "machine/print/print_status.h"
#include "machine/print/print_time.h"
#include "pictures.h"
#include "printing/print_options.h"
#include "ui/font_manager.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/obj_util.h"
#include "ui/shared_styles.h"
#include "ui/ui_record.h"
#include "ui/screen_registry.h"
#include "ui/topbar.h"
#include "ui/ui_pictures.h"
#include "ui/value_text.h"

using namespace zonal_ui;

namespace {
ui_zonal_exposure_t &Z = zonal_exposure;
ui_zonal_exposure_data_t &D = zonal_exposure_data;

// Each card keeps its own copy of its model's preview (the shared one holds the last read).
uint8_t s_card_px[ZONAL_MODEL_COUNT][PREVIEW_IMG_W * PREVIEW_IMG_H * 4];
lv_img_dsc_t s_card_img[ZONAL_MODEL_COUNT];
bool s_card_has_preview[ZONAL_MODEL_COUNT];

constexpr lv_coord_t CARD_W = row_tile_w(ZONAL_MODEL_COUNT);  // a row of tiles as every page's
constexpr lv_coord_t CARD_PAD = 24;    // the time and volume from the card's sides
constexpr uint16_t CARD_ZOOM = 172;    // 395 x 300 into a 265 wide card
constexpr uint16_t DETAIL_ZOOM = 324;  // as the detail panel shows it

const char *tr(const char *id) {
    return lv_i18n_get_text(id);
}
bool clicked(lv_event_t *e) {
    return lv_event_get_code(e) == LV_EVENT_CLICKED;
}
const void *card_picture(int i) {
    return s_card_has_preview[i] ? static_cast<const void *>(&s_card_img[i]) : &Tremmix_preview;
}
void badge_text(lv_obj_t *l) {
    char t[64];
    snprintf(t, sizeof t, "%d %s", zonal_zone_count(D), tr("zone"));
    if (ui_obj::valid(l)) lv_label_set_text(l, t);
}
int focused_card() {
    return focused_index(Z.group_print_file, Z.file_card, ZONAL_MODEL_COUNT);
}
int focused_resin() {
    return focused_index(Z.group_resin, Z.resin_btn, 4);
}

void card_event(lv_event_t *e) {
    if (!clicked(e)) return;
    lv_obj_t *c = lv_event_get_current_target(e);
    lv_group_focus_obj(c);
    check_only(Z.file_card, ZONAL_MODEL_COUNT, c);
}

// Time and volume share the card's bottom line; when the language's words make them too wide
// for it, the time goes on the line above.
void card_values_layout(int i) {
    lv_obj_t *t = Z.file_card_time[i], *v = Z.file_card_volume[i];
    const lv_font_t *f = lv_obj_get_style_text_font(t, LV_PART_MAIN);
    lv_coord_t wt = lv_txt_get_width(lv_label_get_text(t), uint32_t(strlen(lv_label_get_text(t))),
                                     f, 0, LV_TEXT_FLAG_NONE);
    lv_coord_t wv = lv_txt_get_width(lv_label_get_text(v), uint32_t(strlen(lv_label_get_text(v))),
                                     f, 0, LV_TEXT_FLAG_NONE);
    bool one_line = wt + wv + 16 <= CARD_W - 2 * CARD_PAD;
    lv_obj_align(t, LV_ALIGN_BOTTOM_LEFT, CARD_PAD, one_line ? -16 : -56);
}

// Reads one model file for its card: time and volume from the header, the preview into the
// shared picture and the card's copy. Logged when it fails; a card without its file reads
// "--" for both, not the numbers of another file.
void read_model(int i, const char *path) {
    if (!G_Preview_Reader.Open(path, &G_Preview_Reader)) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ get_file_parameter ] Open failed: %s -- zeroing FileHead to prevent "
                       "stale-totalLayers freeze\n",
                       path);
        vxm_file_head_clear();
        lv_label_set_text(Z.file_card_time[i], "--");
        lv_label_set_text(Z.file_card_volume[i], "--");
        return;
    }
    bool header = vxm_read_header(&G_Preview_Reader) == 0;
    if (header) {
        print_time_model_t m{};
        uint32_t file_time = 0;
        uint32_t seconds = 0;
        if (print_time_model_from_vxm(path, &m, &file_time) == 0)
            seconds = print_time_model_total(&m, file_time);
        lv_label_set_text(Z.file_card_time[i],
                          ui_duration_text(seconds > INT32_MAX ? INT32_MAX : int(seconds)).c_str());
        if (VXM_Main_GetPreviewBig(&G_Preview_Reader) == 0) {
            preview_img_fill();
            memcpy(s_card_px[i], argbb, sizeof s_card_px[i]);
            s_card_img[i] = g_preview_img_dsc;
            s_card_img[i].data = s_card_px[i];
            s_card_img[i].data_size = sizeof s_card_px[i];
            s_card_has_preview[i] = true;
        }
    } else {
        log_printf_lvl(LOG_LEVEL_WARN, "[ get_file_parameter ] header of %s unreadable\n", path);
        vxm_file_head_clear();
    }
    float volume = VXM_Main_Obj.FileHead.TotalVolume;
    lv_label_set_text(Z.file_card_volume[i],
                      ui_ml_text(volume > 0.0f && volume < 1e9f ? double(volume) : 0.0, 0).c_str());
    card_values_layout(i);
    G_Preview_Reader.Close(&G_Preview_Reader);
    lv_img_set_src(Z.file_card_img[i], card_picture(i));
}

bool print_running() {
    int s = G_EnumZVQDLPPrintPrintStatus.load();
    return s != IDLE && s != COMPLETE;
}

void build_card(lv_obj_t *p, int i) {
    lv_obj_t *c = choice_btn(p, row_tile_x(i, ZONAL_MODEL_COUNT), 70, CARD_W, 390);
    Z.file_card[i] = c;
    lv_obj_t *n = label(c, zonal_model_name(i), Roboto_Bold_36);
    lv_obj_align(n, LV_ALIGN_TOP_MID, 0, 16);
    Z.file_card_img[i] = lv_img_create(c);
    lv_img_set_src(Z.file_card_img[i], card_picture(i));
    lv_img_set_size_mode(Z.file_card_img[i], LV_IMG_SIZE_MODE_REAL);
    lv_img_set_zoom(Z.file_card_img[i], CARD_ZOOM);
    lv_obj_align(Z.file_card_img[i], LV_ALIGN_CENTER, 0, -4);
    lv_obj_clear_flag(Z.file_card_img[i], LV_OBJ_FLAG_CLICKABLE);
    // Read from the file when the page opens; the font leaves room for the longer unit words.
    Z.file_card_time[i] = label(c, "--", Roboto_Bold_28, ORANGE);
    lv_obj_align(Z.file_card_time[i], LV_ALIGN_BOTTOM_LEFT, CARD_PAD, -16);
    Z.file_card_volume[i] = label(c, "--", Roboto_Bold_28, ORANGE);
    lv_obj_align(Z.file_card_volume[i], LV_ALIGN_BOTTOM_RIGHT, -CARD_PAD, -16);
    lv_group_add_obj(Z.group_print_file, c);
    lv_obj_add_event_cb(c, card_event, LV_EVENT_CLICKED, nullptr);
}

void build_detail(lv_obj_t *scr) {
    Z.page_file_select_detail_shade = ui_plain_obj(scr);
    lv_obj_t *s = Z.page_file_select_detail_shade;
    lv_obj_set_pos(s, PAGE_X, 0);
    lv_obj_set_size(s, UI_SCREEN_W - PAGE_X, UI_SCREEN_H);
    lv_obj_set_style_bg_color(s, lv_color_hex(DARK), MAIN);
    lv_obj_set_style_bg_opa(s, 229, MAIN);
    lv_obj_add_flag(s, LV_OBJ_FLAG_HIDDEN);
    // The colours of the file screen's popup: one look for a print file's details.
    constexpr uint32_t kCard = UI_COLOR_MSGBOX, kWell = 0x30363E;
    lv_obj_t *panel = box(s, 40, 120, 1050, 560, kCard);
    Z.detail_img = lv_img_create(panel);
    lv_img_set_src(Z.detail_img, &Tremmix_preview);
    lv_img_set_size_mode(Z.detail_img, LV_IMG_SIZE_MODE_REAL);
    lv_img_set_zoom(Z.detail_img, DETAIL_ZOOM);
    lv_obj_align(Z.detail_img, LV_ALIGN_LEFT_MID, 25, 0);
    Z.detail_word = label(panel, "", Roboto_Bold_48);
    lv_obj_set_pos(Z.detail_word, 580, 40);
    lv_obj_t *badge = box(panel, 580, 120, 300, 70, kWell);
    Z.detail_badge_label = label(badge, "", Roboto_Bold_28);
    lv_obj_align(Z.detail_badge_label, LV_ALIGN_LEFT_MID, 16, 0);
    Z.detail_mini = layout_create(badge, 2, LAYOUT_FILE, SHADE_PLAIN);
    lv_obj_align(Z.detail_mini, LV_ALIGN_RIGHT_MID, -16, 0);
    Z.detail_location = label(panel, "", Roboto_Medium_28, UI_COLOR_TIPS);
    lv_obj_set_width(Z.detail_location, 440);
    lv_label_set_long_mode(Z.detail_location, LV_LABEL_LONG_WRAP);
    lv_obj_set_pos(Z.detail_location, 580, 220);
    // Beside Print, the second button: the program's secondary look.
    Z.detail_options_btn = text_btn(panel, tr("print_options"), 255, 90, BLOCK);
    ui_secondary_btn_look(Z.detail_options_btn);
    lv_obj_set_pos(Z.detail_options_btn, 580, 440);
    lv_obj_add_event_cb(Z.detail_options_btn, print_option_show_event, LV_EVENT_CLICKED, nullptr);
    Z.detail_print_btn = text_btn(panel, tr("Print"), 190, 90, ORANGE);
    lv_obj_set_pos(Z.detail_print_btn, 850, 440);
    // One size for both, the smaller when "Print Option" needs it.
    lv_obj_t *const row[] = {lv_obj_get_child(Z.detail_options_btn, 0),
                             lv_obj_get_child(Z.detail_print_btn, 0)};
    ui_button_row_fit(row, 2, Roboto_Bold_36);
    lv_obj_add_event_cb(Z.detail_print_btn, btn_print_start, LV_EVENT_CLICKED, nullptr);
}
}  // namespace

void zonal_models_create(lv_obj_t *scr) {
    memset(s_card_has_preview, 0, sizeof s_card_has_preview);
    Z.page_file_select = page(scr);
    lv_obj_t *p = Z.page_file_select;
    Z.group_print_file = lv_group_create();
    for (int i = 0; i < ZONAL_MODEL_COUNT; ++i) build_card(p, i);
    lv_group_focus_obj(Z.file_card[0]);
    check_only(Z.file_card, ZONAL_MODEL_COUNT, Z.file_card[0]);
    Z.file_badge = box(p, NEXT_X + NEXT_W - 300, 0, 300, 60, BLOCK);
    Z.file_badge_label = label(Z.file_badge, "", Roboto_Bold_28);
    lv_obj_align(Z.file_badge_label, LV_ALIGN_LEFT_MID, 16, 0);
    Z.file_mini = layout_create(Z.file_badge, 2, LAYOUT_FILE, SHADE_PLAIN);
    lv_obj_align(Z.file_mini, LV_ALIGN_RIGHT_MID, -16, 0);
    Z.file_next = text_btn(p, tr("Next"), NEXT_W, NEXT_H, ORANGE);
    lv_obj_set_pos(Z.file_next, NEXT_X, NEXT_Y);
    lv_obj_add_event_cb(Z.file_next, page_file_select_btn_next_event, LV_EVENT_CLICKED, nullptr);
    build_detail(scr);
}

void page_data_adjust_btn_next_event(lv_event_t *e) {
    if (!clicked(e)) return;
    badge_text(Z.file_badge_label);
    layout_fill(Z.file_mini, zonal_zone_count(D), LAYOUT_FILE, SHADE_PLAIN);
    lv_obj_align(Z.file_mini, LV_ALIGN_RIGHT_MID, -16, 0);
    int resin = focused_resin();
    log_printf("resin_index = %d\n", resin);
    if (print_running()) {
        log_printf_lvl(LOG_LEVEL_INFO,
                       "[ Zonal Exposure ] a print runs: model files left unread\n");
    } else {
        for (int i = 0; i < ZONAL_MODEL_COUNT; ++i) {
            if (!zonal_test_path(printFilePath, sizeof printFilePath, i, resin,
                                 zonal_zone_count(D)))
                continue;
            read_model(i, printFilePath);
        }
    }
    zonal_show_page(Z.page_file_select);
}

void page_file_select_btn_next_event(lv_event_t *e) {
    if (!clicked(e)) return;
    int m = focused_card();
    lv_img_set_src(Z.detail_img, card_picture(m));
    lv_label_set_text(Z.detail_word, zonal_model_word(m));
    badge_text(Z.detail_badge_label);
    layout_fill(Z.detail_mini, zonal_zone_count(D), LAYOUT_FILE, SHADE_PLAIN);
    lv_obj_align(Z.detail_mini, LV_ALIGN_RIGHT_MID, -16, 0);
    lv_label_set_text(Z.detail_location,
                      ui_label_over_value_text(tr("File_Location"), tr("Local_Storage")).c_str());
    // The panel stands in for the model page: a page left under it would show the bottom of
    // its buttons below the panel's edge.
    show(Z.page_file_select, false);
    show(Z.page_file_select_detail_shade, true);
    lv_obj_move_foreground(Z.page_file_select_detail_shade);
    status_bar_opa(TOPBAR_DIMMED_OPA);
}

void btn_print_start(lv_event_t *e) {
    if (!clicked(e)) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s\n", __func__, __LINE__, "print");
    // A second job must not turn the running print into a zonal test.
    if (print_running()) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ Zonal Exposure ] print refused: a print is running (%s)\n",
                       zvq_dlp_print_status_name(G_EnumZVQDLPPrintPrintStatus.load()));
        message_box_create(tr("Notice"), tr("zonal_print_busy"), nullptr, tr("OK"), nullptr,
                           nullptr, nullptr, nullptr, nullptr);
        return;
    }
    char path[sizeof printFilePath];
    if (!zonal_test_path(path, sizeof path, focused_card(), D.resin_select_index,
                         zonal_zone_count(D)))
        return;
    if (!G_Preview_Reader.Open(path, &G_Preview_Reader)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ btn_print_start ] file not found, abort: %s\n", path);
        message_box_create(tr("Error"), tr("sentence_6"), nullptr, tr("OK"), nullptr, nullptr,
                           nullptr, nullptr, nullptr);
        return;
    }
    G_Preview_Reader.Close(&G_Preview_Reader);
    if (!print_start_accept("the zonal exposure test")) {
        hw_busy_box(hw_owner_holder());
        return;
    }
    snprintf(printFilePath, sizeof printFilePath, "%s", path);
    // The test print reads its own file on local storage.
    g_print_type = 0;
    his_file_edit([](FileRecord &r) { r.fileName[0] = '\0'; });
    g_zonal_exposure_test = 1;
    print_start();
    status_bar_opa(255);
    // The printing screen's load starts the print; without it nothing will clear the flag.
    if (ui_get_current_screen_id() != SCREEN_PRINTING) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ Zonal Exposure ] printing screen not shown, test "
                       "not started\n");
        g_zonal_exposure_test = 0;
    }
}
