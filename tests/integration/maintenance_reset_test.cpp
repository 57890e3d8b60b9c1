// A wear counter's reset while the boards hang, with the whole program and its peers as processes
// beside the test (glint-cloud with the phone app, glint-sim, glintpanel): the reset is taken
// whatever the board does meanwhile, the board's record is zeroed once it answers again, and the
// cloud is then told the new counts.
#include "support/whole_printer.h"

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {
class MaintenanceReset : public WholePrinter {
  protected:
    void SetUp() override {
        start({"maintreset",
               "a1b2c3d4e5fa",
               "0000a1b2c3d4e5fa",
               "first_use=0\nheater=0\n",
               {},
               "主页建构 done"});
    }
    // The LCD's used hours of a devInfo message; -1 for another message.
    static int lcd_used_hours(const std::string &text) {
        cJSON *j = cJSON_Parse(text.c_str());
        const char *kind = cJSON_GetStringValue(cJSON_GetObjectItem(j, "kind"));
        cJSON *used = cJSON_GetObjectItem(cJSON_GetObjectItem(j, "data"), "lcdUsedTime");
        int hours =
            kind && std::string(kind) == "devInfo" && cJSON_IsNumber(used) ? used->valueint : -1;
        cJSON_Delete(j);
        return hours;
    }
};

// The LCD reminder's "Replaced" while both boards hang past the silence: once they answer again
// the board's record reads zero and the phone gets a devInfo that says so.
TEST_F(MaintenanceReset, AResetWhileTheBoardsHangIsAppliedAndToldOnceTheyAnswer) {
    sim_control("record-exposure-s=7800000");  // 2166 hours: the LCD is due
    // The Print tab asks for the record and checks the last answer it has.
    bool reminded = false;
    for (int i = 0; i < 10 && !reminded; ++i) {
        ASSERT_TRUE(tap(72, 96));
        reminded = wait_until([&] { return log_has("[ maintenance ] LCD reminder at"); }, 3000);
    }
    ASSERT_TRUE(reminded) << log();
    sim_control("board-freeze");
    ASSERT_TRUE(tap_box(true)) << log();  // Replaced
    ASSERT_TRUE(wait_log("[ maintenance ] LCD replaced, counter reset")) << log();
    ASSERT_TRUE(wait_log("[ UART ] MCU heartbeat not alive")) << log();
    const size_t before = phone_->received().size();
    sim_control("board-freeze=0");
    ASSERT_TRUE(wait_log("[ UART ] MCU answers again")) << log();
    EXPECT_TRUE(wait_log("[ maintenance ] board record shows the LCD reset")) << log();
    EXPECT_TRUE(phone_->wait_for(
        [&](const std::vector<std::string> &got) {
            for (size_t i = before; i < got.size(); ++i)
                if (lcd_used_hours(got[i]) == 0) return true;
            return false;
        },
        30s))
        << log();
}
}  // namespace
