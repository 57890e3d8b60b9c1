// The first-use guide on screen, with the whole program and its peers as processes beside the
// test (glint-cloud with the phone app, glint-sim, glintpanel): while the printer is being set
// up, a LAN START is answered busy (Ack 1) and the phone's print 409, the guide stays on screen
// and nothing is printed; once the guide is done, the LAN prints again. The guide's test print
// ends the guide when it reaches its end or is stopped; one ended by a fault leaves it to be done.
#include "support/whole_printer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// How the guide's test print ends, and the guide's step it leaves.
struct TestPrintEnd {
    const char *name;
    int layers;
    const char *how;  // "complete", "lan-stop", or a line for glint-sim
    int first_use;
};

void PrintTo(const TestPrintEnd &e, std::ostream *os) {
    *os << e.name;
}

class GuideTestPrint : public WholePrinter, public ::testing::WithParamInterface<TestPrintEnd> {
  protected:
    void SetUp() override {
        start({"guideprint",
               "a1b2c3d4e5f8",
               "0000a1b2c3d4e5f8",
               "first_use=4\nfile_check=0\nvat_stir=0\nheater=0\n",
               {},
               "[ Tremmix ] first-print wizard shown"});
    }
    // The guide's step as the program stored it.
    int stored_first_use() {
        const std::string c = slurp(root_ / "customer/config.txt");
        const size_t at = c.find("first_use=");
        return at == std::string::npos ? -1 : atoi(c.c_str() + at + 10);
    }
};

// Only a test print that reached its end or that the user stopped ends the guide; after one ended
// by a fault the wizard is there again, at the next start too.
TEST_P(GuideTestPrint, EndsTheGuideOnlyWhenItRanOutOrWasStopped) {
    const TestPrintEnd &end = GetParam();
    write_print(root_ / "mnt/firstprint/Tremmix_TVK.vxm", uint32_t(end.layers));
    // The wizard's pages log nothing: each tap is given a moment to be read.
    for (auto [x, y] : {std::pair{640, 356},     // the second resin
                        std::pair{967, 617},     // Next
                        std::pair{860, 518},     // Next in the instructions
                        std::pair{860, 518}}) {  // Next: the start page
        ASSERT_TRUE(tap(x, y));
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    ASSERT_TRUE(tap_until(859, 425, "[ print ] start from the first-use guide accepted")) << log();
    EXPECT_EQ(stored_first_use(), 4) << "the guide ended before its print did";
    const std::string how = end.how;
    if (how == "complete") {
        ASSERT_TRUE(wait_log("-> COMPLETE(11)")) << log();
    } else {
        ASSERT_TRUE(wait_log("當前層為3")) << log();
        if (how == "lan-stop")
            EXPECT_EQ(lan({stop()}), (std::vector<int>{0})) << log();
        else
            sim_control(how);
    }
    ASSERT_TRUE(wait_log("[ owner ] print lets go")) << log();
    if (end.first_use == 0) {
        ASSERT_TRUE(wait_log("[ Config ] first_use 4 -> 0")) << log();
        EXPECT_EQ(stored_first_use(), 0);
        return;
    }
    // Home again, the wizard over it.
    ASSERT_TRUE(wait_count("[ Tremmix ] first-print wizard shown", 2)) << log();
    EXPECT_EQ(stored_first_use(), 4) << log();
    sim_control("mcu-silent=0");
    ASSERT_NO_FATAL_FAILURE(restart_after(SIGTERM, "[ Tremmix ] first-print wizard shown"));
    EXPECT_EQ(stored_first_use(), 4);
}

INSTANTIATE_TEST_SUITE_P(Ends, GuideTestPrint,
                         ::testing::Values(TestPrintEnd{"Completed", 8, "complete", 0},
                                           TestPrintEnd{"StoppedFromTheLan", 400, "lan-stop", 0},
                                           TestPrintEnd{"EndedByASilentMainBoard", 400,
                                                        "mcu-silent", 4}),
                         CaseName());
}  // namespace
