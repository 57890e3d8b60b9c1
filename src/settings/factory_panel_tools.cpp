// The factory panel's two tools beside the item list: flashing the FPGA's grey mask from the
// stick, and the Z cycle (up and down between 1 and 310 mm for a number of rounds). UI thread,
// except `fpga_mask_btn_set_success`, which the mask writer calls from its worker.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "base/dev_path.h"
#include "base/log.h"
#include "core/ui_thread.h"
#include "files/fpga_flash_access.h"  // FPGA_MASK_BASE
#include "files/fpga_flash_update.h"  // send_fpga_1m
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"  // leveling_move_complete, devState
#include "platform/usb_stick.h"
#include "platform/w25q.h"
#include "settings/factory_panel.h"
#include "settings/factory_panel_internal.h"
#include "settings/factory_test.h"
#include "ui/font_manager.h"
#include "ui/msgbox.h"
#include "ui/obj_util.h"
#include "ui/shared_styles.h"

// Runs two factory jobs from button events, with LVGL timers to carry them on after the handler
// returns. A confirmed mask click looks for the file on the stick, checks its size, disables the
// button and hands the path to the flash writer, whose result comes back through the UI dispatcher
// as green or red. The Z cycle sends one move, then polls the board's completion flag and sends
// the next leg until the chosen rounds are done. The block is created first, then its handlers are
// registered, and closing deletes the timers because their callbacks use the panel's widgets.
lv_timer_t *test_timer;
int z_test_block_rounds = 1;
uint32_t test_cnt;
uint8_t test_step;
bool z_test_running;

namespace {

using ui_obj::valid;

constexpr uint32_t kGreen = 0x4AB88A;
constexpr uint32_t kRed = 0xEA5959;
constexpr uint32_t kMaskResumeMs = 20000;
constexpr uint32_t kRefusedMs = 2000;
constexpr int kRoundsMax = 999;
constexpr char kMaskFormat[] = "/vendor/udisk_%s/factorytest/fpga_gray_kq9tz.bin";  // logical path

// Non-null only while a one-shot is pending: its callback clears the pointer first, since LVGL
// deletes the timer itself after its last run.
lv_timer_t *s_mask_timer;
lv_timer_t *s_z_refused_timer;

// ---- Mask flash ----

void fpga_mask_resume(lv_timer_t *) {
    s_mask_timer = nullptr;
    lv_obj_t *b = guider_ui.factorytest.fpga_btn;
    for (lv_state_t s : {LV_STATE_CHECKED, LV_STATE_HOVERED, LV_STATE_DISABLED})
        ui_obj::set_state(b, s, false);
}

// Replaces a pending resume, so the newest state gets its full time: after a refusal at 0 s and
// another at 1 s, red stays until 3 s.
void mask_resume_after(uint32_t ms) {
    if (s_mask_timer) lv_timer_del(s_mask_timer);
    s_mask_timer = lv_timer_create(fpga_mask_resume, ms, nullptr);
    lv_timer_set_repeat_count(s_mask_timer, 1);
}

// -1 when the file cannot be opened.
int64_t logical_file_size(const char *path) {
    FILE *f = fopen(dev_path(path).c_str(), "rb");
    if (!f) return -1;
    struct stat st {};
    // The regular-file test matters because opening a directory for reading can succeed on Linux;
    // that too gives -1.
    int64_t size = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
    fclose(f);
    return size;
}

// Runs from the question's confirm button, not from the mask button itself, so the button is taken
// from the UI record and not from the event.
void fpga_mask_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    lv_obj_t *b = guider_ui.factorytest.fpga_btn;
    char path[128];
    factory_mask_path(path, sizeof path);
    int64_t size = path[0] ? logical_file_size(path) : -1;
    // Two kinds of refusal share the red look but log differently: -1 means no stick or no
    // readable file, while 0 or an oversized file was found but does not fit.
    if (size < 0 || !fpga_mask_file_size_ok(size)) {
        if (size < 0)
            log_printf_lvl(LOG_LEVEL_ERROR, "[ factory ] no mask file: %s\n",
                           path[0] ? path : "(no stick)");
        else
            log_printf_lvl(LOG_LEVEL_ERROR,
                           "[ factory ] mask file %s refused: %lld bytes, the mask area holds "
                           "1 to %u\n",
                           path, (long long)size, unsigned(W25Q_FLASH_SIZE - FPGA_MASK_BASE));
        ui_obj::set_state(b, LV_STATE_HOVERED, true);
        mask_resume_after(kRefusedMs);
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ factory ] flashing mask %s (%lld bytes)\n", path,
                   (long long)size);
    // Busy until the writer reports: green only for a mask written and read back.
    ui_obj::set_state(b, LV_STATE_DISABLED, true);
    // The 20 s count from here, not from the writer's report: a result shown after 15 s stays for
    // about 5 s. The resume also clears the disabled state, so the button comes back even without
    // a report.
    mask_resume_after(kMaskResumeMs);
    send_fpga_1m(path);
}

