// The FPGA simulator and its configuration flash (the W25Q model on "/dev/soft_spi", reachable
// only while the FPGA has let go of it) below a device root with a mounted stick, on a test
// clock whose sleeps let the simulator see the lines at once. Toolkit work is switched off.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/ui_thread.h"
#include "files/update_manager.h"
#include "lib/devroot.h"
#include "lib/fpga_sim.h"
#include "lib/frame_socket.h"
#include "lib/w25q_model.h"
#include "machine/board/board_update.h"
#include "machine/fpga/fpga_link.h"
#include "machine/print/print_status.h"
#include "platform/spi.h"
#include "platform/usb_stick.h"
#include "platform/w25q.h"
#include "support/temp_root.h"

// A test clock that lets the FPGA simulator read its lines after every sleep, so a reset
// pulse the program makes in no real time is still seen.
class SimPollingClock : public TestClock {
  public:
    explicit SimPollingClock(FpgaSim &sim) : sim_(sim) {}
    void sleep_ns(uint64_t ns) override {
        TestClock::sleep_ns(ns);
        // Not for the flash's 100 us busy polls: only the FPGA's own waits need it.
        if (ns >= 1'000'000) sim_.poll_lines();
    }

  private:
    FpgaSim &sim_;
};

class FlashFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(devroot_layout(root_.path(), &err)) << err;
        ASSERT_EQ(sim_.start(), 0);
        model_.set_busy_polls(1);
        model_.set_gate([this] { return sim_.flash_released(); });
        ASSERT_EQ(flash_peer_.start(), 0);
        SpiHelper_init(&spi);
        ASSERT_TRUE(spi.SpiHelper(&spi, "/dev/spidev0.0", 3, 8, 40000000));
        fpga_close_kept_files();
        fpga_version.set("");
        root_.mkdir(stick_);
        root_.write("/dev/sda1", "");
        ASSERT_EQ(usbdev_scan(), 0);
        update_flags = 0;
        s_update_running = false;
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        ui_set_down(true);
    }
    void TearDown() override {
        ui_set_down(false);
        fpga_close_kept_files();
        if (spi.fd >= 0) close(spi.fd);
        spi.fd = -1;
        flash_peer_.stop();
        sim_.stop();
        update_flags = 0;
    }

    static std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 31 + seed) ^ (i >> 8));
        return v;
    }
    // Writes `data` to the logical path and returns it.
    std::string put(const std::string &path, const std::vector<uint8_t> &data) {
        root_.write(path, std::string(data.begin(), data.end()));
        return path;
    }
    std::string update_file(const char *name) const {
        return std::string(stick_) + "/" + UPDATE_FOLDER_NAME + "/" + name;
    }
    std::string log() const {
        std::ifstream in(root_.at("/tmp/logs/app.log"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool log_has(const std::string &s) const { return log().find(s) != std::string::npos; }

    const char *stick_ = "/vendor/udisk_sda1";
    TempRoot root_;
    FpgaSim sim_{root_.path()};
    W25qModel model_;
    FrameSocket flash_peer_{root_.at("/dev/soft_spi"),
                            [this](std::span<const uint8_t> tx) { return model_.transfer(tx); }};
    SimPollingClock clock_{sim_};
    ScopedClock scoped_{clock_};
};
