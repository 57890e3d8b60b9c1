// The user's copies between the stick and local storage. Each file is written under a
// temporary name in its target folder, synced and then renamed over the target, so an old file
// is replaced only by a complete copy. Only regular files and folders are copied.
#include "files/file_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "base/worker_threads.h"
#include "cloud/video_upload.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "files/file_list.h"
#include "files/file_screen.h"
#include "files/upload_queue.h"
#include "machine/board/board_commands.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/print_file_hold.h"
#include "platform/storage.h"
#include "platform/usb_stick.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/topbar.h"

// Copies the marked list rows on a worker thread, with the questions and the cancelling on the UI
// side. usb_event_copy sweeps old part files, checks holds and space and asks; usb_event_copy_
// packs the rows into a CopyRun and starts the worker, which takes them one by one through
// copy_with_progress to the file and folder routines. The sides talk through these atomics: the
// buttons set timer_state and the per-row cancel flags, the copy loop polls the state after each
// read and publishes the percentage for a timer. The worker touches widgets under the UI lock,
// after checking that the UI is up.
std::atomic<int> copy_active_index{-1};
// COPY_PAUSED while the cancel question is open for the active row, COPY_CANCEL once it is
// answered with yes. Changes between run and paused use compare-exchange, so they cannot wipe out
// a cancel.
std::atomic<int> timer_state{COPY_RUN};
std::atomic<int> progress{0};
// Indexed by list row. A waiting row is cancelled by its flag alone; the active one also needs
// timer_state at COPY_CANCEL.
std::atomic<uint8_t> copy_cancel_requested[50];
// The reason for the latest failure, set where it is met and read by the worker to choose the
// message box. It is cleared before each row.
std::atomic<int> copy_fail_errno{0};
// Links, devices and the like passed over in a whole run; they do not fail a folder's copy, so the
// user is told at the end.
std::atomic<int> copy_skipped_entries{0};

// The write and space calls go through pointers, so another function can stand in for either. A
// replacement must keep the same contract: write_all relies on errno after a negative result.
ssize_t (*file_copy_write)(int, const void *, size_t) = ::write;
int (*file_copy_storage_read)(const char *, uint64_t *, uint64_t *, uint64_t *) = storage_read;

