// Who holds the printer's hardware: the UV light and the FPGA image, the plate, the heaters and
// the fans have one holder at a time. A print holds it from its accepted start until it has ended
// or its start has failed; a screen action that drives any of them holds it while it runs; the
// power-loss offer holds it while it stands. Every start asks here, atomically with its own
// checks, and is refused while another holds it. A holder lets go through `hw_owner_end`, which
// first puts back what it drives (on a worker of its own when asked from the UI thread, so no
// caller waits for the board or the FPGA). The program's exit, a board error and the main
// board's silence are ways out too. Owns the record, its lock and the put-back worker.
#pragma once
#include <cstdint>
#include <string>

enum hw_holder_t {
    HW_NONE = 0,
    HW_PRINT,
    HW_RESUME_OFFER,
    HW_VAT_CLEANING,
    HW_MANUAL_LEVELING,
    HW_LEVELING_CHECK,
    HW_Z_AXIS,
    HW_LCD_TEST,
    HW_LIGHT_TEST,
    HW_CONNECTION_CHECK,
    HW_SELF_TEST,
    HW_STRAIN_TEST,
    HW_FPGA_RESET_TEST,
    HW_FACTORY_TEST,
    HW_UPDATE,
    HW_REMOTE_MOVE,  // the phone app's platform move or homing, until its end report
    HW_HOLDER_COUNT
};

// What a holder drives, and so what is put back before it lets go.
enum : unsigned {
    HW_DRIVES_LIGHT = 1u,  // the UV light off and a black image
    HW_DRIVES_PLATE = 2u,  // motion stopped
    HW_DRIVES_HEAT = 4u,   // the heaters as the user's switch has them
    HW_DRIVES_FANS = 8u,   // the fans as they were when it took the hardware
    HW_DRIVES_ALL = 15u,
};

// Takes the hardware for `who` when nobody holds it; false (logged, naming the holder) otherwise,
// and false for a holder that needs the main board's answers while that board is silent
// (`hw_owner_board_silent`). `check`, when given, runs under the record's lock and must hold too:
// a start's own checks are thereby atomic with the take. Any thread.
bool hw_owner_take(hw_holder_t who, unsigned drives, bool (*check)() = nullptr);
// Why `hw_owner_take(who, drives)` refuses now, for the log of a refused start: "the program is
// exiting", "<holder> holds the printer", "the main board does not answer"; empty when it
// would not refuse (a start's own check refused it). Any thread.
std::string hw_owner_refusal(hw_holder_t who, unsigned drives);
// Hands the hardware from `from` to `to` without letting go in between (the offer's resume
// becomes a print, the levelling check becomes the levelling wizard); false when `from` does not
// hold it, is letting go or was told to stop.
bool hw_owner_pass(hw_holder_t from, hw_holder_t to, unsigned drives);
// The holder now; one that is letting go still holds until its hardware is back.
hw_holder_t hw_owner_holder();
bool hw_owner_holds(hw_holder_t who);
// The number of the holding now: a take begins a new one, a hand-over keeps it (the offer and
// the print it resumes are one); 0 while nobody holds.
uint64_t hw_owner_tenure();
// The hold `who` has now: a number no other hold had (each take and each hand-over makes a new
// one), so a mark made for one hold never applies to the next; 0 while `who` does not hold or
// is letting go. Any thread.
uint64_t hw_owner_hold_id(hw_holder_t who);
// "print", "vat cleaning", ... for the log; "nobody" for HW_NONE.
const char *hw_holder_name(hw_holder_t who);

// How `hw_owner_end` lets go.
struct hw_end_t {
    // A recorded worker of the holder (its name at worker_thread_start) that must have finished
    // first: it may still drive the hardware. Null: none.
    const char *worker = nullptr;
    // A move the holder ended with (a park of the plate) runs to its end instead of being
    // stopped; bounded, then stopped.
    bool let_move_finish = false;
};
// Lets go for `who` (a no-op when it does not hold): waits for its worker, puts back what it
// drives, then releases. On the UI thread this runs on a worker of its own; elsewhere, or when
// no worker can start (the program is exiting), on the calling thread. Any thread.
void hw_owner_end(hw_holder_t who, hw_end_t how = {});
// Releases at once, nothing put back: for a holder whose own end already did that (a print's
// stop sequence) or that drives nothing (the offer). Any thread.
void hw_owner_release(hw_holder_t who);

// How long a let-go waits for a worker or a move at most (program clock).
constexpr uint64_t HW_END_WAIT_MS = 120000;

// `who` must end before its own time: the program is exiting, or a board error or a stop from
// the LAN or the phone ended its run (`hw_owner_board_error`, `hw_owner_remote_stop`). A holder's
// worker looks at this where it looks for its own Stop and then leaves by its usual way out, which
// puts the hardware back; nothing it would still do (a next step, a hand-over) is done. Any thread.
bool hw_owner_stop_asked(hw_holder_t who);

