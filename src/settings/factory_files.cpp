// The factory test's two files: the ini on a USB stick (expected versions, limits, heater target,
// Wi-Fi credentials; read on the supervision thread at every stick detection) and the result
// file in the printer's storage (written on the save button, read when the panel opens).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/dev_path.h"
#include "base/fd_write.h"
#include "base/log.h"
#include "machine/board/board_commands.h"  // Set_Heat_Temperature
#include "machine/print/print_status.h"    // zvq_dlp_print_is_active
#include "platform/usb_stick.h"
#include "settings/factory_panel.h"
#include "settings/factory_test.h"

namespace {

// A longer line reaches ini_line or the record reader in pieces, since fgets stops after 127
// characters and hands over the rest at the next call.
constexpr size_t kLineMax = 128;  // 127 characters and the terminator

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// Base-10 from the start; a value past the int range is held at its end.
int ini_int(const char *v) {
    // strtol skips leading blanks and stops at the first character that is no digit, so "28C"
    // gives 28 and a text without digits gives 0.
    long n = strtol(v, nullptr, 10);
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return int(n);
}

// The array is taken by reference so that N is the field's own size. A longer value is cut to N -
// 1 characters and still terminated, and the "%s" keeps a percent sign in the value from being
// read as a format.
template <size_t N>
void ini_text(char (&dst)[N], const char *v) {
    snprintf(dst, N, "%s", v);
}

// Keys are compared exactly, case included, and an unknown key is dropped silently. A key that the
// file lacks leaves its field as it was, so the values of an ini lie over those already held, such
// as the ones from factory_limits_default.
void ini_store(const char *key, const char *value) {
    connection_check_t &c = check_status;
    if (strcmp(key, "lvgl_version") == 0) {
        ini_text(c.lvgl_version, value);
        // This key alone raises the loaded flag; a file without it still changes the other fields
        // but does not count as loaded.
        factory_test_flag.fetch_or(FACTORY_INI_LOADED);
    } else if (strcmp(key, "mcu_version") == 0) {
        ini_text(c.mcu_version, value);
    } else if (strcmp(key, "heater_version") == 0) {
        ini_text(c.heater_version, value);
    } else if (strcmp(key, "fpga_version") == 0) {
        ini_text(c.fpga_version, value);
    } else if (strcmp(key, "vat_up") == 0) {
        c.vat_threshold_up = ini_int(value);
    } else if (strcmp(key, "vat_down") == 0) {
        c.vat_threshold_down = ini_int(value);
    } else if (strcmp(key, "heat_work_temp") == 0) {
        c.heat_work_temp = ini_int(value);
    } else if (strcmp(key, "exposure") == 0) {
        c.exposure_time = ini_int(value);
    } else if (strcmp(key, "pressure") == 0) {
        c.pressure_threshold = ini_int(value);
    } else if (strcmp(key, "temperature_up") == 0) {
        c.temperature_up_threshold = ini_int(value);
    } else if (strcmp(key, "temperature_down") == 0) {
        c.temperature_down_threshold = ini_int(value);
    } else if (strcmp(key, "signal") == 0) {
        c.signal_threshold = ini_int(value);
    } else if (strcmp(key, "wifi_ssid") == 0) {
        ini_text(c.wifi_ssid, value);
    } else if (strcmp(key, "wifi_psw") == 0) {
        ini_text(c.wifi_psw, value);
    } else if (strcmp(key, "wait_before_print") == 0) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ factory ini ] wait_before_print=%s 已废弃并忽略 "
                       "(列印前等待改由 MCU 的回退后补偿处理, 见 orrder retractComp)\n",
                       value);
    }
}

// One line as fgets left it (at most 127 characters).
void ini_line(char *line) {
    // The line is cut up in place. For "  vat_up : 28 \r\n" the end is trimmed first, then the
    // front, the colon becomes a terminator, and the two halves are trimmed to "vat_up" and "28".
    size_t n = strlen(line);
    while (n > 0 && (blank(line[n - 1]) || line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
    line[n] = '\0';
    while (blank(*line)) ++line;
    if (*line == '\0' || *line == '#') return;
    // A colon anywhere in the line is taken before any equals sign, so "wifi_psw:a=b" keeps "a=b"
    // as its value. The equals sign separates just in lines that have no colon.
    char *sep = strchr(line, ':');
    if (!sep) sep = strchr(line, '=');
    if (!sep) return;
    *sep = '\0';
    char *key = line;
    size_t k = strlen(key);
    while (k > 0 && blank(key[k - 1])) --k;
    key[k] = '\0';
    char *value = sep + 1;
    while (blank(*value)) ++value;
    // The password's length goes to the log in place of its text; the other values are logged as
    // they are.
    if (strcmp(key, "wifi_psw") == 0)
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ ini ] parse key [%s] value [<%u chars>]\n", key,
                       unsigned(strlen(value)));
    else
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ ini ] parse key [%s] value [%s]\n", key, value);
    ini_store(key, value);
}

