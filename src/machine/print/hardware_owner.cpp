// The record of who holds the printer's hardware, and the put-back that ends every hold.
#include "machine/print/hardware_owner.h"

#include <atomic>
#include <mutex>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "base/worker_threads.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/board/board_uart.h"  // mcu_unheard
#include "machine/fpga/fpga_link.h"
#include "machine/fpga/fpga_worker.h"

namespace {
struct Record {
    std::mutex m;
    hw_holder_t holder = HW_NONE;
    unsigned drives = 0;
    bool ending = false;
    bool stop = false;     // a board error told the holder to stop
    bool lift = false;     // ... with the plate pressed on something: its end lifts it clear
    bool exiting = false;  // the exit has put the hardware back: nobody takes it any more
    int fans = 0;          // fan_state when the hardware was taken
    uint64_t tenure = 0;   // the holding's number, 0 while nobody holds
    uint64_t tenures = 0;
    uint64_t hold = 0;  // the id of the present hold; the next one is hold + 1
};
// Never destroyed: a put-back worker may finish while the process exits.
Record &record() {
    static Record *r = new Record;
    return *r;
}

struct EndJob {
    hw_holder_t who;
    hw_end_t how;
    unsigned drives;
    int fans;
};

constexpr uint64_t kPollMs = 20;

// A holder that drives the light or the plate through the main board. The update reflashes the
// boards themselves and the checks of the board link are there to find out about them: neither
// needs the main board to answer.
bool needs_the_main_board(hw_holder_t who, unsigned drives) {
    if (who == HW_NONE || who == HW_PRINT || who == HW_UPDATE || who == HW_CONNECTION_CHECK ||
        who == HW_SELF_TEST)
        return false;
    return (drives & (HW_DRIVES_LIGHT | HW_DRIVES_PLATE)) != 0;
}

// A holder told to stop before its own time: the UV off and the plate stopped at once, before
// its next look; its own end follows with the image and the rest.
void stop_at_once(hw_holder_t who, unsigned drives) {
    if ((drives & HW_DRIVES_LIGHT) && !SetExposureSwitch(0))
        log_printf_lvl(LOG_LEVEL_ERROR, "[ owner ] %s: UV off not sent\n", hw_holder_name(who));
    if ((drives & HW_DRIVES_PLATE) && !MovementStops(1, 1, 1))
        log_printf_lvl(LOG_LEVEL_ERROR, "[ owner ] %s: the stop of the plate not sent\n",
                       hw_holder_name(who));
}

// Tells the holder of the record to stop for a board's `what` (see hw_owner_board_error); only a
// holder `ends` accepts. `mutex` held.
hw_holder_t end_for_board(const char *what, bool lift, bool (*ends)(hw_holder_t, unsigned)) {
    hw_holder_t who;
    unsigned drives;
    bool told;
    {
        Record &r = record();
        std::lock_guard<std::mutex> lk(r.m);
        who = r.holder;
        drives = r.drives;
        if (!ends(who, drives)) return HW_NONE;
        told = !r.stop && !r.ending;
        // A lift only while no error says the plate must not be driven (a motor fault).
        r.lift = (told || r.lift) && lift;
        r.stop = true;
    }
    log_printf_lvl(LOG_LEVEL_WARN, "[ owner ] %s ended by the board's %s\n", hw_holder_name(who),
                   what);
    stop_at_once(who, drives);
    if (told) hw_owner_events.holder_stopped_by_board(who);
    return who;
}

// Waits (program clock) until `done` holds or `bound_ms` passed; false on the bound or the exit.
template <class Done>
bool wait_for(Done done, uint64_t bound_ms = HW_END_WAIT_MS) {
    uint64_t end = mono_ms() + bound_ms;
    while (!done()) {
        if (mono_ms() >= end) return false;
        if (!worker_sleep_ms(kPollMs)) return done();
    }
    return true;
}

bool black_image(bool may_queue) {
    // Behind whatever the holder handed the FPGA's worker before (a white image comes first);
    // once the program exits no worker starts and the image goes straight to the FPGA.
    bool shown = false;
    if (may_queue && !G_ThreadExitFlag.load() && fpga_worker_run("put back: black image", [&shown] {
            shown = exposure_lcd_control(0) == 1;
        })) {
    } else {
        shown = exposure_lcd_control(0) == 1;
    }
    if (!shown)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ owner ] black image not shown: FPGA not ready\n");
    return shown;
}