void fpga_mask_write_confirm_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    int slot =
        message_box_create("提示", "确认是否刷入 FPGA 蒙版？若已有蒙版，该操作会覆盖原蒙版数据",
                           nullptr, "取消", "确定", nullptr, fpga_mask_event, nullptr, nullptr);
    if (slot < 0) log_printf_lvl(LOG_LEVEL_WARN, "[ factory ] mask question not shown\n");
    message_box_set_holder(slot, HW_FACTORY_TEST);
}

// ---- Z cycle ----

void rounds_show(ui_factorytest_t &u) {
    if (valid(u.z_test_rounds_label))
        lv_label_set_text_fmt(u.z_test_rounds_label, "%d", z_test_block_rounds);
    // Each button is disabled at its own end of the range: minus at 1, plus at 999.
    ui_obj::set_state(u.z_test_rounds_btn_down, LV_STATE_DISABLED, z_test_block_rounds < 2);
    ui_obj::set_state(u.z_test_rounds_btn_up, LV_STATE_DISABLED,
                      z_test_block_rounds > kRoundsMax - 1);
}

void rounds_press(lv_event_t *e, bool up) {
    lv_event_code_t code = lv_event_get_code(e);
    // The buttons are bound to all events, so others are dropped here. LVGL sends no short click
    // after a long press, so letting go after repeats of 5 adds no extra step of 1.
    if (code != LV_EVENT_SHORT_CLICKED && code != LV_EVENT_LONG_PRESSED_REPEAT) return;
    z_test_block_rounds =
        z_test_rounds_step(z_test_block_rounds, up, code == LV_EVENT_LONG_PRESSED_REPEAT);
    rounds_show(guider_ui.factorytest);
}

void z_test_rounds_btn_down_event(lv_event_t *e) {
    rounds_press(e, false);
}
void z_test_rounds_btn_up_event(lv_event_t *e) {
    rounds_press(e, true);
}

// Only the block's visibility follows the button; a running cycle is left as it is.
void z_test_block_toggle_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    ui_factorytest_t &u = guider_ui.factorytest;
    ui_obj::show(u.z_test_block, lv_obj_has_state(u.z_test_btn, LV_STATE_CHECKED));
}

// Shared by the normal end, a stop by the user and the panel closing. It sends no motor command
// and leaves the start button's look to the caller.
void z_cycle_reset() {
    if (test_timer) lv_timer_del(test_timer);
    test_timer = nullptr;
    z_test_running = false;
    test_cnt = 0;
    test_step = 0;
}

