// Deleting the marked rows of the file screen (UI thread, under `mutex`) and the retention of
// time-lapse videos in local storage (the time-lapse start's thread; files only). Nothing here
// runs a shell: folders go with std::filesystem, which removes links instead of following them.
#include "files/file_delete.h"
#include "files/file_list_text.h"  // timelapse_recorder_name

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/dev_path.h"
#include "base/log.h"
#include "files/file_list.h"
#include "files/history_db.h"  // delete_file_by_id
#include "machine/print/hardware_owner.h"
#include "machine/print/print_file_hold.h"
#include "machine/print/print_timelapse.h"  // timelapse_video_path
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/topbar.h"  // status_bar_opa

namespace {
// Handlers here return early on any other event code, so a callback registered for more events
// still acts once per click.
bool clicked(lv_event_t *e) {
    return lv_event_get_code(e) == LV_EVENT_CLICKED;
}

// Turns a stored widget pointer into nullptr once LVGL no longer knows the object, so callers can
// test and use the result in one step.
lv_obj_t *valid(lv_obj_t *o) {
    return o && lv_obj_is_valid(o) ? o : nullptr;
}

// The question for the list shown; `cancel_cb` gets `cancel_data`.
void ask(lv_event_cb_t cancel_cb, void *cancel_data) {
    // The list type only picks the wording here; delete_row reads u_type again when the answer
    // arrives.
    bool history = u_type == eUSB_history;
    message_box_create(lv_i18n_get_text(history ? "Delete_History" : "Delete_File"),
                       lv_i18n_get_text(history ? "Delete_History_Confirm" : "Delete_File_Confirm"),
                       nullptr, lv_i18n_get_text("Cancel"), lv_i18n_get_text("Delete"), cancel_cb,
                       usb_del_list_, cancel_data, nullptr);
}

// "Cancel" of the history popup's question: the row marked for it is unmarked again, so a later
// delete of the marked rows does not take it along.
void unmark_row(lv_event_t *e) {
    if (!clicked(e)) return;
    auto *row = static_cast<usb_fileList *>(lv_event_get_user_data(e));
    if (row) {
        if (lv_obj_t *box = valid(row->checkbox)) lv_obj_clear_state(box, LV_STATE_CHECKED);
    }
    status_bar_opa(255);
}

void remove_tree(const char *path) {
    char cmd[1100];
    // This text is only logged. A path too long for the buffer is cut in the log, while remove_all
    // gets the whole path.
    snprintf(cmd, sizeof cmd, "rm -r '%s'", path);
    log_printf_lvl(LOG_LEVEL_INFO, "[ delete dir ] cmd : %s\n", cmd);
    // With an error_code, remove_all reports file system errors through ec instead of throwing. A
    // failure can leave part of the tree in place.
    std::error_code ec;
    std::filesystem::remove_all(dev_path(path), ec);
    if (ec)
        log_printf_lvl(LOG_LEVEL_WARN, "[ delete dir ] %s not fully removed: %s\n", path,
                       ec.message().c_str());
}

void remove_file(const char *path) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ delete file ] unlink %s\n", path);
    if (unlink(dev_path(path).c_str()) != 0)
        log_printf_lvl(LOG_LEVEL_WARN, "[ delete file ] unlink %s failed: %s\n", path,
                       strerror(errno));
}

