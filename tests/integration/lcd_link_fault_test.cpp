// The FPGA (the masking LCD's controller) stops answering during a LAN print, with the whole
// program and its peers as processes beside the test: the transfer under way passes the link's
// limit, the print ends as an error with a cause of its own (its history row, the slicer's task),
// a box names the LCD and holds starts until answered, and nothing is exposed after the FPGA
// answers again. A start while it still hangs finds that out before it lights anything; once it
// answers, the printer prints again.
#include "support/whole_printer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <utility>

namespace {
class LcdLinkFault : public WholePrinter {
  protected:
    void start() {
        WholePrinter::start({"lcdlink",
                             "a1b2c3d4e5fa",
                             "0000a1b2c3d4e5fa",
                             "first_use=0\nheater=0\nfile_check=0\nvat_stir=0\n",
                             {},
                             "主页建构 done"});
    }
    // The newest history row's closing line.
    std::string last_finalize() {
        const std::string l = log();
        const size_t row = l.rfind("[history] finalize id=");
        return row == std::string::npos ? "" : l.substr(row, l.find('\n', row) - row);
    }
    static constexpr const char *kBox = "info=[The LCD controller is not responding";
    static constexpr const char *kFault = "[ FPGA ] the LCD link does not answer";
};

TEST_F(LcdLinkFault, APrintEndsAsAnErrorOfItsOwnAndNothingIsExposedAfterTheFpgaReturns) {
    start();
    write_print(root_ / "mnt/path/long.vxm", 150);
    ASSERT_EQ(lan_start("long.vxm"), 0) << log();
    ASSERT_TRUE(wait_log("當前層為4")) << log();
    sim_control("fpga-freeze");
    ASSERT_TRUE(wait_log(kFault)) << log();
    ASSERT_TRUE(wait_log("-> STOPPED(")) << log();
    const std::string row = last_finalize();
    EXPECT_NE(row.find("state=1 "), std::string::npos) << row;  // an error
    EXPECT_NE(row.find("reason=25 "), std::string::npos) << row;
    EXPECT_EQ(lan_newest_task(), std::make_pair(2, 25));
    const size_t layers_told = size_t(count("當前層為"));
    ASSERT_FALSE(wait_box(kBox).empty()) << log();
    // The box holds starts until it is answered.
    EXPECT_EQ(lan_start("next.vxm"), 1) << log();

    // Answered while the FPGA still hangs: the next start asks it before anything is lit, and
    // ends at once with the same fault.
    ASSERT_TRUE(answer_box_by_tap(kBox)) << log();
    const int faults = count(kFault), lets_go = count("[ owner ] print lets go");
    ASSERT_EQ(lan_start("next.vxm"), 0) << log();
    ASSERT_TRUE(wait_count(kFault, faults + 1)) << log();
    ASSERT_TRUE(wait_count("[ owner ] print lets go", lets_go + 1)) << log();
    EXPECT_EQ(size_t(count("當前層為")), layers_told) << "a layer was told to the board";

    // The FPGA answers again: the link was opened anew, and a print runs to its end.
    sim_control("fpga-freeze=0");
    ASSERT_TRUE(answer_box_by_tap(kBox)) << log();
    EXPECT_EQ(size_t(count("當前層為")), layers_told) << "a layer was told after the FPGA returned";
    const int completes = count("-> COMPLETE(11)");
    ASSERT_EQ(lan_start("next.vxm"), 0) << log();
    EXPECT_TRUE(wait_count("-> COMPLETE(11)", completes + 1)) << log();
}
// The program starts while the FPGA does not answer: it comes to the home page within its limits,
// with the box that names the LCD, and no print starts until it is answered; once the FPGA
// answers, a print runs.
TEST_F(LcdLinkFault, AStartUpWithTheFpgaHungGivesTheHomePageAndTheBox) {
    start();
    ASSERT_NO_FATAL_FAILURE(restart_after(SIGTERM, "主页建构 done", [&] {
        std::ofstream(root_ / "sim-control") << "fpga-freeze\n";
    }));
    ASSERT_FALSE(wait_box(kBox).empty()) << log();
    // The boards were heard all along: only the LCD's box stands.
    EXPECT_FALSE(log_has("title=[Mainboard Error]")) << log();
    EXPECT_EQ(lan_start("next.vxm"), 1) << log();
    sim_control("fpga-freeze=0");
    ASSERT_TRUE(answer_box_by_tap(kBox)) << log();
    const int completes = count("-> COMPLETE(11)");
    ASSERT_EQ(lan_start("next.vxm"), 0) << log();
    EXPECT_TRUE(wait_count("-> COMPLETE(11)", completes + 1)) << log();
}
}  // namespace
