// The cloud's platform controls (see the header). Runs on the cloud's callback thread; a move's
// hold of the printer ends on a recorded worker of its own.
#include "cloud/cloud_platform_control.h"

#include <pthread.h>

#include <atomic>
#include <cmath>

#include "base/log.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "calibration/ui_z_axis.h"  // ZAXIS_SLIDER_TOP: the screen's travel
#include "cloud/cloud_link.h"
#include "cloud/ota/ota_messages.h"
#include "core/config.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/print/hardware_owner.h"

namespace {
bool idle(const char *what) {
    int state = mqtt.print_state.load();
    if (state == STATE_IDLE) return true;
    log_printf_lvl(LOG_LEVEL_WARN, "[ PLATFORM ] remote %s refused: printer busy (state=%s)\n",
                   what, ota_state_log_name(state));
    return false;
}

int sent(bool ok, const char *what) {
    if (ok) return OTA_ACK_DONE;
    log_printf_lvl(LOG_LEVEL_ERROR, "[ PLATFORM ] remote %s: board command not sent\n", what);
    return OTA_ACK_NOT_SENT;
}

// The cloud's own move holds the printer; a stop meanwhile is the move's to answer.
std::atomic<bool> g_move_holds{false};

bool take(const char *what) {
    if (hw_owner_take(HW_REMOTE_MOVE, HW_DRIVES_PLATE)) return true;
    log_printf_lvl(LOG_LEVEL_WARN, "[ PLATFORM ] remote %s refused: the printer is held\n", what);
    return false;
}

void move_end() {
    hw_owner_end(HW_REMOTE_MOVE, {nullptr, true});
    g_move_holds = false;
}

void *move_end_thread(void *) {
    thread_name_set("platform-move");
    move_end();
    return nullptr;
}

// The printer stays held until the move's end report (bounded), without the cloud's thread
// waiting for it.
int hold_until_moved(bool ok, const char *what) {
    if (!ok) {
        hw_owner_release(HW_REMOTE_MOVE);  // nothing moves
    } else {
        g_move_holds = true;
        if (worker_thread_start("platform move end", move_end_thread) != 0) move_end();
    }
    return sent(ok, what);
}
}  // namespace

int cloud_platform_travel_mm() {
    return ZAXIS_SLIDER_TOP / 10;
}

bool cloud_platform_move_fits(int displacement) {
    double travel = cloud_platform_travel_mm();
    double d = displacement;
    if (devState.homingCpt[0] == 0) return d >= -travel && d <= travel;
    pthread_mutex_lock(&Configuration_mutex);
    float offset = Config.Z_offset;
    pthread_mutex_unlock(&Configuration_mutex);
    // The height as the Z-axis screen shows it.
    double height = double(motor_Location) + double(offset);
    if (!std::isfinite(height)) return false;
    return height + d >= 0.0 && height + d <= travel;
}

int cloud_platform_move(const ota_platform_move_params_t *params) {
    if (!params) return OTA_ACK_UNSUPPORTED;
    if (!idle("move")) return OTA_ACK_BUSY;
    int d = params->displacement;
    if (!cloud_platform_move_fits(d)) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ PLATFORM ] remote move of %d mm refused: it leaves the %d mm travel\n", d,
                       cloud_platform_travel_mm());
        return OTA_ACK_BEYOND_TRAVEL;
    }
    if (!take("move")) return OTA_ACK_BUSY;
    log_printf_lvl(LOG_LEVEL_INFO, "[ PLATFORM ] remote move %d mm\n", d);
    return hold_until_moved(motor_Movement_NonBlocking(float(d), 0, 0), "move");
}

int cloud_platform_home() {
    if (!idle("home")) return OTA_ACK_BUSY;
    if (!take("home")) return OTA_ACK_BUSY;
    log_printf_lvl(LOG_LEVEL_INFO, "[ PLATFORM ] remote home\n");
    return hold_until_moved(AxisReset(1, 0, 0), "home");
}

int cloud_platform_stop() {
    if (!idle("stop")) return OTA_ACK_BUSY;
    // The cloud's own move: its end worker lets go once the board answers the stop.
    if (g_move_holds.load() && hw_owner_holds(HW_REMOTE_MOVE)) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ PLATFORM ] remote stop\n");
        return sent(MovementStops(1, 1, 1), "stop");
    }
    // Another holder's moves (a levelling's closing park, the Z-axis screen's) are its own to
    // end; held for the stop, no start comes between the look and the stop.
    if (!take("stop")) return OTA_ACK_BUSY;
    log_printf_lvl(LOG_LEVEL_INFO, "[ PLATFORM ] remote stop\n");
    const bool ok = MovementStops(1, 1, 1);
    hw_owner_release(HW_REMOTE_MOVE);
    return sent(ok, "stop");
}
