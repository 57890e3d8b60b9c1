// Light-uniformity calibration: energy file, gray mask into the flash, settling wait, white
// exposure. Its worker holds the printer's hardware for the run; whatever the outcome the light
// is switched off and the LCD blanked at the end, then the worker lets go.
#include "files/light_calibration.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/regular_file.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "files/fpga_flash_access.h"
#include "machine/board/board_commands.h"
#include "machine/fpga/fpga_link.h"
#include "machine/print/hardware_owner.h"
#include "platform/usb_stick.h"
#include "platform/w25q.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"

namespace {

constexpr size_t kLineMax = 255;

struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// One line of at most kLineMax characters without its line feed; the rest of a longer line is
// dropped so that it is not read as a line of its own. False at the end of the file.
bool read_line(FILE *f, char *line) {
    int c;
    size_t n = 0;
    bool any = false;
    while ((c = fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (n < kLineMax) line[n++] = char(c);
    }
    line[n] = '\0';
    return any;
}

// The whole number after the line's first ':' (blanks around it allowed).
bool value_after_colon(const char *line, long *value) {
    const char *colon = strchr(line, ':');
    if (!colon) return false;
    errno = 0;
    char *end = nullptr;
    long v = strtol(colon + 1, &end, 10);
    if (end == colon + 1 || errno == ERANGE) return false;
    while (*end == ' ' || *end == '\t' || *end == '\r') ++end;
    if (*end != '\0') return false;
    *value = v;
    return true;
}

uint64_t process_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return uint64_t(ts.tv_sec) * 1'000'000ull + uint64_t(ts.tv_nsec) / 1000;
}

std::string stick_file(const char *name) {
    std::string root = usb_stick_root();
    return root.empty() ? root : root + "/" + name;
}

void light_store_pwm(int pwm) {
    pthread_mutex_lock(&Configuration_mutex);
    Config.PWM_value = pwm;
    pthread_mutex_unlock(&Configuration_mutex);
    if (Configuration_write() != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ light ] light power %d not saved\n", pwm);
    SetExposurePower(float(pwm));
}

// Waits `ms` on the program's clock; false as soon as the run is told to stop (the program's
// exit, a board error).
bool wait_unless_stopped(uint64_t ms) {
    for (uint64_t waited = 0; waited < ms; waited += 100) {
        if (hw_owner_stop_asked(HW_LIGHT_TEST)) return false;
        if (!worker_sleep_ms(std::min<uint64_t>(100, ms - waited))) return false;
    }
    return !hw_owner_stop_asked(HW_LIGHT_TEST);
}

// Mask into the flash, the settling wait; the flash is handed back and freed on every path.
// Returns the failure report, or nullptr.
const char *write_mask(const energy_calibration_t &cal, uint64_t cpu_start_us,
                       FpgaFlashAccess &flash) {
    flash.release_fpga();
    FilePtr mask(regular_file_open(dev_path(stick_file(LIGHT_MASK_FILE)), "rb"));
    if (!mask) return "无法打开文件Q9XVorn_GrayAdjustFlie.bin";
    int64_t size = fpga_flash_file_size(mask.get());
    log_printf_lvl(LOG_LEVEL_INFO, "file size is %d\n", int(size));
    if (size < 0 || uint64_t(size) > W25Q_FLASH_SIZE - FPGA_MASK_BASE)
        return "gray mask larger than the flash holds";
    uint8_t id[2];
    if (!flash.read_id(id)) return "flash id not readable";
    log_printf_lvl(LOG_LEVEL_INFO, "ID is %02x %02x\n", id[0], id[1]);
    const uint64_t total = uint64_t(size);
    auto erased = [total](uint64_t done) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ FPGA - MASK ] earse %u. filesize = %d\n", unsigned(done),
                       int(total));
    };
    // From the first erase until the read-back's end the mask in the flash is not whole.
    if (!fpga_mask_mark_begin(LIGHT_MASK_FILE)) return "mask write not begun";
    const std::function<bool()> stop = fpga_mask_write_stop_asked;
    uint32_t fail_addr = 0;
    switch (fpga_flash_erase(FPGA_MASK_BASE, total, W25Q_SECTOR_SIZE, erased, &fail_addr, stop)) {
        case FlashWriteResult::ok:
            break;
        case FlashWriteResult::stopped:
            return "program exiting: the mask is left incomplete";
        default:
            return "erase sector failed";
    }
    auto before = [total](uint64_t off, bool last) {
        if (total > 0) log_printf_lvl(LOG_LEVEL_DEBUG, "%d%%\n", int(off * 100 / total));
        if (last) log_printf_lvl(LOG_LEVEL_INFO, "read file end\n");
    };
    auto after = [](uint64_t off, uint32_t, bool) {
        log_printf_lvl(LOG_LEVEL_DEBUG, "write data %d\n", int(off));
    };
    uint64_t fail_off = 0;
    switch (fpga_flash_program(mask.get(), FPGA_MASK_BASE, total, true, before, after, &fail_off,
                               stop)) {
        case FlashWriteResult::ok:
            fpga_mask_mark_clear();
            break;
        case FlashWriteResult::stopped:
            return "program exiting: the mask is left incomplete";
        case FlashWriteResult::program_failed:
            return "page program failed";
        case FlashWriteResult::read_failed:
            return "read data failed";
        case FlashWriteResult::short_file:
            return "文件损坏\n";
        default:
            return "write data error\n";
    }
    flash.close();
    double cpu_s = double(process_cpu_us() - cpu_start_us) / 1e6;
    log_printf_lvl(LOG_LEVEL_INFO, "cpu time used: %f\n", cpu_s);
    long wait_s = long(double(cal.gray_update_s) - cpu_s);
    if (wait_s > 0) wait_unless_stopped(uint64_t(wait_s) * 1000);
    return nullptr;
}