void put_back(const EndJob &j) {
    const char *name = hw_holder_name(j.who);
    if (j.how.worker && !wait_for([&j] { return worker_threads_running(j.how.worker) == 0; }))
        log_printf_lvl(LOG_LEVEL_ERROR, "[ owner ] %s: its worker \"%s\" still runs\n", name,
                       j.how.worker);
    if (j.drives & HW_DRIVES_PLATE) {
        bool settled = j.how.let_move_finish && wait_for([] { return board_motion_settled(); });
        if (j.how.let_move_finish && !settled)
            log_printf_lvl(LOG_LEVEL_WARN, "[ owner ] %s: its last move reported no end, stopped\n",
                           name);
        uint64_t stop = 0;
        if (!settled && !MovementStops(1, 1, 1, &stop))
            log_printf_lvl(LOG_LEVEL_ERROR, "[ owner ] %s: the stop of the plate not sent\n", name);
        // The moves it stopped have ended once the board answered the stop.
        else if (!settled &&
                 !wait_for([stop] { return board_motion_stop_answered(stop); },
                           BOARD_STOP_ANSWER_MS) &&
                 !G_ThreadExitFlag.load())
            log_printf_lvl(LOG_LEVEL_WARN, "[ owner ] %s: the board did not answer the stop\n",
                           name);
    }
    if (j.drives & HW_DRIVES_LIGHT) {
        if (!SetExposureSwitch(0))
            log_printf_lvl(LOG_LEVEL_ERROR, "[ owner ] %s: UV off not sent\n", name);
        black_image(!lv_is_on_ui_thread());
    }
    if (j.drives & HW_DRIVES_HEAT) {
        pthread_mutex_lock(&Configuration_mutex);
        int air = Config.Heater ? 1 : 0, vat = Config.vat_heat ? 1 : 0;
        pthread_mutex_unlock(&Configuration_mutex);
        if (heater_air_working.load() != air || heater_vat_working.load() != vat)
            set_heat_sw(air, vat);
    }
    if (j.drives & HW_DRIVES_FANS) {
        fan_state = j.fans;
        fan_en(j.fans, light_state, j.fans);
    }
}

// The exit's put-back: what `drives` lights and moves, then, whoever drove them, the fans, the
// chamber light and the heaters off (nothing watches the heaters once the program is gone), all
// on the boards first; the FPGA's black image last, so that an FPGA that does not answer holds
// back nothing of the rest (`records` runs just before it). False when the image was asked for
// and not shown; an FPGA that did not answer the exit once is not asked again.
bool exit_put_back(hw_holder_t who, unsigned drives, void (*records)() = nullptr) {
    static std::atomic<bool> s_fpga_failed{false};
    stop_at_once(who, drives);
    log_printf_lvl(LOG_LEVEL_INFO, "[ exit ] fans and chamber light off\n");
    fan_state = 0;
    light_state = 0;
    if (!fan_en(0, 0, 0))
        log_printf_lvl(LOG_LEVEL_ERROR, "[ exit ] fans and chamber light off not sent\n");
    log_printf_lvl(LOG_LEVEL_INFO, "[ exit ] heaters off\n");
    if (!set_heat_sw(0, 0)) log_printf_lvl(LOG_LEVEL_ERROR, "[ exit ] heaters off not sent\n");
    if (records) records();
    if (!(drives & HW_DRIVES_LIGHT)) return true;
    if (s_fpga_failed.load()) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ exit ] black image not asked again: the FPGA did not answer\n");
        return false;
    }
    const bool shown = black_image(!lv_is_on_ui_thread());
    if (!shown) s_fpga_failed = true;
    return shown;
}

void release_locked(Record &r, hw_holder_t who, const char *how) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ owner ] %s lets go of the hardware%s\n", hw_holder_name(who),
                   how);
    r.holder = HW_NONE;
    r.drives = 0;
    r.ending = false;
    r.tenure = 0;
    r.stop = false;
    r.lift = false;
}

void finish(const EndJob &j) {
    put_back(j);
    Record &r = record();
    {
        std::lock_guard<std::mutex> lk(r.m);
        if (r.holder != j.who || !r.ending) return;
        release_locked(r, j.who, ", put back");
    }
    hw_owner_events.holder_let_go(j.who);
}

void *end_thread(void *arg) {
    thread_name_set("hw-put-back");
    EndJob *j = static_cast<EndJob *>(arg);
    finish(*j);
    delete j;
    return nullptr;
}
}  // namespace

hw_owner_events_t hw_owner_events;

const char *hw_holder_name(hw_holder_t who) {
    static const char *const kNames[HW_HOLDER_COUNT] = {
        "nobody",           "print",           "power-loss offer",
        "vat cleaning",     "manual leveling", "leveling check",
        "Z axis",           "LCD test",        "light test",
        "connection check", "self-test",       "strain-gauge test",
        "FPGA reset test",  "factory test",    "update",
        "remote move"};
    return who >= 0 && who < HW_HOLDER_COUNT ? kNames[who] : "?";
}