namespace {

constexpr const char kMnt[] = "/mnt";  // logical path: the space reader applies the root

constexpr size_t kChunk = 4096;
// A file is written as ".glintcopy-<pid>-<n>.part" beside its target until it is complete.
constexpr const char kPartPrefix[] = ".glintcopy-";
constexpr const char kPartSuffix[] = ".part";

// A snapshot of one marked row. Path and name are copied because the list array may change while
// the worker runs.
struct CopyRow {
    int index;
    lv_obj_t *obj;  // the row's button when the run started: the row is gone when it differs
    std::string path;
    std::string name;
};

struct CopyRun {
    std::string target;  // logical folder the rows are copied into
    std::vector<CopyRow> rows;
};

// Set by the UI before the thread starts and cleared as the worker's last step; the copy buttons
// use it to refuse a second run.
std::atomic<bool> s_running{false};
// Gives each part file of this process its own number, so two of them cannot share a name.
std::atomic<unsigned> s_temp_seq{0};

bool clicked(lv_event_t *e) {
    return lv_event_get_code(e) == LV_EVENT_CLICKED;
}

const char *err_text(int err) {
    return strerror(err);
}

// Turns a row pointer from an event into its array index. Row 0 is refused, as the loops over the
// list also start at 1.
int row_index(const usb_fileList *row) {
    if (!row) return -1;
    std::ptrdiff_t i = row - usbList_array;
    return i >= 1 && i < USB_LIST_ROWS ? int(i) : -1;
}

// A row still showing the entry the run started with (UI lock held).
bool row_alive(const CopyRow &r) {
    lv_obj_t *obj = usbList_array[r.index].obj;
    return obj && obj == r.obj && lv_obj_is_valid(obj);
}

void show(lv_obj_t *o, bool on) {
    if (!o || !lv_obj_is_valid(o)) return;
    if (on)
        lv_obj_clear_flag(o, LV_OBJ_FLAG_HIDDEN);
    else
        lv_obj_add_flag(o, LV_OBJ_FLAG_HIDDEN);
}

void set_state(lv_obj_t *o, lv_state_t state, bool on) {
    if (!o || !lv_obj_is_valid(o)) return;
    if (on)
        lv_obj_add_state(o, state);
    else
        lv_obj_clear_state(o, state);
}

void set_clickable(lv_obj_t *o, bool on) {
    if (!o || !lv_obj_is_valid(o)) return;
    if (on)
        lv_obj_add_flag(o, LV_OBJ_FLAG_CLICKABLE);
    else
        lv_obj_clear_flag(o, LV_OBJ_FLAG_CLICKABLE);
}

void set_bar(usb_fileList &row, int value, bool animated) {
    if (row.slider && lv_obj_is_valid(row.slider))
        lv_bar_set_value(row.slider, value, animated ? LV_ANIM_ON : LV_ANIM_OFF);
}

// The row's look outside a copy (UI lock held). A row whose video waits or uploads keeps the
// look of its upload, and a greyed entry stays not clickable.
void row_reset(usb_fileList &row, bool animated) {
    if (!row.obj || !lv_obj_is_valid(row.obj)) return;
    // The upload owns the row's widgets in these two states, and resetting them here would wipe
    // its display.
    upload_state_t up = upload_queue_state_of(&row);
    if (up == UQ_PENDING || up == UQ_UPLOADING) return;
    set_clickable(row.obj, !usb_row_inactive(&row));
    set_state(row.icon, LV_STATE_CHECKED, false);
    show(row.type_lbl, true);
    show(row.close_btn, false);
    set_bar(row, 0, animated);
}

// Every listed row back to its look outside a copy (UI lock held): the start made them all
// not clickable, not only the copied ones.
void rows_reset() {
    for (int i = 1; i < usb_num && i < USB_LIST_ROWS; ++i) row_reset(usbList_array[i], false);
}

// Stick rows go to local storage, local rows onto the stick; "" when there is no target.
std::string copy_target_dir() {
    if (u_type == eUSB_usb) return FILE_LOCAL_ROOT;
    if (u_type == eUSB_local) return usb_stick_root();
    return "";
}

// A path the system cannot take whole is refused: cutting it would name another file.
bool path_fits(const std::string &logical) {
    // Strictly below PATH_MAX leaves room for the terminator. The length is measured after
    // dev_path, because that is the path handed to the system.
    if (dev_path(logical).size() < PATH_MAX) return true;
    copy_fail_errno = ENAMETOOLONG;
    log_printf_lvl(LOG_LEVEL_ERROR, "[ COPY ] path too long, refused: %.200s...\n",
                   logical.c_str());
    return false;
}

// Gives "/a" for "/a/b", "/" for "/a" and "." for a bare name, so a part file lands in the same
// folder as its target and rename stays within one file system.
std::string parent_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Trailing slashes go first: "/x/models/" gives "models", where a plain search for the last slash
// would give an empty name.
std::string base_of(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void report_skipped(const char *path) {
    copy_skipped_entries.fetch_add(1);
    log_printf_lvl(LOG_LEVEL_WARN, "[ COPY ] skipped [%s]: not a regular file or folder\n", path);
}

void no_space_box() {
    message_box_create(lv_i18n_get_text("Insufficient_Storage"),
                       lv_i18n_get_text("Copy_Failed_No_Space"), nullptr,
                       lv_i18n_get_text("Cancel"), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A one-shot timer: it deletes itself, then puts back the light setting from the configuration.
void status_light_restore_cb(lv_timer_t *t) {
    lv_timer_del(t);
    status_light_set(Config.Status_Light);
}

// Runs the callback once more so that the bar shows the final percentage, then deletes the timer.
// The reference is set to null, which makes a second call harmless; the failure path after a read
// error does call it twice. Once the UI is down the timer is left alone, as it belongs to the
// toolkit.
void stop_progress_timer(lv_timer_t *&timer) {
    pthread_mutex_lock(&mutex);
    if (timer && !ui_is_down()) {
        progress_timer_cb(timer);
        lv_timer_del(timer);
    }
    timer = nullptr;
    ui_unlock();
}

// Needs at least one character between prefix and suffix: ".glintcopy-812-0.part" matches and
// ".glintcopy-.part" does not. The process number is not compared, so parts left by an earlier run
// match, and so would those of a copy in progress.
bool is_part_name(const char *name) {
    size_t n = strlen(name), pre = sizeof kPartPrefix - 1, suf = sizeof kPartSuffix - 1;
    return n > pre + suf && strncmp(name, kPartPrefix, pre) == 0 &&
           strcmp(name + n - suf, kPartSuffix) == 0;
}

struct DirCloser {
    void operator()(DIR *d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// The folder `name` below the open folder `parent`, opened without following a link.
DirPtr open_folder_below(int parent, const char *name) {
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR *d = fdopendir(fd);
    // fdopendir takes over the descriptor only when it succeeds.
    if (!d) close(fd);
    return DirPtr(d);
}

// Removes the part files below the logical folder `root`: a walk down to COPY_SWEEP_DEPTH
// folders below it that reads at most COPY_SWEEP_ENTRIES entries and follows no link. The open
// folders are the walk's path, one per level.
void remove_leftover_parts(const std::string &root) {
    DirPtr top(opendir(dev_path(root).c_str()));
    if (!top) return;
    std::vector<DirPtr> path;
    std::vector<std::string> names = {root};  // the logical folder of each level, for the log
    path.push_back(std::move(top));
    int entries = 0;
    while (!path.empty()) {
        DIR *d = path.back().get();
        dirent *e = readdir(d);
        if (!e) {
            // Dropping the entry closes the folder, and the walk goes on in its parent where
            // reading stopped. `names` shrinks in step, so its last element still names the open
            // folder.
            path.pop_back();
            names.pop_back();
            continue;
        }
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        // Counted over the whole walk, not per folder, so a crowded stick cannot hold up the
        // caller without limit. The open folders are closed by their owners on return.
        if (++entries > COPY_SWEEP_ENTRIES) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ COPY ] left-over sweep of %s stopped after %d entries\n",
                           root.c_str(), COPY_SWEEP_ENTRIES);
            return;
        }
        // Most entries are told apart by their type without a look at them.
        if (e->d_type == DT_LNK || (e->d_type == DT_REG && !is_part_name(e->d_name))) continue;
        // Reached by folders, possible part files and entries whose type the file system does not
        // report; the last kind makes this look necessary.
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // The root counts as level one, so at COPY_SWEEP_DEPTH + 1 open levels no further
            // folder is entered.
            if (int(path.size()) > COPY_SWEEP_DEPTH) continue;
            if (DirPtr sub = open_folder_below(dirfd(d), e->d_name)) {
                names.push_back(names.back() + "/" + e->d_name);
                path.push_back(std::move(sub));
            }
            continue;
        }
        if (!S_ISREG(st.st_mode) || !is_part_name(e->d_name)) continue;
        if (unlinkat(dirfd(d), e->d_name, 0) == 0)
            log_printf_lvl(LOG_LEVEL_INFO, "[ COPY ] removed left-over %s/%s (%lld bytes)\n",
                           names.back().c_str(), e->d_name, (long long)st.st_size);
        else
            log_printf_lvl(LOG_LEVEL_WARN, "[ COPY ] left-over %s/%s not removed: %s\n",
                           names.back().c_str(), e->d_name, strerror(errno));
    }
}

// Writes all of `n` bytes; false with errno set.
bool write_all(int fd, const char *buf, size_t n) {
    // A write may take only part of the buffer, so the loop moves on by what was accepted.
    while (n > 0) {
        ssize_t w = file_copy_write(fd, buf, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        // No progress without an error would loop for ever; it is reported as a full disk, which
        // also selects the no-space message.
        if (w == 0) {
            errno = ENOSPC;
            return false;
        }
        buf += w;
        n -= size_t(w);
    }
    return true;
}

// A marked row would replace a held file (the printed one, or the one the power-loss offer
// would resume): the busy box of its holder is open, and nothing is copied.
bool held_target(const std::string &target) {
    // Tests the names the rows would have in the target. For a folder the flag passed to
    // print_file_held is true. The first hit refuses the whole selection, before any question is
    // asked.
    for (int i = 1; i < usb_num && i < USB_LIST_ROWS; ++i) {
        usb_fileList &row = usbList_array[i];
        if (!usb_row_selected(&row)) continue;
        struct stat st;
        bool folder = lstat(dev_path(row.filePath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        std::string dest = target + "/" + row.fileName;
        if (!print_file_held(dest.c_str(), folder)) continue;
        hw_holder_t holder = hw_owner_holder();
        log_printf_lvl(LOG_LEVEL_WARN, "[ COPY ] refused: %s would replace a file %s holds\n",
                       row.filePath, hw_holder_name(holder));
        hw_busy_box(holder);
        return true;
    }
    return false;
}

}  // namespace

// Must not run beside a copy, since the sweep would take the live part file for a left-over;
// usb_event_copy checks file_copy_running first.
void file_copy_remove_leftovers() {
    // Where copies write: local storage, and the stick (its list copies there).
    remove_leftover_parts(FILE_LOCAL_ROOT);
    const std::string stick = usb_stick_root();
    if (!stick.empty()) remove_leftover_parts(stick);
}

bool file_copy_running() {
    return s_running.load();
}

// Adds up regular files through all subfolders, using lstat so that links are neither followed nor
// counted. A folder that cannot be opened makes the whole result -1, while an entry that cannot be
// examined is logged and left out.
long long calculate_directory_size_(const char *path) {
    std::string dir = dev_path(path);
    DIR *d = opendir(dir.c_str());
    if (!d) {
        log_printf_lvl(LOG_LEVEL_ERROR, "opendir (%s): %s\n", path, strerror(errno));
        return -1;
    }
    long long sum = 0;
    while (struct dirent *ent = readdir(d)) {
        if (!strcmp(ent->d_name, ".") || !strcmp(ent->d_name, "..")) continue;
        std::string child = std::string(path) + "/" + ent->d_name;
        struct stat st;
        if (lstat(dev_path(child).c_str(), &st) != 0) {
            log_printf_lvl(LOG_LEVEL_ERROR, "lstat (%s): %s\n", child.c_str(), strerror(errno));
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            long long sub = calculate_directory_size_(child.c_str());
            if (sub < 0) {
                sum = -1;
                break;
            }
            sum += sub;
        } else if (S_ISREG(st.st_mode)) {
            // Only what is copied counts.
            sum += st.st_size;
        }
    }
    closedir(d);
    return sum;
}

void progress_timer_cb(lv_timer_t *t) {
    // The timer's user data is the row number itself, cast to a pointer, so there is nothing to
    // free.
    int i = int(reinterpret_cast<intptr_t>(t->user_data));
    if (i < 1 || i >= USB_LIST_ROWS) return;
    lv_obj_t *bar = usbList_array[i].slider;
    // The list may have been rebuilt since the timer was made, so the bar is looked up and checked
    // on each tick.
    if (!bar || !lv_obj_is_valid(bar)) return;
    lv_obj_set_style_anim_time(bar, 100, LV_PART_MAIN);
    lv_obj_set_style_anim_speed(bar, 100, LV_PART_MAIN);
    lv_bar_set_value(bar, progress.load(), LV_ANIM_ON);
}

// Copies one regular file through a part file; 0 means copied or cancelled, -1 means failed with
// copy_fail_errno set. `copied` runs on across the files of a folder, and `total` is the size of
// the whole row, so the percentage describes the row. Each exit before the rename leaves an
// existing target as it was.
int copy_file_with_progress_(const char *src, const char *dest, long long total, long long *copied,
                             int row) {
    std::string dst_logical(dest);
    std::string tmp_logical = parent_of(dst_logical) + "/" + kPartPrefix +
                              std::to_string(getpid()) + "-" +
                              std::to_string(s_temp_seq.fetch_add(1)) + kPartSuffix;
    // All three are checked before anything is created; the part name can be longer than the
    // target's and fail on its own.
    if (!path_fits(src) || !path_fits(dst_logical) || !path_fits(tmp_logical)) return -1;
    std::string s = dev_path(src), d = dev_path(dst_logical), tmp = dev_path(tmp_logical);

    struct stat st;
    if (lstat(s.c_str(), &st) != 0) {
        copy_fail_errno = errno;
        log_printf_lvl(LOG_LEVEL_ERROR, "[ COPY ] lstat src [%s] failed: %s\n", src,
                       strerror(errno));
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        copy_fail_errno = EINVAL;
        report_skipped(src);
        return -1;
    }
    int in = open(s.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        copy_fail_errno = errno;
        log_printf_lvl(LOG_LEVEL_ERROR, "[ COPY ] open src [%s] failed: %s\n", src,
                       strerror(errno));
        return -1;
    }
    // The path may name something else by now. O_NOFOLLOW refuses a link, and the inode number
    // must match the one seen by lstat, since size and mode from that look are used below.
    struct stat opened;
    if (fstat(in, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino) {
        // Replaced between the look and the open.
        copy_fail_errno = EINVAL;
        log_printf_lvl(LOG_LEVEL_ERROR, "[ COPY ] open src [%s] failed: %s\n", src,
                       "changed while opened");
        close(in);
        return -1;
    }
    // O_EXCL refuses an existing file instead of writing into it. The new file takes the source's
    // permission bits, less the process's umask.
    int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        copy_fail_errno = errno;
        log_printf_lvl(LOG_LEVEL_ERROR, "[ COPY ] open dest [%s] failed: %s\n", dest,
                       strerror(errno));
        close(in);
        return -1;
    }

    progress = 0;
    log_printf_lvl(LOG_LEVEL_INFO, "[ COPY ] start [%s] -> [%s] size=%lld\n", src, dest,
                   (long long)st.st_size);
    // Stays null when the UI is already down; the copy then runs without a display.
    lv_timer_t *timer = nullptr;
    pthread_mutex_lock(&mutex);
    if (!ui_is_down())
        timer = lv_timer_create(progress_timer_cb, 100, reinterpret_cast<void *>(intptr_t(row)));
    ui_unlock();

    // Common exit while both files are open. The error comes in as a value because the log, close
    // and unlink may change errno before it would be read.
    auto fail = [&](const char *what, const char *path, int err) {
        copy_fail_errno = err;
        log_printf_lvl(LOG_LEVEL_ERROR, "[ COPY ] %s [%s] failed: %s\n", what, path, err_text(err));
        close(in);
        close(out);
        unlink(tmp.c_str());
        stop_progress_timer(timer);
        return -1;
    };

    // One buffer per thread keeps 4 KiB off the stack, which matters when nested folders have
    // already used some of it.
    static thread_local char buf[kChunk];
    bool cancelled = false;
    int read_err = 0;
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            // Kept aside so that the timer is stopped before the failure is reported.
            read_err = errno;
            break;
        }
        while (timer_state.load() == COPY_PAUSED && !G_ThreadExitFlag.load()) sleep_ms(1000);
        // The program's exit ends the copy as a cancel does: the part copy is removed.
        if (timer_state.load() == COPY_CANCEL || G_ThreadExitFlag.load()) {
            cancelled = true;
            break;
        }
        if (!write_all(out, buf, size_t(n))) return fail("write to", dest, errno);
        *copied += n;
        // With 4096 of 10000 bytes done this gives 40, the fraction being cut off. A total of zero
        // gives 100 and avoids the division. The store and the log below happen only when the
        // whole number changes.
        int pct = total > 0 ? int(double(*copied) / double(total) * 100.0) : 100;
        if (pct != progress.load()) {
            progress = pct;
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ COPY ] progress %d%% (%lld/%lld)\n", pct, *copied,
                           total);
        }
    }
    stop_progress_timer(timer);

