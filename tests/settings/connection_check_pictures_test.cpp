// Pictures of the connection check drawn headless with the program's fonts while it runs
// against the board simulator: a run under way, the error report and the completed report;
// and of the engineering test screen after a run (its texts are fixed, one picture).
// Only when GLINT_SHOT_DIR names a folder: GLINT_SHOT_DIR/<language>/<name>.png for the
// languages of GLINT_SHOT_LANGS (default "en ja").
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/ui_thread.h"
#include "lv_png_writer.h"
#include "settings/connection_check.h"
#include "settings/engineering_test.h"
#include "support/test_screens.h"
#include "ui/screen_registry.h"
#include "support/engine_in_process.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/theme.h"
#include "ui/ui_record.h"

namespace {
// The position in this list is the number stored in Config.language, so "ja" selects 3. The order
// has to agree with the program's own language numbering; a reordered entry would draw a picture
// in one language under another one's folder.
const char *const kLanguages[] = {"en", "zh-CN", "ko", "ja", "zh-TW", "de", "fr", "it", "es", "pt"};

// The flush callback is a lambda without captures, because LVGL takes a plain function pointer, so
// it reaches the fixture's frame through this pointer.
std::vector<lv_color_t> *g_frame;

class ConnectionCheckPictures : public InProcessPrint {
  protected:
    void SetUp() override {
        const char *dir = getenv("GLINT_SHOT_DIR");
        // GoogleTest still calls TearDown after a skip in SetUp. dir_ is then still empty, which
        // is how TearDown knows that nothing was started.
        if (!dir || !*dir) GTEST_SKIP() << "GLINT_SHOT_DIR not set";
        dir_ = dir;
        InProcessPrint::SetUp();
        start_sims();
        start_engine();
        // The frame gets its full size and g_frame is set before the callback is installed, since
        // the callback writes without checking either.
        frame_.assign(size_t(1280) * 720, lv_color_t{});
        g_frame = &frame_;
        pthread_mutex_lock(&mutex);
        ASSERT_EQ(font_manager_init(), 0);
        ui_title_layout_init();
        Main_InitTheme();
        lv_disp_get_default()->driver->flush_cb = [](lv_disp_drv_t *d, const lv_area_t *a,
                                                     lv_color_t *px) {
            // LVGL hands over only the redrawn rectangle, with inclusive corners and its pixels
            // packed row by row. A pixel at x 10, y 2 lands at 2 * 1280 + 10 = 2570.
            for (int y = a->y1; y <= a->y2; y++)
                for (int x = a->x1; x <= a->x2; x++) (*g_frame)[size_t(y) * 1280 + x] = *px++;
            lv_disp_flush_ready(d);
        };
        pthread_mutex_unlock(&mutex);
    }
    void TearDown() override {
        if (dir_.empty()) return;
        pump_until([this] { return false; }, 100, 10);
        InProcessPrint::TearDown();
        // Cleared only after the base teardown, so a late flush still finds a frame to write to.
        g_frame = nullptr;
    }
    void snap(const std::string &lang, const std::string &name) {
        pump_until([] { return false; }, 100, 10);
        pthread_mutex_lock(&mutex);
        // Both the screen and the top layer are marked dirty, so the whole picture is drawn again,
        // boxes on the top layer included. lv_refr_now draws at once instead of waiting for the
        // refresh timer.
        lv_obj_invalidate(lv_scr_act());
        lv_obj_invalidate(lv_layer_top());
        lv_refr_now(nullptr);
        pthread_mutex_unlock(&mutex);
        std::filesystem::create_directories(dir_ + "/" + lang);
        std::string path = dir_ + "/" + lang + "/" + name + ".png";
        ASSERT_EQ(lv_png_write_argb8888(path.c_str(), frame_.data(), 1280, 720, 1280), 0);
        printf("picture %s\n", path.c_str());
    }
    // Setting the state from code sends no event, so the event is sent by hand. With wait_end
    // false the caller must wait for the end and raise ends_ itself, or the next run's wait would
    // be satisfied by this run's end line.
    void run(bool wait_end) {
        pthread_mutex_lock(&mutex);
        lv_obj_add_state(self_ui.btn_start, LV_STATE_CHECKED);
        lv_event_send(self_ui.btn_start, LV_EVENT_VALUE_CHANGED, nullptr);
        pthread_mutex_unlock(&mutex);
        if (!wait_end) return;
        ASSERT_TRUE(pump_until([this] { return count_ends() > ends_; }, 60000, 10));
        ++ends_;
        pump_until([] { return false; }, 300, 10);
    }
    // Counts end lines over the whole log. With ends_ at 1 after the first run, the second is over
    // once the count reaches 2.
    int count_ends() {
        std::string l = log();
        int n = 0;
        for (size_t at = l.find("[ selftest ] worker end"); at != std::string::npos;
             at = l.find("[ selftest ] worker end", at + 1))
            ++n;
        return n;
    }
    static void close_boxes() {
        pthread_mutex_lock(&mutex);
        for (ui_msgbox_t &m : guider_ui.msgbox)
            if (m.box_shade && lv_obj_is_valid(m.box_shade)) lv_obj_del(m.box_shade);
        pthread_mutex_unlock(&mutex);
    }