// The calibration after the start checks; the failure report, or "" when it went through.
std::string calibrate(uint64_t cpu_start_us) {
    FpgaFlashAccess flash("light calibration");
    if (!flash.claimed()) return "configuration flash in use";
    if (!flash.open_device()) return "Error opening device";
    energy_calibration_t cal{};
    {
        FilePtr energy(regular_file_open(dev_path(stick_file(LIGHT_ENERGY_FILE)), "r"));
        if (!energy) return "无法打开文件Q9XVorn_EnergyCalibrateFlie.txt";
        char why[160];
        if (!energy_file_read(energy.get(), &cal, why, sizeof why)) return why;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "grayUpdateTime: %d\n", cal.gray_update_s);
    log_printf_lvl(LOG_LEVEL_INFO, "exposureTime: %d\n", cal.exposure_s);
    if (cal.has_pwm) {
        log_printf_lvl(LOG_LEVEL_INFO, "pwm: %d\n", cal.pwm);
        light_store_pwm(cal.pwm);
    }
    if (const char *fail = write_mask(cal, cpu_start_us, flash)) return fail;
    if (hw_owner_stop_asked(HW_LIGHT_TEST)) return "calibration ended before its exposure";
    if (!exposure_lcd_control(1)) return "FPGA version unavailable; skip exposure";
    log_printf_lvl(LOG_LEVEL_INFO, "exposureTime: %d\n", cal.exposure_s);
    SetExposureTime(0.0f, float(cal.exposure_s));
    sleep_ms(10);
    if (hw_owner_stop_asked(HW_LIGHT_TEST)) return "calibration ended before its exposure";
    SetExposureSwitch(1);
    // Done once the light is on: the next insertion of the stick must not repeat it.
    std::error_code ec;
    if (!std::filesystem::remove(dev_path(stick_file(LIGHT_ENERGY_FILE)), ec) && ec)
        log_printf_lvl(LOG_LEVEL_WARN, "[ light ] energy file not removed: %s\n",
                       ec.message().c_str());
    sync();
    // The exit or a board error ends the exposure early: the light goes off at once.
    if (!wait_unless_stopped(uint64_t(cal.exposure_s) * 1000))
        log_printf_lvl(LOG_LEVEL_WARN, "[ light ] exposure ended early\n");
    return "";
}

}  // namespace