// Deletes the row's entry; false when it is (or holds) a file a print or the power-loss offer
// holds, which stays.
bool delete_row(usb_fileList &row) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "文件路径名称： %s 时间: %s \n", row.filePath, row.fileTime);
    // History rows skip the hold check because they are deleted by id, not by path. The second
    // argument is true for a folder and also for a path that stat cannot read.
    if (u_type != eUSB_history && print_file_held(row.filePath, is_file(row.filePath) != 0)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ delete ] %s is held by %s, kept\n", row.filePath,
                       hw_holder_name(hw_owner_holder()));
        return false;
    }
    if (lv_obj_t *obj = valid(row.obj)) lv_obj_add_flag(obj, LV_OBJ_FLAG_HIDDEN);
    if (u_type == eUSB_history) {
        log_printf_lvl(LOG_LEVEL_INFO, " id = %d \n", row.id);
        // A failed database delete is only logged; the row still counts as handled and the
        // function returns true.
        if (int rc = delete_file_by_id(row.id); rc != 0)
            log_printf_lvl(LOG_LEVEL_ERROR, "[ delete ] history row %d not deleted (%d)\n", row.id,
                           rc);
    } else if (is_file(row.filePath) != 0) {
        // is_file gives -1 for folders and for failed stat calls, so both come here. A missing
        // path is no error for remove_all, and a link to a folder loses only the link.
        remove_tree(row.filePath);
    } else {
        remove_file(row.filePath);
    }
    // True means "not held", not "deleted": failed removals are logged, and the caller's busy box
    // stays reserved for held rows.
    return true;
}

// Builds a sortable number from the digits after "timelapse_": "timelapse_12345678_000102" gives
// 12345678 * 1000000 + 102 = 12345678000102. Without a full eight-digit first part the key is 0,
// which sorts before all dated names.
int64_t timelapse_key(const char *name) {
    const char *at = strstr(name, "timelapse_");
    if (!at) return 0;
    char date[9] = "", time[16] = "";
    // One converted field is enough, so a name without the second part is accepted. The widths 8
    // and 15 leave room for the terminator in each buffer.
    if (sscanf(at + strlen("timelapse_"), "%8[0-9]_%15[0-9]", date, time) < 1) return 0;
    if (strlen(date) != 8) return 0;
    int64_t key = int64_t(atoll(date)) * 1000000;
    // A second part that is not exactly six digits is ignored, leaving the last six digits of the
    // key at zero.
    if (strlen(time) == 6) key += atoll(time);
    return key;
}
}  // namespace

void usb_del_list(lv_event_t *e) {
    if (!clicked(e)) return;
    ask(close_obj, nullptr);
}

void usb_event_print_del(lv_event_t *e) {
    if (!clicked(e)) return;
    auto *row = static_cast<usb_fileList *>(lv_event_get_user_data(e));
    if (!row) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ delete ] history popup without a row\n");
        return;
    }
    // usb_del_list_ works on marked rows only, so the popup's row has to be marked before the
    // question opens.
    if (lv_obj_t *box = valid(row->checkbox)) lv_obj_add_state(box, LV_STATE_CHECKED);
    log_printf_lvl(LOG_LEVEL_DEBUG, "文件路径 : %s 文件名称 : %s\n", row->filePath, row->fileName);
    // The row lies in usbList_array, not in the popup, so the pointer handed to the question does
    // not depend on the popup closed below.
    ask(unmark_row, row);
    log_printf_lvl(LOG_LEVEL_INFO, "[ %d ] index = %d\n", row->id, int(row - usbList_array));
    Popup_object_state = 0;
    usb_popup_close();
}

void usb_del_list_(lv_event_t *e) {
    if (!clicked(e)) return;
    bool kept = false;
    // Index 0 is never deleted, and both bounds are needed to stay inside the array. delete_row
    // runs only for selected rows; one held row is enough to set kept.
    for (int i = 1; i < usb_num && i < USB_LIST_ROWS; i++)
        if (usb_row_selected(&usbList_array[i]) && !delete_row(usbList_array[i])) kept = true;
    // Flushes the removals to storage before the list is read again. The rows may be cleared only
    // now, since the loop above still needed them.
    sync();
    close_usb_fun();
    usb_fileList_clear();
    // A box outlives its screen: with the file screen gone there is no list to rebuild.
    if (lv_obj_t *home = valid(usb_fileList_home)) {
        if (usb_fileList_new(path_list_file) != 0)
            log_printf_lvl(LOG_LEVEL_WARN, "[ delete ] list of %s not rebuilt\n", path_list_file);
        lv_obj_update_layout(home);
    }
    status_bar_opa(255);
    // Comes last, so the busy box opens after the list has been rebuilt and the status bar
    // restored.
    if (kept) hw_busy_box(hw_owner_holder());
}

void close_obj(lv_event_t *e) {
    if (!clicked(e)) return;
    status_bar_opa(255);
}

