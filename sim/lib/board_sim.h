// Simulator of the motion/light board and the heater board on the serial line: a
// pseudo-terminal whose slave is linked at ROOT/dev/ttyS1, speaking the board side of the
// frame protocol (announcement, answers, reports, heartbeats, the print handshakes and the
// firmware loader) with configurable timing and injectable faults. Records every frame the
// program sent. Owns one thread (read, answer, timed reports), which sleeps until a frame
// comes, the reset line is written, another thread asks for a report or a timed one is due,
// and the pty pair.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/sim_wait.h"

struct BoardSimOptions {
    std::string link_path;    // symlink to create (ROOT/dev/ttyS1)
    std::string root;         // device root: the reset line is watched below it ("" none)
    int heartbeat_ms = 1000;  // 44 heartbeat period of both boards (0: none)
    int announce_ms = 500;    // announcement repeat until the program answers
    int report_ms = 30;       // delay of follow-up reports (homing, move, layer steps)
    bool heater_present = true;
    const char *mcu_versions = "HW01SW02A105B003";  // hardware, software, application, boot
    const char *heater_versions = "HH01HS01H203HB01";
    float vat_temp = 25.5f;
    float air_temp = 24.0f;
    float z_offset = 0.5f;
};

// What the board answers to the levelling commands; tests and the control file script it.
struct BoardLevelingScript {
    int home_ms = -2;             // homing done after this delay; -1 never; -2 the report delay
    int verdict_ms = 1500;        // from a levelling command to the board's verdict
    int detecting_ms = 0;         // more before the "detecting" report (the carrier lowering)
    bool position_fixed = false;  // answer `position` to every position query
    float position = 0.0f;        // else the modelled Z position (board frame, mm)
    int set_zero_result = 1;      // result byte of the set-zero answer; -1 no answer
    int stop_ms = 0;              // a stop's report after this delay (the plate slowing down)
    enum Auto { AUTO_NONE, AUTO_DETECTING, AUTO_GOOD, AUTO_BAD } auto_leveling = AUTO_GOOD;
    enum Detect {
        DETECT_NONE,
        DETECT_DETECTING,
        DETECT_ZONES,
        DETECT_NO_PLATE
    } detect = DETECT_ZONES;
    std::array<uint8_t, 4> zones{1, 1, 1, 1};  // per-zone results of DETECT_ZONES
    // Strain readings: each Read_pressure is answered with the next row, the last row repeats.
    std::vector<std::array<float, 4>> pressure{{1500.0f, 1500.0f, 1500.0f, 1500.0f}};
};

struct SimFrame {
    uint64_t ms;  // arrival, steady clock
    std::vector<uint8_t> bytes;
    uint8_t channel() const { return bytes[5]; }
    uint8_t group() const { return bytes[8]; }
    uint8_t sub() const { return bytes[9]; }
    uint8_t kind() const { return bytes[10]; }
    int len() const { return bytes[2] << 8 | bytes[3]; }
    const uint8_t *payload() const { return bytes.data() + 12; }
};

class BoardSim {
  public:
    explicit BoardSim(BoardSimOptions opts);
    ~BoardSim();
    BoardSim(const BoardSim &) = delete;
    BoardSim &operator=(const BoardSim &) = delete;

    // Opens the pty, links it and starts the thread; 0, or -1 with the reason on stderr.
    int start();
    void stop();
    const std::string &slave_path() const { return slave_; }

    // Faults (any thread).
    std::atomic<int> bad_checksum_frames{0};  // the next N board frames carry a wrong checksum
    std::atomic<int> short_frames{0};         // the next N board frames lose their payload
    std::atomic<bool> silent{false};          // the boards send nothing at all
    std::atomic<bool> mcu_silent{false};      // the main board sends nothing; the heater goes on
    std::atomic<bool> loader_silent{false};   // the loader never answers
    std::atomic<int> drop_ready{0};           // ignore the next N print-prepare requests
    std::atomic<int> drop_layer_reports{0};   // skip the reports of the next N layers
    // Skip the exposure-done report (72 05) of the next N layers.
    std::atomic<int> drop_exposure_done{0};
    std::atomic<int> drop_pause{0};       // ignore the next N pause commands (72 08)
    std::atomic<int> drop_pause_done{0};  // answer the next N pauses but never report them done
    std::atomic<int> drop_end_report{0};  // skip the next N termination-done reports (72 0B)

