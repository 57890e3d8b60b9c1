// The cloud in the printer: the cloud module's start and stop, the binding query, the print
// state, flags and errors reported to the cloud, and the cloud print id. Owns `vxm_ota` and
// `device_sn`.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

// The cloud library context; null until the cloud module has created it (and again after it
// released it). Every thread of the module reads it.
struct ota_ctx_t;
struct ota_transfer_t;
struct print_end_figures_t;
extern std::atomic<ota_ctx_t *> vxm_ota;
// The context for the length of one call into the library: the module's release waits until no
// use is in flight, so a call begun before the stop never meets a freed context. Null when the
// module has not created it or is stopping.
class ota_ctx_use {
  public:
    ota_ctx_use();
    ~ota_ctx_use();
    ota_ctx_use(const ota_ctx_use &) = delete;
    ota_ctx_use &operator=(const ota_ctx_use &) = delete;
    ota_ctx_t *get() const { return ctx_; }

  private:
    ota_ctx_t *ctx_;
};
// The device serial number ("0000" + the wlan MAC in lower-case hex), "0000" without a MAC.
extern char device_sn[17];

// Starts the cloud module; the thread-creation result (0 also without a library context).
int drel_ota_init_module();
// Stops the cloud link thread and releases the library context.
void drel_ota_deinit_module();
// Publishes the binding-state query when `vxm_ota` exists; otherwise does nothing.
void drel_ota_send_bindinfo();

// The print state, flag word and errors reported to the cloud; any thread.
void drel_ota_set_print_state(int state);
void drel_ota_set_flag(uint32_t set_mask, uint32_t clear_mask);
int drel_ota_mark_cancel(int arg);
void drel_ota_send_printer_error(int state, const char *code);
// Reports a print status change.
void mqtt_report_print_status(int status);
// Draws the id of a new print (ten digits beginning with 1) and returns it; the current one,
// drawn first when none was.
uint32_t drel_ota_new_print_id();
uint32_t drel_ota_get_print_id();
// A print that goes on under the id it had (a power-loss resume): it becomes the current id.
void drel_ota_keep_print_id(uint32_t id);
// A print has ended (a start that ended before its print too, a print the power cut left that
// will not be resumed): the reports of its end carry these figures, its own, until the next
// print's id is drawn or kept. The engine lets go of them at its end (a stopped print's layer
// count goes back to 0 with the idle status). A print id of 0 stands for the current one.
void drel_ota_print_ended(const print_end_figures_t *figures);
// Publishes the live-stream information (liveInfo) with the stream's pin code.
void drel_ota_stream_live_info_update(const char *pin_code);
// Settings reported to the cloud; any thread. The three report functions copy the detection
// setting from `Config` into its cloud option; the status light takes its mode (0 off, 1 white,
// 2 RGB); each then asks for a status push. A maintenance reset asks for a device-info push.
void function_highrisk_report_state();
void function_residue_detection_report_state();
void function_temperature_warning_report_state();
void drel_ota_set_status_light(int mode);
// The chamber light's state (0 off, 1 on) for the next status push; any thread.
void drel_ota_set_chamber_light(int on);
// The heaters' switched state and target temperature (°C); any thread.
void drel_ota_set_heater(bool on, int temperature);
void drel_ota_maintenance_reset(int which);
// While a print is under way, hands the detection switch to the running print on the main
// board; otherwise nothing (every print start sends both switches).
void drel_ota_report_failure_detection_sw(bool on);
void drel_ota_report_foreign_matter_sw(bool on);
// The bound user's name (the client's "mqtt_user" option), null while there is no client.
const char *drel_ota_get_mqtt_user();

// For the cloud screens and workers; each is a no-op without the library context, with the
// result given.
// 1 while the printer is bound.
int drel_ota_is_bound();
// The binding QR text into `buf`: -1 without a buffer or size, else 0 (buffer unchanged
// without the context).
int drel_ota_get_bind_qrcode(char *buf, int size);
// Publishes the unbind request: 0, -1 without the context.
int drel_ota_unbind();
// The running transfer's percent: 0 without the context.
int drel_ota_get_progress();
// Uploads a log archive; the library's result, -1 without the context.
int drel_ota_upload_log(const char *path, char *reply, size_t size);
// Uploads a time-lapse video (the program's path, as "/mnt/path/...") of print `print_id`, one
// upload at a time; the library's result, -1 without the context. A stop set on `xfer` (the
// caller's record of this upload) also while it waits for its turn ends it without a PUT.
int drel_ota_video_upload(const char *path, int print_id, ota_transfer_t *xfer = nullptr);
