// Touch recorder, player, gestures and the command file of the UI hooks.
#include "network/sdcp/hooks/vnc_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/fd_write.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "network/sdcp/hooks/vnc_input.h"
#include "network/sdcp/hooks/vnc_screenshot.h"
#include "network/sdcp/hooks/vnc_ui_dump.h"
#include "network/sdcp/hooks/vnc_util.h"
#include "ui/screen_registry.h"

namespace {
// Turns lines of the command file into touches, recordings, captures and screen changes, and plays
// recordings back. vnc_recorder_poll reads the file and gives each line to `command`, which calls
// the public functions further down. Recorder, player and gesture each have a mutex for start and
// stop, and an atomic flag. For the two threads the flag is also the stop signal, because their
// waits give up when it falls. A finished thread stays joinable until the next start or stop of
// its kind joins it.
std::mutex s_rec_lock;  // the recording file and its start
int g_rec_fd = -1;
uint64_t g_rec_start_time;
std::atomic<bool> g_recording{false};

std::mutex s_play_lock;  // start and stop of the player
std::thread g_play_thread;
std::atomic<bool> g_playing{false};

std::mutex s_inject_lock;
std::thread g_inject_thread;
std::atomic<bool> g_inject_busy{false};

timespec s_cmd_mtime{};

// Writes the lowest byte first whatever the host's byte order: 0x0102 in two bytes becomes 02 01.
void put_le(uint8_t *p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint64_t get_le(const uint8_t *p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Sleeps `ms` in short steps; false as soon as `keep` turns false.
bool wait_while(uint64_t ms, const std::atomic<bool> &keep) {
    uint64_t end = mono_ms() + ms;
    while (keep.load()) {
        uint64_t now = mono_ms();
        if (now >= end) return true;
        // Steps of at most 10 ms bound how long a stop goes unnoticed; a wait of 16 ms sleeps 10
        // and then 6.
        sleep_ms(end - now < 10 ? end - now : 10);
    }
    return false;
}

// Owns `fd` and closes it at the end. A short record ends the pass just as the end of the file
// does.
void play(int fd, bool loop) {
    thread_name_set("vnc-play");
    do {
        // Skips the 8 byte header, on each pass of a loop again.
        if (lseek(fd, 8, SEEK_SET) != 8) break;
        uint64_t start = mono_ms();
        uint8_t rec[16];
        while (g_playing.load() && read(fd, rec, sizeof rec) == ssize_t(sizeof rec)) {
            uint64_t at = get_le(rec, 8);
            uint64_t now = mono_ms();
            // Times count from the start of the pass, not from the previous event, so small delays
            // do not add up. An event at 1000 reached after 400 ms waits 600.
            if (start + at > now && !wait_while(start + at - now, g_playing)) break;
            int16_t lx, ly;
            vnc_input_vnc_to_lvgl(int16_t(get_le(rec + 8, 2)), int16_t(get_le(rec + 10, 2)), &lx,
                                  &ly);
            vnc_inject_touch(lx, ly, rec[12] ? 1 : 0);
            // A pressed record is played as a complete tap, with its own release after 50 ms.
            if (rec[12]) {
                if (!wait_while(50, g_playing)) break;
                vnc_inject_touch(lx, ly, 0);
            }
        }
    } while (loop && g_playing.load());
    close(fd);
    // Releases the pointer in case a stop broke off the hold above.
    vnc_inject_touch(0, 0, 0);
    g_playing = false;
}

int start_gesture(int x1, int y1, int x2, int y2, int ms, bool swipe) {
    std::lock_guard<std::mutex> lk(s_inject_lock);
    if (g_inject_busy.load()) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ vnc ] gesture ignored: another one runs\n");
        return -1;
    }
    // The earlier gesture is over but its thread is still joinable, and assigning over a joinable
    // std::thread ends the program.
    if (g_inject_thread.joinable()) g_inject_thread.join();
    // Set before the thread exists, since its waits would give up at once on a false flag.
    g_inject_busy = true;
    g_inject_thread = std::thread([=] {
        thread_name_set("vnc-inject");
        vnc_inject_touch(x1, y1, 1);
        if (swipe) {
            // 300 ms gives 18 steps; from x 100 to 460, step 9 lands on 100 + 360 * 9 / 18 = 280.
            int steps = ms / 16;
            for (int i = 1; i <= steps && g_inject_busy.load(); ++i) {
                if (!wait_while(16, g_inject_busy)) break;
                vnc_inject_touch(x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps, 1);
            }
            // Also reached when the swipe is broken off, so the pointer is not left pressed.
            vnc_inject_touch(x2, y2, 0);
        } else {
            wait_while(50, g_inject_busy);
            vnc_inject_touch(x1, y1, 0);
        }
        g_inject_busy = false;
    });
    return 0;
}

bool in_ui(int x, int y) {
    return x >= 0 && x < 1280 && y >= 0 && y < 720;
}

void command(const char *line) {
    int a, b, c, d, e;
    char name[256];
    if (strcmp(line, "start") == 0) {
        vnc_recorder_start(VNC_REC_FILE);
    } else if (strcmp(line, "stop") == 0) {
        vnc_recorder_stop();
    } else if (sscanf(line, "tap %d %d", &a, &b) == 2) {
        vnc_inject_tap(a, b);
    } else if (int n = sscanf(line, "swipe %d %d %d %d %d", &a, &b, &c, &d, &e); n >= 4) {
        // The duration is optional: four numbers give a swipe of 300 ms.
        vnc_inject_swipe(a, b, c, d, n == 5 ? e : 300);
    } else if (sscanf(line, "playloop %255s", name) == 1) {
        // Has to be tested before `play`, whose pattern also matches here: the blank in it accepts
        // no space at all, so "playloop demo" would play a file named "loop".
        if (vnc_util_is_safe_path(name) == 0) vnc_recorder_playback(name, 1);
    } else if (sscanf(line, "play %255s", name) == 1) {
        if (vnc_util_is_safe_path(name) == 0) vnc_recorder_playback(name, 0);
    } else if (strcmp(line, "stopplay") == 0) {
        vnc_recorder_stop_playback();
    } else if (strcmp(line, "screenshot") == 0) {
        vnc_screenshot_capture("screenshot.bmp");
    } else if (strcmp(line, "dumpui") == 0) {
        vnc_ui_dump_capture("dumpui.json");
    } else if (sscanf(line, "loadscreen %d", &a) == 1) {
        if (a >= 0 && a <= SCREEN_COUNT)
            ui_LoadScreen(screen_id_t(a), false, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
    } else if (strcmp(line, "status") != 0 && strcmp(line, "help") != 0 && line[0]) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ vnc ] unknown command: %.64s\n", line);
    }
}
}  // namespace

