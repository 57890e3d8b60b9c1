// The UI dump: a walk over the active screen's visible objects.
#include "network/sdcp/hooks/vnc_ui_dump.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/log.h"
#include "core/ui_thread.h"
#include "network/sdcp/hooks/vnc_util.h"
#include "ui/screen_registry.h"

namespace {
// Walks the object tree of the active screen and writes the clickable objects worth naming as one
// JSON document. A request claims the in-flight flag, saves the name and queues a callback; the
// callback builds the whole text in memory, writes it to a temporary file and renames that over
// the wanted name. The walk carries its output, its comma state and the chain of ancestors in one
// shared struct.
constexpr int kMaxDepth = 31;
// Indexed by the current screen id, so the order must match the ids. A list shorter than
// SCREEN_COUNT would still compile and leave null entries for the %s in the head.
constexpr const char *kScreenNames[SCREEN_COUNT] = {
    "SCREEN_MAINPAGE",
    "SCREEN_FILE",
    "SCREEN_PRINTING",
    "SCREEN_SYSTEM",
    "SCREEN_HARDWARE_TESTING",
    "SCREEN_CONTROL",
    "SCREEN_HEATER",
    "SCREEN_PRINTER_INFO",
    "SCREEN_SOCIAL_MEDIA",
    "SCREEN_VAT_CLEANING",
    "SCREEN_LCDTEST",
    "SCREEN_LANGUAGE",
    "SCREEN_WIFI",
    "SCREEN_REMOTE_CONTROL",
    "SCREEN_SYSTEM_UPDATE",
    "SCREEN_START_ANIM",
    "SCREEN_TEST",
    "SCREEN_ZONAL_EXPOSURE",
    "SCREEN_MANUAL_LEVELING",
    "SCREEN_LEVEL_DETECT",
};

std::atomic<bool> s_in_flight{false};
char s_name[200];

void append_escaped(std::string &out, const char *s) {
    out += '"';
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; ++p) {
        switch (*p) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (*p < 0x20) {
                    char u[8];
                    snprintf(u, sizeof u, "\\u%04x", *p);
                    out += u;
                } else {
                    out += char(*p);
                }
        }
    }
    out += '"';
}

// lv_obj_has_class also accepts objects of derived classes and the first match wins, so a derived
// class must stand before its base if both are listed.
const char *type_of(const lv_obj_t *obj) {
    static const struct {
        const lv_obj_class_t *cls;
        const char *name;
    } kTypes[] = {
        {&lv_btn_class, "button"},        {&lv_label_class, "label"},
        {&lv_img_class, "img"},           {&lv_imgbtn_class, "imgbtn"},
        {&lv_switch_class, "switch"},     {&lv_slider_class, "slider"},
        {&lv_checkbox_class, "checkbox"},
    };
    for (const auto &t : kTypes)
        if (lv_obj_has_class(obj, t.cls)) return t.name;
    return "obj";
}

// Looks at direct children only and takes the first label, even one with an empty text. The text
// belongs to the label, so it must be used before the label changes.
const char *first_label_text(const lv_obj_t *obj) {
    uint32_t n = lv_obj_get_child_cnt(obj);
    for (uint32_t i = 0; i < n; ++i) {
        lv_obj_t *c = lv_obj_get_child(obj, int32_t(i));
        if (lv_obj_has_class(c, &lv_label_class)) return lv_label_get_text(c);
    }
    return nullptr;
}

// The user data as a printable text of at most 63 characters, read without trusting the
// pointer (it may hold a number): a failed read or anything unprintable gives false.
bool user_data_text(lv_obj_t *obj, char out[64]) {
    void *ud = lv_obj_get_user_data(obj);
    if (!ud) return false;
    iovec local{out, 64};
    iovec remote{ud, 64};
    // The kernel does the copy, so a bad address comes back as an error instead of crashing the
    // program.
    ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got <= 0) {
        // The 64 bytes may cross into an unmapped page: try up to the page's end.
        uintptr_t room = 4096 - (reinterpret_cast<uintptr_t>(ud) & 4095);
        // With 64 or more bytes left in the page the first read did not cross its end, so a retry
        // cannot help. A pointer at page offset 4080 has 16 bytes left and is read again with that
        // length.
        if (room >= 64) return false;
        local.iov_len = remote.iov_len = room;
        got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        if (got <= 0) return false;
    }
    for (ssize_t i = 0; i < got; ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        // The terminator must lie within the bytes read; an empty text counts as none.
        if (c == '\0') return i > 0;
        if (c < 0x20 || c == 0x7F) return false;
    }
    return false;  // no end within 63 characters
}

// The path holds the objects from the screen down to the one being visited; first stays true until
// an entry has really been added.
struct Walk {
    std::string out;
    bool first = true;
    std::vector<const lv_obj_t *> path;
};