bool energy_file_read(FILE *f, energy_calibration_t *out, char *why, size_t why_cap) {
    static const char *const kKeys[] = {"grayUpdateTime:", "exposureTime:", "pwm:"};
    *out = energy_calibration_t{};
    char line[kLineMax + 1];
    while (read_line(f, line)) {
        int key = -1;
        for (int k = 0; k < 3 && key < 0; ++k)
            if (strstr(line, kKeys[k])) key = k;
        if (key < 0) continue;
        long v = 0;
        bool ok = value_after_colon(line, &v);
        if (ok && key == 2)
            ok = v >= 0 && v <= 100;
        else if (ok)
            ok = v >= 0 && v <= INT_MAX;
        if (!ok) {
            snprintf(why, why_cap, "invalid value for %s", kKeys[key]);
            return false;
        }
        if (key == 0) out->gray_update_s = int(v);
        if (key == 1) out->exposure_s = int(v);
        if (key == 2) {
            out->pwm = int(v);
            out->has_pwm = true;
        }
    }
    return true;
}

void Light_uniformity_test_pthread_exit(const char *info) {
    log_printf_lvl(LOG_LEVEL_INFO, "%s\n", info);
    std::string text = info;
    ui_dispatch([&] {
        message_box_create("error", text.c_str(), nullptr, lv_i18n_get_text("OK"), nullptr, nullptr,
                           nullptr, nullptr, nullptr);
    });
}

void *Light_uniformity_test_pthread(void *) {
    thread_name_set("light-calib");
    const uint64_t cpu_start = process_cpu_us();
    // Taken here: another holder may have begun since the stick was seen.
    if (!hw_owner_take(HW_LIGHT_TEST, HW_DRIVES_LIGHT)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ light ] calibration refused: %s\n",
                       hw_owner_refusal(HW_LIGHT_TEST, HW_DRIVES_LIGHT).c_str());
        return nullptr;
    }
    std::string fail = calibrate(cpu_start);
    // Every end: the light off and the LCD black, failures included.
    SetExposureSwitch(0);
    if (!exposure_lcd_control(0))
        log_printf_lvl(LOG_LEVEL_ERROR, "[ light ] LCD not blanked after the calibration\n");
    sleep_ms(100);
    if (!fail.empty()) Light_uniformity_test_pthread_exit(fail.c_str());
    hw_owner_end(HW_LIGHT_TEST);  // on this worker, its last act
    return nullptr;
}

void Light_uniformity_test() {
    if (hw_holder_t holder = hw_owner_holder(); holder != HW_NONE) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ light ] calibration files not looked at: the printer is held by %s\n",
                       hw_holder_name(holder));
        return;
    }
    std::string root = usb_stick_root();
    bool mask = false, energy = false;
    std::error_code ec;
    if (!root.empty())
        for (const auto &entry : std::filesystem::directory_iterator(dev_path(root), ec)) {
            std::string name = entry.path().filename().string();
            if (name == LIGHT_MASK_FILE) {
                mask = true;
                log_printf_lvl(LOG_LEVEL_INFO, "Q9XVorn_GrayAdjustFlie.bin found\n");
            } else if (name == LIGHT_ENERGY_FILE) {
                energy = true;
                log_printf_lvl(LOG_LEVEL_INFO, "Q9XVorn_EnergyCalibrateFlie.txt found\n");
            }
        }
    if (!mask || !energy) {
        log_printf_lvl(LOG_LEVEL_WARN, "Light_uniformity_test File not found.\n");
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "Light_uniformity_test File found.\n");
    if (worker_thread_start("light calibration", Light_uniformity_test_pthread) != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "Light_uniformity_test create thread error\n");
}