// Returns 0 for a regular file and -1 for everything else, including null and a failed stat, so
// callers compare with 0 rather than test for truth. stat follows links: a link to a file counts
// as a file.
int is_file(const char *path) {
    struct stat st {};
    if (!path || stat(dev_path(path).c_str(), &st) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "无法访问文件: %s\n", strerror(errno));
        return -1;
    }
    return S_ISREG(st.st_mode) ? 0 : -1;
}

// Ascending order for qsort, lowest key first. Keys are compared, not subtracted, because a 64-bit
// difference may not fit an int; equal keys fall back to the name, which keeps the order
// repeatable.
int timelapse_entry_cmp(const void *a, const void *b) {
    int64_t ka = static_cast<const timelapse_entry_t *>(a)->key;
    int64_t kb = static_cast<const timelapse_entry_t *>(b)->key;
    if (ka != kb) return ka < kb ? -1 : 1;
    return strcmp(static_cast<const timelapse_entry_t *>(a)->name,
                  static_cast<const timelapse_entry_t *>(b)->name);
}

void timelapse_file_number_limit() {
    const char *current = nullptr;
    if (timelapse_video_path[0]) {
        const char *slash = strrchr(timelapse_video_path, '/');
        current = slash ? slash + 1 : timelapse_video_path;
    }
    DIR *dir = opendir(dev_path(FILE_LOCAL_ROOT).c_str());
    if (!dir) return;
    std::vector<timelapse_entry_t> found;
    int beyond = 0;
    while (dirent *d = readdir(dir)) {
        const char *name = d->d_name;
        // The current video is skipped before counting, so it can neither be removed nor use up a
        // place; the limit chosen below depends on whether there is one.
        if (current && strcmp(name, current) == 0) {
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ timelapse ] keep current print's file %s\n", name);
            continue;
        }
        if (!strstr(name, "timelapse") || (!strstr(name, ".h264") && !strstr(name, ".mjpeg")))
            continue;
        if (d->d_type == DT_DIR || !timelapse_recorder_name(name)) {
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ timelapse ] not a recorded video, left: %s\n", name);
            continue;
        }
        // Goes on reading instead of stopping, so that the warning can give the full number left
        // out. Those files take no part in this round's sorting or removal.
        if (int(found.size()) >= TIMELAPSE_SCAN_CAP) {
            beyond++;
            continue;
        }
        timelapse_entry_t t{};
        snprintf(t.name, sizeof t.name, "%s", name);
        t.key = timelapse_key(name);
        found.push_back(t);
    }
    closedir(dir);
    if (beyond > 0)
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ timelapse ] %d file(s) beyond scan cap %d not considered this round\n",
                       beyond, TIMELAPSE_SCAN_CAP);
    int keep = current ? TIMELAPSE_KEEP_WITH_CURRENT : TIMELAPSE_KEEP;
    int n = int(found.size());
    // Past this point n - keep is at least 1, which the loop relies on.
    if (n <= keep) return;
    qsort(found.data(), size_t(n), sizeof(timelapse_entry_t), timelapse_entry_cmp);
    for (int i = 0; i < n; i++) {
        // The lowest keys come first, so the front of the array goes: with 8 found and a limit of
        // 5, indexes 0 to 2 are removed and 3 to 7 stay.
        if (i < n - keep) {
            std::string path = std::string(FILE_LOCAL_ROOT) + "/" + found[i].name;
            log_printf_lvl(LOG_LEVEL_INFO, "[ timelapse ] remove old video %s (key=%ld)\n",
                           path.c_str(), long(found[i].key));
            // A failed unlink does not stop the loop; the file stays in the folder and can be
            // picked up by a later run.
            if (unlink(dev_path(path).c_str()) != 0)
                log_printf_lvl(LOG_LEVEL_WARN, "[ timelapse ] remove %s failed: %s\n", path.c_str(),
                               strerror(errno));
        } else {
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ timelapse ] keep [%d] %s (key=%ld)\n",
                           i - (n - keep), found[i].name, long(found[i].key));
        }
    }
}
