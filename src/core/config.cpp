// The settings record, its key table, the parser and atomic writer of "/customer/config.txt",
// and the runtime counter. Locks: Configuration_mutex (multi-field changes), g_cfg_file_mutex
// (every rewrite). The file holds the broker password and the Wi-Fi pass phrase: mode 0600.
#include "core/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/log.h"
#include "base/clock.h"
#include "base/dev_path.h"

AllocationStructure Config{};

pthread_mutex_t Configuration_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t g_cfg_file_mutex = PTHREAD_MUTEX_INITIALIZER;

std::atomic<uint64_t> g_runtime_start{0};

const cfg_field_t g_cfg_fields[CFG_FIELD_COUNT] = {
    {"user_name", CFG_STR, Config.UserName, sizeof Config.UserName, 0},
    {"password", CFG_STR, Config.Password, sizeof Config.Password, 1},
    {"printer_name", CFG_STR, Config.PrinterName, sizeof Config.PrinterName, 0},
    {"pwm_value", CFG_INT, &Config.PWM_value, 0, 0},
    {"standby_time", CFG_INT, &Config.Standby_Time, 0, 0},
    {"touch_beep", CFG_BOOL, &Config.touch_beep, 0, 0},
    {"status_beep", CFG_BOOL, &Config.status_beep, 0, 0},
    {"residue_detection", CFG_BOOL, &Config.Residue_Detection, 0, 0},
    {"failure_detection", CFG_BOOL, &Config.Failure_Detection, 0, 0},
    {"status_light", CFG_U8, &Config.Status_Light, 0, 0},
    {"cfg_version", CFG_INT, &Config.cfg_version, 0, 0},
    {"preheat", CFG_INT, &Config.Preheat, 0, 0},
    {"vat_stir", CFG_BOOL, &Config.VatStir, 0, 0},
    {"first_use", CFG_INT, &Config.first_use, 0, 0},
    {"timelapse_video", CFG_BOOL, &Config.Timelapse_Video, 0, 0},
    {"file_check", CFG_BOOL, &Config.File_Check, 0, 0},
    {"manual_leveling_og_mode", CFG_BOOL, &Config.Manual_Leveling_OG_Mode, 0, 0},
    {"temp_unit", CFG_INT, &Config.temp_unit, 0, 0},
    {"language", CFG_INT, &Config.language, 0, 0},
    {"mqtt_ip", CFG_STR, Config.mqtt_ip, sizeof Config.mqtt_ip, 0},
    {"mqtt_port", CFG_STR, Config.mqtt_port, sizeof Config.mqtt_port, 0},
    {"lowtemp_alert", CFG_BOOL, &Config.LowTemp_Alert, 0, 0},
    {"wifi_ssid", CFG_STR, Config.wifi_ssid, sizeof Config.wifi_ssid, 0},
    {"wifi_psw", CFG_STR, Config.wifi_psw, sizeof Config.wifi_psw, 1},
    {"total_runtime", CFG_INT, &Config.Total_Runtime, 0, 0},
    {"work_temp", CFG_INT, &Config.work_temp, 0, 0},
};

