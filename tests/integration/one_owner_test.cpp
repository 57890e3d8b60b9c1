// One holder of the printer at a time, with the whole program and its peers as processes beside
// the test (glint-cloud with the phone app, glint-sim, glintpanel): while vat cleaning, the LCD
// test or the connection check drives the hardware, or a stick print is still being copied and
// checked, a LAN START is answered busy (Ack 1) and the phone's print 409; the holder runs on
// undisturbed, and once it has ended the printer takes a print again. A LAN or phone STOP ends
// the vat cleaning that holds it.
#include "support/whole_printer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "lib/touch_fifo.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
class OneOwner : public WholePrinter {
  protected:
    void SetUp() override {
        // A printer past its first-use guide; the print checks its file first. The home page is
        // up once the touch driver reads its device.
        start({"owner",
               "a1b2c3d4e5f7",
               "0000a1b2c3d4e5f7",
               "first_use=0\nfile_check=1\nvat_stir=0\nheater=0\n",
               {},
               "主页建构 done"});
    }
    // Both remote starts are refused while `holder` holds the printer, and nothing of them
    // reached the engine.
    void expect_remote_starts_refused(const std::string &holder) {
        SCOPED_TRACE(holder);
        int starts = count("Print_start_event");
        int lets_go = count("[ owner ] " + holder + " lets go");
        EXPECT_EQ(lan_start("next.vxm"), 1);
        EXPECT_EQ(phone_print("next.vxm"), 409);
        EXPECT_TRUE(log_has("[ print ] start from the LAN refused: " + holder + " holds"));
        EXPECT_TRUE(log_has("[ print ] start from the cloud refused: " + holder + " holds"));
        EXPECT_EQ(count("Print_start_event"), starts);
        EXPECT_EQ(count("[ owner ] " + holder + " lets go"), lets_go) << "the holder was cut short";
    }
    // Once the holder has let go, a LAN START prints to the end.
    void expect_a_print_runs_after(const std::string &holder) {
        ASSERT_TRUE(wait_log("[ owner ] " + holder + " lets go")) << log();
        EXPECT_EQ(lan_start("next.vxm"), 0) << log();
        EXPECT_TRUE(wait_log("-> COMPLETE(11)")) << log();
    }
};

TEST_F(OneOwner, VatCleaningKeepsThePrinterUntilItsStop) {
    ASSERT_NO_FATAL_FAILURE(open_vat_cleaning());
    ASSERT_TRUE(tap_until(712, 583, "[ owner ] vat cleaning takes the hardware"))
        << log();  // Start
    ASSERT_TRUE(wait_log("SetExposureSwitch: 1")) << log();
    expect_remote_starts_refused("vat cleaning");
    ASSERT_TRUE(tap(712, 613));  // Stop
    expect_a_print_runs_after("vat cleaning");
}

// A stop from the LAN or the phone while vat cleaning lights the UV ends the cleaning (never
// "already idle" while it runs): the UV goes off, the cleaning's own end puts the rest back and
// lets go, and its screen takes a new start.
TEST_F(OneOwner, ALanOrPhoneStopEndsVatCleaning) {
    ASSERT_NO_FATAL_FAILURE(open_vat_cleaning());
    const std::string lit = "SetExposureSwitch: 1", lets_go = "[ owner ] vat cleaning lets go";
    struct Stop {
        const char *name, *by;
        bool lan;
    };
    for (const Stop &s : {Stop{"Lan", "the LAN", true}, Stop{"Phone", "the cloud", false}}) {
        SCOPED_TRACE(s.name);
        const int lits = count(lit), ends = count(lets_go);
        ASSERT_TRUE(tap_until(712, 583, "[ owner ] vat cleaning takes the hardware"))
            << log();  // Start
        ASSERT_TRUE(wait_count(lit, lits + 1)) << log();
        if (s.lan) {
            EXPECT_EQ(lan({stop()})[0], 0) << "a LAN stop answered \"already idle\"";
        } else {
            ASSERT_EQ(phone_->send(R"({"kind":"printer","data":{"ac":"stop"}})"), 0);
        }
        EXPECT_TRUE(wait_log(std::string("[ owner ] vat cleaning ended by a stop from ") + s.by))
            << log();
        ASSERT_TRUE(wait_count(lets_go, ends + 1)) << log();
        EXPECT_GT(log().rfind("SetExposureSwitch: 0"), log().rfind(lit)) << "the UV left on";
        std::this_thread::sleep_for(1500ms);
    }
    expect_a_print_runs_after("vat cleaning");
}

