// The printing screen over a whole print through the simulators, with the engine in this
// process and the program's own event wiring: the hand-off builds the screen, the engine fills
// it layer by layer, the completion page comes up at the end and its OK goes home, idle.

#include <gtest/gtest.h>

#include <string>

#include "app/wiring.h"
#include "core/config.h"
#include "machine/print/print_status.h"
#include "printing/ui_printing.h"
#include "support/engine_in_process.h"
#include "support/test_screens.h"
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
}  // namespace
