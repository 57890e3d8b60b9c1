// What the print engine tells the layers above it: the printing, home and heater screens, the
// notices, the print history, the cloud, the time-lapse recorder and the camera. One table of
// hooks named after the functions app/ installs in them at start-up, before any print runs.
// Every hook starts as a harmless default, so the engine runs alone (tests) and a hook nobody
// filled does nothing. Hooks are called from the UI, printing, stage and receive threads; each
// listener keeps the UI access rule itself.
#pragma once
#include <cstdint>

#include "lvgl.h"  // lv_event_t of the box buttons the engine handles

struct timelapse_ctx;
struct timelapse_init_t;
typedef void (*timelapse_cb_t)(void *context, int event);

// The printing screen's parameter labels (`ui_printing_set_param_label`) and its status
// (`ui_printing_set_status`), as the engine names them.
enum ui_print_param_t {
    UI_PRINT_PARAM_FILE_NAME = 0,
    UI_PRINT_PARAM_LIFT_DISTANCE,
    UI_PRINT_PARAM_LIFT_SPEED,
    UI_PRINT_PARAM_RETRACT_DISTANCE,
    UI_PRINT_PARAM_RETRACT_SPEED,
    UI_PRINT_PARAM_REST_TIME_BEFORE_LIFT,
    UI_PRINT_PARAM_TRANSITION_LAYER_COUNT,
    UI_PRINT_PARAM_TRANSITION_TIME_DECREMENT,
    UI_PRINT_PARAM_BT_LIFT_DISTANCE,
    UI_PRINT_PARAM_BT_RETRACT_DISTANCE,
    UI_PRINT_PARAM_BT_RETRACT_SPEED,
    UI_PRINT_PARAM_BT_EXPOSURE_TIME,
    UI_PRINT_PARAM_HEATER_STATE,
    UI_PRINT_PARAM_LABEL_88,
    UI_PRINT_PARAM_LAYER_HEIGHT,
    UI_PRINT_PARAM_REST_TIME_AFTER_LIFT,
    UI_PRINT_PARAM_EXPOSURE_TIME,
    UI_PRINT_PARAM_BOTTOM_LAYERS_COUNT,
    UI_PRINT_PARAM_LIFTING_DISTANCE,
    UI_PRINT_PARAM_LIFTING_SPEED,
    UI_PRINT_PARAM_BT_LIFTING_SPEED,
    UI_PRINT_PARAM_REST_TIME_AFTER_RETRACT,
    UI_PRINT_PARAM_MAX  // 22
};
enum ui_print_status_t {
    UI_PRINT_STATUS_IDLE = 0,
    UI_PRINT_STATUS_PREPARE,
    UI_PRINT_STATUS_PRINTING,
    UI_PRINT_STATUS_PAUSED,
    UI_PRINT_STATUS_STOPPING,
    UI_PRINT_STATUS_STOPPED,
    UI_PRINT_STATUS_FINISHED,
    UI_PRINT_STATUS_ERROR,
};

// A print's own figures at its end, for the cloud's reports of that end: the engine lets go of
// them as its status goes back to idle (a stopped print's layer count is 0 again).
struct print_end_figures_t {
    const char *path = nullptr;  // the print file
    int layers = 0;              // layers printed, as its history row says
    int total_layers = 0;
    int time_used = 0, time_total = 0;  // seconds
    uint32_t start_time = 0;            // seconds since the epoch
    uint32_t print_id = 0;              // the cloud's id of the print; 0 the current one
};

struct print_events_t {
    // The texts the engine shows, by phrase id (the UI's translation).
    const char *(*lv_i18n_get_text)(const char *id) = [](const char *id) { return id; };
    // Status beeps, and the touch beep of the standby overlay's own tap handlers.
    void (*beep_event)(int times, int beep_us, int frequency) = [](int, int, int) {};
    void (*beep)(int beep_us) = [](int) {};

