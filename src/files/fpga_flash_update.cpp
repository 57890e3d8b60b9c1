// The two flash writers of the FPGA: the bitstream installer of an update run and the gray-mask
// writer. Both hold the flash through FpgaFlashAccess, so neither can overlap the other, the
// light calibration or a second mask writer.
#include "files/fpga_flash_update.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/regular_file.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "files/fpga_flash_access.h"
#include "files/update_manager.h"
#include "files/update_screen.h"
#include "machine/board/board_update.h"
#include "machine/fpga/fpga_link.h"
#include "platform/w25q.h"
#include "settings/factory_test.h"  // fpga_mask_btn_set_success, fpga_mask_btn_set_fail
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"

namespace {

constexpr unsigned kResetTries = 3;
// Room above the mask's start, to the end of the flash.
constexpr uint64_t kMaskMax = W25Q_FLASH_SIZE - FPGA_MASK_BASE;

struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The stick may hold anything under the file's name; a FIFO would stall this worker, which
// holds the printer.
FilePtr open_logical(const std::string &path) {
    // An empty path is what callers pass when there is no update folder; it gives null here, which
    // they log as a file that cannot be opened.
    if (path.empty()) return nullptr;
    return FilePtr(regular_file_open(dev_path(path), "rb"));
}

// Erase, program and verify the bitstream; the flash is handed back and closed on success.
bool bitstream_write(int type, FpgaFlashAccess &flash) {
    // Progress runs from 0 to 20 while erasing and from 20 towards 100 while programming; 100
    // itself is set by FPGA_Update_pthread after the reset check. A failure returns with the flash
    // still let go, and the caller's close() hands it back.
    if (!flash.open_device()) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA UPDATE ] Error opening device\n");
        return false;
    }
    // The result is not looked at: if the FPGA still holds the flash, read_id() finds no answering
    // chip and the write ends before anything is erased.
    flash.release_fpga();
    std::string folder = update_folder(type);
    std::string path = folder.empty() ? "" : folder + "/" + UPDATE_FILE_FPGA;
    FilePtr f = open_logical(path);
    if (!f) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA UPDATE ] Cannot open firmware file: %s\n",
                       path.c_str());
        return false;
    }
    int64_t size = fpga_flash_file_size(f.get());
    log_printf_lvl(LOG_LEVEL_INFO, "[ FPGA UPDATE ] file size is %d\n", int(size));
    // Exactly 0x100000 bytes still fit. That is 16 blocks of 64 KiB, so even the erase, which
    // rounds up to whole blocks, stays below the mask.
    if (size < 0 || uint64_t(size) > FPGA_MASK_BASE) {
        // A longer bitstream would run into the gray mask.
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ FPGA UPDATE ] bitstream of %lld bytes refused: at most %u fit below "
                       "the gray mask\n",
                       (long long)size, unsigned(FPGA_MASK_BASE));
        return false;
    }
    // Asked before the first erase, so a flash that does not answer costs nothing of the old
    // bitstream.
    uint8_t id[2];
    if (!flash.read_id(id)) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA UPDATE ] flash id not readable\n");
        return false;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ FPGA UPDATE ] ID is %02x %02x\n", id[0], id[1]);

    const uint64_t total = uint64_t(size);
    log_printf_lvl(LOG_LEVEL_INFO, "[ FPGA UPDATE ] Erasing (64KB blocks)...\n");
    uint32_t fail_addr = 0;
    // For 512 KiB the first 64 KiB block gives 65536 * 20 / 524288 = 2 and the eighth gives 20. An
    // empty file erases no unit, so this never divides by zero.
    auto erased = [total](uint64_t done) {
        ui_update_set_progress(int(std::min<uint64_t>(20, done * 20 / total)));
    };
    if (fpga_flash_erase(0, total, W25Q_BLOCK_SIZE, erased, &fail_addr) != FlashWriteResult::ok) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA UPDATE ] erase block error at 0x%x\n", fail_addr);
        return false;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ FPGA UPDATE ] Erase done.\n");
    log_printf_lvl(LOG_LEVEL_INFO, "[ FPGA UPDATE ] Programming...\n");
    // Reports once per 64 KiB, not for each page: in a 512 KiB file, offset 262144 gives 20 + 40 =
    // 60. The `off < total` test keeps out the empty last page, and with it a division by zero for
    // an empty file.
    auto before = [total](uint64_t off, bool) {
        if (off < total && off % W25Q_BLOCK_SIZE == 0)
            ui_update_set_progress(int(20 + off * 80 / total));
    };
    uint64_t fail_off = 0;
    // No read-back per page, since the whole bitstream is compared in a pass of its own below. No
    // stop function is given either, so the program's exit does not cut this write short.
    FlashWriteResult r = fpga_flash_program(f.get(), 0, total, false, before, nullptr, &fail_off);
    if (r == FlashWriteResult::short_file) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA UPDATE ] firmware file ends early at 0x%x\n",
                       unsigned(fail_off));
        return false;
    }
    if (r != FlashWriteResult::ok) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA UPDATE ] page program error at 0x%x\n",
                       unsigned(fail_off));
        return false;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ FPGA UPDATE ] Program done.\n");
    log_printf_lvl(LOG_LEVEL_INFO, "[ FPGA UPDATE ] Verifying...\n");
    // Programming left the file at its end; without the rewind the comparison would fail at once
    // as a short file.
    rewind(f.get());
    if (fpga_flash_verify(f.get(), 0, total, &fail_off) != FlashWriteResult::ok) {
        log_printf_lvl(LOG_LEVEL_ERROR, "verify error at 0x%x\n", unsigned(fail_off));
        return false;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ FPGA UPDATE ] Verify OK.\n");
    flash.close();
    return true;
}