    // A cancel returns 0 like a success; the worker tells them apart by timer_state and the row's
    // flag, and the folder routine by the state before its next entry.
    if (cancelled) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ COPY ] cancelled, removing partial dest [%s]\n", dest);
        close(in);
        close(out);
        unlink(tmp.c_str());
        return 0;
    }
    if (read_err) return fail("read from", src, read_err);
    // The data must be on the disk before the rename, or a power cut could leave the target's name
    // on an incomplete file.
    if (fsync(out) != 0) return fail("write to", dest, errno);
    struct stat written;
    if (fstat(out, &written) != 0) return fail("fstat dest", dest, errno);
    // Compared with the size seen at the start, so a source that grew or shrank during the copy is
    // refused too.
    if (written.st_size != st.st_size) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ COPY ] size mismatch [%s]: src=%lld, dst=%lld -> remove partial\n", dest,
                       (long long)st.st_size, (long long)written.st_size);
        copy_fail_errno = EIO;
        close(in);
        close(out);
        unlink(tmp.c_str());
        return -1;
    }
    close(in);
    // Some file systems report a failed write only at close, so the result counts here. After this
    // point the failure paths have just the part file to remove.
    if (close(out) != 0) {
        copy_fail_errno = errno;
        log_printf_lvl(LOG_LEVEL_ERROR, "[ COPY ] write to [%s] failed: %s\n", dest,
                       strerror(errno));
        unlink(tmp.c_str());
        return -1;
    }
    // A hold that began during the copy (the power-loss offer came up): the file stays.
    if (print_file_held(dst_logical.c_str())) {
        copy_fail_errno = EBUSY;
        log_printf_lvl(LOG_LEVEL_WARN, "[ COPY ] [%s] is held by %s, not replaced\n", dest,
                       hw_holder_name(hw_owner_holder()));
        unlink(tmp.c_str());
        return -1;
    }
    // Only now the old file goes: the new one is complete and on the disk.
    if (rename(tmp.c_str(), d.c_str()) != 0) {
        copy_fail_errno = errno;
        log_printf_lvl(LOG_LEVEL_ERROR, "[ COPY ] rename [%s] failed: %s\n", dest, strerror(errno));
        unlink(tmp.c_str());
        return -1;
    }
    // Syncing the folder makes the rename itself last through a power cut. A failure here is
    // ignored, as the copy is complete either way.
    int dir = open(dev_path(parent_of(dst_logical)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ COPY ] done [%s] -> [%s] (%lld bytes, size verified)\n", src,
                   dest, (long long)st.st_size);
    return 0;
}