// Each tick sends at most one move, and only once the previous one is reported complete. A round
// counts when its move to 310 mm is sent, not when it arrives. With 2 rounds, the start handler
// sends 1 mm, then the ticks send 1, 310 (round 1), 1 and 310 (round 2, cycle over).
void Z_test_timer(lv_timer_t *t) {
    z_test_running = true;
    if (!leveling_move_complete.load()) return;
    // Cleared before the next move is sent; clearing it afterwards could wipe out that move's own
    // completion and stall the cycle.
    leveling_move_complete = false;
    ++test_step;
    if (test_step == 1) {
        motor_Movement_abs_NonBlocking(Z_TEST_LOW_MM, 0, 0);
    } else if (test_step == 2) {
        motor_Movement_abs_NonBlocking(Z_TEST_HIGH_MM, 0, 0);
        ++test_cnt;
        test_step = 0;
        log_printf_lvl(LOG_LEVEL_INFO, "[ factory ] Z cycle round %u of %d\n", unsigned(test_cnt),
                       z_test_block_rounds);
    }
    // The round count is read live and can be changed during a run, hence at least and not equal:
    // lowered from 10 to 3 with 4 rounds done, the cycle ends at the next completed move.
    if (test_cnt >= uint32_t(z_test_block_rounds)) {
        // Read before the reset, which deletes the very timer this callback was given.
        auto *btn = static_cast<lv_obj_t *>(t->user_data);
        z_cycle_reset();
        ui_obj::set_state(btn, LV_STATE_CHECKED, false);
        log_printf_lvl(LOG_LEVEL_INFO, "[ factory ] Z cycle done\n");
    }
}

void z_refused_resume(lv_timer_t *) {
    s_z_refused_timer = nullptr;
    ui_obj::set_state(guider_ui.factorytest.z_test_start_btn, LV_STATE_HOVERED, false);
}

void z_test_btn_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    lv_obj_t *btn = lv_event_get_target(e);
    // The checkable button has already toggled when this event arrives, so a running cycle is
    // recognised by its own state and not by the button's.
    if (z_test_running || test_timer) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ factory ] Z cycle stopped after %u rounds\n",
                       unsigned(test_cnt));
        z_cycle_reset();
        ui_obj::set_state(btn, LV_STATE_CHECKED, false);
        return;
    }
    if (!lv_obj_has_state(btn, LV_STATE_CHECKED)) return;
    // Absolute heights mean nothing to an axis that does not know where it is.
    if (devState.homingCpt[0] == 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ factory ] Z cycle refused: the Z axis is not homed\n");
        // Unchecked before it turns red, so that the green of a running cycle does not compete
        // with the refusal colour.
        ui_obj::set_state(btn, LV_STATE_CHECKED, false);
        ui_obj::set_state(btn, LV_STATE_HOVERED, true);
        if (s_z_refused_timer) lv_timer_del(s_z_refused_timer);
        s_z_refused_timer = lv_timer_create(z_refused_resume, kRefusedMs, nullptr);
        lv_timer_set_repeat_count(s_z_refused_timer, 1);
        return;
    }
    test_cnt = 0;
    test_step = 0;
    // Drops a completion left by an earlier move, which would otherwise let the first tick move on
    // too early.
    leveling_move_complete = false;
    z_test_running = true;
    log_printf_lvl(LOG_LEVEL_INFO, "[ factory ] Z cycle of %d rounds\n", z_test_block_rounds);
    motor_Movement_abs_NonBlocking(Z_TEST_LOW_MM, 0, 0);
    // Completion is polled, so the next leg can start up to 1.5 s after the last one ended. The
    // button travels as user data so that the timer can uncheck it at the end.
    test_timer = lv_timer_create(Z_test_timer, 1500, btn);
    if (!test_timer) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ factory ] Z cycle timer not created\n");
        // Left set, this flag would make the next press count as a stop instead of a start.
        z_test_running = false;
        ui_obj::set_state(btn, LV_STATE_CHECKED, false);
    }
}