    // Hung boards (a board that stopped, a simulator stopped in a debugger): they read nothing
    // and send nothing, and no report falls due; what the program writes meanwhile waits in the
    // line, and is read once they are thawed. Control line board-freeze (=0 thaws).
    void set_frozen(bool frozen);
    bool frozen() const { return frozen_.load(); }

    // The wear record the main board keeps (50 01 reads it, 50 02 zeroes one counter: 0 the
    // film releases, 1 the LCD's exposure seconds).
    std::atomic<uint32_t> record_releases{12};
    std::atomic<uint32_t> record_exposure_s{3600};

    // Board power-on: announces channel `ch` again (as after a reset mid-print).
    void announce(int ch);
    // Sends raw bytes as they are (garbage, split frames).
    void send_raw(const std::vector<uint8_t> &bytes);
    // Sends one board frame (address 1 main, 2 heater).
    void send_frame(int ch, uint8_t group, uint8_t sub, uint8_t kind,
                    const std::vector<uint8_t> &payload = {});

    std::vector<SimFrame> received();
    // Frames received with this channel, group and sub-command (kind -1: any).
    int count(int ch, int group, int sub, int kind = -1);
    // Firmware bytes gathered by a board's loader in this run, and its packet count.
    std::vector<uint8_t> firmware(int ch);
    int loader_packets(int ch);
    bool linked(int ch) { return announced_[ch & 1].load(); }
    void clear_received();
    // Controller overhead per layer: microseconds from each layer-done report (72 07) the
    // board sent to the next layer-start command (72 03) it received.
    std::vector<uint64_t> layer_gaps_us();
    // The print job the board keeps across a restart of the program: the last layer whose
    // motion finished (0: none). After a boot (the reset line) the board reports it (51 02) once
    // the program has read its version, as a power-loss resume offer; the program's 51 03
    // answer keeps (1) or drops (0) the job.
    // The job is kept in the file ROOT/sim-board-job, so a simulator started again on the same
    // root (after the whole printer lost power) still holds it.
    int kept_layer();
    void keep_job(int layer);
    static constexpr const char *kJobFile = "sim-board-job";
    bool paused() { return paused_.load(); }

    // Levelling answers (any thread): the script in force, replaced whole or by one control line
    // of the form "NAME=VALUE" (see `control`).
    BoardLevelingScript leveling_script();
    void set_leveling_script(const BoardLevelingScript &s);
    // Applies one control line; false when the line is not a levelling line or its value is bad
    // (the reason on stderr). Lines: home-ms=N (N < 0: never), home=done (a homing left
    // waiting ends now), position=MM|model,
    // zoffset=MM, set-zero=N|none, pressure=A,B,C,D[;A,B,C,D...], limit-z=0|1 (Z- only),
    // auto-leveling=good|bad|detecting|none, detect=Z0,Z1,Z2,Z3|noplate|detecting|none,
    // leveling-ms=N.
    bool control(const std::string &line);
    // Self-test reports (any thread): the bytes the report to an even mode's "on" carries (0
    // fans and fill light, 2 motor, 4 LED board, 6 the heater board's, 8 temperature sensors,
    // 10 limit switch, 12 strain sensors); an empty row sends no report. Every mode answers 1
    // bytes by default. Control lines: selftest=MODE:B0,B1,... or selftest=MODE:none.
    void set_self_test_answer(int mode, std::vector<uint8_t> bytes);
    // The limit switches the state report carries (Z-, Z+, X-); control line limit=Z0,Z1,X0.
    std::atomic<uint8_t> limit_z0{0}, limit_z1{0}, limit_x0{0};