    // Printing screen; any thread.
    bool (*ui_printing_exists)() = [] { return false; };
    void (*ui_printing_set_status)(int status) = [](int) {};
    void (*ui_printing_set_param_label)(int which, const char *text) = [](int, const char *) {};
    void (*ui_printing_set_preview_img)(int kind) = [](int) {};
    void (*ui_printing_set_ip_label)(const char *text) = [](const char *) {};
    void (*ui_printing_set_height)(float cur_mm, float total_mm) = [](float, float) {};
    void (*ui_printing_set_exposure_times)(int normal_ms, int bottom_ms) = [](int, int) {};
    void (*ui_printing_set_layer)(int cur, int total) = [](int, int) {};
    void (*ui_printing_set_progress)(int percent) = [](int) {};
    void (*ui_printing_set_layer_text)(const char *text) = [](const char *) {};
    void (*ui_printing_show_bar_anim)(int show) = [](int) {};
    void (*ui_printing_set_pause_button)(int paused) = [](int) {};
    void (*ui_printing_set_btn_pause_disable)(int disabled) = [](int) {};
    void (*ui_printing_disable_end_buttons)() = [] {};
    void (*ui_printing_set_finish_button_style)() = [] {};
    void (*ui_printing_show_error)(const char *text) = [](const char *) {};
    void (*ui_printing_show_file_check_box)(int show) = [](int) {};
    void (*ui_printing_hide_file_check_box)() = [] {};
    void (*ui_printing_show_file_check_error)() = [] {};
    void (*ui_printing_show_preheat_box)(int show) = [](int) {};
    void (*ui_printing_show_stir_box)(int show) = [](int) {};
    void (*ui_printing_set_stir_progress)(int done, int total) = [](int, int) {};
    void (*ui_printing_set_light_button)(int on) = [](int) {};
    void (*ui_printing_invalidate_slice_img_nolock)() = [] {};
    void (*ui_printing_refresh_print_params)() = [] {};
    void (*ui_printing_start_stopping_shade_timeout)() = [] {};
    // Home page after a stopped or failed print (UI thread or `mutex` held).
    void (*async_print_stoped_screen_jump)() = [] {};
    // Top bar opacity; the standby overlay's preview; the print's seconds counter and the
    // printing screen's value refresh (`ui_print_update_timer`). Any thread.
    void (*ui_async_status_bar_opa)(int opacity) = [](int) {};
    void (*ui_async_set_standby_preview_img)(int kind) = [](int) {};
    void (*ui_async_print_time_timer_start)() = [] {};
    void (*ui_async_print_time_timer_pause)() = [] {};
    void (*ui_async_print_time_timer_resume)() = [] {};
    void (*ui_async_print_time_timer_stop)() = [] {};
    void (*ui_async_ui_update_timer_stop)() = [] {};

    // Heater: the print's preheat flow begins; the switch (true when it took).
    void (*ui_heater_enter_print_preheat_flow)() = [] {};
    void (*ui_heater_leave_print_preheat_flow)(bool was_on) = [](bool) {};
    bool (*ui_heater_set)(int on) = [](int) { return false; };
    // The chamber light; any thread.
    void (*ui_light_set)(bool on) = [](bool) {};
    // Fills the shared preview picture from the big preview read last.
    void (*preview_img_fill)() = [] {};

    // Notices around a print; any thread.
    void (*temperature_check_timer_create)() = [] {};
    void (*dripping_timer_show_start)() = [] {};
    void (*ui_async_show_high_fail_risk)() = [] {};
    void (*print_high_fail_risk_msgbox_destroy)() = [] {};
    void (*ui_async_show_foreign_notice)() = [] {};
    void (*ui_async_close_foreign_notice)() = [] {};
    // The end of a print: the questions that would act on it (pause, stop, temperature drop).
    void (*ui_async_close_print_questions)() = [] {};
    // Boxes. UI thread or `mutex` held: a print ended by an error (alarm; OK restores the
    // status light) and a plain notice. Any thread: the failed power-loss resume, and the low
    // chamber temperature before a print, whose buttons call `start_first_print_event_handler`
    // and `turn_on_heater_by_event`.
    void (*print_error_box)(const char *title, const char *info) = [](const char *, const char *) {
    };
    void (*print_notice_box)(const char *title, const char *info) = [](const char *, const char *) {
    };
    void (*resume_failed_box)(int layer, int total, float height_mm) = [](int, int, float) {};
    // Any thread: the LCD link's fault box (the FPGA stopped answering), which holds starts.
    void (*lcd_link_error_box)() = [] {};
    void (*low_temperature_box)() = [] {};