// A board error that stops a print (over-pressure, a motor fault), on the serial receive thread
// with the UI lock `mutex` held: a holder that drives the light or the plate is ended. The UV
// goes off and the plate stops at once; the holder is told to stop (`hw_owner_stop_asked`, and
// `hw_owner_events` for one whose run is its screen), and its own way out blanks the LCD, puts
// the rest back and lets go. `plate_pressed` (over-pressure: the plate presses on something)
// asks that way out to lift the plate clear (`hw_owner_lift_asked`). A print is stopped by the
// engine's own handling of the report; an update, which neither lights the UV nor moves the
// plate, runs on (a cut flash write would leave the FPGA without its bitstream or mask). Returns
// the holder told to stop, HW_NONE when none. Never waits.
hw_holder_t hw_owner_board_error(const char *what, bool plate_pressed = false);
// The FPGA stopped answering (any thread, `mutex` held): a holder that lights the UV is ended as
// by a board error, the UV off at once; a print (its own stop) and an update run on. Returns the
// holder told to stop, HW_NONE when none. Never waits.
hw_holder_t hw_owner_lcd_link_fault();
// The board's error that ended `who`'s run pressed the plate on something: its way out lifts the
// plate clear before it lets go. Any thread.
bool hw_owner_lift_asked(hw_holder_t who);
// The main board stopped answering (the heartbeat check, on the serial receive thread with
// `mutex` held): a holder that needs its answers is ended as by a board error, as a print is.
// The update and the checks of the board link (the connection check, the self-test), which are
// there to find out about the boards, run on. Returns the holder told to stop, HW_NONE when
// none. While the board is silent such a holder does not start (`hw_owner_take` refuses it).
hw_holder_t hw_owner_board_silent();

// What a stop from the LAN or the phone did to the holder of the printer.
enum hw_remote_stop_t {
    HW_REMOTE_STOP_NOTHING,  // nobody holds it (or a print does: its stop is the print's own)
    HW_REMOTE_STOP_ENDED,    // the holder was told to end (or is putting the hardware back)
    HW_REMOTE_STOP_REFUSED,  // a holder that must not be cut, or one that runs nothing
};
// A stop from the LAN or the phone (`by`, for the log) while no print is under way: whatever
// holds the light or the plate is ended as a board error ends it (the UV off and the plate
// stopped at once, the holder told to stop, `hw_owner_events.holder_stopped_remotely`), and its
// own way out puts the rest back and lets go. An update (a flash write must not be cut) and the
// power-loss offer (it runs nothing; its question waits for the user) are refused, logged with
// their name. `who`, when given, receives the holder. Never waits for the UI lock. Any thread.
hw_remote_stop_t hw_owner_remote_stop(const char *by, hw_holder_t *who = nullptr);

// What the record tells the layers above, filled by app/ at start-up (no-ops until then).
struct hw_owner_events_t {
    // A board error told `who` to stop. A holder whose run is its screen (the levelling wizard
    // and check, the Z-axis page, the strain-gauge overlay, the factory panel) leaves it, and the
    // screen's own end lets go; a worker's run sees `hw_owner_stop_asked`. Called with `mutex`
    // held; must not wait.
    void (*holder_stopped_by_board)(hw_holder_t who) = [](hw_holder_t) {};
    // `who` has let go of the hardware (its put-back done, or nothing to put back): what it left
    // on screen about its run goes with it. On the thread that let go, the record's lock no
    // longer held; may take the UI lock.
    void (*holder_let_go)(hw_holder_t who) = [](hw_holder_t) {};
    // A stop from the LAN or the phone told `who` to stop: the same way out as after a board
    // error. Called on the link's thread without the UI lock; must not wait for it.
    void (*holder_stopped_remotely)(hw_holder_t who) = [](hw_holder_t) {};
};
extern hw_owner_events_t hw_owner_events;

// The program's exit, first of all, while the board link and the FPGA are up and before any
// thread is joined or device closed: whoever holds the printer (a print in any of its stages, a
// screen action) is told to stop and its hardware is put back now: the UV off, the plate
// stopped. Then, whoever held it, the fans and the chamber light off and no heater left on:
// nothing watches the heaters once the program is gone (their idle switch-off is the program's),
// and the next start applies the heater switch again. The boards hear all of it before the FPGA
// is given the black image, so that an FPGA that does not answer holds none of it back. A print's
// resume record stays, so the next start offers the resume. `records`, when given, runs once the
// boards are told and before the black image: what must be written comes before anything that
// can wait on a device. From here on no holder can take the printer. Returns the holder it ended
// (HW_NONE: nobody held it). Main thread, `mutex` held.
hw_holder_t hw_owner_end_at_exit(void (*records)() = nullptr);
// Once the workers are joined: a holder's worker that had not yet seen the exit may have sent a
// step after the put-back (a layer, its own way out restoring the fans or the heaters), so the
// exit's put-back goes once more when `ended` held the printer. Main thread, `mutex` held.
void hw_owner_exit_last_word(hw_holder_t ended);

// Tests: forgets any holder at once (a new device root).
void hw_owner_reset();