    // The main board's error and detection reports, as its sensors raise them. Control lines:
    // board-error=pressure-sensor|over-pressure|motor|FLAGS (the error report 51 01 at once;
    // FLAGS its 32-bit word, bit 0 pressure sensor, bit 1 over-pressure, bit 2 motor),
    // foreign-object=N (the foreign-object report 61 03 with N at once; 1 found) and
    // failure-risk=N (the failure-detection report 61 05 with N, sent just after the next
    // layer's exposure-started report, when the layer's image is the one lit; 1 high risk).
    void report_error(uint32_t flags);
    void report_foreign_object(uint8_t value);
    void report_failure_at_next_exposure(uint8_t value);

    // The modelled Z position (board frame, mm), the stored offset and the strain-reading
    // requests answered so far.
    // A move or homing told and not yet reported ended (nor stopped).
    bool moving();
    float z_position();
    float z_offset();
    int pressure_reads();

  private:
    void run();
    void on_frame(const SimFrame &f);
    void emit(int ch, uint8_t group, uint8_t sub, uint8_t kind, std::vector<uint8_t> payload);
    void later(uint64_t delay_ms, int ch, uint8_t group, uint8_t sub, std::vector<uint8_t> payload);
    void timed_work(uint64_t now, bool reset_written);
    // When timed_work has something to do next (steady ms; UINT64_MAX: nothing).
    uint64_t next_due_ms();
    bool reset_line_low();
    struct Pending;
    static bool is_layer_step(const Pending &p);
    void hold_layer(bool pause);
    void end_hold();
    void report_kept_job();
    // Levelling commands and the Z model (under mu_).
    bool on_leveling_frame(const SimFrame &f);
    std::vector<uint8_t> position_payload();

    struct Pending {
        uint64_t due;
        int ch;
        uint8_t group, sub;
        std::vector<uint8_t> payload;
    };

    BoardSimOptions opts_;
    int master_ = -1, slave_keep_ = -1;
    std::string slave_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> frozen_{false};
    SimWait wait_;   // the thread's sleep; woken by later(), announce() and stop()
    std::mutex mu_;  // received frames, firmware, pending reports, writes
    std::vector<SimFrame> rx_;
    std::vector<uint8_t> fw_[2];
    int fw_packets_[2] = {0, 0};
    std::vector<Pending> pending_;
    std::atomic<bool> announced_[2];
    uint64_t last_announce_[2] = {0, 0};
    uint64_t last_heartbeat_ = 0;
    bool homed_ = false;
    uint64_t layer_done_us_ = 0;  // when the last 72 07 went out, 0 after it was answered
    std::vector<uint64_t> layer_gaps_;
    int reset_seen_ = 1;
    // Print job (under mu_): active, the layer told last, the last layer done, reported since boot.
    bool job_ = false;
    int job_told_ = 0;
    int job_done_ = 0;
    bool job_reported_ = false;
    std::string job_file() const;
    void load_job();
    void save_job_locked();  // mu_ held (or not yet shared)
    std::atomic<bool> paused_{false};
    uint64_t paused_at_ = 0;
    // Self-test report bytes per even mode (under mu_).
    std::array<std::vector<uint8_t>, 7> self_test_{std::vector<uint8_t>{1, 1, 1},
                                                   {1, 1, 1},
                                                   {1},
                                                   {1, 1, 1},
                                                   {1, 1, 1, 1, 1},
                                                   {1, 1, 1},
                                                   {1, 1, 1, 1}};
    bool on_self_test_frame(const SimFrame &f);
    bool self_test_control(const std::string &name, const std::string &value);
    bool report_control(const std::string &name, const std::string &value);
    // The failure-detection value sent with the next exposure (-1: none armed).
    std::atomic<int> failure_at_exposure_{-1};
    // Levelling (under mu_): the script, the Z model and the pressure rows answered.
    BoardLevelingScript script_;
    float z_ = 100.0f;
    float offset_ = 0.0f;
    size_t pressure_row_ = 0;
    int pressure_reads_ = 0;
};
