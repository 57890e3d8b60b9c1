// The first-use guide on screen, with the whole program and its peers as processes beside the
// test (glint-cloud with the phone app, glint-sim, glintpanel): while the printer is being set
// up, a LAN START is answered busy (Ack 1) and the phone's print 409, the guide stays on screen
// and nothing is printed; once the guide is done, the LAN prints again.
#include "support/whole_printer.h"

#include <gtest/gtest.h>

#include <string>

#include "support/case_name.h"

namespace {
struct GuideStep {
    const char *name;
    int first_use;
    const char *shown;  // the log line of the guide's screen
};

class FirstUseGuide : public WholePrinter, public ::testing::WithParamInterface<GuideStep> {
  protected:
    void SetUp() override {
        start({"guide",
               "a1b2c3d4e5f8",
               "0000a1b2c3d4e5f8",
               "first_use=" + std::to_string(GetParam().first_use) +
                   "\nfile_check=0\nvat_stir=0\nheater=0\n",
               {},
               GetParam().shown});
    }
};

// Both remote starts are answered busy for the set-up, and nothing of them reaches the engine
// or replaces the guide's screen.
TEST_P(FirstUseGuide, RemoteStartsAreRefusedBusyWhileItIsOnScreen) {
    const int switches = count("[ screen ] 切换");
    EXPECT_EQ(lan_start("next.vxm"), 1);
    EXPECT_EQ(phone_print("next.vxm"), 409);
    EXPECT_TRUE(log_has("[ print ] start from the LAN refused: the printer is being set up"))
        << log();
    EXPECT_TRUE(log_has("[ print ] start from the cloud refused: the printer is being set up"))
        << log();
    EXPECT_FALSE(log_has("Print_start_event")) << log();
    EXPECT_FALSE(log_has("-> PREPARE_PRINT")) << log();
    EXPECT_EQ(count("[ screen ] 切换"), switches) << "the guide's screen was replaced";
}

INSTANTIATE_TEST_SUITE_P(Steps, FirstUseGuide,
                         ::testing::Values(GuideStep{"LanguageStep", 1, "language screen loaded"},
                                           GuideStep{"TestPrintStep", 4,
                                                     "[ Tremmix ] first-print wizard shown"}),
                         CaseName());

class FirstUseGuideDone : public FirstUseGuide {};

// The wizard's Skip ends the guide, and with it the refusal: the LAN's print then runs.
TEST_P(FirstUseGuideDone, TheLanPrintsOnceTheGuideIsSkipped) {
    EXPECT_EQ(lan_start("next.vxm"), 1);
    ASSERT_TRUE(tap_until(313, 617, "[ Tremmix ] first print skipped")) << log();  // Skip
    EXPECT_EQ(lan_start("next.vxm"), 0) << log();
    EXPECT_TRUE(wait_log("-> COMPLETE(11)")) << log();
}

INSTANTIATE_TEST_SUITE_P(Wizard, FirstUseGuideDone,
                         ::testing::Values(GuideStep{"TestPrintStep", 4,
                                                     "[ Tremmix ] first-print wizard shown"}),
                         CaseName());
}  // namespace
