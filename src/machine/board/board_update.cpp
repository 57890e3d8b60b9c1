// Board firmware update: loader request, 1024-byte packets answered one by one, start of the
// new application, progress and completion through `update_flags`. Every wait is bounded; a
// board that never answers ends its flow with the error mark.
#include "machine/board/board_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "base/worker_threads.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_events.h"
#include "machine/board/board_protocol.h"
#include "machine/board/board_uart.h"
#include "platform/usb_stick.h"

// Drives two firmware transfers, heater then main board, as a polling state machine that loader
// replies push forward. `run_flow` repeats `flow_step`: the start flag opens the file and waits
// for the loader, then one packet leaves each time `update_ing` becomes 1, and `update_done` leads
// to the jump into the application. `board_update_loader_reply` sets `update_ing`; the flow thread
// clears it before sending. Both flows share this one set of variables, so they must not overlap:
// the heater thread starts the main-board thread only after its own flow has ended.
std::atomic<uint32_t> update_flags{0};
std::atomic<uint8_t> G_StartUpdateHEATERFlag{0};
std::atomic<uint8_t> G_StartUpdateMCUFlag{0};
std::atomic<int> stop_update_mcu_flag{0};
// 2 from the opening of the firmware until the flow finishes or fails, 0 otherwise; packet answers
// count only while it is 2.
std::atomic<int> update_start{0};
// Permission to send one packet: set by a loader reply, used up by `flow_step`.
std::atomic<int> update_ing{0};
std::atomic<int> update_done{0};
std::atomic<int> s_mcu_iap_waiting{0};
std::atomic<int> s_heater_iap_waiting{0};
// Heater flow only: steps gone by since the last packet or re-send.
int updata_ask_wait;
// Packets sent so far, the base of the percentage in `progress`.
int64_t rxtime;
int64_t filesize;
int jindu;
int Lo_PackageNum;

namespace {
constexpr const char *kModelFolder = "Vexmora_Brenta_Zast_Q9X_Vorn";
constexpr const char *kHeaterStage = "/tmp/update_heater.bin";
constexpr uint32_t START_FLAG_TIMEOUT_MS = 10000;

// Encoded copy of the last packet, kept so that the heater flow can send the same bytes again.
BYTE Lo_Packet[FRAME_MAX_LEN];
int Lo_PacketLen;
int Lo_UpdateReader = -1;  // descriptor of the firmware file being sent
std::atomic<bool> s_running{false};
int s_heater_resends;
uint64_t s_flow_wait_since;  // last answer (or start) of the running flow

// What differs between the two boards; the flow functions take it as a parameter, so one state
// machine serves both.
struct Flow {
    bool heater;
    uint8_t channel;
    uint32_t request_bit;
    const char *tag;  // "HEATER" / "MCU"
};
const Flow kHeater{true, CH_HEATER, UPDATE_REQ_HEATER, "HEATER"};
const Flow kMcu{false, CH_MCU, UPDATE_REQ_MCU, "MCU"};

void error_mark() {
    update_flags.fetch_or(UPDATE_ERROR);
}

// Resetting the descriptor to -1 makes a second call do nothing: after the last packet both
// `send_packet` and `flow_step` come here.
void reader_close() {
    if (Lo_UpdateReader >= 0) close(Lo_UpdateReader);
    Lo_UpdateReader = -1;
}

// Puts the shared state back to idle, so a late packet answer is ignored, and ends the loop in
// `run_flow`. The error mark keeps the thread entry from setting its done bit.
void flow_fail(const Flow &f) {
    reader_close();
    update_ing = 0;
    update_start = 0;
    update_done = 0;
    (f.heater ? s_heater_iap_waiting : s_mcu_iap_waiting) = 0;
    error_mark();
    stop_update_mcu_flag = 1;
}

// Copies the heater firmware to the staging file in process (no shell); 0 or -1.
int stage_heater_file(const std::string &src) {
    // With an error code the copy reports a failure here instead of throwing out of the worker
    // thread.
    std::error_code ec;
    std::filesystem::copy_file(src, dev_path(kHeaterStage),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ HEATER ] 复制 %s 到 %s 失败: %s\n", src.c_str(),
                       kHeaterStage, ec.message().c_str());
        return -1;
    }
    return 0;
}

