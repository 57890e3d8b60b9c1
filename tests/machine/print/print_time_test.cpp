// Print-time model: motion stages, the model from a file, the layer-count bounds, the total
// estimate and its fall-backs, and the live re-estimate.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include "lib/vxm_writer.h"
#include "machine/board/board_commands.h"
#include "machine/print/print_file.h"
#include "machine/print/print_time.h"
#include "support/temp_root.h"

namespace {

void patch_layers(const std::string &file, uint32_t layers) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(VXM_OFF_PARAMS);
    const char b[4] = {char(layers >> 24), char(layers >> 16), char(layers >> 8), char(layers)};
    f.write(b, 4);
}

}  // namespace

TEST(MotionTime, FollowsTheRampedProfile) {
    EXPECT_FLOAT_EQ(ptm_motion_time(0, 60), 0);
    EXPECT_FLOAT_EQ(ptm_motion_time(-1, 60), 0);
    EXPECT_FLOAT_EQ(ptm_motion_time(5, 0), 0);
    EXPECT_FLOAT_EQ(ptm_motion_time(5, NAN), 0);
    // 60 mm/min = 1 mm/s: ramps of 0.1 s over 0.05 mm each, the rest at speed.
    EXPECT_NEAR(ptm_motion_time(5, 60), (5 - 0.1) / 1 + 0.2, 1e-5);
    // Too short to reach 600 mm/min: 2 * sqrt(d / a).
    EXPECT_NEAR(ptm_motion_time(1, 600), 2 * std::sqrt(0.1), 1e-5);
}

TEST(ModelFromFile, AcceptsOneToAMillionLayers) {
    TempRoot root;
    VxmDescription d;
    d.broken = VxmBreak::ZeroLayers;
    ASSERT_EQ(vxm_write(root.at("/f.vxm"), d), "");
    struct Case {
        uint32_t layers;
        int rc;
    } cases[] = {{0, -1}, {1, 0}, {1000000, 0}, {1000001, -1}};
    for (const Case &c : cases) {
        patch_layers(root.at("/f.vxm"), c.layers);
        print_time_model_t m{};
        uint32_t file_time = 0;
        EXPECT_EQ(print_time_model_from_vxm("/f.vxm", &m, &file_time), c.rc) << c.layers;
        if (c.rc == 0) {
            EXPECT_EQ(m.total_layers, int(c.layers));
            EXPECT_EQ(file_time, 3600u);
        }
    }
    print_time_model_t m{};
    EXPECT_EQ(print_time_model_from_vxm("/missing.vxm", &m, nullptr), -1);
}

// A FIFO named like a print file (a stick's) would hold an ordinary open until a writer comes.
TEST(ModelFromFile, SomethingOtherThanAFileFailsAtOnce) {
    TempRoot root;
    ASSERT_EQ(mkfifo(root.at("/fifo.vxm").c_str(), 0644), 0);
    root.mkdir("/folder.vxm");
    print_time_model_t m{};
    EXPECT_EQ(print_time_model_from_vxm("/fifo.vxm", &m, nullptr), -1);
    EXPECT_EQ(print_time_model_from_vxm("/folder.vxm", &m, nullptr), -1);
}

TEST(Model, CountsTheBoardCompensationAndBottomLayers) {
    print_time_model_t m{};
    m.total_layers = 20;
    m.bottom_plus_transition = 3;
    m.exposure_s = 2;
    m.bottom_exposure_s = 30;
    m.rest_after_retract_s = 10;  // board adds b = 30 s beyond it
    EXPECT_DOUBLE_EQ(ptm_cum_seconds(&m, 0), 0);
    EXPECT_DOUBLE_EQ(ptm_cum_seconds(&m, 2), 30 * 2 + 10 * 2 + 30 * 2);
    // n = 20: c = min(30, 6) = 6, extra = 6*30 + 14*30 - 0.5*6*7 = 579.
    EXPECT_DOUBLE_EQ(ptm_cum_seconds(&m, 20), 2 * 17 + 30 * 3 + 10 * 20 + 579);
}

TEST(TotalEstimate, FallsBackToTheFileTime) {
    print_time_model_t m{};
    m.total_layers = 100;
    m.exposure_s = 2;
    m.rest_after_retract_s = 40;
    double model = ptm_cum_seconds(&m, 100);
    uint32_t est = uint32_t(150 - 40 + 0.894 * model + 30);
    EXPECT_EQ(print_time_model_total(&m, 10), est);
    EXPECT_EQ(print_time_model_total(&m, est + 1), est + 1);  // file time above the estimate
    m.exposure_s = 1e6f;                                      // estimate above 360 000 s
    EXPECT_EQ(print_time_model_total(&m, 77), 77u);
    m.exposure_s = NAN;
    EXPECT_EQ(print_time_model_total(&m, 55), 55u);
}

TEST(LiveEstimate, StaysAtTheStartEstimateUntilTwentyLayersAndTwoMinutes) {
    VXM_Main_Obj.FileHead.totalLayers = 200;
    printPara = {};
    printPara.exposureTime = 2;
    printPara.restTimeAfterRetract = 40;
    printPara.total_time = 5000;
    VXM_Main_Obj.CurrentLayerNumber = 10;
    print_time_used = 500;
    EXPECT_EQ(calculate_total_print_time_by_actual(), 5000u);
    VXM_Main_Obj.CurrentLayerNumber = 20;
    print_time_used = 100;
    EXPECT_EQ(calculate_total_print_time_by_actual(), 5000u);
    print_time_used = 100000;  // far behind the model: k clamps at 3, never below elapsed
    EXPECT_GE(calculate_total_print_time_by_actual(), 100000u);
    VXM_Main_Obj.CurrentLayerNumber = 500;
    EXPECT_EQ(ZVQDLPMain_GetCurrentLayerNum(), 200);
}