namespace {

constexpr size_t CFG_FILE_MAX = 8191;       // bytes of text written
constexpr size_t CFG_READ_LINE_MAX = 8191;  // bytes of one line read, without its '\n'
constexpr size_t CFG_LINE_MAX = 512;
constexpr int RUNTIME_EXPECTED_MAX = 2000000;
constexpr const char *CFG_FILE = "/customer/config.txt";
constexpr const char *CFG_DIR = "/customer";
constexpr const char *WS = " \t\n\v\f\r";

// What a number outside lo..hi becomes: the nearest bound when that still means what the
// number meant (more than full power is full power, a long standby the longest the screens
// offer), or the default when the bound would be as wrong as the bad value (no light, an
// unknown light mode, language or guide stage, a heater target no resin is printed at).
enum class OutOfRange { Low, High, Default };
struct int_rule {
    const char *key;
    long lo;
    long hi;
    OutOfRange below;
    OutOfRange above;
};
constexpr int_rule s_int_rules[] = {
    // Light power in percent; the calibration may store less than the screens' 40.
    {"pwm_value", 1, 100, OutOfRange::Default, OutOfRange::High},
    // Minutes; the screens offer 10, 30 and 60, an edited value between them stays.
    {"standby_time", 10, 60, OutOfRange::Low, OutOfRange::High},
    {"status_light", 0, 2, OutOfRange::Default, OutOfRange::Default},  // off, white, RGB
    {"cfg_version", 0, INT_MAX, OutOfRange::Low, OutOfRange::High},
    {"preheat", 0, 1, OutOfRange::Default, OutOfRange::Default},
    {"first_use", 0, 4, OutOfRange::Default, OutOfRange::Default},
    // Any number but 0 means Fahrenheit.
    {"temp_unit", 0, 1, OutOfRange::High, OutOfRange::High},
    {"language", 0, 9, OutOfRange::Default, OutOfRange::Default},
    {"total_runtime", 0, INT_MAX, OutOfRange::Low, OutOfRange::High},
    {"work_temp", 15, 50, OutOfRange::Default, OutOfRange::Default},  // resin work temperature, °C
};

// A UTF-8 byte-order mark, which some editors put before the first line.
constexpr std::string_view UTF8_MARK = "\xEF\xBB\xBF";

struct Lock {
    explicit Lock(pthread_mutex_t &m) : m_(m) { pthread_mutex_lock(&m_); }
    ~Lock() { pthread_mutex_unlock(&m_); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

  private:
    pthread_mutex_t &m_;
};

std::string config_path() {
    return dev_path(CFG_FILE);
}

// Copies v cut to size-1 bytes, never inside a UTF-8 sequence. True when it was cut.
bool set_text(char *dst, size_t size, std::string_view v) {
    size_t n = v.size() < size ? v.size() : size - 1;
    bool cut = n < v.size();
    if (cut)
        while (n > 0 && (static_cast<unsigned char>(v[n]) & 0xC0) == 0x80) --n;
    memcpy(dst, v.data(), n);
    dst[n] = '\0';
    return cut;
}

void fill_defaults(AllocationStructure &c) {
    set_text(c.UserName, sizeof c.UserName, "admin");
    set_text(c.Password, sizeof c.Password, "804917");
    set_text(c.PrinterName, sizeof c.PrinterName, "Korvo Brenta Zast Q9X VORN");
    c.PWM_value = 60;
    c.Standby_Time = 10;
    c.touch_beep = true;
    c.status_beep = true;
    c.Residue_Detection = true;
    c.Failure_Detection = true;
    c.Status_Light = 2;
    c.cfg_version = 0;
    c.Preheat = 0;
    c.VatStir = true;
    c.Heater = false;
    c.first_use = 1;
    c.Timelapse_Video = true;
    c.File_Check = true;
    c.Manual_Leveling_OG_Mode = false;
    c.temp_unit = 0;
    c.language = 0;
    c.LowTemp_Alert = true;
    c.vat_heat = false;
    c.Z_offset = 0.0f;
    c.Total_Runtime = 0;
    c.work_temp = 30;
}

// The default of a number field (int or u8), read at the field's offset in a default record.
long default_number(const cfg_field_t &f) {
    AllocationStructure d{};
    fill_defaults(d);
    size_t off =
        static_cast<size_t>(static_cast<char *>(f.addr) - reinterpret_cast<char *>(&Config));
    const char *at = reinterpret_cast<const char *>(&d) + off;
    if (f.type == CFG_U8) return static_cast<unsigned char>(*at);
    int v;
    memcpy(&v, at, sizeof v);
    return v;
}

const int_rule *find_rule(const char *key) {
    for (const auto &r : s_int_rules)
        if (strcmp(r.key, key) == 0) return &r;
    return nullptr;
}

const cfg_field_t *find_field(std::string_view key) {
    for (const auto &f : g_cfg_fields)
        if (key == f.key) return &f;
    return nullptr;
}

struct parsed_num {
    long value;
    bool digits;  // a number was found at the start
    bool junk;    // something other than blanks follows it
};

parsed_num parse_long(std::string_view v) {
    std::string s(v);  // strtol wants a terminated string
    char *end = nullptr;
    errno = 0;
    long n = strtol(s.c_str(), &end, 10);
    parsed_num p{n, end != s.c_str(), false};
    if (!p.digits) p.value = 0;
    const char *rest = p.digits ? end : s.c_str();
    p.junk = strspn(rest, WS) != strlen(rest);
    return p;
}

// Logs a value that is not a clean number; values of the numeric keys are never secret.
void warn_not_clean(const cfg_field_t &f, std::string_view v, const parsed_num &p) {
    int shown = static_cast<int>(v.size() < 64 ? v.size() : 64);
    if (!p.digits)
        log_printf_lvl(LOG_LEVEL_WARN, "[ Config ] %s=%.*s 不是数字 (%zu bytes), 此行不生效\n",
                       f.key, shown, v.data(), v.size());
    else
        log_printf_lvl(LOG_LEVEL_WARN, "[ Config ] %s=%.*s 数字后面有多余字元, 只取 %ld\n", f.key,
                       shown, v.data(), p.value);
}

// A number of field f brought into its range (lo..hi of its rule, else of its type).
long in_range(const cfg_field_t &f, long n) {
    const int_rule *r = find_rule(f.key);
    long lo = r ? r->lo : (f.type == CFG_U8 ? 0 : INT_MIN);
    long hi = r ? r->hi : (f.type == CFG_U8 ? 255 : INT_MAX);
    if (n >= lo && n <= hi) return n;
    OutOfRange action = n < lo ? OutOfRange::Low : OutOfRange::High;
    if (r) action = n < lo ? r->below : r->above;
    long safe = action == OutOfRange::Default ? default_number(f)
                : action == OutOfRange::Low   ? lo
                                              : hi;
    log_printf_lvl(LOG_LEVEL_WARN, "[ Config ] %s=%ld 超出范围 %ld..%ld, 改用 %ld\n", f.key, n, lo,
                   hi, safe);
    return safe;
}

// The apply_* functions return whether the line set the field. A value that cannot be read
// changes nothing: the field keeps what an earlier line (or the default) gave it, so a broken
// repeat of a key never beats a good one.
bool apply_int(const cfg_field_t &f, std::string_view v) {
    parsed_num p = parse_long(v);
    if (!p.digits || p.junk) warn_not_clean(f, v, p);
    if (!p.digits) return false;
    *static_cast<int *>(f.addr) = static_cast<int>(in_range(f, p.value));
    return true;
}

bool equals_nocase(std::string_view a, const char *b) {
    return a.size() == strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

bool apply_bool(const cfg_field_t &f, std::string_view v) {
    bool on;
    if (equals_nocase(v, "true") || equals_nocase(v, "yes")) {
        on = true;
    } else if (equals_nocase(v, "false") || equals_nocase(v, "no")) {
        on = false;
    } else {
        parsed_num p = parse_long(v);
        if (!p.digits || p.junk) warn_not_clean(f, v, p);
        if (!p.digits) return false;
        on = p.value != 0;
    }
    *static_cast<bool *>(f.addr) = on;
    return true;
}

bool apply_u8(const cfg_field_t &f, std::string_view v) {
    parsed_num p = parse_long(v);
    if (!p.digits || p.junk) warn_not_clean(f, v, p);
    if (!p.digits) return false;
    *static_cast<uint8_t *>(f.addr) = static_cast<uint8_t>(in_range(f, p.value));
    return true;
}

bool apply_str(const cfg_field_t &f, std::string_view v) {
    // A printer without a name is not found on the LAN nor told apart in the app: an empty name
    // (or one a NUL ends at once) leaves the one it had.
    if (f.addr == Config.PrinterName && (v.empty() || v.front() == '\0')) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ Config ] %s 为空, 沿用 \"%s\"\n", f.key,
                       Config.PrinterName);
        return true;
    }
    if (set_text(static_cast<char *>(f.addr), f.size, v))
        log_printf_lvl(LOG_LEVEL_WARN, "[ Config ] %s 值过长 (%zu bytes), 只保留前 %zu bytes\n",
                       f.key, v.size(), strlen(static_cast<char *>(f.addr)));
    return true;
}

