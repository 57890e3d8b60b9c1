// The camera test overlay of the hardware-testing screen: the camera's preview turned upright
// with the chamber light on, given up after a second without a camera and ended after 180 s.
// Owns the check and timeout timers and `camera_hw_preview_img`. UI thread (`mutex` held); only
// `capture_flags` is shared with the camera thread, through atomic operations.
#include "settings/hardware_camera_test.h"

#include <cstring>

#include "base/log.h"
#include "cloud/camera/camera.h"
#include "machine/board/board_commands.h"
#include "machine/print/print_timelapse.h"  // capture_flags
#include "pictures.h"
#include "settings/hardware_test.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/obj_util.h"
#include "ui/shared_styles.h"
#include "ui/sidebar.h"
#include "ui/titled_screen.h"
#include "ui/ui_record.h"

namespace {
constexpr uint32_t CAMERA_CHECK_MS = 1000;
constexpr uint32_t CAMERA_TEST_LIMIT_MS = 180000;
// The 480 x 640 picture is shown at 7/8 of its size: whole between the title and the bottom
// edge, in the middle of the room right of the side bar.
constexpr uint16_t PREVIEW_ZOOM = LV_IMG_ZOOM_NONE * 7 / 8;
constexpr lv_coord_t PREVIEW_W = 480 * 7 / 8, PREVIEW_H = 640 * 7 / 8;
constexpr lv_coord_t PREVIEW_X = SIDEBAR_WIDTH + (UI_SCREEN_W - SIDEBAR_WIDTH - PREVIEW_W) / 2;
constexpr lv_coord_t PREVIEW_Y = UI_SCREEN_H - PREVIEW_H - 24;

using ui_obj::set_hidden;
using ui_obj::valid;

lv_timer_t *camera_valid_timer;
lv_timer_t *camera_test_timeout_timer;

// The chamber light on for the preview, or back as the switch and its other users (a photo
// under way) want it; the fans stay as they are.
void chamber_light(bool on) {
    chamber_light_want(CHAMBER_LIGHT_CAMERA_TEST, on);
}

void hide_overlay() {
    camera_hw_preview_img = nullptr;
    set_hidden(g_ui_hardware_test.screen_Hardware_Testing_cont_Camera_Test, true);
}

void delete_timer(lv_timer_t *&t) {
    if (t) lv_timer_del(t);
    t = nullptr;
}

void camera_test_timeout_cb(lv_timer_t *) {
    camera_test_timeout_timer = nullptr;  // one shot: the toolkit deletes it after this run
    log_printf_lvl(LOG_LEVEL_INFO, "[ camera test ] %u s over\n", CAMERA_TEST_LIMIT_MS / 1000);
    ui_hardware_camera_test_stop();
}

void camera_valid_cb(lv_timer_t *) {
    camera_valid_timer = nullptr;  // one shot
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s", __func__, __LINE__, " camera check\n");
    if (camera_is_valid()) {
        chamber_light(true);
        capture_flags.fetch_or(CAPTURE_HW_PREVIEW);
        camera_ask_frame();  // a stream that went idle starts again
        delete_timer(camera_test_timeout_timer);
        camera_test_timeout_timer =
            lv_timer_create(camera_test_timeout_cb, CAMERA_TEST_LIMIT_MS, nullptr);
        lv_timer_set_repeat_count(camera_test_timeout_timer, 1);
        return;
    }
    log_printf_lvl(LOG_LEVEL_WARN, "[ camera test ] no camera\n");
    hide_overlay();
    message_box_create(lv_i18n_get_text("Notice"), lv_i18n_get_text("sentence_100"), nullptr,
                       lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, nullptr, nullptr);
    camera_thread_set_type(TYPE_MJPEG);
    chamber_light(false);
    capture_flags.fetch_and(~uint32_t(CAPTURE_HW_PREVIEW));
}

void btn_Camera_Test_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED) ui_hardware_camera_test_start();
}

void imgbtn_stop_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED) ui_hardware_camera_test_stop();
}

void preview_deleted(lv_event_t *e) {
    if (camera_hw_preview_img == lv_event_get_target(e)) camera_hw_preview_img = nullptr;
}
}  // namespace