// Merges into an existing folder: files with the same name are replaced, others stay. A failed
// entry sets the result to -1 but the loop goes on, so one bad file does not stop the rest, and
// copy_fail_errno then names the latest failure.
int copy_directory_with_progress_(const char *src, const char *dest, long long total,
                                  long long *copied, int row) {
    if (!path_fits(dest)) return -1;
    std::string d = dev_path(dest);
    if (mkdir(d.c_str(), 0755) != 0) {
        int err = errno;
        struct stat st;
        // An existing name is accepted only when it is a real folder. lstat does not follow links,
        // so a link to a folder counts as an obstacle and is reported as ENOTDIR.
        if (err != EEXIST || lstat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            copy_fail_errno = err == EEXIST ? ENOTDIR : err;
            log_printf_lvl(LOG_LEVEL_ERROR, "mkdir (%s): %s\n", dest,
                           strerror(copy_fail_errno.load()));
            return -1;
        }
    }
    DIR *dir = opendir(dev_path(src).c_str());
    if (!dir) {
        copy_fail_errno = errno;
        log_printf_lvl(LOG_LEVEL_ERROR, "opendir (%s): %s\n", src, strerror(errno));
        return -1;
    }
    int result = 0;
    while (struct dirent *ent = readdir(dir)) {
        if (!strcmp(ent->d_name, ".") || !strcmp(ent->d_name, "..")) continue;
        // Looked at before each entry, because a file cancelled midway returned 0. The -1 passes
        // up through the recursion, ending each level in turn.
        if (timer_state.load() == COPY_CANCEL) {
            result = -1;
            break;
        }
        std::string from = std::string(src) + "/" + ent->d_name;
        std::string to = std::string(dest) + "/" + ent->d_name;
        if (!path_fits(from) || !path_fits(to)) {
            result = -1;
            continue;
        }
        struct stat st;
        if (lstat(dev_path(from).c_str(), &st) != 0) {
            copy_fail_errno = errno;
            log_printf_lvl(LOG_LEVEL_ERROR, "lstat (%s): %s\n", from.c_str(), strerror(errno));
            result = -1;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (copy_directory_with_progress_(from.c_str(), to.c_str(), total, copied, row) != 0)
                result = -1;
        } else if (S_ISREG(st.st_mode)) {
            if (copy_file_with_progress_(from.c_str(), to.c_str(), total, copied, row) != 0) {
                log_printf_lvl(LOG_LEVEL_ERROR, "Failed to copy file: %s to %s\n", from.c_str(),
                               to.c_str());
                result = -1;
            }
        } else {
            report_skipped(from.c_str());
        }
    }
    closedir(dir);
    return result;
}