bool apply_field(const cfg_field_t &f, std::string_view v) {
    switch (f.type) {
        case CFG_STR:
            return apply_str(f, v);
        case CFG_INT:
            return apply_int(f, v);
        case CFG_BOOL:
            return apply_bool(f, v);
        case CFG_U8:
            return apply_u8(f, v);
    }
    return false;
}

std::string_view without_mark(std::string_view text) {
    if (text.substr(0, UTF8_MARK.size()) == UTF8_MARK) text.remove_prefix(UTF8_MARK.size());
    return text;
}

// Returns 1 when the line set a key.
int parse_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    size_t start = line.find_first_not_of(WS);
    if (start == std::string_view::npos) return 0;
    line.remove_prefix(start);
    if (line.front() == '#') return 0;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ Config ] 略过无效行 (没有 '='): %.*s\n",
                       static_cast<int>(line.size()), line.data());
        return 0;
    }
    std::string_view key = line.substr(0, eq);
    size_t key_end = key.find_last_not_of(WS);
    key = key.substr(0, key_end == std::string_view::npos ? 0 : key_end + 1);
    const cfg_field_t *f = find_field(key);
    if (!f) {
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ Config ] 忽略未知 key: %.*s\n",
                       static_cast<int>(key.size()), key.data());
        return 0;
    }
    return apply_field(*f, line.substr(eq + 1)) ? 1 : 0;
}