namespace {
// Why a take for `who` is refused now; "" when it is not. Under the record's lock.
std::string refusal_locked(const Record &r, hw_holder_t who, unsigned drives) {
    if (r.exiting) return "the program is exiting";
    if (r.holder != HW_NONE)
        return std::string(hw_holder_name(r.holder)) + " holds the printer" +
               (r.ending ? " (putting it back)" : "");
    if (mcu_unheard() && needs_the_main_board(who, drives)) return "the main board does not answer";
    return "";
}
}  // namespace

bool hw_owner_take(hw_holder_t who, unsigned drives, bool (*check)()) {
    Record &r = record();
    std::lock_guard<std::mutex> lk(r.m);
    if (const std::string why = refusal_locked(r, who, drives); !why.empty()) {
        log_printf_lvl(r.exiting ? LOG_LEVEL_INFO : LOG_LEVEL_WARN, "[ owner ] %s refused: %s\n",
                       hw_holder_name(who), why.c_str());
        return false;
    }
    if (check && !check()) return false;
    r.holder = who;
    r.drives = drives;
    r.ending = false;
    r.stop = false;
    r.lift = false;
    r.fans = fan_state;
    r.tenure = ++r.tenures;
    ++r.hold;
    // Nothing moves now: an end report the board never sent must not hold up this holder's end.
    board_motion_forget();
    log_printf_lvl(LOG_LEVEL_INFO, "[ owner ] %s takes the hardware\n", hw_holder_name(who));
    return true;
}

std::string hw_owner_refusal(hw_holder_t who, unsigned drives) {
    Record &r = record();
    std::lock_guard<std::mutex> lk(r.m);
    return refusal_locked(r, who, drives);
}

bool hw_owner_pass(hw_holder_t from, hw_holder_t to, unsigned drives) {
    Record &r = record();
    std::lock_guard<std::mutex> lk(r.m);
    if (r.holder != from || r.ending || r.stop) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ owner ] %s -> %s refused: the hardware is held by %s%s\n",
                       hw_holder_name(from), hw_holder_name(to), hw_holder_name(r.holder),
                       r.stop ? " (told to stop)" : "");
        return false;
    }
    r.holder = to;
    ++r.hold;
    // What the first drove is still to be put back by the second.
    r.drives |= drives;
    log_printf_lvl(LOG_LEVEL_INFO, "[ owner ] %s hands the hardware to %s\n", hw_holder_name(from),
                   hw_holder_name(to));
    return true;
}

hw_holder_t hw_owner_holder() {
    Record &r = record();
    std::lock_guard<std::mutex> lk(r.m);
    return r.holder;
}

bool hw_owner_holds(hw_holder_t who) {
    return hw_owner_holder() == who;
}

uint64_t hw_owner_tenure() {
    Record &r = record();
    std::lock_guard<std::mutex> lk(r.m);
    return r.tenure;
}

uint64_t hw_owner_hold_id(hw_holder_t who) {
    Record &r = record();
    std::lock_guard<std::mutex> lk(r.m);
    return r.holder == who && who != HW_NONE && !r.ending ? r.hold : 0;
}

void hw_owner_end(hw_holder_t who, hw_end_t how) {
    EndJob *j;
    {
        Record &r = record();
        std::lock_guard<std::mutex> lk(r.m);
        if (r.holder != who || r.ending) return;
        r.ending = true;
        j = new EndJob{who, how, r.drives, r.fans};
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ owner ] %s puts the hardware back\n", hw_holder_name(who));
    if (lv_is_on_ui_thread() && worker_thread_start("hardware put back", end_thread, j) == 0)
        return;
    finish(*j);
    delete j;
}

void hw_owner_release(hw_holder_t who) {
    {
        Record &r = record();
        std::lock_guard<std::mutex> lk(r.m);
        if (r.holder != who || r.ending) return;
        release_locked(r, who, "");
    }
    hw_owner_events.holder_let_go(who);
}

bool hw_owner_stop_asked(hw_holder_t who) {
    if (G_ThreadExitFlag.load()) return true;
    Record &r = record();
    std::lock_guard<std::mutex> lk(r.m);
    return r.holder == who && r.stop;
}

hw_holder_t hw_owner_board_error(const char *what, bool plate_pressed) {
    // The print has its own stop for the report; an update neither lights nor moves.
    return end_for_board(what, plate_pressed, [](hw_holder_t who, unsigned drives) {
        return who != HW_NONE && who != HW_PRINT && who != HW_UPDATE &&
               (drives & (HW_DRIVES_LIGHT | HW_DRIVES_PLATE)) != 0;
    });
}

hw_holder_t hw_owner_lcd_link_fault() {
    return end_for_board("LCD link fault", false, [](hw_holder_t who, unsigned drives) {
        return who != HW_NONE && who != HW_PRINT && who != HW_UPDATE &&
               (drives & HW_DRIVES_LIGHT) != 0;
    });
}