lv_obj_t *round_btn(lv_obj_t *row, const char *sign) {
    lv_obj_t *b = lv_btn_create(row);
    lv_obj_set_size(b, 70, 70);
    lv_obj_set_style_radius(b, LV_RADIUS_CIRCLE, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(b, 0, LV_PART_MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(UI_COLOR_ROUND_BTN), LV_STATE_DISABLED);
    lv_obj_t *l = ui_text_label(b, sign, Roboto_Bold_48, 0xFFFFFF);
    lv_obj_center(l);
    return b;
}

}  // namespace

// The limits are tested before the step is taken: a repeat takes 994 to 999 and 995 also to 999,
// and downwards 6 to 1 and 5 also to 1.
int z_test_rounds_step(int rounds, bool up, bool repeat) {
    if (up) {
        if (repeat) return rounds < kRoundsMax - 4 ? rounds + 5 : kRoundsMax;
        return rounds <= kRoundsMax - 1 ? rounds + 1 : rounds;
    }
    if (repeat) return rounds > 5 ? rounds - 5 : 1;
    return rounds >= 2 ? rounds - 1 : rounds;
}

bool fpga_mask_file_size_ok(int64_t size) {
    // A file that fills the area to its last byte is accepted. The sign is tested first, so the
    // unsigned comparison sees only positive sizes.
    return size > 0 && uint64_t(size) <= uint64_t(W25Q_FLASH_SIZE - FPGA_MASK_BASE);
}

const char *factory_mask_path(char *buf, size_t len) {
    std::string dev = usb_dev_name();
    int n = snprintf(buf, len, kMaskFormat, dev.c_str());
    // snprintf returns the length the full text needs, so a result of `len` or more means a cut
    // path, which could name another file. `len` must be at least 1, as the empty result is
    // written into the buffer too.
    if (dev.empty() || n < 0 || size_t(n) >= len) buf[0] = '\0';
    return buf;
}

void fpga_mask_btn_set_success() {
    ui_dispatch([] {
        // Looked up when the dispatched code runs, not when the worker reports, because the panel
        // may have closed in between.
        lv_obj_t *b = guider_ui.factorytest.fpga_btn;
        if (!valid(b)) return;
        ui_obj::set_state(b, LV_STATE_HOVERED, false);
        ui_obj::set_state(b, LV_STATE_CHECKED, true);
        ui_obj::set_state(b, LV_STATE_DISABLED, false);
    });
}

void fpga_mask_btn_set_fail() {
    ui_dispatch([] {
        lv_obj_t *b = guider_ui.factorytest.fpga_btn;
        if (!valid(b)) return;
        // The opposite result is cleared first, so just one of the two colours applies; the button
        // is enabled again last.
        ui_obj::set_state(b, LV_STATE_CHECKED, false);
        ui_obj::set_state(b, LV_STATE_HOVERED, true);
        ui_obj::set_state(b, LV_STATE_DISABLED, false);
    });
}

// The hovered state serves as a failure mark set by code. Callers clear one state when they set
// the other.
void factory_btn_result_colours(lv_obj_t *btn) {
    lv_obj_set_style_bg_color(btn, lv_color_hex(kGreen), LV_STATE_CHECKED);
    lv_obj_set_style_bg_color(btn, lv_color_hex(kRed), LV_STATE_HOVERED);
}