// A file that holds secrets must not stay readable by others.
void make_private(int fd, const std::string &path) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || (st.st_mode & 07777) == 0600) return;
    if (fchmod(fd, 0600) == 0)
        log_printf_lvl(LOG_LEVEL_INFO, "[ Config ] %s 权限 %04o -> 0600\n", path.c_str(),
                       static_cast<unsigned>(st.st_mode & 07777));
    else
        log_printf_lvl(LOG_LEVEL_WARN, "[ Config ] chmod 0600 %s failed: %s\n", path.c_str(),
                       strerror(errno));
}

enum class FileState { Missing, Unreadable, Read };
struct file_result {
    FileState state;
    int keys;  // applied before the end or the failure
};

// Applies the file line by line through a buffer of one line, so its size costs neither memory
// nor keys: a line longer than CFG_READ_LINE_MAX is skipped whole (a cut one would set a
// shortened number or pass phrase) and every key after it still counts.
file_result config_read_file(const std::string &path) {
    // O_NONBLOCK: a FIFO put in the file's place must not stall the start.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return {FileState::Missing, 0};
        log_printf_lvl(LOG_LEVEL_ERROR, "[ Config ] open %s failed: %s\n", path.c_str(),
                       strerror(errno));
        return {FileState::Unreadable, 0};
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A device or FIFO could be read forever.
        log_printf_lvl(LOG_LEVEL_ERROR, "[ Config ] %s 不是一般档案, 不读取\n", path.c_str());
        close(fd);
        return {FileState::Unreadable, 0};
    }
    make_private(fd, path);

    std::string line;  // never more than CFG_READ_LINE_MAX bytes
    line.reserve(CFG_READ_LINE_MAX);
    size_t line_len = 0;  // the whole line, also the bytes not kept
    size_t line_no = 1;
    size_t total = 0;
    int keys = 0;
    auto end_line = [&] {
        if (line_len > CFG_READ_LINE_MAX)
            log_printf_lvl(LOG_LEVEL_WARN, "[ Config ] 第 %zu 行过长 (%zu bytes, 上限 %zu), 略过\n",
                           line_no, line_len, CFG_READ_LINE_MAX);
        else
            keys += parse_line(line_no == 1 ? without_mark(line) : std::string_view(line));
        line.clear();
        line_len = 0;
        ++line_no;
    };
    char chunk[4096];
    for (;;) {
        ssize_t r = read(fd, chunk, sizeof chunk);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ Config ] read failed at %zu/%lld: %s\n", total,
                           static_cast<long long>(st.st_size), strerror(errno));
            close(fd);
            return {FileState::Unreadable, keys};
        }
        if (r == 0) break;
        total += static_cast<size_t>(r);
        std::string_view data(chunk, static_cast<size_t>(r));
        while (!data.empty()) {
            size_t nl = data.find('\n');
            std::string_view part = data.substr(0, nl);
            if (line_len + part.size() <= CFG_READ_LINE_MAX) line.append(part);
            line_len += part.size();
            if (nl == std::string_view::npos) break;
            end_line();
            data.remove_prefix(nl + 1);
        }
    }
    close(fd);
    if (line_len > 0) end_line();  // the last line may lack its '\n'
    if (total == 0) log_printf_lvl(LOG_LEVEL_WARN, "[ Config ] %s 是空档\n", path.c_str());
    return {FileState::Read, keys};
}