// An attempt counts only when the reset succeeds and the FPGA then reports ready. The retry
// warning is logged after attempts 1 and 2; a third failure logs the error and returns false. Call
// it with the flash handed back, as the FPGA loads its new bitstream from there.
bool reset_and_check() {
    for (unsigned i = 1; i <= kResetTries; ++i) {
        if (fpga_reset() == 1 && fpga_check_ready(1) != 0) return true;
        if (i < kResetTries)
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ FPGA UPDATE ] reset verification failed; retry %u/%u\n", i,
                           kResetTries);
    }
    log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA UPDATE ] FPGA reset verification failed.\n");
    return false;
}

// What send_fpga_1m hands to its worker. The path is a copy, because the caller's string may be
// gone before the thread reads it; `in_run` is fixed at the start, so later changes of the update
// flags do not alter where the result is reported.
struct MaskJob {
    std::string path;
    bool in_run;
    hw_holder_t let_go;
};

void *mask_thread(void *arg) {
    thread_name_set("fpga-mask");
    // The worker owns the job from here and frees it on return. The result of fpga_mask_write is
    // not needed, as that function reports it itself.
    std::unique_ptr<MaskJob> job(static_cast<MaskJob *>(arg));
    fpga_mask_write(job->path.c_str(), job->in_run);
    // On this worker: the let-go runs here, after the flash was handed back.
    if (job->let_go != HW_NONE) hw_owner_end(job->let_go);
    return nullptr;
}

// Writes the mask at `path`; the flash is handed back and closed on success.
bool mask_flash(const char *path, FpgaFlashAccess &flash) {
    // The order matters: everything that can refuse the file or the flash comes before the mark
    // and the first erase, so a refusal leaves the old mask and any earlier mark as they were.
    // After the mark is made, every failure leaves it in place, and only a fully compared write
    // removes it. On failure the destructor of the caller's FpgaFlashAccess hands the flash back.
    if (!flash.claimed()) return false;
    if (!flash.open_device()) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA MASK ] Error opening device\n");
        return false;
    }
    flash.release_fpga();
    FilePtr f = open_logical(path);
    if (!f) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA MASK ] Error opening file\n");
        return false;
    }
    int64_t size = fpga_flash_file_size(f.get());
    log_printf_lvl(LOG_LEVEL_INFO, "file size is %d\n", int(size));
    // Compared as unsigned only after the negative case is ruled out; a size of -1 would otherwise
    // turn into a huge number.
    if (size < 0 || uint64_t(size) > kMaskMax) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ FPGA MASK ] mask of %lld bytes refused: at most %llu fit above 0x%x\n",
                       (long long)size, (unsigned long long)kMaskMax, unsigned(FPGA_MASK_BASE));
        return false;
    }
    uint8_t id[2];
    if (!flash.read_id(id)) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA MASK ] flash id not readable\n");
        return false;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "ID is %02x %02x\n", id[0], id[1]);
    const uint64_t total = uint64_t(size);
    // From the first erase until the read-back's end the mask in the flash is not whole.
    if (!fpga_mask_mark_begin(path)) return false;
    // Passed to both the erase and the program loop, so the exit waits for one sector at most and
    // not for the whole mask.
    const std::function<bool()> stop = fpga_mask_write_stop_asked;
    uint32_t fail_addr = 0;
    // Erased in sectors, not 64 KiB blocks, which gives the stop function a chance after each 4
    // KiB. When stopped, `fail_addr` is the next sector, which has not been erased.
    switch (fpga_flash_erase(FPGA_MASK_BASE, total, W25Q_SECTOR_SIZE, nullptr, &fail_addr, stop)) {
        case FlashWriteResult::ok:
            break;
        case FlashWriteResult::stopped:
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ FPGA MASK ] program exiting: stopped before the erase of 0x%x, the "
                           "mask is left incomplete\n",
                           fail_addr);
            return false;
        default:
            log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA MASK ] erase sector error at 0x%x\n",
                           fail_addr);
            return false;
    }
    // The last page may be empty and sit at `off == total`, which logs 100%. With an empty file
    // that page is the only one, hence the check before dividing.
    auto before = [total](uint64_t off, bool last) {
        if (total > 0)
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ FPGA_MASK ] %d%%\n", int(off * 100 / total));
        if (last) log_printf_lvl(LOG_LEVEL_INFO, "[ FPGA MASK ] read file end\n");
    };
    auto after = [](uint64_t off, uint32_t, bool) {
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ FPGA MASK ] write data %d\n", int(off));
    };
    uint64_t fail_off = 0;
    // Each page is read back and compared as soon as it is written, so an ok here already means
    // the whole mask matches the file and no separate verify pass follows.
    FlashWriteResult r =
        fpga_flash_program(f.get(), FPGA_MASK_BASE, total, true, before, after, &fail_off, stop);
    // The same test the program loop uses for its last page: with 600 bytes, offset 512 gives 768
    // > 600 and is the last, while 256 gives 512 and is not.
    bool last = fail_off + W25Q_PAGE_SIZE > total;
    switch (r) {
        case FlashWriteResult::ok:
            // Reached only after the last page compared equal. Clearing the mark any earlier would
            // let a power cut leave a partial mask that nobody is told of.
            fpga_mask_mark_clear();
            flash.close();
            return true;
        case FlashWriteResult::stopped:
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ FPGA MASK ] program exiting: stopped at 0x%x, the mask is left "
                           "incomplete\n",
                           unsigned(FPGA_MASK_BASE + fail_off));
            break;
        case FlashWriteResult::program_failed:
            if (last)
                log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA MASK ] page program error (last block)\n");
            else
                log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA MASK ] page program error at 0x%x\n",
                               unsigned(FPGA_MASK_BASE + fail_off));
            break;
        case FlashWriteResult::short_file:
            log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA MASK ] 文件损坏\n");
            break;
        case FlashWriteResult::read_failed:
            log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA MASK ] read back error at 0x%x\n",
                           unsigned(FPGA_MASK_BASE + fail_off));
            break;
        default:
            log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA MASK ] [ %d ] write data error\n",
                           int(fail_off));
            break;
    }
    return false;
}

}  // namespace

