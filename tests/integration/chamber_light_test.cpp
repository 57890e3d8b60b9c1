// The chamber light with the whole program and its peers as processes beside the test
// (glint-cloud with the phone app, glint-sim with its camera, glintpanel): a photo the phone asks
// for while the camera test shows its preview lights the light too and, once taken, leaves it on
// for the preview; the preview's end then leaves it as the user's switch has it. The light is
// read from the board traffic the program logs.
#include "support/whole_printer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
class ChamberLight : public WholePrinter {
  protected:
    void SetUp() override {
        // The UI hooks find the camera test's row wherever the list puts it.
        start({"light",
               "a1b2c3d4e5f8",
               "0000a1b2c3d4e5f8",
               "first_use=0\n",
               {"PRINTER_UI_HOOKS=1"},
               "主页建构 done"});
    }
    // The chamber light byte of the last fan and light command sent to the board, -1 before any
    // (the traffic log's flash part first, then its RAM part).
    int last_light() {
        const std::string frame = "S:eb 90 00 04 00 00 00 00 60 03 00 00 ";
        int light = -1;
        for (const char *part : {"customer/logs/mcu.log", "tmp/logs/mcu.log"}) {
            std::ifstream in(root_ / part);
            for (std::string line; std::getline(in, line);) {
                size_t at = line.find(frame);
                if (at == std::string::npos) continue;
                // fan 1, light, fan 2: "ff ll ff "
                light = std::stoi(line.substr(at + frame.size() + 3, 2), nullptr, 16);
            }
        }
        return light;
    }
    // "X Y" of the middle of the clickable object labelled `text`, from a dump of the UI; an
    // empty text when nothing is.
    std::string object_middle(const std::string &text) {
        const fs::path dir = root_ / "mnt/.ui_hooks", dump = dir / "dumpui.json";
        for (int tries = 0; tries < 6; ++tries) {
            fs::remove(dump);
            std::ofstream(dir / "cmd", std::ios::app) << "dumpui\n";
            if (!wait_until([&] { return fs::exists(dump); }, 5000)) continue;
            std::this_thread::sleep_for(100ms);  // written whole, then renamed: complete now
            std::string json = slurp(dump);
            size_t at = json.find("\"label\":\"" + text + "\",\"x\":");
            if (at == std::string::npos) return "";
            int x, y, w, h;
            if (sscanf(json.c_str() + json.find("\"x\":", at),
                       "\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d", &x, &y, &w, &h) != 4)
                return "";
            return std::to_string(x + w / 2) + " " + std::to_string(y + h / 2);
        }
        return "";
    }
};

TEST_F(ChamberLight, APhotoDuringTheCameraTestsPreviewLeavesThePreviewLit) {
    ASSERT_TRUE(tap(72, 448));  // the Settings tab
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(tap(705, 529));  // Hardware Testing
    std::this_thread::sleep_for(1500ms);
    // The camera test's row, brought into the list's window by a slow drag when below it.
    int x = 0, y = 0;
    for (int drags = 0; drags < 6; ++drags) {
        std::string at = object_middle("Camera Test");
        ASSERT_FALSE(at.empty()) << "no camera test row\n" << log();
        ASSERT_EQ(sscanf(at.c_str(), "%d %d", &x, &y), 2);
        if (y > 200 && y < 620) break;
        TouchFifo touch((root_ / "dev/input/event0").string());
        ASSERT_TRUE(touch.press(700, 600));
        for (int to = 600; to >= 350; to -= 25) {
            std::this_thread::sleep_for(30ms);
            touch.move(700, to);
        }
        std::this_thread::sleep_for(300ms);  // held at its end: the list does not glide on
        touch.release();
        std::this_thread::sleep_for(600ms);
    }
    ASSERT_TRUE(tap_until(x, y, "[ camera test ] start")) << log();
    ASSERT_TRUE(wait_log("camera check")) << log();
    ASSERT_TRUE(wait_until([&] { return last_light() == 1; }, kLongMs)) << "the preview unlit";
    EXPECT_FALSE(log_has("[ camera test ] no camera")) << log();

    const int uploads = count("[ photo upload done ]");
    ASSERT_EQ(phone_->send(R"({"kind":"printer","data":{"ac":"image"}})"), 0);
    ASSERT_TRUE(wait_count("[ photo upload done ]", uploads + 1)) << log();
    EXPECT_EQ(last_light(), 1) << "the photo switched the preview's light off";
    EXPECT_FALSE(log_has("[ camera test ] stop"));

    ASSERT_TRUE(tap_until(72, 630, "[ camera test ] stop")) << log();  // its back
    EXPECT_TRUE(wait_until([&] { return last_light() == 0; }, kLongMs)) << "left lit";
}
}  // namespace