int vnc_recorder_init() {
    return vnc_private_dir_open();
}

void vnc_recorder_deinit() {
    vnc_recorder_stop();
    vnc_recorder_stop_playback();
    std::lock_guard<std::mutex> lk(s_inject_lock);
    // Makes a running swipe break off at its next wait instead of finishing. Joining under the
    // lock cannot deadlock, as the gesture thread never takes it.
    g_inject_busy = false;
    if (g_inject_thread.joinable()) g_inject_thread.join();
}

int vnc_recorder_start(const char *name) {
    std::lock_guard<std::mutex> lk(s_rec_lock);
    if (g_recording.load()) return -1;
    int fd = vnc_private_open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ vnc ] recording %s: %s\n", name ? name : "(null)",
                       strerror(errno));
        return -1;
    }
    uint8_t head[8];
    put_le(head, VNC_REC_MAGIC, 4);
    put_le(head + 4, VNC_REC_VERSION, 4);
    if (!fd_write_all(fd, head, sizeof head)) {
        close(fd);
        return -1;
    }
    // The descriptor and start time are in place before the flag rises, all under the lock that
    // vnc_recorder_record_event takes.
    g_rec_fd = fd;
    g_rec_start_time = mono_ms();
    g_recording = true;
    log_printf_lvl(LOG_LEVEL_INFO, "[ vnc ] recording to %s\n", name);
    return 0;
}

void vnc_recorder_record_event(int x, int y, int pressed) {
    std::lock_guard<std::mutex> lk(s_rec_lock);
    if (!g_recording.load()) return;
    uint8_t rec[16] = {};
    put_le(rec, mono_ms() - g_rec_start_time, 8);
    // The casts keep the two's complement bits, so -5 is stored as FB FF and `play` gets -5 back
    // through int16_t.
    put_le(rec + 8, uint16_t(int16_t(x)), 2);
    put_le(rec + 10, uint16_t(int16_t(y)), 2);
    rec[12] = pressed ? 1 : 0;
    if (!fd_write_all(g_rec_fd, rec, sizeof rec))
        log_printf_lvl(LOG_LEVEL_WARN, "[ vnc ] recording write failed: %s\n", strerror(errno));
    // Pushes each event to storage, so an abrupt end costs little of the recording; the caller
    // waits for it.
    fdatasync(g_rec_fd);
}