// Thread entry of the bitstream installer; `arg` carries the update type as a plain integer, not a
// pointer. It writes, resets and checks the FPGA, and only then marks the part done and starts the
// mask if the run asks for one. After a failed bitstream the mask is not started.
void *FPGA_Update_pthread(void *arg) {
    const int type = int(intptr_t(arg));
    bool ok = false;
    {
        FpgaFlashAccess flash("FPGA update");
        ok = flash.claimed() && bitstream_write(type, flash);
        // Called on both outcomes, because the FPGA needs the flash back after a failure too. The
        // destructor's later close() sends no second return frame.
        flash.close();
        // The claim holds through the reset: the FPGA reloads from the flash.
        ok = ok && reset_and_check();
    }
    if (!ok) {
        // The error flag belongs to an update run, so it is raised only when the run asked for the
        // bitstream.
        if (update_flags.load() & UPDATE_REQ_FPGA) update_flags.fetch_or(UPDATE_FLAG_ERROR);
        return nullptr;
    }
    ui_update_set_progress(100);
    log_printf_lvl(LOG_LEVEL_INFO, "[ FPGA UPDATE ] FPGA update complete.\n");
    update_flags.fetch_or(UPDATE_DONE_FPGA);
    if (update_flags.load() & UPDATE_REQ_FPGA_MASK) {
        sleep_ms(1000);
        std::string folder = update_folder(type);
        std::string mask = folder.empty() ? "" : folder + "/" + UPDATE_FILE_FPGA_MASK;
        // The mask runs on a worker of its own and sets its own done or error flag. The claim
        // taken for the bitstream ended with the block above; still held, it would make the mask
        // writer's claim fail.
        send_fpga_1m(mask.c_str());
    }
    return nullptr;
}

