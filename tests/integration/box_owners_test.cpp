// Whose a message box is, with the whole program and its peers as processes beside the test
// (glint-cloud with the phone app, glint-sim, glintpanel): a box that asks the user to act on the
// printer (a motor fault that ended vat cleaning) holds every new start until it is answered, the
// LAN's with Ack 1 and the phone's as busy; and the boxes of the screens a LAN print leaves (a
// file that could not be printed, the Z-axis maintenance reminder, the stick list's gray-mask
// question) go when the print takes the printer, so the printing screen's controls answer taps.
#include "support/whole_printer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
class BoxOwners : public WholePrinter {
  protected:
    BoxOwners() { seq_ = 300; }
    // The program on a fresh root past its first-use guide, with `config` added; the home page up.
    void start_printer(const std::string &config) {
        start({"boxes",
               "a1b2c3d4e5f9",
               "0000a1b2c3d4e5f9",
               "first_use=0\nheater=0\nvat_stir=0\nfile_check=0\n" + config,
               {},
               "主页建构 done"});
    }

  public:
    // A file that is no print file, started from the LAN: its start ends on the home page with
    // the box that says so.
    void damaged_file() {
        std::ofstream(root_ / "mnt/path/bad.vxm") << std::string(4096, 'z');
        ASSERT_EQ(lan_start("bad.vxm"), 0) << log();
    }
    // A printer past its Z-axis maintenance time: the reminder comes at the home page's load.
    void z_axis_reminder() {}
    // A gray mask on a stick, its row tapped in the stick list.
    void gray_mask_question() {
        fs::create_directories(root_ / "vendor/udisk_sda1");
        std::ofstream(root_ / "vendor/udisk_sda1/fpga_gray_mask.bin") << "x";
        ASSERT_NO_FATAL_FAILURE(insert_stick());
        ASSERT_NO_FATAL_FAILURE(open_stick_row("蒙版文件"));  // the mask's row
    }
};

// Vat cleaning ended by a motor fault: its "Motor Error" box asks the user to see to the printer,
// and until it is answered no start is taken; answered, a LAN print runs to its end.
TEST_F(BoxOwners, AMotorFaultBoxHoldsEveryStartUntilItIsAnswered) {
    start_printer("");
    ASSERT_NO_FATAL_FAILURE(open_vat_cleaning());
    ASSERT_TRUE(tap_until(712, 583, "[ owner ] vat cleaning takes the hardware")) << log();
    ASSERT_TRUE(wait_log("SetExposureSwitch: 1")) << log();
    sim_control("board-error=motor");
    const std::string box = wait_box("info=[A Z-axis motor fault");
    ASSERT_FALSE(box.empty()) << log();
    ASSERT_TRUE(wait_log("[ owner ] vat cleaning lets go")) << log();

    EXPECT_EQ(lan_start("next.vxm"), 1) << log();
    EXPECT_EQ(phone_print("next.vxm"), 409) << log();
    EXPECT_FALSE(log_has("Print_start_event")) << "a start went on under the box\n" << log();
    EXPECT_FALSE(closed(box)) << "the box went unanswered";

    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(tap_box_button());  // its OK
    ASSERT_TRUE(wait_until([&] { return closed(box); }, kLongMs)) << log();
    EXPECT_EQ(lan_start("next.vxm"), 0) << log();
    EXPECT_TRUE(wait_log("-> COMPLETE(11)")) << log();
}

// What stood on the screen a LAN print leaves, and how the test opens it; the text its box's
// opening line holds.
struct Before {
    const char *name;
    const char *config;
    void (BoxOwners::*open)();
    const char *box;
};

void PrintTo(const Before &b, std::ostream *os) {
    *os << b.name;
}

class ABoxBeforeALanPrint : public BoxOwners, public ::testing::WithParamInterface<Before> {};

// The box goes when the print's screen loads, and the print's Stop opens its question at a tap.
TEST_P(ABoxBeforeALanPrint, GoesWhenThePrintTakesThePrinter) {
    const Before &c = GetParam();
    start_printer(c.config);
    write_print(root_ / "mnt/path/big.vxm", 400);
    ASSERT_NO_FATAL_FAILURE((this->*c.open)());
    const std::string box = wait_box(c.box);
    ASSERT_FALSE(box.empty()) << log();
    ASSERT_FALSE(closed(box));

    EXPECT_EQ(lan_start("big.vxm"), 0) << log();
    ASSERT_TRUE(wait_log("-> PRINTING(3)")) << log();
    EXPECT_TRUE(closed(box)) << "the box stands over the print\n" << log();
    std::this_thread::sleep_for(1000ms);
    EXPECT_TRUE(tap_until(72, 448, "[ printing ] stop question open")) << log();  // Stop
}

INSTANTIATE_TEST_SUITE_P(
    Table, ABoxBeforeALanPrint,
    ::testing::Values(Before{"FileError", "", &BoxOwners::damaged_file, "title=[File Error]"},
                      Before{"ZAxisReminder", "total_runtime=7000000\n",
                             &BoxOwners::z_axis_reminder, "title=[Z-Axis Maintenance]"},
                      Before{"GrayMaskQuestion", "", &BoxOwners::gray_mask_question,
                             "info=[Write this gray mask"}),
    [](const ::testing::TestParamInfo<Before> &i) { return std::string(i.param.name); });
}  // namespace