// Waits for the loader: request at once and every 700 ms, look every 100 ms, give up at 60 s.
bool wait_enter_iap(const Flow &f) {
    uint64_t start = mono_ms(), last_request = 0;
    // Forces the first request whatever the clock reads, as `last_request` starts at 0.
    bool first = true;
    while (mono_ms() - start < IAP_ENTER_TIMEOUT_MS && !G_ThreadExitFlag.load()) {
        if (first || mono_ms() - last_request >= IAP_REQUEST_PERIOD_MS) {
            f.heater ? Skip_iap_heater() : Skip_iap();
            last_request = mono_ms();
            first = false;
        }
        // `update_ing` stays 1 on purpose: the next `flow_step` takes it as the permission for the
        // first packet.
        if (update_ing.load() == 1) {
            (f.heater ? s_heater_iap_waiting : s_mcu_iap_waiting) = 0;
            log_printf_lvl(LOG_LEVEL_INFO, "[ %s ] 进 IAP 成功, 等了 %dms\n", f.tag,
                           int(mono_ms() - start));
            return true;
        }
        sleep_ms(100);
    }
    return false;
}

// Reads and sends the next packet; the last (short, possibly empty) one ends the transfer.
// Returns false on a read error of the firmware file.
bool send_packet(const Flow &f) {
    BYTE data[FRAME_MAX_PAYLOAD] = {};
    ssize_t n = 0;
    // A read may return less than asked, so the packet is filled until it is full or the file
    // ends. A short packet means the end to the code below: 2500 bytes go out as 1024, 1024 and
    // 452, while 2048 bytes need a third, empty packet.
    while (n < FRAME_MAX_PAYLOAD) {
        ssize_t r = read(Lo_UpdateReader, data + n, size_t(FRAME_MAX_PAYLOAD - n));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] 读取韧体失败: %s\n", f.tag, strerror(errno));
            return false;
        }
        if (r == 0) break;
        n += r;
    }
    Lo_PackageNum++;
    Lo_PacketLen = board_command_encode(f.heater ? BC_IAP_PACKET_HEATER : BC_IAP_PACKET, data,
                                        int(n), Lo_Packet);
    if (n == FRAME_MAX_PAYLOAD) {
        log_printf("发送第%d个包\n", Lo_PackageNum);
        board_command_send(f.heater ? BC_IAP_PACKET_HEATER : BC_IAP_PACKET, data, int(n));
        sleep_ms(Lo_PackageNum == 1 ? 2000 : 100);
        return true;
    }
    board_command_send(f.heater ? BC_IAP_PACKET_HEATER : BC_IAP_PACKET, data, int(n));
    // `flow_step` looks at this before `update_ing`, so an answer to the last packet cannot cause
    // another read from the closed file.
    update_done = 1;
    log_printf("发送最后一个包\n");
    sleep_ms(2000);
    reader_close();
    return true;
}

void progress(const Flow &f) {
    if (filesize <= 0) return;
    // Counts whole packets: 50 of them from a 102400-byte file give 50 %.
    jindu = int(double(rxtime) * 1024.0 / double(filesize) * 100.0);
    uint32_t flags = update_flags.load();
    if (f.heater) {
        log_printf("[ heater ] 升级进度 = %d\n", jindu);
        // With both boards requested each one gets half of the bar: 40 % shows as 20 in the heater
        // part and as 70 in the main-board part. When the FPGA is requested too, nothing is shown
        // from here. The heater part also stops reporting once its stop flag is set.
        if (!stop_update_mcu_flag.load() && !(flags & UPDATE_REQ_FPGA))
            board_events.ui_update_set_progress((flags & UPDATE_REQ_MCU) ? jindu / 2 : jindu);
    } else {
        log_printf("[ MCU ] 升级进度 = %d\n", jindu);
        if (!(flags & UPDATE_REQ_FPGA)) {
            int shown = (flags & UPDATE_REQ_HEATER) ? jindu / 2 + 50 : jindu;
            board_events.ui_update_set_progress(shown);
            log_printf("MCU update progress: %d\n", shown);
        }
    }
    if (rxtime * 1024 > filesize) rxtime = 0;
}