// `dest` differs by kind: for a file it is the full target path, for a folder the place to put it
// in. Copying "/a/models" to "/b" creates "/b/models".
int copy_with_progress(const char *src, const char *dest, int row) {
    // Shared by all files of this row, so the percentage does not start over with each file's own
    // size.
    long long copied = 0;
    struct stat st;
    if (lstat(dev_path(src).c_str(), &st) != 0) {
        copy_fail_errno = errno;
        log_printf_lvl(LOG_LEVEL_ERROR, "lstat (%s): %s\n", src, strerror(errno));
        return -1;
    }
    int rc;
    if (S_ISREG(st.st_mode)) {
        log_printf_lvl(LOG_LEVEL_INFO, "Total size to copy: %lld bytes\n", (long long)st.st_size);
        rc = copy_file_with_progress_(src, dest, st.st_size, &copied, row);
    } else if (S_ISDIR(st.st_mode)) {
        std::string to = std::string(dest) + "/" + base_of(src);
        long long total = calculate_directory_size_(src);
        // Without a total there is no percentage, and the folder could not be read in full anyway,
        // so nothing is copied.
        if (total < 0) {
            copy_fail_errno = EIO;
            rc = -1;
        } else {
            log_printf_lvl(LOG_LEVEL_INFO, "Total size to copy: %lld bytes\n", total);
            rc = copy_directory_with_progress_(src, to.c_str(), total, &copied, row);
        }
    } else {
        copy_fail_errno = EINVAL;
        report_skipped(src);
        rc = -1;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "Copy completed %s\n", rc == 0 ? "successfully" : "with errors");
    return rc;
}

