// The printing screen over a whole print through the simulators, with the engine in this
// process and the program's own event wiring: the hand-off builds the screen, the engine fills
// it layer by layer, the completion page comes up at the end and its OK goes home, idle.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/wiring.h"
#include "core/config.h"
#include "machine/print/print_status.h"
#include "printing/ui_printing.h"
#include "support/engine_in_process.h"
#include "support/test_screens.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/screen_registry.h"

namespace {
bool shown(lv_obj_t *o) {
    return o && lv_obj_is_valid(o) && !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN);
}

using PrintingScreenPrint = InProcessPrint;

TEST_F(PrintingScreenPrint, HandOffBuildsTheScreenRunsToCompleteAndOkGoesHomeIdle) {
    start_sims();
    start_engine();
    pthread_mutex_lock(&mutex);
    app_wire_events();
    register_test_screens();  // plain screens everywhere else, home among them
    pthread_mutex_unlock(&mutex);
    record_engine();

    Config.first_use = 0;  // an ordinary print: OK goes home, no first-use help pages
    start_print_on_screen(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(pump_until([] { return ui_printing_exists(); }, 60000)) << log();
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_PRINTING);
    ASSERT_TRUE(wait_status(COMPLETE, 120000)) << log();
    ui_printing_t &u = g_ui_printing;
    ASSERT_TRUE(pump_until([&] { return shown(u.cont_Print_Completed); }, 60000)) << log();
    EXPECT_EQ(std::string(lv_label_get_text(u.label_file_name)), "part.vxm");
    EXPECT_EQ(std::string(lv_label_get_text(u.label_88)), "part.vxm");
    EXPECT_EQ(std::string(lv_label_get_text(u.label_layer_count_val)),
              std::to_string(desc_.layers));
    EXPECT_FALSE(shown(u.stopping_shade));

    pthread_mutex_lock(&mutex);
    lv_event_send(u.PrintComplete_btn_ok, LV_EVENT_CLICKED, nullptr);
    pthread_mutex_unlock(&mutex);
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), IDLE);
    EXPECT_TRUE(pump_until([] { return ui_get_current_screen_id() == SCREEN_MAINPAGE; }, 60000));
    pump_until([] { return !ui_printing_exists(); }, 60000);
    EXPECT_FALSE(ui_printing_exists());
}

// A gray-mask write cut short left the mask in the flash incomplete: a print is not refused for it,
// but its start says what the printer holds and what to do, once for that write. Read, it is not
// told at the next print; a later write cut short is told again.
TEST_F(PrintingScreenPrint, AnIncompleteGrayMaskIsToldAtAPrintsStartOncePerWrite) {
    start_sims();
    start_engine();
    pthread_mutex_lock(&mutex);
    app_wire_events();
    register_test_screens();
    pthread_mutex_unlock(&mutex);
    Config.first_use = 0;
    const std::string file = write_file("/mnt/path/part.vxm");
    std::ofstream(root_ + "/customer/fpga_mask.part") << "/vendor/udisk_sda1/fpga_gray.bin";
    const std::string told = lv_i18n_get_text("fpga_mask_incomplete");
    auto box = [&] { return message_box_find_by_info(told.c_str()); };
    auto count = [&](const std::string &line) {
        const std::string l = log();
        int n = 0;
        for (size_t at = l.find(line); at != std::string::npos; at = l.find(line, at + 1)) ++n;
        return n;
    };
    // A print to its completion page and home again, and whether the box was opened on its way.
    auto print = [&](bool read_it) {
        const int opened = count("[ FPGA MASK ] a print starts with an incomplete");
        start_print_on_screen(file);
        EXPECT_TRUE(pump_until([] { return ui_printing_exists(); }, 60000)) << log();
        bool shown_box = pump_until([&] { return box() >= 0; }, 2000);
        if (shown_box && read_it) {
            pthread_mutex_lock(&mutex);
            lv_event_send(guider_ui.msgbox[box()].btn_left, LV_EVENT_CLICKED, nullptr);
            pthread_mutex_unlock(&mutex);
        }
        EXPECT_TRUE(wait_status(COMPLETE, 120000)) << log();
        pthread_mutex_lock(&mutex);
        lv_event_send(g_ui_printing.PrintComplete_btn_ok, LV_EVENT_CLICKED, nullptr);
        pthread_mutex_unlock(&mutex);
        EXPECT_TRUE(
            pump_until([] { return ui_get_current_screen_id() == SCREEN_MAINPAGE; }, 60000));
        return shown_box || count("[ FPGA MASK ] a print starts with an incomplete") > opened;
    };
    EXPECT_TRUE(print(false)) << "no word of the incomplete mask\n" << log();
    EXPECT_TRUE(print(true)) << "not read, it is told again";
    EXPECT_FALSE(print(false)) << "read, it was told again";
    EXPECT_TRUE(std::filesystem::exists(root_ + "/customer/fpga_mask.part"))
        << "the mask is still not whole";
    // A later write cut short.
    std::ofstream(root_ + "/customer/fpga_mask.part") << "/vendor/udisk_sda1/other.bin";
    EXPECT_TRUE(print(false)) << "a later write's cut not told";
}
}  // namespace
