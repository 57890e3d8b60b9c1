// A device root with the FPGA simulator behind the SPI socket and the program's SPI object
// connected to it, on a test clock. Header-only: used by the FPGA and print-file tests.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "base/clock.h"
#include "base/worker_threads.h"
#include "lib/devroot.h"
#include "lib/fpga_sim.h"
#include "lib/vxm_writer.h"
#include "machine/fpga/fpga_image.h"
#include "machine/fpga/fpga_link.h"
#include "machine/print/print_reader.h"
#include "platform/spi.h"
#include "support/temp_root.h"

class FpgaFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(devroot_layout(root_.path(), &err)) << err;
        ASSERT_EQ(sim_.start(), 0);
        SpiHelper_init(&spi);
        ASSERT_TRUE(spi.SpiHelper(&spi, "/dev/spidev0.0", 3, 8, 40000000));
        fpga_close_kept_files();
        fpga_version.set("");
        fpga_te_degraded = 0;
        Reader_init(&G_Reader);
    }
    void TearDown() override {
        worker_threads_join_all(0);  // a reset thread uses the lines closed below
        G_Reader.Close(&G_Reader);
        fpga_close_kept_files();
        if (spi.fd >= 0) close(spi.fd);
        spi.fd = -1;
        sim_.stop();
    }
    // Writes a generated file below the root and returns its logical path.
    std::string make_file(const VxmDescription &d, const std::string &name = "/mnt/path/t.vxm") {
        std::string err = vxm_write(root_.at(name), d);
        EXPECT_EQ(err, "");
        return name;
    }

    TempRoot root_;
    FpgaSim sim_{root_.path()};
    TestClock clock_;
    ScopedClock scoped_{clock_};
};
