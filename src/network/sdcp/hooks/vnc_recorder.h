// Recorder and player of touch events, injected gestures (tap, swipe) and the command file
// "cmd" of the hooks' private folder through which a developer drives the UI. Recording and
// playback take the recorder's lock; the player and the gesture run on one thread each, joined
// by the stop. Waits go through the clock seam.
#pragma once
#include <cstdint>

inline constexpr uint32_t VNC_REC_MAGIC = 0x564E4352;  // "RCNV" in the file
inline constexpr uint32_t VNC_REC_VERSION = 1;
inline constexpr const char *VNC_CMD_FILE = "cmd";
inline constexpr const char *VNC_REC_FILE = "recording.vncr";

// One recorded event, 16 bytes little-endian in the file.
struct rec_event_t {
    uint64_t timestamp_ms;  // since the recording started
    int16_t x, y;           // remote-view coordinates
    uint8_t pressed;
    uint8_t reserved[3];
};
static_assert(sizeof(rec_event_t) == 16);

// Opens the private folder: 0 or -1.
int vnc_recorder_init();
// Stops recording and playback, waits for a running gesture.
void vnc_recorder_deinit();
// Starts recording into `name` of the private folder: 0, or -1 while recording or when the file
// cannot be made.
int vnc_recorder_start(const char *name);
void vnc_recorder_record_event(int x, int y, int pressed);
void vnc_recorder_stop();
bool vnc_recorder_is_recording();
// Plays `name` once or, with `loop`, until stopped: 0, or -1 while playing, for a file that
// cannot be opened or with a wrong magic or version.
int vnc_recorder_playback(const char *name, int loop);
void vnc_recorder_stop_playback();
bool vnc_recorder_is_playing();
// Reads the command file when it changed since the last poll, acts on each line and empties it.
void vnc_recorder_poll();
// A tap (press, release 50 ms later) or a swipe (16 ms steps over `ms`, 16 to 5000) in UI
// coordinates on the gesture thread: 0, or -1 while another gesture runs or out of range.
int vnc_inject_tap(int x, int y);
int vnc_inject_swipe(int x1, int y1, int x2, int y2, int ms);
// True while a gesture runs.
bool vnc_inject_busy();