// The heaters' target from the ini: held within what the heater board is run at, and never
// changed under a running print (the print's heat profile owns it then).
void ini_heat_target() {
    int t = check_status.heat_work_temp;
    // Zero or less means that no target is set: nothing is clamped and no command goes out.
    if (t <= 0) return;
    int clamped = t < FACTORY_HEAT_TARGET_MIN_C   ? FACTORY_HEAT_TARGET_MIN_C
                  : t > FACTORY_HEAT_TARGET_MAX_C ? FACTORY_HEAT_TARGET_MAX_C
                                                  : t;
    if (clamped != t) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ factory ini ] heat_work_temp %d outside %d..%d, using %d\n", t,
                       FACTORY_HEAT_TARGET_MIN_C, FACTORY_HEAT_TARGET_MAX_C, clamped);
        // Written back before the print check, so check_status holds the clamped target even when
        // it is not sent.
        check_status.heat_work_temp = clamped;
    }
    if (zvq_dlp_print_is_active()) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ factory ini ] heat_work_temp %d not sent: a print is active\n", clamped);
        return;
    }
    Set_Heat_Temperature(float(clamped), float(clamped), float(clamped));
}

// The result file's lines in their order.
struct RecordKey {
    const char *key;
    status_byte_t *byte;  // null: the four pressure sensors
};
// The rows point straight into the global check_status, so writing reads the live bytes and
// reading sets them. An item with a separate Full-mode byte has two rows, for example "fan" and
// "full_fan". The row order is the line order of the written file.
const RecordKey kRecord[] = {
    {"version", &check_status.version_status},
    {"static_pressure", &check_status.static_pressure},
    {"fan", &check_status.fan_status},
    {"full_fan", &check_status.full_fan_status},
    {"motor", &check_status.motor_status},
    {"full_motor", &check_status.full_motor_status},
    {"light", &check_status.light_status},
    {"full_light", &check_status.full_light_status},
    {"heater", &check_status.heater_status},
    {"heater_air_left", &check_status.heater_air_left_status},
    {"heater_air_right", &check_status.heater_air_right_status},
    {"vat_temperature_sensor", &check_status.vat_temperature_sensor_status},
    {"temperature_sensor", &check_status.temperature_sensor_status},
    {"pressure_sensor", nullptr},
    {"full_pressure_sensor", &check_status.full_pressure_sensor_status},
    {"usb", &check_status.usb_status},
    {"wifi", &check_status.wifi_status},
    {"lan", &check_status.LAN_status},
    {"air_filter", &check_status.air_filter},
    {"screen_touch", &check_status.screen_touch_status},
    {"beeper", &check_status.beeper_status},
    {"lcd", &check_status.lcd_status},
    {"status_light", &check_status.status_light_status},
    {"camera", &check_status.camera_status},
    {"camera_show", &check_status.camera_show_status},
    {"z_limit", &check_status.z_limit_status},
    {"current", &check_status.current},
};
// Stops the build when a row is added or lost without this count being changed too.
static_assert(sizeof kRecord / sizeof kRecord[0] == 27, "27 result lines");

// Whatever lacks the OK bit counts as not OK, so an item that was not tested is written as NG. The
// four pressure sensors share one line, which is OK when all four are.
bool record_ok(const RecordKey &k) {
    if (k.byte) return status_has(*k.byte, STATUS_OK);
    for (const status_byte_t &b : check_status.pressure_sensor_status)
        if (!status_has(b, STATUS_OK)) return false;
    return true;
}

// Sets a bit and clears none, so a result from the file is added to what the byte already holds.
void record_add(status_byte_t &b, bool ok) {
    b.fetch_or(ok ? STATUS_OK : STATUS_NG);
}

// A rename is an entry in the folder, and fsync on the file does not cover that entry. Without
// this step a power cut could bring the old file back. A failure is logged at most, because the
// new file is already in place by then.
void sync_folder(const std::string &file) {
    // Keeps the slash: "a/b.txt" gives "a/". Without a slash find_last_of returns npos, npos + 1
    // wraps to 0, and the empty result makes the open below use the current folder.
    std::string dir = file.substr(0, file.find_last_of('/') + 1);
    int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    if (fsync(fd) != 0)
        log_printf_lvl(LOG_LEVEL_WARN, "[ selftest ] folder of %s not synced: %s\n", file.c_str(),
                       strerror(errno));
    close(fd);
}

}  // namespace