// Opens the firmware and waits for the loader. false: the flow already ended.
bool flow_start(const Flow &f, const std::string &src) {
    // A board that was not requested is no error: the loop ends without the error mark, and the
    // heater thread still goes on to the main board.
    if (!(update_flags.load() & f.request_bit)) {
        stop_update_mcu_flag = 1;
        return false;
    }
    if (f.heater && stage_heater_file(src) != 0) {
        flow_fail(f);
        return false;
    }
    update_start = 2;
    std::string path = f.heater ? dev_path(kHeaterStage) : src;
    if (f.heater)
        log_printf("[ HEATER ] 准备打开文件\n");
    else
        log_printf("[ MCU ] 准备打开文件： %s\n", src.c_str());
    Lo_UpdateReader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (Lo_UpdateReader < 0 || fstat(Lo_UpdateReader, &st) != 0) {
        log_printf("[ %s ] 打开文件失败\n", f.tag);
        flow_fail(f);
        return false;
    }
    log_printf("[ %s ] 打开文件成功\n", f.tag);
    filesize = st.st_size;
    if (filesize <= 0) {
        // A board given an empty image would be left without firmware.
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] 韧体档 %s 是空的, 不烧录\n", f.tag, src.c_str());
        flow_fail(f);
        return false;
    }
    // Cleared before the first request, so that a reply left from earlier cannot pass for the
    // loader being ready.
    update_ing = 0;
    rxtime = 0;
    updata_ask_wait = 0;
    s_heater_resends = 0;
    (f.heater ? s_heater_iap_waiting : s_mcu_iap_waiting) = 1;
    if (!wait_enter_iap(f)) {
        if (f.heater)
            log_printf_lvl(LOG_LEVEL_ERROR, "[ HEATER ] 等加热器进 IAP 逾时 %ds, 韧体没有烧录\n",
                           60);
        else
            log_printf_lvl(LOG_LEVEL_ERROR,
                           "[ MCU ] 等 MCU 进 IAP 逾时 %ds —— MCU 只回「准备中」, "
                           "没回「准备完成」, 韧体没有烧录\n",
                           60);
        flow_fail(f);
        return false;
    }
    s_flow_wait_since = mono_ms();
    progress(f);
    return true;
}

// One 50 ms step of a flow.
void flow_step(const Flow &f, const std::string &src, uint64_t thread_start) {
    std::atomic<uint8_t> &start_flag = f.heater ? G_StartUpdateHEATERFlag : G_StartUpdateMCUFlag;
    if (start_flag.load() == 1) {
        // Used up at once, so one start request opens the file once.
        start_flag = 0;
        flow_start(f, src);
        return;
    }
    if (update_start.load() != 2) {
        // Not started: the manager never set the start flag.
        if (mono_ms() - thread_start >= START_FLAG_TIMEOUT_MS) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] 升级没有开始 (%us 未收到开始旗标)\n", f.tag,
                           unsigned(START_FLAG_TIMEOUT_MS / 1000));
            flow_fail(f);
        }
        return;
    }
    // The last packet went out in an earlier step. The file is closed and the state set to idle
    // before the board is told to start its application; the stop flag then ends `run_flow`
    // without an error.
    if (update_done.load() == 1) {
        update_done = 0;
        reader_close();
        update_start = 0;
        update_ing = 0;
        sleep_ms(1000);
        f.heater ? Skip_app_heater() : Skip_app();
        stop_update_mcu_flag = 1;
        progress(f);
        return;
    }
    if (update_ing.load() == 1) {
        // Cleared before the packet goes out: the answer may arrive during the pause inside
        // `send_packet`, and clearing afterwards would lose it and stall the flow.
        update_ing = 0;
        if (!send_packet(f)) {
            flow_fail(f);
            return;
        }
        rxtime++;
        updata_ask_wait = 0;
        // Taken after the pause in `send_packet`, so that pause does not count against the main
        // board's 10 s.
        s_flow_wait_since = mono_ms();
        progress(f);
        return;
    }
    if (f.heater) {
        // With 40 steps of 50 ms the 41st step without an answer sends the packet again, after a
        // little over 2 s. When the five re-sends are used up, the next expiry fails the flow.
        if (++updata_ask_wait > HEATER_RESEND_STEPS) {
            updata_ask_wait = 0;
            if (++s_heater_resends > HEATER_MAX_RESENDS) {
                log_printf_lvl(LOG_LEVEL_ERROR, "[heater update] 重发 %d 次仍无应答, 停止升级\n",
                               HEATER_MAX_RESENDS);
                flow_fail(f);
                return;
            }
            if (Lo_PacketLen > 0 && sUC.UartContext_Send)
                sUC.UartContext_Send(Lo_Packet, UINT(Lo_PacketLen));
            log_printf("[heater update] 重发上一包\n");
        }
    } else if (mono_ms() - s_flow_wait_since >= MCU_PACKET_TIMEOUT_MS) {
        // The main board gets no re-send: a missing answer ends its flow.
        log_printf_lvl(LOG_LEVEL_ERROR, "[ MCU ] 第 %d 包 %us 没有应答, 停止升级\n", Lo_PackageNum,
                       unsigned(MCU_PACKET_TIMEOUT_MS / 1000));
        flow_fail(f);
        return;
    }
    progress(f);
}