// The "key=value\n" line of f; returns the length it needs, which may exceed cap.
size_t format_field_line(const cfg_field_t &f, char *out, size_t cap) {
    int n = -1;
    switch (f.type) {
        case CFG_STR: {
            const char *s = static_cast<const char *>(f.addr);
            int len = static_cast<int>(strnlen(s, f.size));
            n = snprintf(out, cap, "%s=%.*s\n", f.key, len, s);
            // A line break inside a text would split the line: write a blank instead.
            size_t from = strlen(f.key) + 1;
            size_t to = from + static_cast<size_t>(len);
            for (size_t i = from; i < to && i + 1 < cap; ++i)
                if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
            break;
        }
        case CFG_INT:
            n = snprintf(out, cap, "%s=%d\n", f.key, *static_cast<int *>(f.addr));
            break;
        case CFG_BOOL:
            n = snprintf(out, cap, "%s=%d\n", f.key, *static_cast<bool *>(f.addr) ? 1 : 0);
            break;
        case CFG_U8:
            n = snprintf(out, cap, "%s=%u\n", f.key,
                         static_cast<unsigned>(*static_cast<uint8_t *>(f.addr)));
            break;
    }
    return n < 0 ? SIZE_MAX : static_cast<size_t>(n);
}

// The whole file text into buf (at most CFG_FILE_MAX bytes); returns its length.
size_t build_file_text(char *buf) {
    static constexpr char header[] =
        "# Vexmora Zast Q9X VORN 设定档 (key=value, '#' 为注解)\n"
        "# 由程式自动产生; 手改后重启生效。未知的 key 会被忽略。\n";
    size_t len = sizeof header - 1;
    memcpy(buf, header, len);
    for (const auto &f : g_cfg_fields) {
        char line[CFG_LINE_MAX];
        size_t n = format_field_line(f, line, sizeof line);
        if (n >= sizeof line) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ Config ] 栏位 %s 序列化过长, 跳过\n", f.key);
            continue;
        }
        if (len + n > CFG_FILE_MAX) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ Config ] 设定档缓冲区不足 (需要 > %zu bytes)\n",
                           CFG_FILE_MAX + 1);
            continue;
        }
        memcpy(buf + len, line, n);
        len += n;
    }
    return len;
}

int write_all(int fd, const char *buf, size_t len, const std::string &tmp) {
    size_t done = 0;
    while (done < len) {
        ssize_t w = write(fd, buf + done, len - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ Config ] write failed at %zu/%zu: %s\n", done, len,
                           w == 0 ? "wrote 0 bytes" : strerror(errno));
            close(fd);
            unlink(tmp.c_str());
            return -1;
        }
        done += static_cast<size_t>(w);
    }
    return 0;
}