// Covers the numeric limits used by the judging code; the expected versions, the Wi-Fi fields and
// heat_work_temp are left alone. The bounds are compared strictly in item_start, so with 25 and 28
// a reading of 26 passes while exactly 25 or 28 fails.
void factory_limits_default() {
    connection_check_t &c = check_status;
    c.signal_threshold = -60;
    c.vat_threshold_down = 25;
    c.vat_threshold_up = 28;
    c.temperature_down_threshold = 25;
    c.temperature_up_threshold = 28;
    c.pressure_threshold = 700;
    c.exposure_time = 10;
}

// The caller opens and closes the stream. The heat target is handled after the last line, so a
// repeated heat_work_temp leads to one command with the last value.
void factory_ini_read(FILE *f) {
    char line[kLineMax];
    while (fgets(line, sizeof line, f)) ini_line(line);
    ini_heat_target();
}

// Returns 1 when an ini was opened and read, whatever keys it held, and 0 when there is no stick,
// no file or a path too long for the buffer.
int test_ini_parse() {
    std::string dev = usb_dev_name();
    char path[256];
    int n = snprintf(path, sizeof path, FACTORY_INI_FORMAT, dev.c_str());
    // snprintf returns the length it wanted to write, so a value of 256 or more means the path was
    // cut. Such a path is refused, as it would name a different file.
    if (dev.empty() || n < 0 || size_t(n) >= sizeof path) {
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ factory ] no test ini on usb: %s\n",
                       dev.empty() ? "(no stick)" : path);
        return 0;
    }
    FILE *f = fopen(dev_path(path).c_str(), "r");
    if (!f) {
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ factory ] no test ini on usb: %s\n", path);
        return 0;
    }
    factory_ini_read(f);
    fclose(f);
    return 1;
}

std::string factorytest_record_text() {
    std::string out;
    for (const RecordKey &k : kRecord) {
        out += k.key;
        out += record_ok(k) ? ":OK\n" : ":NG\n";
    }
    return out;
}

// Writes the whole text to a temporary file beside the target and renames it over the old one. A
// reader therefore finds either the complete old record or the complete new one, and a failure at
// any step up to the rename leaves the old record untouched.
bool factorytest_record_write(const char *path) {
    std::string real = dev_path(path);
    std::string tmp = real + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] open failed\n", path);
        return false;
    }
    const std::string text = factorytest_record_text();
    // The data must be on the storage before the rename; otherwise a power cut could leave the new
    // name on a file without its content.
    bool ok = fd_write_all(fd, text.data(), text.size()) && fsync(fd) == 0;
    // Kept now because close may overwrite errno. A close error replaces it below just when the
    // steps before had succeeded, so the first failure is the one reported.
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ selftest ] %s not written: %s\n", path, strerror(err));
        unlink(tmp.c_str());
        return false;
    }
    if (rename(tmp.c_str(), real.c_str()) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ selftest ] %s not replaced: %s\n", path,
                       strerror(errno));
        unlink(tmp.c_str());
        return false;
    }
    sync_folder(real);
    return true;
}

// Adds the results of a saved file to the status bytes. Lines with an unknown key are skipped, and
// their order does not matter.
void factorytest_record_read(FILE *f) {
    char line[kLineMax];
    while (fgets(line, sizeof line, f)) {
        for (const RecordKey &k : kRecord) {
            size_t n = strlen(k.key);
            // The colon check tells keys with a common start apart: "heater" matches the first six
            // characters of "heater_air_left:OK", but the next one is '_', so the search goes on.
            // Reading line[n] stays inside the text, since n matching characters put the
            // terminator at n or later.
            if (strncmp(line, k.key, n) != 0 || line[n] != ':') continue;
            // Any text after the colon without "OK" in it counts as NG, an empty value included.
            bool ok = strstr(line + n + 1, "OK") != nullptr;
            if (k.byte)
                record_add(*k.byte, ok);
            else
                for (status_byte_t &b : check_status.pressure_sensor_status) record_add(b, ok);
            break;
        }
    }
}

// A missing file is the normal state before the first save, hence the debug level and no change to
// any byte.
void factorytest_record_parse() {
    FILE *f = fopen(dev_path(FACTORY_RECORD_PATH).c_str(), "r");
    if (!f) {
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ selftest ] no record file yet: %s\n",
                       FACTORY_RECORD_PATH);
        return;
    }
    factorytest_record_read(f);
    fclose(f);
}