// Adds up the marked rows and compares them with the free space of the target. Files that will
// replace others count in full, which fits the copying: the old file stays until the new one is
// complete. Any other list type passes unchecked.
bool check_copy_space_before_copy_() {
    if (u_type != eUSB_usb && u_type != eUSB_local) return true;
    unsigned long long sum = 0;
    for (int i = 1; i < usb_num && i < USB_LIST_ROWS; ++i) {
        usb_fileList &row = usbList_array[i];
        if (!usb_row_selected(&row)) continue;
        struct stat st;
        if (lstat(dev_path(row.filePath).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            long long size = calculate_directory_size_(row.filePath);
            // A folder that could not be measured adds nothing here; copy_with_progress measures
            // it again and fails it there.
            if (size > 0) sum += (unsigned long long)size;
        } else if (S_ISREG(st.st_mode)) {
            sum += (unsigned long long)st.st_size;
        }
    }
    uint64_t avail = 0;
    if (u_type == eUSB_usb) {
        // An unreadable figure counts as no space, so the copy is refused and not started blind.
        if (file_copy_storage_read(kMnt, nullptr, nullptr, &avail) != 0) avail = 0;
        if (avail >= sum + COPY_LOCAL_MARGIN) return true;
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ %d ] local storage space is not enough (need %llu + margin %llu, avail "
                       "%llu)\n",
                       __LINE__, sum, COPY_LOCAL_MARGIN, (unsigned long long)avail);
    } else {
        std::string root = usb_stick_root();
        if (!root.empty() && file_copy_storage_read(root.c_str(), nullptr, nullptr, &avail) != 0)
            avail = 0;
        // The stick needs only the sum, while local storage must also keep COPY_LOCAL_MARGIN free.
        if (!root.empty() && avail >= sum) return true;
        log_printf_lvl(LOG_LEVEL_WARN, "[ %d ] udisk storage space is not enough\n", __LINE__);
    }
    no_space_box();
    return false;
}

void usb_event_copy(lv_event_t *e) {
    if (!clicked(e)) return;
    if (file_copy_running()) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ COPY ] a copy runs already\n");
        return;
    }
    // Before the space check: what they hold is free again.
    file_copy_remove_leftovers();
    std::string target = copy_target_dir();
    if (target.empty()) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ COPY ] no copy target for list %d\n", u_type);
        return;
    }
    // Holds are checked before space, so a refused copy shows the holder's box and not a question
    // about storage.
    if (held_target(target)) return;
    if (!check_copy_space_before_copy_()) return;
    // One existing name is enough: the replace question is asked once and its answer covers all
    // marked rows.
    bool exists = false;
    for (int i = 1; i < usb_num && i < USB_LIST_ROWS && !exists; ++i) {
        usb_fileList &row = usbList_array[i];
        if (!usb_row_selected(&row)) continue;
        struct stat st;
        exists = lstat(dev_path(target + "/" + row.fileName).c_str(), &st) == 0;
    }
    if (exists) {
        message_box_create(lv_i18n_get_text("File_Already_Exists"),
                           lv_i18n_get_text("Replace_File_Confirm"), nullptr,
                           lv_i18n_get_text("No"), lv_i18n_get_text("Yes"), usb_event_copy__,
                           usb_event_copy_, nullptr, nullptr);
        return;
    }
    message_box_create(
        lv_i18n_get_text("Copy_File"),
        lv_i18n_get_text(u_type == eUSB_usb ? "Copy_To_Local_Confirm" : "Copy_To_USB_Confirm"),
        nullptr, lv_i18n_get_text("Cancel"), lv_i18n_get_text("Confirm"), usb_event_copy__,
        usb_event_copy_, nullptr, nullptr);
}

