// The busy box of a refused local start.
#include "ui/hardware_busy.h"

#include "base/text_fill.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"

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

void hw_busy_box(hw_holder_t holder) {
    // Let go just now, or a print under way whose start has not taken it: named as a print.
    if (holder == HW_NONE) holder = HW_PRINT;
    std::string text = hw_busy_text(holder);
    int slot =
        message_box_create(lv_i18n_get_text("Notice"), text.c_str(), nullptr,
                           lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, nullptr, nullptr);
    // What it names is over once a print has the printer; a box naming the print stays.
    if (holder != HW_PRINT) message_box_set_holder(slot, holder);
}

bool ui_hw_take(hw_holder_t who, unsigned drives) {
    if (hw_owner_take(who, drives)) return true;
    hw_holder_t holder = hw_owner_holder();
    // Let go meanwhile: one more try rather than a box naming nobody.
    if (holder == HW_NONE && hw_owner_take(who, drives)) return true;
    hw_busy_box(holder);
    return false;
}