TEST_F(OneOwner, TheLcdTestKeepsThePrinterUntilItsStop) {
    ASSERT_TRUE(tap(72, 448));  // the Settings tab
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(tap(705, 529));  // Hardware Testing
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(tap(700, 640));  // LCD Test
    ASSERT_TRUE(wait_log("[ owner ] LCD test lets go")) << "the entry's FPGA reset\n" << log();
    std::this_thread::sleep_for(2000ms);
    ASSERT_TRUE(tap_until(367, 615, "[ owner ] LCD test takes the hardware")) << log();  // Light Up
    ASSERT_TRUE(wait_log("SetExposureSwitch: 1")) << log();
    expect_remote_starts_refused("LCD test");
    int lets_go = count("[ owner ] LCD test lets go");
    ASSERT_TRUE(tap(640, 637));  // Stop
    ASSERT_TRUE(wait_until([&] { return count("[ owner ] LCD test lets go") > lets_go; }, kLongMs))
        << log();
    EXPECT_EQ(lan_start("next.vxm"), 0) << log();
    EXPECT_TRUE(wait_log("-> COMPLETE(11)")) << log();
}

TEST_F(OneOwner, TheConnectionCheckKeepsThePrinterToItsReport) {
    ASSERT_TRUE(tap(72, 448));  // the Settings tab
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(tap(705, 529));  // Hardware Testing
    std::this_thread::sleep_for(1500ms);
    // The service rows (seven taps on the side bar's icon), then the list's end.
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(tap(72, 96));
    ASSERT_TRUE(wait_log("[ hardware test ] service rows shown")) << log();
    TouchFifo touch((root_ / "dev/input/event0").string());
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(touch.press(700, 650));
        for (int y = 650; y >= 150; y -= 25) {
            std::this_thread::sleep_for(30ms);
            touch.move(700, y);
        }
        touch.release();
        std::this_thread::sleep_for(600ms);
    }
    ASSERT_TRUE(tap(700, 200));  // Connection Check
    ASSERT_TRUE(wait_log("[ hardware test ] connection check open")) << log();
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(tap_until(1103, 112, "[ owner ] connection check takes the hardware")) << log();
    expect_remote_starts_refused("connection check");
    expect_a_print_runs_after("connection check");
    EXPECT_LT(log().rfind("[ owner ] connection check lets go"), log().rfind("-> PREPARE_PRINT(1)"))
        << "the check's end ran into the print";
}

// A touch start of a stick print holds the printer from the tap, through the copy to local
// storage and the file check, to its end: the remote starts meanwhile leave its file alone.
TEST_F(OneOwner, AStickPrintUnderWayKeepsThePrinterThroughItsCopyAndCheck) {
    write_print(root_ / "vendor/udisk_sda1/Stick_part.vxm", 60);
    ASSERT_NO_FATAL_FAILURE(insert_stick());
    ASSERT_NO_FATAL_FAILURE(open_stick_row("name: Stick_part.vxm"));  // the file
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(tap(929, 532));  // Print
    ASSERT_TRUE(wait_log("[ print ] start from the file screen accepted")) << log();
    expect_remote_starts_refused("print");
    ASSERT_TRUE(wait_log("[ file check ] 开始")) << log();
    EXPECT_EQ(lan_start("next.vxm"), 1);
    ASSERT_TRUE(wait_log("-> COMPLETE(11)")) << log();
    EXPECT_TRUE(log_has("[ StartFirstPrint ] 开始列印: /vendor/udisk_sda1/Stick_part.vxm"))
        << log();
    EXPECT_FALSE(log_has("开始列印: /mnt/path/next.vxm")) << "a refused start printed";
    EXPECT_FALSE(log_has("START_PRINT dropped"));
    // The printer is free again for the next print.
    EXPECT_EQ(phone_print("next.vxm"), 200) << log();
}
}  // namespace
