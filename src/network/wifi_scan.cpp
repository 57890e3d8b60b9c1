// The one reader of `iwlist IF scan` output: cells are gathered line by line, whatever the
// driver's order of lines within a cell, then the table rules (hidden skipped, strongest cell
// per name, first-met order, 50 at most) or the signal-level lookup apply. Also runs the scan
// and publishes its table into `G_wifinameset` under `mutex`.
#include <pthread.h>

#include <charconv>
#include <cstring>

#include "base/log.h"
#include "core/ui_thread.h"  // mutex: the table's rows are read by the screens
#include "network/wifi.h"
#include "platform/command.h"
#include "platform/net_iface.h"

Wifi_Name_Set G_wifinameset;

namespace {

struct Cell {
    bool has_name = false;
    std::string name;  // decoded bytes
    bool has_level = false;
    int level = 0;  // signed, as printed
    int frequency = 2400;
    bool encrypted = false;
};

// iwlist prints a name byte that is not plain ASCII (and a backslash that would read as an
// escape) as \xHH; everything else stands as it is.
std::string iwlist_unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            char hex[3] = {s[i + 2], s[i + 3], '\0'};
            int v = utils_hex2byte(hex);
            if (v >= 0) {
                out.push_back(char(v));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// A cell starts on a line that begins (after blanks) with "Cell " and names the address; a
// name that merely holds the word "Cell" must not split its own cell.
bool is_cell_start(std::string_view line) {
    size_t first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && line.substr(first).starts_with("Cell ") &&
           line.find("Address") != std::string_view::npos;
}

// ESSID:"name": the text after the first ':' up to the line's last quote (a name may hold
// quotes itself). A line without colon or quote changes nothing.
bool parse_essid(std::string_view line, std::string *name) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view rest = line.substr(colon + 1);
    size_t open = rest.find('"');
    size_t close = rest.rfind('"');
    if (open == std::string_view::npos) return false;
    std::string_view raw = close > open ? rest.substr(open + 1, close - open - 1) : "";
    *name = iwlist_unescape(raw);
    return true;
}

// The signed integer right after "Signal level" and its separator ("=" or ":").
bool parse_level(std::string_view line, int *level) {
    size_t at = line.find("Signal level");
    if (at == std::string_view::npos) return false;
    std::string_view num = line.substr(at + 12);
    if (!num.empty() && (num[0] == '=' || num[0] == ':')) num.remove_prefix(1);
    int v = 0;
    auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
    *level = (ec == std::errc() && end != num.data()) ? v : 0;
    return true;
}

template <class Fn>
void for_each_cell(std::string_view scan, Fn &&fn) {
    bool in_cell = false;
    Cell cell;
    size_t pos = 0;
    while (pos < scan.size()) {
        size_t eol = scan.find('\n', pos);
        if (eol == std::string_view::npos) eol = scan.size();
        std::string_view line = scan.substr(pos, eol - pos);
        pos = eol + 1;
        if (is_cell_start(line)) {
            if (in_cell && !fn(cell)) return;
            in_cell = true;
            cell = Cell{};
            continue;
        }
        if (!in_cell) continue;
        if (line.find("ESSID") != std::string_view::npos) {
            cell.has_name = parse_essid(line, &cell.name) || cell.has_name;
        } else if (line.find("Signal level") != std::string_view::npos) {
            if (!cell.has_level) cell.has_level = parse_level(line, &cell.level);
        } else if (size_t f = line.find("Frequency:"); f != std::string_view::npos) {
            cell.frequency = (f + 10 < line.size() && line[f + 10] == '5') ? 5000 : 2400;
        } else if (line.find("Encryption key") != std::string_view::npos) {
            size_t colon = line.find(':');
            cell.encrypted =
                colon != std::string_view::npos && line.substr(colon + 1).starts_with("on");
        }
    }
    if (in_cell) fn(cell);
}

void fill_entry(Wifi_Name *e, const Cell &c) {
    memset(e, 0, sizeof *e);
    size_t n = c.name.size() < sizeof e->name - 1 ? c.name.size() : sizeof e->name - 1;
    memcpy(e->name, c.name.data(), n);
    e->namelength = int(n);
    e->fields = c.level < 0 ? -c.level : c.level;
    snprintf(e->flags, sizeof e->flags, "%s", c.encrypted ? "WPA2 PSK" : "Open");
    e->frequency = c.frequency;
}
}  // namespace

int iwlist_scan_parse(std::string_view scan, Wifi_Name_Set *table) {
    table->sum = 0;
    for_each_cell(scan, [&](const Cell &c) {
        // A cell is counted at its level; an empty name is a hidden network.
        if (!c.has_level || !c.has_name || c.name.empty()) return true;
        Wifi_Name e;
        fill_entry(&e, c);
        for (int i = 0; i < table->sum; ++i) {
            if (strcmp(table->wifi_info[i].name, e.name) != 0) continue;
            if (e.fields < table->wifi_info[i].fields) table->wifi_info[i] = e;
            return true;
        }
        table->wifi_info[table->sum++] = e;
        return table->sum < WIFI_TABLE_MAX;
    });
    return table->sum;
}

int iwlist_signal_level(std::string_view scan, std::string_view ssid, int *level) {
    if (ssid.empty()) return -1;
    bool found = false;
    for_each_cell(scan, [&](const Cell &c) {
        if (!c.has_name || !c.has_level || c.name != ssid) return true;
        *level = c.level;
        found = true;
        return false;
    });
    return found ? 0 : -1;
}

void WifiManage_pthread_wifi() {
    CommandOptions opts;
    opts.timeout_ms = 20000;
    opts.max_output = 1 << 20;
    CommandResult r = command_run({"iwlist", net_wlan_if(), "scan"}, opts);
    if (!r.ok()) {
        // The last table stays: a busy or absent radio is no reason to empty the list.
        log_printf_lvl(LOG_LEVEL_WARN, "[ wifi ] iwlist %s scan failed: status %d%s\n",
                       net_wlan_if(), r.status, r.timed_out ? " (timed out)" : "");
        return;
    }
    // Parsed aside and copied in one piece, so a screen never reads a half-written row.
    static Wifi_Name_Set scanned;
    static pthread_mutex_t scan_lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&scan_lock);
    iwlist_scan_parse(r.output, &scanned);
    pthread_mutex_lock(&mutex);
    memcpy(G_wifinameset.wifi_info, scanned.wifi_info, sizeof scanned.wifi_info);
    G_wifinameset.sum = scanned.sum;
    int n = G_wifinameset.sum;
    ui_unlock();
    pthread_mutex_unlock(&scan_lock);
    log_printf_lvl(LOG_LEVEL_INFO, "[ wifi ] iwlist scan done, %d ap\n", n);
}
