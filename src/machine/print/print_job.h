// One print from the printing screen's load to its end: the start flow and the pre-print
// stage counter, the print proper (printing thread, preview thread, 5 s screen refresh), the
// status-driven print loop, the stop sequence, the layer skip of a resume and the power-loss
// resume record "/customer/resume_print.dat". Owns the printing and preview threads (recorded
// workers, joined at shutdown; they answer a stop request by storing 2) and the globals below.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "lvgl.h"
#include "machine/board/board_commands.h"     // PrintParaSt
#include "machine/print/print_resume_file.h"  // resume_print_kept_t

// The file to print (a logical path), its source (0 local storage, 1 USB stick, 2 stick file
// copied to local storage first) and whether the time-lapse was asked for; set by the print
// hand-off before the print starts.
extern char printFilePath[256];
extern int g_print_type;
extern int timelapse_open;

// 1: the print is being cancelled or was ended by the engine; every wait polls it.
extern std::atomic<uint8_t> G_PrintingCancel;
// Pre-print stages (preheat, stir) still running.
extern std::atomic<int> s_prepare_stages;
// 1: the printing thread must leave (heartbeat watchdog); it stores 2 when it leaves. Cleared
// at every print start, so that an alarm of one print cannot stop the next.
extern std::atomic<int> PrintingThread_stop;
extern std::atomic<int> ShowPreviewThread_stop;
extern std::atomic<int> ShowPreviewThread_running;
// Layers streamed when the preview last drew a slice; -1 until the first.
extern std::atomic<int> currentLayerIndex;
// 1: the print was stopped from a foreign-object or temperature-drop warning (set on the UI
// thread, read by the printing thread).
extern std::atomic<int> foreign_Cancel_flag;
// The chamber temperature at the start, recorded by whichever thread starts the print and
// read by the UI thread's temperature-drop check.
extern std::atomic<float> start_temperature;
extern lv_timer_t *ui_print_update_timer;

// The layer preview of the FPGA stream is 395 x 210.
constexpr int SLICE_W = 395;
constexpr int SLICE_H = 210;
constexpr size_t SLICE_BYTES = size_t(SLICE_W) * SLICE_H * 4;
// The slice preview, blue-green-red-alpha, and its image descriptor.
extern uint8_t argb[SLICE_BYTES];
extern lv_img_dsc_t g_slice_img_dsc;

// The power-loss resume record, written raw (364 bytes).
struct resume_print_data_t {
    char path[256];
    PrintParaSt print_para;
};
static_assert(sizeof(resume_print_data_t) == 364, "the record's file layout");
extern resume_print_data_t resume_print_data;
// The cloud's id of the print the record is for, saved beside it (print_resume_file.h): set by
// the print's first save, and by the power-loss offer from the side file after a restart.
extern std::atomic<uint32_t> resume_print_cloud_id;
// The same for the print's first start (seconds since the epoch, 0 unknown) and its time-lapse
// video (logical path, empty when none): a resumed print is the print it was, reported from its
// start and recorded on in its video.
extern std::atomic<uint32_t> resume_print_start_time;
extern char resume_print_video[256];
// A print of its own (not a resume after a power loss) is about to save its first record: what is
// kept beside it is taken from the running print (its cloud id, start and video).
void resume_print_kept_of_this_print();
// What the side file of the record on disk keeps of its print, read without touching
// `resume_print_data` (the board's receive thread reads it); false when there is none. Any thread.
bool resume_print_kept_load(resume_print_kept_t *kept);
constexpr const char *RESUME_PRINT_DATA_PATH = "/customer/resume_print.dat";     // logical path
constexpr const char *RESUME_PRINT_DATA_TMP = "/customer/resume_print.dat.tmp";  // logical path

// A print start is accepted (any source): takes the hardware for the print while no print is
// under way and nothing else holds it, atomically with that check, the main board answers and no
// box about the hardware waits for its answer (print_start_hold); false (logged naming `by` and
// the reason) otherwise. The print holds it until it has ended or its start has failed. Any
// thread.
bool print_start_accept(const char *by);
// A start that was accepted but will not reach the engine (a refused choice, a box that could not
// open, a screen that could not load) lets the hardware go again. Any thread.
void print_start_abandon(const char *why);