void ui_hardware_camera_test_setup(lv_obj_t *parent) {
    ui_hardware_test_t &u = g_ui_hardware_test;
    lv_obj_t *o = ui_plain_obj(parent);
    u.screen_Hardware_Testing_cont_Camera_Test = o;
    lv_obj_set_pos(o, 0, 0);
    lv_obj_set_size(o, UI_SCREEN_W, UI_SCREEN_H);
    ui_screen_style(o);
    lv_obj_add_flag(o, LV_OBJ_FLAG_CLICKABLE);  // nothing below it takes a touch

    ui_sidebar_parts_t side = ui_sidebar_sub_screen(o, &Icon_CameraTest_Default);
    u.screen_Hardware_Testing_imgbtn_6 = side.back;
    u.screen_Hardware_Testing_imgbtn_7 = side.icon;
    lv_obj_clear_flag(side.icon, LV_OBJ_FLAG_CHECKABLE);
    ui_screen_title(o, lv_i18n_get_text("Camera_Test"), ui_font(Roboto_Bold_48));

    // Black until the first frame: the picture is opaque, its unfilled pixels are zero.
    lv_obj_t *img = lv_img_create(o);
    u.screen_Hardware_Testing_img_1 = img;
    lv_img_set_src(img, &img_dsc);
    // The widget is the picture as shown: its black ground covers just that.
    lv_img_set_size_mode(img, LV_IMG_SIZE_MODE_REAL);
    lv_img_set_zoom(img, PREVIEW_ZOOM);
    lv_obj_set_pos(img, PREVIEW_X, PREVIEW_Y);
    lv_obj_set_style_bg_color(img, lv_color_black(), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(img, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_add_event_cb(img, preview_deleted, LV_EVENT_DELETE, nullptr);
    lv_obj_add_flag(o, LV_OBJ_FLAG_HIDDEN);
}

void ui_hardware_camera_test_register() {
    ui_hardware_test_t &u = g_ui_hardware_test;
    if (valid(u.screen_Hardware_Testing_btn_Camera_Test))
        lv_obj_add_event_cb(u.screen_Hardware_Testing_btn_Camera_Test,
                            btn_Camera_Test_event_handler, LV_EVENT_ALL, nullptr);
    if (valid(u.screen_Hardware_Testing_imgbtn_6))
        lv_obj_add_event_cb(u.screen_Hardware_Testing_imgbtn_6, imgbtn_stop_event_handler,
                            LV_EVENT_ALL, nullptr);
}

void ui_hardware_camera_test_start() {
    ui_hardware_test_t &u = g_ui_hardware_test;
    log_printf_lvl(LOG_LEVEL_INFO, "[ camera test ] start\n");
    // The router writes the picture only while the preview bit is set, and it is clear here.
    memset(rgbdata, 0, sizeof rgbdata);
    camera_hw_preview_img =
        valid(u.screen_Hardware_Testing_img_1) ? u.screen_Hardware_Testing_img_1 : nullptr;
    set_hidden(u.screen_Hardware_Testing_cont_Camera_Test, false);
    if (valid(u.screen_Hardware_Testing_img_1)) lv_obj_invalidate(u.screen_Hardware_Testing_img_1);
    camera_thread_set_type(TYPE_YUYV);
    delete_timer(camera_valid_timer);
    camera_valid_timer = lv_timer_create(camera_valid_cb, CAMERA_CHECK_MS, nullptr);
    lv_timer_set_repeat_count(camera_valid_timer, 1);
}

void ui_hardware_camera_test_stop() {
    const bool running = camera_valid_timer || camera_test_timeout_timer ||
                         (capture_flags.load() & CAPTURE_HW_PREVIEW);
    // A stop within the first second also cancels the pending check: nothing is switched on
    // behind a closed overlay.
    delete_timer(camera_valid_timer);
    delete_timer(camera_test_timeout_timer);
    capture_flags.fetch_and(~uint32_t(CAPTURE_HW_PREVIEW));
    hide_overlay();
    if (!running) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ camera test ] stop\n");
    camera_thread_set_type(TYPE_MJPEG);
    chamber_light(false);
}
