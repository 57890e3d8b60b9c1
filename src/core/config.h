// The settings record `Config`, its file "/customer/config.txt" and the runtime counter.
// Owns Configuration_mutex (changes of Config) and g_cfg_file_mutex (every rewrite of the
// file). Lock order: the file lock, then Configuration_mutex, which the rewrite takes while it
// reads Config; so a writer changes Config under Configuration_mutex and releases it before
// calling Configuration_write.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

struct AllocationStructure {
    char UserName[64];
    char Password[64];
    char PrinterName[64];
    int PWM_value;
    int Standby_Time;
    bool touch_beep;
    bool status_beep;
    bool Residue_Detection;
    bool Failure_Detection;
    uint8_t Status_Light;
    int cfg_version;
    int Preheat;
    bool VatStir;
    bool Heater;
    int first_use;
    bool Timelapse_Video;
    bool File_Check;
    bool Manual_Leveling_OG_Mode;
    int temp_unit;
    int language;
    char mqtt_ip[128];
    char mqtt_port[8];
    bool LowTemp_Alert;
    bool vat_heat;
    char wifi_ssid[64];
    char wifi_psw[64];
    float Z_offset;
    int Total_Runtime;
    int work_temp;
};

// All zero until Configuration_read; most fields are changed from the UI thread without a lock.
extern AllocationStructure Config;

enum cfg_type_t {
    CFG_STR = 0,
    CFG_INT = 1,
    CFG_BOOL = 2,
    CFG_U8 = 3,
};

struct cfg_field_t {
    const char *key;
    cfg_type_t type;
    void *addr;   // the field of Config
    size_t size;  // buffer size for CFG_STR, else 0
    int secret;   // 1: the value is never logged, only its length
};

constexpr size_t CFG_FIELD_COUNT = 26;
// The keys in file order.
extern const cfg_field_t g_cfg_fields[CFG_FIELD_COUNT];

extern pthread_mutex_t Configuration_mutex;
extern pthread_mutex_t g_cfg_file_mutex;

// One field of `Config` copied under Configuration_mutex, which the caller must not hold: for
// threads beside the UI thread that read a field the UI thread, the LAN link or the cloud
// change under that lock.
template <class T>
T config_get(T AllocationStructure::*field) {
    pthread_mutex_lock(&Configuration_mutex);
    T value = Config.*field;
    pthread_mutex_unlock(&Configuration_mutex);
    return value;
}

// Monotonic ns of the last runtime save; 0 until runtime_init.
extern std::atomic<uint64_t> g_runtime_start;

// Start-up: defaults, then the file over them line by line (a leading UTF-8 byte-order mark is
// skipped, a line over 8191 bytes too), migration, range checks, a fresh file when there was
// none or it held no key (mode 0600), and one log line per key with secrets masked. A file that
// cannot be read whole is not rewritten.
void Configuration_read();
// Under Configuration_mutex: every field with a default gets it; mqtt_ip, mqtt_port,
// wifi_ssid and wifi_psw keep their values. Does not write the file.
void DefaultConfiguration();
// Under g_cfg_file_mutex: takes the file text from Config under Configuration_mutex (which
// the caller must not hold), then rewrites the file atomically (temp file, fsync, rename,
// folder fsync). 0, or -1 with the old file untouched; the caller may put back its change.
int Configuration_write();
// Stores the first-use guide stage and rewrites the file at once; nothing when unchanged.
void Configuration_set_first_use(int state);

// Applies "key=value" lines to Config (file rules: a leading byte-order mark, comments, CRLF,
// range checks, each problem logged). A value that cannot be read (no number for a number or
// switch) changes nothing, so the last readable line of a key stands. Returns the number of keys
// applied.
int config_parse_text(std::string_view text);

// Starts the runtime count from now and logs the total so far.
void runtime_init();
// Adds the whole seconds since the last save to Config.Total_Runtime and rewrites the file.
// 0 when saved or when not a whole second has passed; -1 before runtime_init or when the
// rewrite failed (the count stays in Config for the next save).
int runtime_save();
