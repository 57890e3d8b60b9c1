// Stand-in: an empty titled screen; the setters keep their values in `g_print_state` and log
// what the boxes and pages would show.
#include "printing/ui_printing.h"

#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "core/print_state.h"
#include "core/ui_thread.h"
#include "machine/print/print_events.h"  // UI_PRINT_PARAM_FILE_NAME
#include "ui/titled_screen.h"

// Receives what the print engine wants shown and either stores it in `g_print_state` or writes it
// to the log. Fields written directly here are guarded by the print-state lock; height, exposure,
// layer, progress, error and control changes go through the `print_state_set_*` functions instead.
// No setter touches a widget, so none depends on the screen having been set up.
ui_printing_t g_ui_printing;

namespace {
// Cuts the text to `cap` - 1 bytes and always terminates it; null is stored as an empty text. It
// takes the lock itself, so callers here do not hold it.
void store_text(char *dst, size_t cap, const char *text) {
    print_state_lock();
    snprintf(dst, cap, "%s", text ? text : "");
    print_state_unlock();
}
void note(const char *what, int value) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ printing screen ] %s %d\n", what, value);
}
}  // namespace

void setup_scr_screen_Printing() {
    ui_titled_screen(g_ui_printing, "Print");
}
// True even before setup_scr_screen_Printing() has run.
bool ui_printing_exists() {
    return true;
}
void ui_printing_set_status(int status) {
    note("status", status);
}
// Ids outside 0 to 21 are dropped without a log line. A null text clears the entry.
void ui_printing_set_param(int id, const char *text) {
    if (id < 0 || id >= 22) return;
    store_text(g_print_state.param_text[id], sizeof g_print_state.param_text[id], text);
    // The file name is kept a second time in a field of its own, cut to that field's size.
    if (id == UI_PRINT_PARAM_FILE_NAME)
        store_text(g_print_state.file_name, sizeof g_print_state.file_name, text);
}
void ui_printing_set_preview_img(int kind) {
    note("preview kind", kind);
}
// Null leaves the old address in place, unlike ui_printing_set_param(), where it clears the text.
// Measuring stops one byte short of the buffer, so the terminator at index `n` still fits. Only
// the copy needs the lock, as the measuring reads just the caller's text.
void ui_printing_set_ip_label(const char *text) {
    if (!text) return;
    size_t n = strnlen(text, sizeof g_print_state.ip_text - 1);
    print_state_lock();
    memcpy(g_print_state.ip_text, text, n);
    g_print_state.ip_text[n] = '\0';
    print_state_unlock();
}
void ui_printing_set_height(float cur_mm, float total_mm) {
    print_state_set_height(cur_mm, total_mm);
}
void ui_printing_set_exposure_times(int normal_ms, int bottom_ms) {
    print_state_set_exposure_times(normal_ms, bottom_ms);
}
void ui_printing_set_layer(int cur, int total) {
    print_state_set_layer(cur, total);
}
void ui_printing_set_progress(int percent) {
    print_state_set_progress(percent);
}
// Null is replaced by an empty text, since passing it to %s is undefined.
void ui_printing_set_layer_text(const char *text) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ printing screen ] layer line: %s\n", text ? text : "");
}
void ui_printing_show_bar_anim(int show) {
    note("bar animation", show);
}
// Any non-zero value counts as paused.
void ui_printing_set_pause_button(int paused) {
    print_state_lock();
    g_print_state.pause_paused = paused != 0;
    print_state_unlock();
}
void ui_printing_set_btn_pause_disable(int disabled) {
    note("pause button disabled", disabled);
}
void ui_printing_disable_end_buttons() {
    print_state_set_controls_enabled(false);
}
// Only raises a request flag; nothing in this code lowers it again.
void ui_printing_set_finish_button_style() {
    print_state_lock();
    g_print_state.finish_style_request = true;
    print_state_unlock();
}
void ui_printing_show_error(const char *text) {
    print_state_set_error(text);
}
void ui_printing_show_file_check_box(int show) {
    note("file check box", show);
}
// Leaves the same log line as ui_printing_show_file_check_box(0).
void ui_printing_hide_file_check_box() {
    note("file check box", 0);
}
void ui_printing_show_file_check_error() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ printing screen ] file check overlay shows its error form\n");
}
void ui_printing_show_preheat_box(int show) {
    note("preheat box", show);
}
void ui_printing_show_stir_box(int show) {
    note("stir box", show);
}
void ui_printing_set_stir_progress(int done, int total) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ printing screen ] stir %d / %d\n", done, total);
}
void ui_printing_set_light_button(int on) {
    note("light button", on);
}
// With no slice picture on this screen, there is nothing to redraw.
void ui_printing_invalidate_slice_img() {}
void ui_printing_invalidate_slice_img_nolock() {}
void ui_printing_refresh_print_params() {}
void ui_printing_start_stopping_shade_timeout() {
    note("stopping shade", 1);
}
void ui_printing_set_preheat_view(int, const char *) {}
void Printing_complete_show() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ UI ] print-complete page\n");
}
void async_print_stoped_screen_jump() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ printing screen ] back to the home page\n");
}
// Passes the call through ui_dispatch(), whereas Printing_complete_show() called directly runs in
// the caller's own thread.
void ui_async_show_print_complete() {
    ui_dispatch([] { Printing_complete_show(); });
}