    std::string dir_;
    std::vector<lv_color_t> frame_;
    int ends_ = 0;
};

TEST_F(ConnectionCheckPictures, Draw) {
    const char *env = getenv("GLINT_SHOT_LANGS");
    std::istringstream langs(env && *env ? env : "en ja");
    for (std::string lang; langs >> lang;) {
        int index = -1;
        for (int i = 0; i < int(std::size(kLanguages)); i++)
            if (lang == kLanguages[i]) index = i;
        // An unknown language leaves index at -1 and fails here, before it can reach
        // Config.language.
        ASSERT_GE(index, 0) << lang;
        pthread_mutex_lock(&mutex);
        Config.language = index;
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
        lv_obj_t *parent = lv_obj_create(nullptr);
        lv_obj_set_style_bg_color(parent, lv_color_hex(0x151A20), 0);
        lv_scr_load(parent);
        self_test_ui_creat(parent);
        pthread_mutex_unlock(&mutex);
        snap(lang, "connection_check");

        // The leading 0 for boards 0 and 2 makes this run end in the error report. Both are set to
        // all ones for the second run, while board 6 keeps its answer.
        boards_->set_self_test_answer(0, {0, 1, 1});
        boards_->set_self_test_answer(2, {0, 1, 1});
        boards_->set_self_test_answer(6, {1, 1, 1});
        // The log keeps growing across languages, so the search starts here; otherwise an earlier
        // language's "(3/5) motor" line would match at once.
        size_t from = log().size();
        run(false);
        ASSERT_TRUE(pump_until([&] { return log().find("(3/5) motor", from) != std::string::npos; },
                               60000, 10));
        snap(lang, "connection_check_running");
        ASSERT_TRUE(pump_until([this] { return count_ends() > ends_; }, 60000, 10));
        ++ends_;
        pump_until([] { return false; }, 300, 10);
        snap(lang, "connection_check_report_error");
        close_boxes();

        boards_->set_self_test_answer(0, {1, 1, 1});
        boards_->set_self_test_answer(2, {1, 1, 1});
        run(true);
        snap(lang, "connection_check_report_completed");
        close_boxes();
        pthread_mutex_lock(&mutex);
        self_test_ui_del();
        // An empty screen is loaded first so that parent is no longer the active screen when it is
        // deleted.
        lv_scr_load(lv_obj_create(nullptr));
        lv_obj_del(parent);
        pthread_mutex_unlock(&mutex);
    }
}

TEST_F(ConnectionCheckPictures, EngineeringScreen) {
    boards_->set_self_test_answer(2, {1, 0, 1});
    boards_->set_self_test_answer(8, {1, 1, 0, 1, 1});
    boards_->limit_z1 = 1;
    pthread_mutex_lock(&mutex);
    register_test_screens();
    ui_screen_register(SCREEN_TEST, setup_scr_screen_test, &g_ui_test.screen);
    ui_LoadScreen(SCREEN_TEST, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    lv_event_send(g_ui_test.screen_test_btn_1, LV_EVENT_CLICKED, nullptr);
    pthread_mutex_unlock(&mutex);
    ASSERT_TRUE(pump_until(
        [this] { return log().find("engineering test worker end") != std::string::npos; }, 60000,
        10));
    pump_until([] { return false; }, 1500, 10);
    snap("zh-CN", "engineering_test");
    // The test asks the status thread to stop and waits until the screen's threads are gone, so
    // that none is still running when the fixture is torn down.
    stop_status_thread_flag = 1;
    ASSERT_TRUE(pump_until([] { return !engineering_test_threads_running(); }, 60000, 10));
}
}  // namespace
