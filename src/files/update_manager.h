// The update manager: one update run installs every component found in an update folder (the
// motion and heater board firmware, the FPGA bitstream and gray mask, the program and a file
// bundle), with the installers running side by side and the manager waiting for all of them,
// then rebooting or returning the machine to normal use. Owns `s_update_running`.
#pragma once
#include <atomic>
#include <cstdio>
#include <string>

enum { UPDATE_TYPE_USB = 0, UPDATE_TYPE_OTA = 1 };

// The update folder's name under its base, and the cloud package's base.
constexpr const char *UPDATE_FOLDER_NAME = "Vexmora_Brenta_Zast_Q9X_Vorn";
constexpr const char *UPDATE_OTA_BASE = "/mnt/vxm_ota";  // logical path
// Component files in the update folder.
constexpr const char *UPDATE_FILE_MCU = "marlin.bin";
constexpr const char *UPDATE_FILE_HEATER = "app.bin";
constexpr const char *UPDATE_FILE_FPGA = "fpga_kq9tz_04.bin";
constexpr const char *UPDATE_FILE_FPGA_MASK = "fpga_gray_kq9tz.bin";
constexpr const char *UPDATE_FILE_LVGL = "glintpanel";
constexpr const char *UPDATE_FILE_BUNDLE = "Vexmora_Brenta_Zast_Q9X_Vorn.bin";

// One update run at a time.
extern std::atomic<bool> s_update_running;

// The update folder of a run type (logical path): the stick's for UPDATE_TYPE_USB ("" when no
// stick is known), the cloud package's for UPDATE_TYPE_OTA.
std::string update_folder(int type);

// Starts an update run from the stick (0) or the cloud package (1). UI thread, or `mutex`
// held by the cloud client. Refused unless the print status is IDLE.
void firmware_update(int type);
// At start-up: removes "/mnt/glintpanel.old" left by the last program update.
void update_stale_binary_cleanup();
// Removes the staged copy "/mnt/test" when `drop_stage` is non-zero and, for a cloud run, the
// unpacked package folder; then flushes the file systems.
void update_staging_cleanup(int drop_stage);

// Threads of a run (detached; each returns at once when its component is not requested).
void *update_manager_thread(void *arg);
void *lvgl_cp_thread(void *arg);
void *file_stream_update_thread(void *arg);
// Installs a file bundle (logical path); sets its done bit or the error mark.
void file_stream_update(const char *file);