// A start is one life from its acceptance (the printer taken for the print, or handed to it by
// the power-loss offer) to its print proper (the printing thread started) or its end: the
// hand-over to the UI thread, the stick copy, the printing screen's load, the file check and the
// preparation (preheat, stir). A stop from any source ends it at whichever of these it is in.
// True while the print's present hold is such a start. Any thread.
bool print_start_under_way();
// A stop of the start under way (from print_stop_request): true when the start is now to end, or
// a stop ended it already; false when no start is under way (nothing holds the printer for a
// print, or its print proper has begun, whose stop goes through its status). Any thread.
bool print_start_stop();
// Whether a stop has ended the start under way. Any thread.
bool print_start_stopped();
// Each step of a start looks here before it goes on: when a stop ended the start, it takes the
// road out (start_failed_back_home, the screens left as they stand unless the printing screen
// is up) and returns true. `step` names the step for the log. Any thread.
bool print_start_end_if_stopped(const char *step);

// The print start on the UI thread, for `printFilePath`.
void Print_start_event();
// How a start that ends before its print proper leaves the screens.
enum print_start_exit_t {
    PRINT_START_EXIT_HOME,          // the home page (a cancel: nothing to explain)
    PRINT_START_EXIT_FILE_ERROR,    // the home page with the file-error box
    PRINT_START_EXIT_START_FAILED,  // the home page with the could-not-start box
    PRINT_START_EXIT_CHECK_ERROR,   // the file check's error form stays; its OK leads home
    PRINT_START_EXIT_STOPPED,       // a stop ended it: home from the printing screen, else stay
    PRINT_START_EXIT_BOARD_SILENT,  // the main board does not answer: home with a box that says so
    PRINT_START_EXIT_BOARD_LOST,  // the board's silence ended the preparation: its own box says so
};
// The one way out of a start that ends before its print proper (file not opened or refused, file
// check failed, preparation cancelled, printing thread not started): the file closed, the stages
// and a later-layer request dropped, the zonal test ended, the time-lapse closed without a video,
// the status back to IDLE, and the screens as `how` says, once the printing screen's load is
// over. Any thread.
void start_failed_back_home(print_start_exit_t how);
// Starts preheat and stir where the settings ask for them, or the print.
void print_preheat_or_start_print();
// End of one counted pre-print stage; the last one starts the print.
void print_prepare_stage_done(const char *who);
// IDLE -> PREPARE_PRINT (RESUME_PRINT for a power-loss resume), forced when refused, but never
// over a stop (STOP_HAND) nor for a start a stop has ended.
void print_enter_prepare_status();
// The print proper: status, history row, printing and preview threads, refresh timer.
void PrintingWindowLogic_StartFirstPrint();
// Waits until the history row of the print proper is begun (the insert and its picture run
// beside the preparation). Any thread but the UI's.
void print_history_wait_begun();
// Buttons of the low-temperature notice.
void start_first_print_event_handler(lv_event_t *e);
void turn_on_heater_by_event(lv_event_t *e);
// One pass of the status-driven print loop (printing thread only).
void ZVQDLPPrint_PrintLoop();
// The stop sequence (printing thread only).
void ZVQDLPPrint_StopPrint();
// The 5 s refresh of the printing screen and the standby overlay.
void print_ui_update_timer(lv_timer_t *t);
void update_printing_ui();
// Skips n layers of `G_Reader` without sending them; returns the layers skipped (fewer than n
// when one cannot be read or the program is exiting).
int skip_layer(int n);

// Resume record: 1 written / loaded, 0 not.
int resume_print_data_save();
int resume_print_data_load();

// The path the print reads: the local copy for a stick file copied first (source 2), else
// `printFilePath`.
const char *print_open_path();
// A stick file's local copy (source 2) is done with: the print or its start has ended. Removes it
// and sets the source back to 0; nothing for another source. The print file is closed first.
void print_local_copy_remove(const char *why);
// Tells the cloud the print's own figures at its end: `layers` printed, its start, its file's
// total and, when the print proper ran (`ran`), its time.
void print_report_end(int layers, bool ran);
// Whether the printing thread runs (for tests and the shutdown).
bool print_thread_running();

// The program is exiting (the exit flag is set): the engine's threads leave at their next wait
// and nothing new starts. A print under way keeps its resume record, the board's job and its
// history row as a power cut leaves them, and keeps the printer: the exit puts its hardware back
// (`hw_owner_end_at_exit`). A print already ending runs the rest of its stop sequence without
// waiting on the board.
bool print_exit_requested();
// The shutdown's part: a print the exit left under way writes its history checkpoint (its time and
// the layers the board finished), as its printing thread does each minute, so a print not resumed
// after the restart keeps them. Once before the put-back's black image, whose FPGA may not
// answer (the printing thread may still run then, or hang on that FPGA), and again once the
// engine's threads are joined. Nothing when no print was left.
void print_exit_checkpoint();
// The shutdown's part, once the engine's threads are joined: closes the time-lapse a print left
// open and the print file.
void print_engine_shutdown();