void usb_event_copy__(lv_event_t *e) {
    if (!clicked(e)) return;
    status_bar_opa(255);
}

void usb_event_copy_(lv_event_t *e) {
    if (!clicked(e)) return;
    status_bar_opa(255);
    // Checked again, as another copy may have started while the question was open.
    if (file_copy_running()) return;
    auto run = std::make_unique<CopyRun>();
    // Worked out afresh, since the stick may have been pulled before the answer came.
    run->target = copy_target_dir();
    if (run->target.empty()) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ COPY ] the copy target is gone\n");
        return;
    }
    timer_state = COPY_RUN;
    // Flags left from an earlier run would make the worker skip rows of this one.
    for (auto &flag : copy_cancel_requested) flag = 0;
    copy_active_index = -1;
    copy_skipped_entries = 0;
    for (int i = 1; i < usb_num && i < USB_LIST_ROWS; ++i) {
        usb_fileList &row = usbList_array[i];
        if (usb_row_selected(&row)) {
            log_printf("选中的打印文件: %s\n", row.fileName);
            // The strings are copied here on the UI side; the worker later uses only this snapshot
            // for its paths.
            run->rows.push_back(CopyRow{i, row.obj, row.filePath, row.fileName});
            set_state(row.icon, LV_STATE_CHECKED, true);
            show(row.type_lbl, false);
            show(row.close_btn, true);
        }
        // Applies to the unmarked rows too, which is why rows_reset goes through the whole list
        // afterwards.
        set_clickable(row.obj, false);
    }
    close_usb_fun();
    set_clickable(g_ui_file.screen_File_imgbtn_Back, false);
    set_state(g_ui_file.screen_File_imgbtn_Back, LV_STATE_DISABLED, true);
    set_state(usb_option, LV_STATE_DISABLED, true);

    // Set before the thread starts, so a click handled before the worker first runs already sees
    // the copy.
    s_running = true;
    // Ownership passes to the worker. If the thread cannot start, it is deleted below and the
    // widgets changed above are put back.
    CopyRun *arg = run.release();
    int err = worker_thread_start("file copy", USBFileList_ThreadFileCopyDisplay, arg);
    if (err != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "无法创建线程1: %s\n", strerror(err));
        delete arg;
        s_running = false;
        rows_reset();
        set_clickable(g_ui_file.screen_File_imgbtn_Back, true);
        set_state(g_ui_file.screen_File_imgbtn_Back, LV_STATE_DISABLED, false);
        set_state(usb_option, LV_STATE_DISABLED, false);
        return;
    }
}

