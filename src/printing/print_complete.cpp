// The printing screen's completion page (totals or the zonal test's zone times over the file
// preview, OK, the vat-cleaning reminder, the first-use help chain) and the error box's OK.
// Built once per screen build, filled and shown when the print ends. UI thread.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/dev_path.h"
#include "base/log.h"
#include "core/config.h"
#include "files/preview_img.h"
#include "files/print_handoff.h"           // first_print_test
#include "printing/home_reminders.h"       // release_film_cnt
#include "machine/board/board_commands.h"  // PresetLights, status_light_set
#include "machine/print/print_file.h"
#include "machine/print/print_job.h"  // printFilePath, ShowPreviewThread_stop
#include "machine/print/print_record.h"
#include "machine/print/print_status.h"
#include "machine/print/print_time.h"  // print_time_used
#include "machine/print/print_zonal.h"
#include "calibration/zonal_exposure.h"  // zonal_exposure.data_label
#include "pictures.h"
#include "printing/printing_widgets.h"
#include "printing/ui_printing.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/screen_registry.h"
#include "ui/shared_handlers.h"
#include "ui/shared_styles.h"
#include "ui/topbar.h"
#include "ui/ui_pictures.h"
#include "ui/value_text.h"

namespace {
constexpr const char *DRIPPING_GIF = "/mnt/firstprint/images/hanging_dripping.gif";  // logical
constexpr const char *DRIPPING_GIF_SRC = "S:/mnt/firstprint/images/hanging_dripping.gif";

// The compiled-in dripping sequence, one frame every 200 ms, looping; the stage behind it.
const lv_img_dsc_t *const DRIP_FRAMES[] = {&drip_frame_1, &drip_frame_2, &drip_frame_3,
                                           &drip_frame_4, &drip_frame_5, &drip_frame_6,
                                           &drip_frame_7, &drip_frame_8};
constexpr int DRIP_FRAME_COUNT = int(sizeof DRIP_FRAMES / sizeof DRIP_FRAMES[0]);
constexpr uint32_t DRIP_FRAME_MS = 200;
constexpr uint32_t DRIP_STAGE = 0x252B32;
// The picture's place: below the top bar, which stays over the page.
constexpr lv_coord_t DRIP_STAGE_Y = 76, DRIP_STAGE_H = 370;

void drip_frame_cb(void *img, int32_t v) {
    if (v < 0 || v >= DRIP_FRAME_COUNT) return;
    auto *obj = static_cast<lv_obj_t *>(img);
    if (lv_img_get_src(obj) != DRIP_FRAMES[v]) lv_img_set_src(obj, DRIP_FRAMES[v]);
}

struct ZoneCell {
    lv_coord_t w, h;
};
constexpr ZoneCell ZONE_CELLS[4] = {{274, 296}, {274, 141}, {178, 141}, {130, 141}};

bool clicked(lv_event_t *e) {
    return lv_event_get_code(e) == LV_EVENT_CLICKED;
}

const char *base_name(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

constexpr lv_coord_t kCaptionW = 420;

lv_obj_t *info_row(lv_obj_t *holder, lv_coord_t y, const void *icon, const char *caption,
                   lv_obj_t **caption_out, lv_obj_t **value) {
    lv_obj_t *i = lv_img_create(holder);
    lv_img_set_src(i, icon);
    lv_obj_set_pos(i, 67, y + 8);
    // Wrapped, in a font fit_captions chooses: a scrolling caption never shows whole, and dots
    // would make the two exposure captions alike in some languages.
    lv_obj_t *c = pr_label(holder, lv_i18n_get_text(caption), Roboto_Medium_32, PR_GREY);
    lv_label_set_long_mode(c, LV_LABEL_LONG_WRAP);
    lv_obj_set_width(c, kCaptionW);
    lv_obj_set_pos(c, 123, y + 6);
    lv_obj_t *v = pr_label(holder, "", Roboto_Bold_36);
    lv_obj_align(v, LV_ALIGN_TOP_RIGHT, -542, y);
    if (caption_out) *caption_out = c;
    *value = v;
    return c;
}

// The rows' captions share one font: the row font when every caption fits on one line, else
// the smaller one, in which a caption still too long takes two lines within its row.
void fit_captions(lv_obj_t *const *captions, int n) {
    std::vector<int> lines(size_t(n), 1);
    if (ui_captions_fit(captions, n, Roboto_Medium_32, Roboto_Medium_28, lines.data()) ==
        ui_font(Roboto_Medium_32))
        return;
    // Centred on the row's value as the larger font was.
    for (int i = 0; i < n; i++)
        lv_obj_set_y(captions[i], lv_coord_t(lv_obj_get_style_y(captions[i], LV_PART_MAIN) +
                                             (lines[i] == 2 ? -10 : 3)));
}

constexpr lv_coord_t kFileNameW = 368;

// The file name under the picture: one line when it fits, else two lines of the smaller font
// between the picture and the block's edge, cut by dots only when even those are too short.
void set_file_name(lv_obj_t *label, const char *name) {
    if (!pr_valid(label)) return;
    const lv_font_t *font = ui_font_to_fit(name, kFileNameW, 1, Roboto_Bold_28, Roboto_Bold_26);
    bool one = font == ui_font(Roboto_Bold_28);
    // Dots only where they are needed: they replace the end of the label's own text.
    lv_label_set_long_mode(label, one ? LV_LABEL_LONG_WRAP : LV_LABEL_LONG_DOT);
    lv_label_set_text(label, name);
    lv_obj_set_style_text_font(label, font, LV_PART_MAIN);
    lv_obj_set_style_text_line_space(label, one ? 0 : -4, LV_PART_MAIN);
    lv_obj_set_height(label,
                      one ? LV_SIZE_CONTENT : lv_coord_t(2 * lv_font_get_line_height(font) - 4));
    lv_obj_align(label, LV_ALIGN_BOTTOM_MID, 0, one ? -24 : -16);
}

// The page's rows are right-aligned values: after a text change they are aligned again.
void set_row_value(lv_obj_t *label, const char *text) {
    if (!pr_valid(label)) return;
    lv_label_set_text(label, text);
}

void clear_on_delete(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_DELETE) return;
    auto **slot = static_cast<lv_obj_t **>(lv_event_get_user_data(e));
    if (*slot == lv_event_get_target(e)) *slot = nullptr;
}

void build_zone_view(ui_printing_t &u) {
    const ui_zonal_exposure_data_t &z = zonal_exposure_data;
    int index =
        z.number_select_index < 0 ? 0 : (z.number_select_index > 3 ? 3 : z.number_select_index);
    int n = 2 * (index + 1);
    bool two = n == 2;
    lv_obj_clean(u.zonal_data_table);
    for (int i = 0; i < n; ++i) {
        lv_obj_t *cell = pr_box(u.zonal_data_table, 0, 0, ZONE_CELLS[index].w, ZONE_CELLS[index].h,
                                PR_BLOCK, LV_OPA_COVER, 4);
        lv_obj_set_style_clip_corner(cell, true, LV_PART_MAIN);
        if (i == index + 1 && n > 2) lv_obj_add_flag(cell, LV_OBJ_FLAG_FLEX_IN_NEW_TRACK);
        lv_coord_t d = two ? 200 : 142;
        lv_obj_t *arc = pr_box(cell, lv_coord_t(-d / 2), lv_coord_t(-d / 2), d, d, PR_GREY,
                               LV_OPA_COVER, LV_RADIUS_CIRCLE);
        (void)arc;
        char num[12];
        snprintf(num, sizeof num, "%d", i + 1);
        lv_obj_t *nl = pr_label(cell, num, two ? Roboto_Bold_64 : Roboto_Bold_54, 0x424851);
        lv_obj_set_pos(nl, 14, 0);
        lv_obj_t *tl = pr_label(cell, ui_seconds_text(double(z.time_data[i]), 2).c_str(),
                                two ? Roboto_Bold_48 : Roboto_Bold_36);
        lv_obj_align(tl, LV_ALIGN_BOTTOM_MID, 0, two ? -104 : -14);
        // The zonal screen's record keeps them; the slot empties when the label goes.
        zonal_exposure.data_label[i] = tl;
        lv_obj_add_event_cb(tl, clear_on_delete, LV_EVENT_DELETE, &zonal_exposure.data_label[i]);
    }
}

void build_first_use_pages(ui_printing_t &u) {
    u.complete_vxm_page = pr_box(u.cont_Print_Completed, 0, 0, 1280, 720, 0, LV_OPA_TRANSP);
    lv_obj_set_style_bg_img_src(u.complete_vxm_page, &_backgroundImage_1280x720, LV_PART_MAIN);
    lv_obj_add_flag(u.complete_vxm_page, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_add_flag(u.complete_vxm_page, LV_OBJ_FLAG_HIDDEN);
    const char *quillo = lv_i18n_get_text("QUILLO_qrcode");
    lv_obj_t *qr = lv_qrcode_create(u.complete_vxm_page, 211, lv_color_black(), lv_color_white());
    lv_qrcode_update(qr, quillo, uint32_t(strlen(quillo)));
    lv_obj_set_style_border_color(qr, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_border_width(qr, (254 - 211) / 2, LV_PART_MAIN);
    lv_obj_align(qr, LV_ALIGN_TOP_MID, 0, 108);
    u.vxm_page_info =
        pr_label_wrap(u.complete_vxm_page, lv_i18n_get_text("quillo_info"), Roboto_Medium_32, 1000);
    lv_obj_align(u.vxm_page_info, LV_ALIGN_TOP_MID, 0, 400);
    u.vxm_page_btn_ok =
        pr_text_btn(u.complete_vxm_page, lv_i18n_get_text("OK"), 386, 106, PR_ORANGE);
    lv_obj_align(u.vxm_page_btn_ok, LV_ALIGN_BOTTOM_MID, 0, -50);

    u.test_print_complete = pr_box(u.cont_Print_Completed, 0, 0, 1280, 720, 0, LV_OPA_TRANSP);
    lv_obj_set_style_bg_img_src(u.test_print_complete, &_backgroundImage_1280x720, LV_PART_MAIN);
    lv_obj_add_flag(u.test_print_complete, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_add_flag(u.test_print_complete, LV_OBJ_FLAG_HIDDEN);
    lv_obj_t *qr2 =
        lv_qrcode_create(u.test_print_complete, 204, lv_color_black(), lv_color_white());
    // The help article on choosing exposure settings, in the language shown.
    const char *help = lv_i18n_get_text("Exposure_Help_url");
    lv_qrcode_update(qr2, help, uint32_t(strlen(help)));
    lv_obj_set_style_border_color(qr2, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_border_width(qr2, (254 - 204) / 2, LV_PART_MAIN);
    lv_obj_align(qr2, LV_ALIGN_TOP_MID, 0, 108);
    u.test_print_complete_info = pr_label_wrap(
        u.test_print_complete, lv_i18n_get_text("test_print_done"), Roboto_Medium_32, 1000);
    lv_obj_align(u.test_print_complete_info, LV_ALIGN_TOP_MID, 0, 400);
    u.test_print_complete_btn_ok =
        pr_text_btn(u.test_print_complete, lv_i18n_get_text("OK"), 386, 106, PR_ORANGE);
    lv_obj_align(u.test_print_complete_btn_ok, LV_ALIGN_BOTTOM_MID, 0, -50);
    lv_obj_update_layout(u.cont_Print_Completed);
    for (lv_obj_t *code : {qr, qr2}) {
        lv_obj_t *page = lv_obj_get_parent(code);
        const lv_coord_t m = lv_coord_t(qrcode_angle.header.w);
        lv_coord_t x = lv_obj_get_x(code), y = lv_obj_get_y(code);
        lv_coord_t w = lv_obj_get_width(code), h = lv_obj_get_height(code);
        const struct {
            int16_t angle;
            lv_coord_t x, y;
        } corners[] = {{0, lv_coord_t(x - m - 6), lv_coord_t(y - m - 6)},
                       {900, lv_coord_t(x + w + 6), lv_coord_t(y - m - 6)},
                       {2700, lv_coord_t(x - m - 6), lv_coord_t(y + h + 6)},
                       {1800, lv_coord_t(x + w + 6), lv_coord_t(y + h + 6)}};
        for (const auto &c : corners) {
            lv_obj_t *img = lv_img_create(page);
            lv_img_set_src(img, &qrcode_angle);
            lv_img_set_pivot(img, m / 2, m / 2);
            lv_img_set_angle(img, c.angle);
            lv_obj_set_pos(img, c.x, c.y);
        }
    }

    u.dripping_teaching_cont = pr_box(u.cont_Print_Completed, 0, 0, 1280, 720, 0x000000, 153);
    lv_obj_add_flag(u.dripping_teaching_cont, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_add_flag(u.dripping_teaching_cont, LV_OBJ_FLAG_HIDDEN);
    lv_obj_add_event_cb(u.dripping_teaching_cont, clear_on_delete, LV_EVENT_DELETE,
                        &g_ui_printing.dripping_teaching_cont);
    u.dripping_panel =
        pr_box(u.dripping_teaching_cont, 0, 0, 1280, 720, PR_SHADE, LV_OPA_COVER, 13);
    if (access(dev_path(DRIPPING_GIF).c_str(), R_OK) == 0) {
        lv_obj_t *gif = lv_gif_create(u.dripping_panel);
        lv_gif_set_src(gif, DRIPPING_GIF_SRC);
        lv_obj_align(gif, LV_ALIGN_TOP_MID, 0, DRIP_STAGE_Y);
    } else {
        // Without the file the page plays its own sequence in the picture's place.
        lv_obj_t *stage =
            pr_box(u.dripping_panel, 0, 0, 1170, DRIP_STAGE_H, DRIP_STAGE, LV_OPA_COVER, 13);
        lv_obj_align(stage, LV_ALIGN_TOP_MID, 0, DRIP_STAGE_Y);
        lv_obj_t *frames = lv_img_create(stage);
        lv_img_set_src(frames, DRIP_FRAMES[0]);
        lv_obj_center(frames);
        lv_anim_t a;
        lv_anim_init(&a);
        lv_anim_set_var(&a, frames);
        lv_anim_set_exec_cb(&a, drip_frame_cb);
        lv_anim_set_values(&a, 0, DRIP_FRAME_COUNT - 1);
        lv_anim_set_time(&a, DRIP_FRAME_MS * (DRIP_FRAME_COUNT - 1));
        lv_anim_set_repeat_delay(&a, DRIP_FRAME_MS);
        lv_anim_set_repeat_count(&a, LV_ANIM_REPEAT_INFINITE);
        lv_anim_start(&a);
    }
    lv_obj_t *info = pr_label_wrap(u.dripping_panel, lv_i18n_get_text("hanging_teach_info"),
                                   Roboto_Medium_32, 1000);
    lv_obj_set_style_text_line_space(info, 6, LV_PART_MAIN);
    u.dripping_btn_ok = pr_text_btn(u.dripping_panel, lv_i18n_get_text("OK"), 386, 106, PR_ORANGE);
    lv_obj_align(u.dripping_btn_ok, LV_ALIGN_BOTTOM_MID, 0, -24);
    // The words stand in the middle of the room between the picture and OK, however many lines
    // a language takes.
    lv_obj_update_layout(u.dripping_panel);
    lv_coord_t room_top = DRIP_STAGE_Y + DRIP_STAGE_H,
               room = lv_obj_get_y(u.dripping_btn_ok) - room_top;
    lv_obj_align(info, LV_ALIGN_TOP_MID, 0,
                 lv_coord_t(room_top + std::max(0, (room - lv_obj_get_height(info)) / 2)));
    lv_obj_add_event_cb(u.dripping_btn_ok, drip_dialog_ok_event_cb, LV_EVENT_ALL, u.dripping_panel);
}

// The name the history row gives the print; the print file's own name when it has none.
std::string completed_file_name() {
    std::string name = his_file_get().fileName;
    return name.empty() ? std::string(base_name(printFilePath)) : name;
}

// OK's bindings of the page: dropped before each show, so showing it twice binds once.
void unbind_ok(lv_obj_t *ok) {
    while (lv_obj_remove_event_cb(ok, PrintComplete_close_event_handler)) {
    }
    while (lv_obj_remove_event_cb(ok, obj_show_event)) {
    }
}

// The end of a completed print's page: the preview thread stops and the print is idle again,
// so the next print, from the screen, the LAN or the cloud, is accepted.
void leave_completed_print() {
    ShowPreviewThread_stop = 1;
    zvq_dlp_print_set_status(COMPLETE, IDLE);
}
}  // namespace

void Printing_complete_create(lv_obj_t *parent) {
    ui_printing_t &u = g_ui_printing;
    u.cont_Print_Completed = pr_box(parent, 0, 0, 1280, 720, 0, LV_OPA_TRANSP);
    lv_obj_set_style_bg_img_src(u.cont_Print_Completed, &_backgroundImage_1280x720, LV_PART_MAIN);
    lv_obj_add_flag(u.cont_Print_Completed, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_add_flag(u.cont_Print_Completed, LV_OBJ_FLAG_HIDDEN);

    u.info_block = pr_box(u.cont_Print_Completed, 0, 0, 1280, 720, 0, LV_OPA_TRANSP);
    lv_obj_t *captions[] = {
        info_row(u.info_block, 196, &Icon_Time, "sentence_45", nullptr, &u.label_total_time_val),
        info_row(u.info_block, 268, &info_layers, "Layer_Count", nullptr, &u.label_layer_count_val),
        info_row(u.info_block, 340, &info_resin, "resin_used", nullptr, &u.label_resin_val),
        info_row(u.info_block, 412, &info_exposure, "sentence_43", &u.label_93, &u.label_95),
        info_row(u.info_block, 484, &info_bottom_exposure, "sentence_44", &u.label_94,
                 &u.label_96)};
    fit_captions(captions, int(sizeof captions / sizeof captions[0]));

    u.zonal_block = pr_box(u.cont_Print_Completed, 0, 0, 1280, 720, 0, LV_OPA_TRANSP);
    u.zonal_data_table = pr_box(u.zonal_block, 120, 196, 594, 328, 0, LV_OPA_TRANSP);
    lv_obj_set_style_border_width(u.zonal_data_table, 4, LV_PART_MAIN);
    lv_obj_set_style_border_color(u.zonal_data_table, lv_color_hex(PR_BLOCK), LV_PART_MAIN);
    lv_obj_set_style_pad_all(u.zonal_data_table, 12, LV_PART_MAIN);
    lv_obj_set_style_pad_row(u.zonal_data_table, 14, LV_PART_MAIN);
    lv_obj_set_style_pad_column(u.zonal_data_table, 14, LV_PART_MAIN);
    lv_obj_set_flex_flow(u.zonal_data_table, LV_FLEX_FLOW_ROW_WRAP);
    u.label_front = pr_label(u.zonal_block, lv_i18n_get_text("Front"), Roboto_Bold_28);
    lv_obj_set_style_text_align(u.label_front, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_set_size(u.label_front, 300, 44);
    lv_obj_set_pos(u.label_front, 120 + (594 - 300) / 2, 196 + 328);
    lv_obj_add_event_cb(u.label_front, front_marker_draw_event, LV_EVENT_ALL,
                        reinterpret_cast<void *>(uintptr_t(PR_BLOCK)));
    if (g_zonal_exposure_test) {
        pr_show(u.info_block, false);
        build_zone_view(u);
    } else {
        pr_show(u.zonal_block, false);
    }

    // The orange mark is a box of its own: a border would take its width off the label's
    // height too and cut the text.
    pr_box(u.cont_Print_Completed, 83, 102, 13, 60, PR_ORANGE);
    u.complete_title =
        pr_label(u.cont_Print_Completed, lv_i18n_get_text("Print_Complete"), Roboto_Bold_48);
    lv_label_set_long_mode(u.complete_title, LV_LABEL_LONG_DOT);
    lv_obj_set_size(u.complete_title, 504, 60);
    lv_obj_set_pos(u.complete_title, 120, 102);

    u.complete_img_block =
        pr_box(u.cont_Print_Completed, 813, 143, 400, 383, PR_DARK, LV_OPA_COVER, 15);
    lv_obj_set_style_clip_corner(u.complete_img_block, true, LV_PART_MAIN);
    u.img_2 = lv_img_create(u.complete_img_block);
    lv_img_set_src(u.img_2, &g_preview_img_dsc);
    // A widget wider than its picture would repeat the picture's first columns at its edge.
    lv_obj_set_size(u.img_2, PREVIEW_IMG_W, PREVIEW_IMG_H);
    lv_obj_align(u.img_2, LV_ALIGN_TOP_MID, 0, 0);
    u.label_88 = pr_label(u.complete_img_block, "", Roboto_Bold_28);
    lv_label_set_long_mode(u.label_88, LV_LABEL_LONG_WRAP);
    lv_obj_set_width(u.label_88, kFileNameW);
    lv_obj_set_style_text_align(u.label_88, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_align(u.label_88, LV_ALIGN_BOTTOM_MID, 0, -24);

    u.PrintComplete_btn_ok =
        pr_text_btn(u.cont_Print_Completed, lv_i18n_get_text("OK"), 400, 106, PR_ORANGE);
    lv_obj_align(u.PrintComplete_btn_ok, LV_ALIGN_BOTTOM_RIGHT, -67, -60);
    u.print_complete_vat_clean_btn =
        pr_label(u.cont_Print_Completed, lv_i18n_get_text("Dont_forget_vat_cleaning"),
                 Roboto_Bold_28, PR_ORANGE);
    lv_label_set_long_mode(u.print_complete_vat_clean_btn, LV_LABEL_LONG_WRAP);
    lv_obj_set_size(u.print_complete_vat_clean_btn, 666, 60);
    lv_obj_set_pos(u.print_complete_vat_clean_btn, 72, 600);
    lv_obj_set_style_text_decor(u.print_complete_vat_clean_btn, LV_TEXT_DECOR_UNDERLINE,
                                LV_PART_MAIN);
    lv_obj_add_flag(u.print_complete_vat_clean_btn, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_add_flag(u.print_complete_vat_clean_btn, LV_OBJ_FLAG_HIDDEN);
    lv_obj_add_event_cb(u.print_complete_vat_clean_btn, show_print_vat_clean_cb, LV_EVENT_ALL,
                        nullptr);
    u.complete_btn_to_vxm_page =
        pr_label(u.cont_Print_Completed, lv_i18n_get_text("more_info"), Roboto_Bold_28, PR_ORANGE);
    lv_obj_set_size(u.complete_btn_to_vxm_page, 666, 60);
    lv_obj_set_pos(u.complete_btn_to_vxm_page, 72, 600);
    lv_obj_set_style_text_decor(u.complete_btn_to_vxm_page, LV_TEXT_DECOR_UNDERLINE, LV_PART_MAIN);
    lv_obj_add_flag(u.complete_btn_to_vxm_page, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_add_flag(u.complete_btn_to_vxm_page, LV_OBJ_FLAG_HIDDEN);

    build_first_use_pages(u);
    lv_obj_add_event_cb(u.complete_btn_to_vxm_page, obj_show_event, LV_EVENT_SHORT_CLICKED,
                        u.complete_vxm_page);
    if (g_ui_topbar.main_bar)
        lv_obj_add_event_cb(u.complete_btn_to_vxm_page, obj_hidden_event, LV_EVENT_CLICKED,
                            g_ui_topbar.main_bar);
}

void Printing_complete_show() {
    ui_printing_t &u = g_ui_printing;
    if (!pr_valid(u.cont_Print_Completed)) return;
    pr_show(u.complete_vxm_page, false);
    pr_show(u.test_print_complete, false);
    ui_topbar_full_long(1);
    status_bar_show(1);
    release_film_cnt = 0;  // the film reminder may open again after each print
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s", __func__, __LINE__, "");
    PresetLights(2);
    lv_obj_t *ok = u.PrintComplete_btn_ok;
    unbind_ok(ok);
    if (printFilePath[0]) {
        if (first_print_test) {
            first_print_test = 0;
            // The guide's test print ran to its end: the guide is done.
            Configuration_set_first_use(0);
            pr_show(u.complete_btn_to_vxm_page, true);
            pr_show(u.print_complete_vat_clean_btn, false);
            lv_obj_add_event_cb(ok, obj_show_event, LV_EVENT_SHORT_CLICKED, u.test_print_complete);
            lv_obj_add_event_cb(ok, obj_show_event, LV_EVENT_SHORT_CLICKED,
                                u.dripping_teaching_cont);
        } else {
            pr_show(u.print_complete_vat_clean_btn, true);
            lv_obj_add_event_cb(ok, PrintComplete_close_event_handler, LV_EVENT_ALL, nullptr);
            set_file_name(u.label_88, completed_file_name().c_str());
        }
    } else {
        lv_obj_add_event_cb(ok, PrintComplete_close_event_handler, LV_EVENT_ALL, nullptr);
    }
    const FILE_HEAD &h = VXM_Main_Obj.FileHead;
    char text[32];
    snprintf(text, sizeof text, "%d", int(h.totalLayers));
    set_row_value(u.label_layer_count_val, text);
    set_row_value(u.label_resin_val, ui_ml_text(double(h.TotalVolume), 2).c_str());
    set_row_value(
        u.label_95,
        ui_seconds_text(double(ZVQDLPMain_GetNormalLightLedOnTimeMs()) / 1000.0, 2).c_str());
    set_row_value(
        u.label_96,
        ui_seconds_text(double(ZVQDLPMain_GetBottomLightLedOnTimeMs()) / 1000.0, 2).c_str());
    // The print is over: its total is the time it took, not the estimate of the last refresh
    // (a short print never replaces the file's own estimate).
    set_row_value(u.label_total_time_val, ui_duration_text(int(print_time_used.load())).c_str());
    pr_show(u.cont_Print_Completed, true);
}

void print_complete_close() {
    leave_completed_print();
    status_light_set(Config.Status_Light);
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
    ui_topbar_full_long(0);
    status_bar_show(1);
    status_bar_opa(255);
}

void PrintComplete_close_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    print_complete_close();
}

void show_print_vat_clean_cb(lv_event_t *e) {
    if (!clicked(e)) return;
    pr_touch_beep();
    message_box_create(lv_i18n_get_text("Why_Clean_the_Vat"),
                       lv_i18n_get_text("print_vat_cleaning_info"), nullptr,
                       lv_i18n_get_text("Cancel"), lv_i18n_get_text("Vat_Cleaning"), nullptr,
                       print_vat_clean_cb, nullptr, nullptr);
}

void print_vat_clean_cb(lv_event_t *e) {
    if (!clicked(e)) return;
    // OK's clean-up first: left COMPLETE, the printer would refuse every later print.
    leave_completed_print();
    status_light_set(Config.Status_Light);
    ui_LoadScreen(SCREEN_VAT_CLEANING, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
    ui_topbar_full_long(0);
}

void drip_dialog_ok_event_cb(lv_event_t *e) {
    if (!clicked(e)) return;
    auto *panel = static_cast<lv_obj_t *>(lv_event_get_user_data(e));
    if (!pr_valid(panel)) return;
    lv_obj_t *overlay = lv_obj_get_parent(panel);
    if (pr_valid(overlay)) lv_obj_del_async(overlay);
}

void screen_Printing_btn_35_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    ShowPreviewThread_stop = 1;
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
    status_light_set(Config.Status_Light);
}