bool hw_owner_lift_asked(hw_holder_t who) {
    Record &r = record();
    std::lock_guard<std::mutex> lk(r.m);
    return r.holder == who && r.stop && r.lift;
}

hw_holder_t hw_owner_board_silent() {
    // The print has its own end at the silence (the printing thread's stop flag).
    return end_for_board("silence", false, needs_the_main_board);
}

hw_holder_t hw_owner_end_at_exit(void (*records)()) {
    hw_holder_t who;
    unsigned drives = 0;
    bool release = false;
    {
        Record &r = record();
        std::lock_guard<std::mutex> lk(r.m);
        r.exiting = true;
        who = r.holder;
        if (who != HW_NONE) {
            // Its own way out may already be putting back (`ending`): the exit does it all the
            // same, now, and that way out lets go. A print's own end would have put back
            // everything; cut short, the exit does it.
            release = !r.ending;
            r.ending = true;
            r.stop = true;
            drives = who == HW_PRINT ? unsigned(HW_DRIVES_ALL) : r.drives;
        }
    }
    if (who != HW_NONE) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ exit ] %s still holds the printer\n",
                       hw_holder_name(who));
        log_printf_lvl(LOG_LEVEL_INFO, "[ owner ] %s puts the hardware back\n",
                       hw_holder_name(who));
    }
    const bool black = exit_put_back(who, drives, records);
    if (release) {
        Record &r = record();
        std::lock_guard<std::mutex> lk(r.m);
        if (r.holder == who && r.ending) release_locked(r, who, ", put back");
    }
    // Only what was sent: with no holder the light, the plate and the image were never driven.
    if (who == HW_NONE)
        log_printf_lvl(
            LOG_LEVEL_INFO,
            "[ exit ] hardware put back: nothing held it; fans, light and heaters off\n");
    else
        log_printf_lvl(black ? LOG_LEVEL_INFO : LOG_LEVEL_WARN,
                       "[ exit ] hardware put back: %sfans, light and heaters off%s\n",
                       (drives & HW_DRIVES_LIGHT) && (drives & HW_DRIVES_PLATE)
                           ? "UV off, plate stopped, "
                       : (drives & HW_DRIVES_LIGHT) ? "UV off, "
                       : (drives & HW_DRIVES_PLATE) ? "plate stopped, "
                                                    : "",
                       !(drives & HW_DRIVES_LIGHT) ? ""
                       : black                     ? ", LCD black"
                                                   : "; LCD not blanked: the FPGA does not answer");
    return who;
}

void hw_owner_exit_last_word(hw_holder_t ended) {
    if (ended == HW_NONE || ended == HW_RESUME_OFFER) return;
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ exit ] %s's workers have ended: the put-back once more, after any step they "
                   "sent before they saw the exit\n",
                   hw_holder_name(ended));
    exit_put_back(ended, HW_DRIVES_ALL);
}

hw_remote_stop_t hw_owner_remote_stop(const char *by, hw_holder_t *who_out) {
    hw_holder_t who;
    unsigned drives;
    bool told = false;
    hw_remote_stop_t what;
    {
        Record &r = record();
        std::lock_guard<std::mutex> lk(r.m);
        who = r.holder;
        drives = r.drives;
        if (who == HW_NONE || who == HW_PRINT) {
            what = HW_REMOTE_STOP_NOTHING;
        } else if (who == HW_UPDATE || who == HW_RESUME_OFFER) {
            what = HW_REMOTE_STOP_REFUSED;
        } else {
            what = HW_REMOTE_STOP_ENDED;
            told = !r.stop && !r.ending;
            r.stop = true;
        }
    }
    if (who_out) *who_out = who;
    const char *name = hw_holder_name(who);
    if (what == HW_REMOTE_STOP_REFUSED)
        log_printf_lvl(LOG_LEVEL_WARN, "[ owner ] stop from %s refused: %s %s\n", by, name,
                       who == HW_UPDATE ? "must not be cut" : "runs nothing, its question waits");
    if (what != HW_REMOTE_STOP_ENDED || !told) return what;
    log_printf_lvl(LOG_LEVEL_WARN, "[ owner ] %s ended by a stop from %s\n", name, by);
    stop_at_once(who, drives);
    hw_owner_events.holder_stopped_remotely(who);
    return what;
}

void hw_owner_reset() {
    Record &r = record();
    std::lock_guard<std::mutex> lk(r.m);
    r.exiting = false;
    r.holder = HW_NONE;
    r.drives = 0;
    r.ending = false;
    r.tenure = 0;
    r.stop = false;
    r.lift = false;
}
