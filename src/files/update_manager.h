// The update manager: one update run installs every component found in an update folder (the
// motion and heater board firmware, the FPGA bitstream and gray mask, the program and a file
// bundle), with the installers running side by side and the manager waiting for all of them,
// then rebooting or returning the machine to normal use. Owns `s_update_running`.
#pragma once
#include <atomic>
#include <cstdint>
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
// held by the cloud client. The run holds the printer's hardware (HW_UPDATE) until it ends;
// refused, with the busy box naming the holder, while another holds it.
void firmware_update(int type);
// The components a run of `type` installs (their request bits; nothing is set): those present in
// the update folder, for a stick run less the ones whose manifest version equals the running
// one, counted in `*skipped`.
uint32_t update_pick_components(int type, int *skipped);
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

// Program files in local storage (logical paths).
constexpr const char *UPDATE_PROGRAM = "/mnt/glintpanel";          // logical path
constexpr const char *UPDATE_PROGRAM_STAGE = "/mnt/test";          // logical path
constexpr const char *UPDATE_PROGRAM_OLD = "/mnt/glintpanel.old";  // logical path

// Puts the staged program in place of the running one without a shell: the running program
// hard-linked to ".old", the stage renamed over it, the folder synced; at every step a complete
// program is in place. 0, or the number of the step that failed (the running program, new or
// old, stays in place).
int update_program_swap();

// Set by the error end: installers leave at their next step.
extern std::atomic<bool> update_abort;
// A run that has not ended after this many minutes ends with the error end (a setting).
extern std::atomic<int> update_watchdog_min;
// The error end waits at most this long for the started installers to leave (milliseconds);
// the board loader's own wait is 60 s.
constexpr unsigned UPDATE_INSTALLER_WAIT_MS = 90000;

// Seams. The manifest's version text of a component ("mcu", "heater", "fpga", "lvgl");
// usb_manifest_get_version unless replaced.
extern std::string (*update_manifest_lookup)(const char *key);
// True while a flash writer of the run (bitstream or mask) still holds the flash; the error
// end waits for it rather than leave a half-written flash. A seam for tests.
extern bool (*update_flash_writer_busy)();
// Tests: called before each step of the program swap; a non-zero return is taken as that
// step's errno.
extern int (*update_swap_fault)(int step);