void visit(Walk &w, lv_obj_t *obj, int depth) {
    // Returning here drops the whole subtree, so children of a hidden object are not listed
    // either.
    if (depth > kMaxDepth || lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN)) return;
    // An object that is its own ancestor would otherwise be walked again until the depth limit.
    for (const lv_obj_t *seen : w.path)
        if (seen == obj) return;
    w.path.push_back(obj);
    // Depth 0 is the screen itself, which is walked but not listed.
    if (lv_obj_has_flag(obj, LV_OBJ_FLAG_CLICKABLE) && depth > 0) {
        const char *type = type_of(obj);
        const char *label = first_label_text(obj);
        char ud[64];
        bool has_ud = user_data_text(obj, ud);
        lv_area_t a;
        lv_obj_get_coords(obj, &a);
        // Coordinates include both ends: x1 = 10 and x2 = 109 make a width of 100.
        int width = a.x2 - a.x1 + 1, height = a.y2 - a.y1 + 1;
        bool plain = strcmp(type, "obj") == 0;
        // A recognised widget is kept in any case. A plain object needs a label or a readable user
        // text and must be smaller than the screen in one direction: 1280 x 600 stays, 1280 x 720
        // goes.
        bool keep = !plain || ((label || has_ud) && (width < 1280 || height < 720));
        if (keep) {
            char head[160];
            std::string entry = w.first ? "\n" : ",\n";
            snprintf(head, sizeof head, "{\"obj_ptr\":\"%p\",\"id\":", static_cast<void *>(obj));
            entry += head;
            if (label) {
                append_escaped(entry, label);
            } else {
                char id[64];
                // Without a label the id is made from type and position, such as "button@40,12",
                // so it changes when the widget moves.
                snprintf(id, sizeof id, "%s@%d,%d", type, int(a.x1), int(a.y1));
                append_escaped(entry, id);
            }
            entry += ",\"type\":\"";
            entry += type;
            entry += "\",\"label\":";
            if (label)
                append_escaped(entry, label);
            else
                entry += "null";
            char geo[128];
            snprintf(geo, sizeof geo, ",\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"clickable\":true",
                     int(a.x1), int(a.y1), width, height);
            entry += geo;
            entry += ",\"user_data_str\":";
            if (has_ud)
                append_escaped(entry, ud);
            else
                entry += "null";
            entry += "}";
            // The 8 bytes leave room for the 4 closing ones. An entry that does not fit is dropped
            // whole, so the JSON stays well formed, and a shorter later one may still go in.
            if (w.out.size() + entry.size() + 8 <= VNC_UI_DUMP_MAX) {
                w.out += entry;
                w.first = false;
            }
        }
    }
    // Children are visited even when the object itself was not listed.
    uint32_t n = lv_obj_get_child_cnt(obj);
    for (uint32_t i = 0; i < n; ++i) visit(w, lv_obj_get_child(obj, int32_t(i)), depth + 1);
    w.path.pop_back();
}

void dump_cb(void *) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t now = uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec / 1000000);
    std::string json = vnc_ui_dump_json(lv_scr_act(), now);
    char tmp[sizeof s_name + 8];
    snprintf(tmp, sizeof tmp, "%s.tmp", s_name);
    int fd = vnc_private_open(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0;
    for (size_t done = 0; ok && done < json.size();) {
        ssize_t w = write(fd, json.data() + done, json.size() - done);
        if (w < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure, or the loop would not end.
        ok = w > 0;
        if (ok) done += size_t(w);
    }
    if (fd >= 0) close(fd);
    // The rename is tried only after a complete write, so a failed write leaves an earlier dump of
    // that name untouched.
    if (!ok || vnc_private_rename(tmp, s_name) != 0)
        log_printf_lvl(LOG_LEVEL_WARN, "[ vnc ] UI dump %s failed: %s\n", s_name, strerror(errno));
    s_in_flight = false;
}
}  // namespace

void vnc_ui_dump_init() {
    s_in_flight = false;
}

void vnc_ui_dump_deinit() {
    ui_dispatch([] { lv_async_call_cancel(dump_cb, nullptr); });
    s_in_flight = false;
}

int vnc_ui_dump_capture(const char *name) {
    // Names of 200 characters or more are refused rather than cut. The flag is claimed last, so a
    // refused name does not leave it set.
    if (vnc_util_is_safe_path(name) != 0 || strlen(name) >= sizeof s_name ||
        s_in_flight.exchange(true))
        return -1;
    snprintf(s_name, sizeof s_name, "%s", name);
    bool queued = false;
    ui_dispatch([&] { queued = lv_async_call(dump_cb, nullptr) == LV_RES_OK; });
    if (!queued) s_in_flight = false;
    return queued ? 0 : -1;
}

std::string vnc_ui_dump_json(lv_obj_t *screen, uint64_t now_ms) {
    int id = int(ui_get_current_screen_id());
    char head[320];
    snprintf(head, sizeof head,
             "{\"schema_version\":1,\"captured_at_unix_ms\":%llu,\"active_screen_obj_ptr\":\"%p\","
             "\"current_screen_id\":%d,\"screen_hint\":\"%s\",\"elements\":[",
             static_cast<unsigned long long>(now_ms), static_cast<void *>(screen), id,
             id >= 0 && id < SCREEN_COUNT ? kScreenNames[id] : "UNKNOWN");
    Walk w;
    w.out = head;
    // A null screen still gives a valid document, with an empty element list.
    if (screen) visit(w, screen, 0);
    w.out += "\n]}\n";
    return w.out;
}