void vnc_recorder_stop() {
    // The lock keeps the descriptor from being closed in the middle of an event's write.
    std::lock_guard<std::mutex> lk(s_rec_lock);
    if (!g_recording.load()) return;
    close(g_rec_fd);
    g_rec_fd = -1;
    g_recording = false;
}

bool vnc_recorder_is_recording() {
    return g_recording.load();
}

int vnc_recorder_playback(const char *name, int loop) {
    std::lock_guard<std::mutex> lk(s_play_lock);
    if (g_playing.load()) return -1;
    if (g_play_thread.joinable()) g_play_thread.join();
    int fd = vnc_private_open(name, O_RDONLY, 0);
    uint8_t head[8];
    // The header is checked here rather than on the thread, so the caller learns of a bad file.
    // The order matters: nothing is read without a descriptor.
    if (fd < 0 || read(fd, head, sizeof head) != ssize_t(sizeof head) ||
        get_le(head, 4) != VNC_REC_MAGIC || get_le(head + 4, 4) != VNC_REC_VERSION) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ vnc ] cannot play %s\n", name ? name : "(null)");
        if (fd >= 0) close(fd);
        return -1;
    }
    // Must precede the thread, which would otherwise find the flag false and end at once. From
    // here on `play` owns `fd`.
    g_playing = true;
    g_play_thread = std::thread(play, fd, loop != 0);
    return 0;
}

void vnc_recorder_stop_playback() {
    std::lock_guard<std::mutex> lk(s_play_lock);
    // Cleared before the join, or a looping playback would never end. Harmless when nothing plays.
    g_playing = false;
    if (g_play_thread.joinable()) g_play_thread.join();
}

bool vnc_recorder_is_playing() {
    return g_playing.load();
}

int vnc_inject_tap(int x, int y) {
    if (!in_ui(x, y)) return -1;
    return start_gesture(x, y, x, y, 50, false);
}

int vnc_inject_swipe(int x1, int y1, int x2, int y2, int ms) {
    if (!in_ui(x1, y1) || !in_ui(x2, y2)) return -1;
    // At least 16 ms guarantees one step, so the division by `steps` is never by zero.
    ms = ms < 16 ? 16 : ms > 5000 ? 5000 : ms;
    return start_gesture(x1, y1, x2, y2, ms, true);
}

bool vnc_inject_busy() {
    return g_inject_busy.load();
}

// Belongs on the UI thread, since a command may load a screen.
void vnc_recorder_poll() {
    // Opened for writing too, because the same descriptor empties the file.
    int fd = vnc_private_open(VNC_CMD_FILE, O_RDWR, 0);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_mtim.tv_sec == s_cmd_mtime.tv_sec && st.st_mtim.tv_nsec == s_cmd_mtime.tv_nsec)) {
        close(fd);
        return;
    }
    // Commands are short; a larger file is cut to what a poll reads.
    char text[4096];
    ssize_t n = read(fd, text, sizeof text - 1);
    // An empty or failed read leaves an empty string, and so no commands.
    text[n > 0 ? n : 0] = '\0';
    if (ftruncate(fd, 0) != 0)
        log_printf_lvl(LOG_LEVEL_WARN, "[ vnc ] cannot empty the command file: %s\n",
                       strerror(errno));
    // Emptying the file changes its time as well. Storing the new time keeps the next poll from
    // taking that for new commands.
    if (fstat(fd, &st) == 0) s_cmd_mtime = st.st_mtim;
    close(fd);
    for (char *line = text; line && *line;) {
        char *next = strchr(line, '\n');
        if (next) *next++ = '\0';
        // 255 characters fit the 256 byte name buffer in `command`, terminator included.
        size_t len = strnlen(line, 255);
        line[len] = '\0';
        while (len > 0 && (line[len - 1] == '\r' || line[len - 1] == '\n')) line[--len] = '\0';
        command(line);
        // Null after a last line without a newline, which ends the loop.
        line = next;
    }
}