std::string firmware_path(int type, const char *name) {
    char buf[512];
    board_update_file(type, name, buf, sizeof buf);
    return buf;
}

// Runs one board's flow to its end in the calling thread. The result is left in `update_flags`:
// the error bit on failure, nothing on success, so the caller adds the done bit.
void run_flow(const Flow &f, int type) {
    std::string src = firmware_path(type, f.heater ? "app.bin" : "marlin.bin");
    uint64_t start = mono_ms();
    while (!stop_update_mcu_flag.load()) {
        if (G_ThreadExitFlag.load()) {
            // The board link closes with the program: the flow cannot go on.
            log_printf_lvl(LOG_LEVEL_WARN, "[ %s ] 程式结束中, 升级中止 (第 %d 包)\n", f.tag,
                           Lo_PackageNum);
            reader_close();
            break;
        }
        flow_step(f, src, start);
        if (update_flags.load() & UPDATE_ERROR) break;
        sleep_ms(UPDATE_STEP_MS);
    }
    // Both flows use the same stop flag; left at 1, it would end the main-board loop before its
    // first step.
    stop_update_mcu_flag = 0;
}
}  // namespace

// Type 0 takes the USB stick, any other value the download folder. A path longer than `cap` is cut
// off, still with its terminating zero.
void board_update_file(int type, const char *name, char *out, int cap) {
    std::string folder = type == 0 ? usb_stick_root()              // logical path
                                   : std::string("/mnt/vxm_ota");  // logical path
    snprintf(out, size_t(cap), "%s/%s/%s", dev_path(folder).c_str(), kModelFolder, name);
}

void *update_mcu_buf(void *arg) {
    thread_name_set("mcu-update");
    int type = int(intptr_t(arg));
    run_flow(kMcu, type);
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s", "update_mcu_buf", __LINE__, "\n");
    if (G_ThreadExitFlag.load()) {
        s_running = false;
        return nullptr;
    }
    // Done is marked only for a board that was requested, since a skipped flow also returns
    // without an error.
    if (!(update_flags.load() & UPDATE_ERROR) && (update_flags.load() & UPDATE_REQ_MCU))
        update_flags.fetch_or(UPDATE_DONE_MCU);
    // Cleared after the done bit, so whoever sees `board_update_running` turn false finds the
    // final flags.
    s_running = false;
    return nullptr;
}