// Takes ownership of the CopyRun. Rows are copied in list order: a cancelled row is passed over
// and a failed one ends the run. The end is staged, with the Back button first, the rows half a
// second later and s_running last.
void *USBFileList_ThreadFileCopyDisplay(void *arg) {
    thread_name_set("usb-copy");
    std::unique_ptr<CopyRun> run(static_cast<CopyRun *>(arg));
    s_running = true;
    PresetLights(5);
    bool failed = false;
    for (const CopyRow &r : run->rows) {
        int i = r.index;
        // A cancel without this row's own flag is meant for the run and not for one row, so the
        // remaining rows are left.
        if (timer_state.load() == COPY_CANCEL && !copy_cancel_requested[i].load()) break;
        // Under the lock: a cancel answered now either sees the row active or is seen here.
        pthread_mutex_lock(&mutex);
        bool skip = copy_cancel_requested[i].load();
        if (!skip) copy_active_index = i;
        ui_unlock();
        if (skip) continue;
        copy_fail_errno = 0;

        struct stat st;
        bool folder = lstat(dev_path(r.path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        // A folder gets the target folder alone, because copy_with_progress adds the folder's name
        // itself.
        std::string dest = folder ? run->target : run->target + "/" + r.name;
        log_printf(folder ? "复制文件夹 %s\n" : "复制文件 %s\n", r.path.c_str());
        int rc = copy_with_progress(r.path.c_str(), dest.c_str(), i);

        pthread_mutex_lock(&mutex);
        // Both must hold: a failure in a row whose cancel was not confirmed is still shown as an
        // error.
        bool cancelled = timer_state.load() == COPY_CANCEL && copy_cancel_requested[i].load();
        if (rc != 0 && !cancelled) {
            copy_active_index = -1;
            failed = true;
            int err = copy_fail_errno.load();
            // Without a UI no box can be shown, but the run still ends through the same path.
            if (ui_is_down()) {
            } else if (err == EBUSY) {
                hw_busy_box(hw_owner_holder());
            } else {
                message_box_create(
                    lv_i18n_get_text("Copy_File"),
                    lv_i18n_get_text(err == ENOSPC ? "Copy_Failed_No_Space" : "Error"), nullptr,
                    lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, nullptr, nullptr);
            }
            ui_unlock();
            break;
        }
        log_printf("复制的文件路径 %s\n", dest.c_str());
        copy_active_index = -1;
        // A question still open for this row no longer holds up the next one.
        int paused = COPY_PAUSED;
        // Changes the state only if it is still paused, so a cancel given in the meantime
        // survives.
        timer_state.compare_exchange_strong(paused, COPY_RUN);
        // The list may have been reloaded during the copy, and the same index could then show
        // another file.
        if (!ui_is_down() && row_alive(r)) {
            usb_fileList &row = usbList_array[i];
            set_state(row.icon, LV_STATE_CHECKED, false);
            show(row.type_lbl, true);
            show(row.close_btn, false);
            set_clickable(row.obj, !usb_row_inactive(&row));
        }
        ui_unlock();
        // Slept without the lock, so that the UI can draw and handle input between two rows.
        sleep_ms(300);
        pthread_mutex_lock(&mutex);
        progress = 0;
        if (!ui_is_down() && row_alive(r)) set_bar(usbList_array[i], 0, cancelled);
        // The cancel was for this row and is used up here; left standing, it would end the run at
        // the next row.
        if (cancelled) timer_state = COPY_RUN;
        ui_unlock();
    }

    pthread_mutex_lock(&mutex);
    if (!ui_is_down()) {
        set_clickable(g_ui_file.screen_File_imgbtn_Back, true);
        set_state(g_ui_file.screen_File_imgbtn_Back, LV_STATE_DISABLED, false);
    }
    ui_unlock();
    sleep_ms(500);
    pthread_mutex_lock(&mutex);
    if (!ui_is_down()) {
        rows_reset();
        set_state(usb_option, LV_STATE_DISABLED, false);
    }
    timer_state = COPY_RUN;
    copy_active_index = -1;
    PresetLights(2);
    if (!ui_is_down()) {
        lv_timer_create(status_light_restore_cb, 1000, nullptr);
        int skipped = copy_skipped_entries.load();
        // Left out after a failure, which has already shown its own box.
        if (skipped > 0 && !failed) {
            log_printf_lvl(LOG_LEVEL_WARN, "[ COPY ] %d entries were not copied\n", skipped);
            message_box_create(lv_i18n_get_text("Copy_File"),
                               lv_i18n_get_text("Copy_Skipped_Entries"), nullptr,
                               lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, nullptr, nullptr);
        }
    }
    ui_unlock();
    // Longer than the 1000 ms of the light timer made above, and a new copy is refused until this
    // wait is over.
    sleep_ms(1200);
    s_running = false;
    return nullptr;
}

// One button serves two jobs: it offers to cancel the upload when the row's video waits or
// uploads, and the copy otherwise.
void usb_event_copy_btn(lv_event_t *e) {
    if (!clicked(e)) return;
    auto *row = static_cast<usb_fileList *>(lv_event_get_user_data(e));
    int i = row_index(row);
    if (i < 0) return;
    upload_state_t up = upload_queue_state_of(row);
    if (up == UQ_PENDING || up == UQ_UPLOADING) {
        message_box_create(lv_i18n_get_text("upload_cancel"),
                           lv_i18n_get_text("upload_cancel_info"), nullptr, lv_i18n_get_text("No"),
                           lv_i18n_get_text("Yes"), nullptr, video_upload_cancel_event_handler,
                           nullptr, row);
        return;
    }
    // This row's cancel has been confirmed already, so there is nothing more to ask.
    if (copy_cancel_requested[i].load()) return;
    int slot =
        message_box_create(lv_i18n_get_text("Cancel_Copy"), lv_i18n_get_text("Cancel_Copy_Confirm"),
                           nullptr, lv_i18n_get_text("No"), lv_i18n_get_text("Yes"),
                           usb_event_copy_btn_close, usb_event_copy_btn_off, row, row);
    // Without a box nobody could answer, and a copy paused now would have no button to resume it.
    if (slot < 0) return;
    // Only the row being copied is paused while the user decides; a question about a waiting row
    // lets the current copy go on.
    if (copy_active_index.load() == i) {
        int running = COPY_RUN;
        timer_state.compare_exchange_strong(running, COPY_PAUSED);
    }
}

void usb_event_copy_btn_close(lv_event_t *e) {
    if (!clicked(e)) return;
    int i = row_index(static_cast<usb_fileList *>(lv_event_get_user_data(e)));
    // The copy may have moved on to another row since the question opened, and that row's state is
    // not this answer's to change.
    if (i >= 0 && copy_active_index.load() == i) {
        int paused = COPY_PAUSED;
        timer_state.compare_exchange_strong(paused, COPY_RUN);
    }
    status_bar_opa(255);
}

void usb_event_copy_btn_off(lv_event_t *e) {
    if (!clicked(e)) return;
    auto *row = static_cast<usb_fileList *>(lv_event_get_user_data(e));
    int i = row_index(row);
    if (i >= 0) {
        // The flag comes first, so that a worker seeing COPY_CANCEL also finds out which row it is
        // for. A row not yet started needs no state change: the worker skips it by the flag, and
        // its look is reset at once.
        copy_cancel_requested[i] = 1;
        if (copy_active_index.load() == i)
            timer_state = COPY_CANCEL;
        else
            row_reset(*row, false);
    }
    status_bar_opa(255);
}