// Blocks until the mask is written or given up, so it belongs on a worker. The result goes to one
// of two places: with `in_run` into the update flags, otherwise to the file screen and the factory
// panel's button.
bool fpga_mask_write(const char *path, bool in_run) {
    bool ok;
    {
        // The block ends the claim before the result is reported, so whoever reacts to the result
        // finds the flash handed back and free.
        FpgaFlashAccess flash("FPGA mask");
        ok = mask_flash(path, flash);
    }
    sleep_ms(100);
    if (!ok) {
        // A write the exit stopped did not fail: the mask is simply not whole yet.
        if (fpga_mask_write_stop_asked())
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ FPGA MASK ] 烧录已停止 (程式结束中), 光罩未写完, 标记 "
                           "UPDATE_FLAG_ERROR\n");
        else
            log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA MASK ] 烧录失败, 标记 UPDATE_FLAG_ERROR\n");
        // Asks the mark, not this write's result: a file refused before the erase leaves no mark
        // of its own, yet one from an earlier write may still stand.
        if (fpga_mask_left_incomplete())
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ FPGA MASK ] the mask in the flash is incomplete until a whole one "
                           "is written\n");
        if (in_run) {
            update_flags.fetch_or(UPDATE_FLAG_ERROR);
        } else {
            // Every failure, not only a read-back difference: neither the file screen nor
            // the factory panel's button may look as if the mask were in.
            fpga_mask_update_failed();
            fpga_mask_btn_set_fail();
        }
        return false;
    }
    if (in_run) {
        update_flags.fetch_or(UPDATE_DONE_FPGA_MASK);
    } else {
        fpga_mask_btn_set_success();
        fpga_mask_update_done();
    }
    return true;
}

void send_fpga_1m(const char *path, hw_holder_t let_go) {
    // Read once here, before the worker starts, and used for both the job and the failure path
    // below.
    const bool in_run = (update_flags.load() & UPDATE_REQ_FPGA_MASK) != 0;
    log_printf_lvl(LOG_LEVEL_INFO, "[ FPGA MASK ] File Path is %s\n", path ? path : "");
    // A null path becomes an empty one, which the writer later reports as a file that cannot be
    // opened. Once the thread has started, the job belongs to it and must not be touched here.
    auto *job = new MaskJob{path ? path : "", in_run, let_go};
    int rc = worker_thread_start("fpga mask", mask_thread, job);
    if (rc != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "create thread error\n");
        // No thread took the job, so freeing it, letting the holder go and reporting the failure
        // all fall to this function; otherwise an update run would wait for a flag that nobody
        // sets.
        delete job;
        if (let_go != HW_NONE) hw_owner_release(let_go);  // nothing was driven
        if (in_run) {
            update_flags.fetch_or(UPDATE_FLAG_ERROR);
        } else {
            fpga_mask_update_failed();
            fpga_mask_btn_set_fail();
        }
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "create thread success\n");
}

bool fpga_mask_incomplete_at_start() {
    // Only logs and answers whether the user still has to be told; it opens no box. True means a
    // mark exists without the "told" line. A mark already read by the user gives false, although
    // the mask is still incomplete.
    const fpga_mask_mark_t mark = fpga_mask_mark_read();
    if (!mark.incomplete) return false;
    const char *path = mark.path.empty() ? "?" : mark.path.c_str();
    if (mark.told) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ FPGA MASK ] the mask in the flash is still incomplete (%s); the user "
                       "was told of it\n",
                       path);
        return false;
    }
    log_printf_lvl(LOG_LEVEL_ERROR,
                   "[ FPGA MASK ] the last mask write (%s) did not finish: the mask in the flash "
                   "is incomplete, the user is told\n",
                   path);
    return true;
}

namespace {
// The write the open box tells of (one such box at a time: its text is its own).
uint64_t s_told_id;

// The mark is noted as told only on the click, so a box that vanishes without one, for instance at
// the program's exit, leaves the user to be told again.
void incomplete_read(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ FPGA MASK ] the user has read that the mask is incomplete\n");
    fpga_mask_mark_told(s_told_id);
}
}  // namespace

void fpga_mask_incomplete_box() {
    // The mark is read afresh, so a mask completed since the caller's check opens no box, and the
    // id kept below is that of the write the mark stands for now.
    const fpga_mask_mark_t mark = fpga_mask_mark_read();
    if (!mark.incomplete) return;
    if (message_box_create(lv_i18n_get_text("Notice"), lv_i18n_get_text("fpga_mask_incomplete"),
                           nullptr, lv_i18n_get_text("OK"), nullptr, incomplete_read, nullptr,
                           nullptr, nullptr) < 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ FPGA MASK ] the incomplete-mask box was refused\n");
        return;
    }
    // Set only once the box has been accepted: a refused box must not replace the id that an
    // already open one will confirm.
    s_told_id = mark.id;
}

bool fpga_mask_tell_if_incomplete() {
    const fpga_mask_mark_t mark = fpga_mask_mark_read();
    // Unlike fpga_mask_incomplete_box, which shows the box for any mark, this leaves out one the
    // user has already read. True means the mask is incomplete and was not yet told, also when the
    // box itself was refused.
    if (!mark.incomplete || mark.told) return false;
    log_printf_lvl(LOG_LEVEL_WARN,
                   "[ FPGA MASK ] a print starts with an incomplete mask in the flash (%s), the "
                   "user is told\n",
                   mark.path.empty() ? "?" : mark.path.c_str());
    fpga_mask_incomplete_box();
    return true;
}