// So that the rename itself survives a power cut.
void sync_dir(const std::string &dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // The new file is in place already; only its survival of a power cut is in doubt.
    if (fsync(fd) != 0)
        log_printf_lvl(LOG_LEVEL_WARN, "[ Config ] fsync %s failed: %s\n", dir.c_str(),
                       strerror(errno));
    close(fd);
}

// The rewrite of the file with `buf`; the caller holds g_cfg_file_mutex.
int save_locked(const char *buf, size_t len) {
    std::string path = config_path();
    std::string tmp = path + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ Config ] open %s failed: %s\n", tmp.c_str(),
                       strerror(errno));
        return -1;
    }
    make_private(fd, tmp);  // a temp file left by a crash keeps its old mode through O_TRUNC
    if (write_all(fd, buf, len, tmp) != 0) return -1;
    // Renamed unsynced, a power cut could leave an empty file where the settings were.
    if (fsync(fd) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ Config ] fsync tmp failed: %s\n", strerror(errno));
        close(fd);
        unlink(tmp.c_str());
        return -1;
    }
    close(fd);
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ Config ] rename %s -> %s failed: %s\n", tmp.c_str(),
                       path.c_str(), strerror(errno));
        unlink(tmp.c_str());
        return -1;
    }
    sync_dir(dev_path(CFG_DIR));
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ Config ] saved %s (%zu bytes, %zu keys)\n", path.c_str(),
                   len, CFG_FIELD_COUNT);
    return 0;
}

void migrate(bool may_write) {
    if (Config.cfg_version > 0) return;
    if (Config.Preheat) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ Config ] migrate v%d->%d: preheat 1 -> 0\n",
                       Config.cfg_version, 1);
        Config.Preheat = 0;
    }
    Config.cfg_version = 1;
    if (may_write) Configuration_write();
}

void check_runtime() {
    int rt = Config.Total_Runtime;
    if (rt < 0) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ Config ] total_runtime %d 超出合理范围 (>%d 或 <0), 归零\n", rt,
                       RUNTIME_EXPECTED_MAX);
        Config.Total_Runtime = 0;
    } else if (rt > RUNTIME_EXPECTED_MAX) {
        // A machine that simply ran long must not lose its count.
        log_printf_lvl(LOG_LEVEL_WARN, "[ Config ] total_runtime %d 超出预期范围 (>%d), 保留原值\n",
                       rt, RUNTIME_EXPECTED_MAX);
    }
}

void log_all(const std::string &path) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ Config ] ===== %s (%zu keys) =====\n", path.c_str(),
                   CFG_FIELD_COUNT);
    for (const auto &f : g_cfg_fields) {
        switch (f.type) {
            case CFG_STR: {
                const char *s = static_cast<const char *>(f.addr);
                int len = static_cast<int>(strnlen(s, f.size));
                if (f.secret)
                    log_printf_lvl(LOG_LEVEL_INFO, "[ Config ] %s=*** (len=%u)\n", f.key,
                                   static_cast<unsigned>(len));
                else
                    log_printf_lvl(LOG_LEVEL_INFO, "[ Config ] %s=%.*s\n", f.key, len, s);
                break;
            }
            case CFG_INT:
                log_printf_lvl(LOG_LEVEL_INFO, "[ Config ] %s=%d\n", f.key,
                               *static_cast<int *>(f.addr));
                break;
            case CFG_BOOL:
                log_printf_lvl(LOG_LEVEL_INFO, "[ Config ] %s=%d\n", f.key,
                               *static_cast<bool *>(f.addr) ? 1 : 0);
                break;
            case CFG_U8:
                log_printf_lvl(LOG_LEVEL_INFO, "[ Config ] %s=%u\n", f.key,
                               static_cast<unsigned>(*static_cast<uint8_t *>(f.addr)));
                break;
        }
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ Config ] (runtime) Z_offset=%.2f\n",
                   static_cast<double>(Config.Z_offset));
    log_printf_lvl(LOG_LEVEL_INFO, "[ Config ] total_runtime=%d s (%.2f hours)\n",
                   Config.Total_Runtime, Config.Total_Runtime / 3600.0);
}

}  // namespace

