// The displayed state of the current print, written by the print engine and read by the
// screens, the LAN link and the cloud client. Guarded by the print-state lock, which is also
// the lock of the other screen value models; hold it only for copies.
#pragma once

enum print_error_cause_t {
    PRINT_CAUSE_OK = 0,
    PRINT_CAUSE_FOREIGN_BODY = 6,
    PRINT_CAUSE_SG_OFFLINE = 9,
    PRINT_CAUSE_UDISK_REMOVE = 12,
    PRINT_CAUSE_ERROR = 19,
    PRINT_CAUSE_MOVE_ABNORMAL = 20,
    PRINT_CAUSE_FILE_ERROR = 24,
    PRINT_CAUSE_LCD_LINK = 25,  // the FPGA, the masking LCD's controller, stopped answering
};

struct print_state_t {
    int status;
    int cur_layer;
    int total_layer;
    float cur_height_mm;
    float total_height_mm;
    int progress_percent;  // 0..100
    int time_used_s;
    int time_total_s;
    int normal_exposure_ms;
    int bottom_exposure_ms;
    bool controls_enabled;
    bool error_active;
    char error_message[128];
    char file_name[256];
    char ip_text[32];
    bool pause_paused;
    bool finish_style_request;
    bool preheat_online;
    char preheat_text[64];
    char param_text[22][64];
    int param_dirty_mask;
    int error_cause;  // print_error_cause_t
};

extern print_state_t g_print_state;

void print_state_lock();
void print_state_unlock();

// Stores both; with total > 0 also the progress (cur * 100 / total, truncated, 0..100).
void print_state_set_layer(int cur, int total);
void print_state_set_height(float cur_mm, float total_mm);
void print_state_set_time(int used_s, int total_s);
void print_state_set_exposure_times(int normal_ms, int bottom_ms);
void print_state_set_status(int status);
void print_state_set_controls_enabled(bool en);
// Sets the progress directly, clamped to 0..100.
void print_state_set_progress(int percent);
// Marks the error; keeps at most 127 characters of msg (NULL empties the text).
void print_state_set_error(const char *msg);
void print_state_clear_error();
// Records the first cause of a print; later ones are ignored until print_state_clear_error.
void print_state_set_error_cause(print_error_cause_t cause);
print_error_cause_t print_state_get_error_cause();
// A copy of the whole record taken under the lock.
print_state_t print_state_snapshot();