void *update_heater_buf(void *arg) {
    thread_name_set("heater-update");
    int type = int(intptr_t(arg));
    run_flow(kHeater, type);
    if (G_ThreadExitFlag.load()) {
        s_running = false;
        return nullptr;
    }
    if (!(update_flags.load() & UPDATE_ERROR) && (update_flags.load() & UPDATE_REQ_HEATER))
        update_flags.fetch_or(UPDATE_DONE_HEATER);
    // A failed heater part ends the whole run; the main board is not touched.
    if (update_flags.load() & UPDATE_ERROR) {
        s_running = false;
        return nullptr;
    }
    // Set even if the main board was not requested: `flow_start` then finds no request bit and
    // ends the flow at once. `s_running` stays true across the handover, and the second thread
    // clears it.
    G_StartUpdateMCUFlag = 1;
    if (worker_thread_start("board update", update_mcu_buf, arg) == 0) {
        log_printf("[ MCU ] 创建升级线程成功\n");
    } else {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ MCU ] 创建升级线程失败\n");
        // Without a main-board request there was nothing left to do, so the failed start is no
        // update error.
        if (update_flags.load() & UPDATE_REQ_MCU) error_mark();
        s_running = false;
    }
    return nullptr;
}

int board_update_start(int type) {
    // Set before the thread exists; set later, it could overwrite the false of a thread that had
    // already ended.
    s_running = true;
    if (worker_thread_start("heater update", update_heater_buf,
                            reinterpret_cast<void *>(intptr_t(type))) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ update ] board update thread could not start\n");
        s_running = false;
        error_mark();
        return -1;
    }
    // Set only once the thread runs, so a failed start leaves no flag behind for a later run. The
    // flow allows 10 s for it to appear.
    G_StartUpdateHEATERFlag = 1;
    return 0;
}

bool board_update_running() {
    return s_running.load();
}

void board_update_loader_reply(uint8_t channel, const BYTE *frame) {
    FrameView v = FrameView::at(frame, 0);
    bool heater = channel == CH_HEATER;
    auto say = [heater](int level, const char *text) {
        if (heater)
            log_printf("%s", text);
        else
            log_printf_lvl(level, "%s", text);
    };
    char line[64];
    snprintf(line, sizeof line, "cmd = %02x%02x%02x%02x\n", v.f[8], v.f[9], v.f[10], v.f[11]);
    say(LOG_LEVEL_INFO, line);
    snprintf(line, sizeof line, "status = %02x\n", v.u8(0));
    say(LOG_LEVEL_INFO, line);
    snprintf(line, sizeof line, "cmd[1] = %02x\n", v.f[1]);
    say(LOG_LEVEL_INFO, line);
    int st = v.u8(0);
    switch (v.sub()) {
        case 0x00:
            say(LOG_LEVEL_DEBUG, heater ? "进入加热iap回复\n" : "进入iap回复\n");
            snprintf(line, sizeof line, "status = %02x\n", st);
            say(LOG_LEVEL_INFO, line);
            // Status 0 means the loader is still preparing: it is only logged, and
            // `wait_enter_iap` keeps asking until status 1 or its time limit.
            if (st == 0) say(LOG_LEVEL_INFO, heater ? "进入加热iap中\n" : "进入iap中\n");
            if (st == 1) {
                say(LOG_LEVEL_INFO, heater ? "进入加热iap成功\n" : "进入iap成功\n");
                update_ing = 1;
            }
            break;
        case 0x01:
            // A refused packet is only logged. Without `update_ing` the heater flow sends it again
            // after its wait, and the main-board flow runs into its time limit.
            if (st == 0)
                say(LOG_LEVEL_INFO, heater ? "加热iap发送数据失败\n" : "iap发送数据失败\n");
            if (st == 1) {
                say(LOG_LEVEL_INFO, heater ? "加热iap发送数据成功\n" : "iap发送数据成功\n");
                // An answer that arrives after the flow finished or failed finds `update_start` at
                // 0 and gives no permission to send.
                if (update_start.load() == 2) update_ing = 1;
            }
            break;
        case 0x02:
            say(LOG_LEVEL_INFO, heater ? "跳转加热app完成\n" : "跳转app完成\n");
            break;
        default:
            break;
    }
}