    // The running print's history row.
    int (*print_history_prepare_context)(const char *path) = [](const char *) { return 0; };
    int (*print_history_begin)(int start_layer) = [](int) { return 0; };
    void (*print_history_finalize)(int state, int layers, int reason) = [](int, int, int) {};
    // The running row written as the print stands; the printing thread, once a minute.
    void (*print_history_checkpoint)(int layers) = [](int) {};
    // The row a power cut left running for `path`, closed as stopped with the layers the board
    // did (`reached`): its resume was stopped before it printed. Any thread.
    void (*print_history_close_stopped)(const char *path, int reached) = [](const char *, int) {};
    // Removes the oldest time-lapse videos beyond the kept number.
    void (*timelapse_file_number_limit)() = [] {};

    // Cloud reports.
    void (*drel_ota_set_flag)(uint32_t set_mask, uint32_t clear_mask) = [](uint32_t, uint32_t) {};
    void (*drel_ota_set_print_state)(int state) = [](int) {};
    int (*drel_ota_mark_cancel)(int arg) = [](int) { return 0; };
    void (*drel_ota_send_printer_error)(int state, const char *code) = [](int, const char *) {};
    uint32_t (*drel_ota_new_print_id)() = [] { return uint32_t(0); };
    uint32_t (*drel_ota_get_print_id)() = [] { return uint32_t(0); };
    // A power-loss resume goes on under the id its print had.
    void (*drel_ota_keep_print_id)(uint32_t id) = [](uint32_t) {};
    // The print's own figures at its end (a start's early end too).
    void (*drel_ota_print_ended)(const print_end_figures_t *figures) =
        [](const print_end_figures_t *) {};
    void (*mqtt_report_print_status)(int status) = [](int) {};

    // Time-lapse recorder and camera.
    timelapse_ctx *(*timelapse_init)(const timelapse_init_t *params, timelapse_cb_t cb,
                                     void *context) =
        [](const timelapse_init_t *, timelapse_cb_t, void *) -> timelapse_ctx * { return nullptr; };
    void (*timelapse_deinit)(timelapse_ctx *recorder) = [](timelapse_ctx *) {};
    void (*timelapse_update)(timelapse_ctx *recorder, int layer) = [](timelapse_ctx *, int) {};
    void (*timelapse_ending_capture_pause)(timelapse_ctx *recorder) = [](timelapse_ctx *) {};
    void (*timelapse_ending_capture_resume)(timelapse_ctx *recorder) = [](timelapse_ctx *) {};
    void (*timelapse_ending_shot_gap_set)(timelapse_ctx *recorder, int ms) = [](timelapse_ctx *,
                                                                                int) {};
    void (*timelapse_ending_drop_next)(timelapse_ctx *recorder, int frames) = [](timelapse_ctx *,
                                                                                 int) {};
    int (*camera_is_valid)() = [] { return 0; };
    void (*camera_ask_frame)() = [] {};
    void (*camera_set_auto_exposure)(int on) = [](int) {};
    bool (*camera_timelapse_stream_on)() = [] { return false; };
};

// Filled by app/ at start-up; read by the engine from any thread afterwards.
extern print_events_t print_events;

// A text of the engine by phrase id.
inline const char *print_text(const char *id) {
    return print_events.lv_i18n_get_text(id);
}