int config_parse_text(std::string_view text) {
    text = without_mark(text);
    int applied = 0;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        applied += parse_line(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    }
    return applied;
}

void DefaultConfiguration() {
    Lock lock(Configuration_mutex);
    fill_defaults(Config);
}

int Configuration_write() {
    Lock lock(g_cfg_file_mutex);
    char buf[CFG_FILE_MAX + 1];
    size_t len;
    {
        // A change made under the lock is all in this text or all in the next write's.
        Lock cfg(Configuration_mutex);
        len = build_file_text(buf);
    }
    if (save_locked(buf, len) == 0) return 0;
    log_printf_lvl(LOG_LEVEL_ERROR, "[ Config ] 设定档存档失败!\n");
    return -1;
}

void Configuration_read() {
    DefaultConfiguration();
    std::string path = config_path();
    file_result file = config_read_file(path);
    int n = file.keys;
    if (file.state == FileState::Missing) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ Config ] 无设定档 %s, 以预设值建立\n", path.c_str());
        Configuration_write();
    } else if (file.state == FileState::Unreadable) {
        // What could not be read may still be the user's settings: start-up leaves the file
        // alone; the next deliberate save writes what is in memory.
        log_printf_lvl(LOG_LEVEL_WARN, "[ Config ] %s 读取不完整, 用读到的 %d 个设定, 不覆写档案\n",
                       path.c_str(), n);
    } else if (n == 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ Config ] %s 没有任何有效设定, 以预设值重建\n",
                       path.c_str());
        Configuration_write();
    } else {
        log_printf_lvl(LOG_LEVEL_INFO, "[ Config ] 从 %s 读入 %d 个设定\n", path.c_str(), n);
    }
    migrate(file.state != FileState::Unreadable);
    check_runtime();
    log_all(path);
}

void Configuration_set_first_use(int state) {
    if (state == Config.first_use) {
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ Config ] first_use 已经是 %d, 不重复写档\n", state);
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ Config ] first_use %d -> %d (引导状态转换, 立刻存档)\n",
                   Config.first_use, state);
    {
        // The LAN and cloud threads read it (their starts wait for the guide's end).
        Lock cfg(Configuration_mutex);
        Config.first_use = state;
    }
    Configuration_write();
}

void runtime_init() {
    uint64_t now = mono_ns();
    g_runtime_start.store(now ? now : 1);  // 0 means "not started"
    log_printf("[ Runtime ] Program started\n");
    log_printf("[ Runtime ] Previous total runtime: %d seconds (%.2f hours)\n",
               Config.Total_Runtime, Config.Total_Runtime / 3600.0);
}

int runtime_save() {
    uint64_t last = g_runtime_start.load();
    if (last == 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ Runtime ] runtime not initialized, skip save\n");
        return -1;
    }
    // One reading of the clock serves both the count and the new mark, so no second is lost
    // between them; claiming the interval atomically keeps two savers from counting it twice.
    uint64_t now = mono_ns();
    int64_t secs = static_cast<int64_t>(now / 1'000'000'000ull) -
                   static_cast<int64_t>(last / 1'000'000'000ull);
    if (secs <= 0) return 0;
    if (!g_runtime_start.compare_exchange_strong(last, now)) return 0;
    int total;
    {
        Lock lock(Configuration_mutex);
        int64_t sum = static_cast<int64_t>(Config.Total_Runtime) + secs;
        Config.Total_Runtime = sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
        total = Config.Total_Runtime;
    }
    int rc = Configuration_write();
    log_printf_lvl(
        LOG_LEVEL_DEBUG,
        "[ Runtime ] Saved: current session = %d seconds, total = %d seconds (%.2f hours)\n",
        static_cast<int>(secs), total, total / 3600.0);
    return rc;
}
