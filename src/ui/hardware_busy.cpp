// The busy box of a refused local start.
#include "ui/hardware_busy.h"

#include "base/log.h"
#include "base/text_fill.h"
#include "machine/board/board_uart.h"  // mcu_unheard
#include "machine/print/print_start_hold.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/screen_registry.h"

namespace {
// A screen action is named by its own title; the service tests by the screen that holds them.
// The runs without a screen of their own have texts of their own.
const char *action_name_id(hw_holder_t holder) {
    switch (holder) {
        case HW_VAT_CLEANING:
            return "Vat_Cleaning";
        case HW_MANUAL_LEVELING:
            return "manual_leveling";
        case HW_LEVELING_CHECK:
            return "leveling_check";
        case HW_Z_AXIS:
            return "Z-Axis_Control";
        case HW_LCD_TEST:
            return "LCD_Test";
        case HW_CONNECTION_CHECK:
            return "Connect_check";
        default:
            return "Hardware_Testing";
    }
}

// The screen whose life a holder's run is, SCREEN_COUNT for a holder whose run is a worker's.
screen_id_t holder_screen(hw_holder_t holder) {
    switch (holder) {
        case HW_MANUAL_LEVELING:
            return SCREEN_MANUAL_LEVELING;
        case HW_LEVELING_CHECK:
            return SCREEN_LEVEL_DETECT;
        case HW_Z_AXIS:
            return SCREEN_CONTROL;
        case HW_STRAIN_TEST:
        case HW_FACTORY_TEST:
            return SCREEN_HARDWARE_TESTING;
        default:
            return SCREEN_COUNT;
    }
}

void leave_for_home(void *arg) {
    const screen_id_t screen = screen_id_t(reinterpret_cast<intptr_t>(arg));
    if (ui_get_current_screen_id() != screen) return;  // left meanwhile: its end ran
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
}
}  // namespace

std::string hw_busy_text(hw_holder_t holder) {
    switch (holder) {
        case HW_PRINT:
            return lv_i18n_get_text("busy_print");
        case HW_RESUME_OFFER:
            return lv_i18n_get_text("busy_offer");
        case HW_UPDATE:
            return lv_i18n_get_text("busy_update");
        case HW_LIGHT_TEST:
            return lv_i18n_get_text("busy_light_calibration");
        case HW_REMOTE_MOVE:
            return lv_i18n_get_text("busy_remote_move");
        default:
            break;
    }
    return text_fill(lv_i18n_get_text("busy_action"), {lv_i18n_get_text(action_name_id(holder))});
}

std::string hw_busy_silent_text(hw_holder_t wanted) {
    if (wanted == HW_NONE || wanted == HW_PRINT) return lv_i18n_get_text("busy_board_silent");
    return text_fill(lv_i18n_get_text("busy_board_silent_action"),
                     {lv_i18n_get_text(action_name_id(wanted))});
}

std::string hw_busy_fault_text(const std::string &title) {
    return text_fill(lv_i18n_get_text("busy_fault"), {title.c_str()});
}

void hw_busy_box(hw_holder_t holder, hw_holder_t wanted) {
    // Nothing holds the printer, but no print starts on a main board that answers nothing, nor
    // while a box asks the user to see to the printer.
    const bool silent = holder == HW_NONE && mcu_unheard();
    const std::string fault = holder == HW_NONE && !silent ? print_start_hold() : std::string();
    // Let go just now, or a print under way whose start has not taken it: named as a print.
    if (holder == HW_NONE) holder = HW_PRINT;
    std::string text = silent           ? hw_busy_silent_text(wanted)
                       : !fault.empty() ? hw_busy_fault_text(fault)
                                        : hw_busy_text(holder);
    int slot =
        message_box_create(lv_i18n_get_text("Notice"), text.c_str(), nullptr,
                           lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, nullptr, nullptr);
    // A box naming the print is the print's: it stays when the print's screen comes, and goes
    // with the print.
    if (holder == HW_PRINT && !silent && fault.empty()) message_box_set_holder(slot, HW_PRINT);
}

bool ui_hw_take(hw_holder_t who, unsigned drives) {
    if (hw_owner_take(who, drives)) return true;
    hw_holder_t holder = hw_owner_holder();
    // Let go meanwhile: one more try rather than a box naming nobody.
    if (holder == HW_NONE && hw_owner_take(who, drives)) return true;
    hw_busy_box(holder, who);
    return false;
}

void ui_hw_stopped_by_board(hw_holder_t who) {
    const screen_id_t screen = holder_screen(who);
    // The Z-axis holder may also be a jog or the cloud's move: the board's stop ends those.
    if (screen == SCREEN_COUNT || ui_get_current_screen_id() != screen) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ owner ] %s: its screen is left for the home page\n",
                   hw_holder_name(who));
    lv_async_call(leave_for_home, reinterpret_cast<void *>(intptr_t(screen)));
}