void factory_z_block_create(ui_factorytest_t &u) {
    u.z_test_block = lv_obj_create(u.main_shade);
    lv_obj_t *z = u.z_test_block;
    lv_obj_remove_style_all(z);
    // Inside the 15 px padding, 1042 leaves 1012, the width of the row and the start button.
    lv_obj_set_size(z, 1042, 520);
    lv_obj_set_pos(z, 33, 168);
    lv_obj_set_style_bg_opa(z, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(z, lv_color_hex(UI_COLOR_BG_BOTTOM), LV_PART_MAIN);
    lv_obj_set_style_pad_all(z, 15, LV_PART_MAIN);
    lv_obj_set_style_pad_row(z, 30, LV_PART_MAIN);
    lv_obj_set_flex_flow(z, LV_FLEX_FLOW_COLUMN);
    lv_obj_clear_flag(z, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(z, LV_OBJ_FLAG_HIDDEN);

    u.z_test_rounds_row = lv_obj_create(z);
    lv_obj_t *row = u.z_test_rounds_row;
    lv_obj_remove_style_all(row);
    lv_obj_set_size(row, 1012, 90);
    lv_obj_set_style_radius(row, 13, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(row, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(row, lv_color_hex(UI_COLOR_MSGBOX), LV_PART_MAIN);
    lv_obj_clear_flag(row, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_t *name = ui_text_label(row, "测试轮数", Bold_TestSiez_32, 0xFFFFFF);
    lv_obj_align(name, LV_ALIGN_LEFT_MID, 40, 0);
    u.z_test_rounds_btn_up = round_btn(row, "+");
    lv_obj_align(u.z_test_rounds_btn_up, LV_ALIGN_RIGHT_MID, -30, 0);
    u.z_test_rounds_label = ui_text_label(row, "", Bold_TestSiez_32, 0xFFFFFF);
    lv_obj_set_width(u.z_test_rounds_label, 100);
    lv_obj_set_style_text_align(u.z_test_rounds_label, LV_TEXT_ALIGN_RIGHT, LV_PART_MAIN);
    lv_obj_clear_flag(u.z_test_rounds_label, LV_OBJ_FLAG_CLICKABLE);
    // Measured from the row's right edge, plus takes 30 to 100, the number 130 to 230 and minus
    // 250 to 320.
    lv_obj_align(u.z_test_rounds_label, LV_ALIGN_RIGHT_MID, -130, 0);
    u.z_test_rounds_btn_down = round_btn(row, "-");
    lv_obj_align(u.z_test_rounds_btn_down, LV_ALIGN_RIGHT_MID, -250, 0);

    u.z_test_start_btn = lv_btn_create(z);
    lv_obj_t *start = u.z_test_start_btn;
    lv_obj_set_size(start, 1012, 100);
    lv_obj_set_style_radius(start, 13, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(start, 0, LV_PART_MAIN);
    lv_obj_set_style_bg_color(start, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    factory_btn_result_colours(start);
    lv_obj_add_flag(start, LV_OBJ_FLAG_CHECKABLE);
    lv_obj_center(ui_text_label(start, "Z轴循环测试", Bold_TestSiez_32, 0xFFFFFF));
    // Comes last because it fills the still empty label and sets both buttons from the count kept
    // since the last opening.
    rounds_show(u);
}

// Needs the widgets to exist already: one that is not valid is skipped without a message.
void factory_tools_register(ui_factorytest_t &u) {
    if (valid(u.fpga_btn))
        lv_obj_add_event_cb(u.fpga_btn, fpga_mask_write_confirm_event, LV_EVENT_CLICKED, nullptr);
    if (valid(u.z_test_btn))
        lv_obj_add_event_cb(u.z_test_btn, z_test_block_toggle_event, LV_EVENT_VALUE_CHANGED,
                            nullptr);
    if (valid(u.z_test_rounds_btn_down))
        lv_obj_add_event_cb(u.z_test_rounds_btn_down, z_test_rounds_btn_down_event, LV_EVENT_ALL,
                            nullptr);
    if (valid(u.z_test_rounds_btn_up))
        lv_obj_add_event_cb(u.z_test_rounds_btn_up, z_test_rounds_btn_up_event, LV_EVENT_ALL,
                            nullptr);
    if (valid(u.z_test_start_btn))
        lv_obj_add_event_cb(u.z_test_start_btn, z_test_btn_event, LV_EVENT_VALUE_CHANGED, nullptr);
}

// The pointers are nulled as well, so the next opening does not delete a timer that is already
// gone. The chosen round count is kept.
void factory_tools_close() {
    z_cycle_reset();
    for (lv_timer_t **t : {&s_mask_timer, &s_z_refused_timer}) {
        if (*t) lv_timer_del(*t);
        *t = nullptr;
    }
}
