// The zonal test's zone times as the FPGA gets them: each zone's increase over the one before,
// computed in single precision and truncated, and what reaches the FPGA simulator.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "machine/print/print_layer_step.h"  // fpga_zonal_set_exposure
#include "machine/print/print_zonal.h"
#include "support/case_name.h"
#include "support/fpga_fixture.h"
#include "support/gpio_faults.h"

namespace {

struct ZoneCase {
    const char *name;
    std::vector<float> times;  // s
    std::vector<int> ms;       // what each zone is sent
};

class ZoneMs : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ZoneMs, EachZoneGetsItsTruncatedIncrease) {
    const ZoneCase &c = GetParam();
    for (size_t i = 0; i < c.ms.size(); ++i)
        EXPECT_EQ(zonal_zone_ms(c.times.data(), int(i)), c.ms[i]) << "zone " << i;
}

const ZoneCase kZones[] = {
    // 1.0 - 0.8 in single precision is just below 0.2.
    {"TwoZonesFromPointEight", {0.8f, 1.0f}, {800, 199}},
    {"IncrementZeroSendsTheBaseThenNothing", {1.5f, 1.5f, 1.5f, 1.5f}, {1500, 0, 0, 0}},
    {"SmallestBase", {0.1f, 0.2f}, {100, 100}},
    {"ADecreaseSendsZero", {2.0f, 1.0f, 1.5f}, {2000, 0, 500}},
    {"NotANumberSendsZero", {NAN, 1.0f, NAN}, {0, 0, 0}},
    {"NegativeFirstZoneSendsZero", {-1.0f}, {0}},
    {"BeyondTwoBytesIsCapped", {120.0f, 190.0f}, {65535, 65535}},
};
INSTANTIATE_TEST_SUITE_P(Times, ZoneMs, ::testing::ValuesIn(kZones), CaseName());

using ZonalFpga = FpgaFixture;

TEST_F(ZonalFpga, TheZoneTimesReachTheFpgaUnderTheirZoneCountsCode) {
    ui_zonal_exposure_data_t saved = zonal_exposure_data;
    zonal_exposure_data.number_select_index = 0;  // 2 zones
    zonal_exposure_data.time_data[0] = 0.8f;
    zonal_exposure_data.time_data[1] = 1.0f;
    EXPECT_EQ(fpga_zonal_set_exposure(), 1);
    EXPECT_EQ(sim_.zone_time_ms(0, 0), 800);
    EXPECT_EQ(sim_.zone_time_ms(0, 1), 199);
    EXPECT_EQ(sim_.zone_time_ms(0, 2), -1);  // only the zones of the count

    zonal_exposure_data.number_select_index = 3;  // 8 zones, 0.6 s in steps of 0.2 s
    for (int i = 0; i < 8; ++i) zonal_exposure_data.time_data[i] = 0.6f + 0.2f * float(i);
    EXPECT_EQ(fpga_zonal_set_exposure(), 1);
    EXPECT_EQ(sim_.zone_time_ms(3, 0), 600);
    for (int i = 1; i < 8; ++i) {
        int ms = sim_.zone_time_ms(3, i);
        EXPECT_TRUE(ms == 199 || ms == 200) << "zone " << i << ": " << ms;
        EXPECT_EQ(ms, zonal_zone_ms(zonal_exposure_data.time_data, i));
    }
    zonal_exposure_data = saved;
}

// A zone the FPGA could not take: the sending fails there and stops.
struct ZoneFaultCase {
    const char *name;
    void (*inject)(GpioFaults &lines, SpiHelper *spi);
};

class ZonalLineFault : public FpgaFixture, public ::testing::WithParamInterface<ZoneFaultCase> {};

TEST_P(ZonalLineFault, TheSendingFailsAtTheZoneAndGoesNoFurther) {
    ui_zonal_exposure_data_t saved = zonal_exposure_data;
    zonal_exposure_data.number_select_index = 0;
    zonal_exposure_data.time_data[0] = 0.8f;
    zonal_exposure_data.time_data[1] = 1.0f;
    GpioFaults faults;
    SpiHelper kept = spi;
    GetParam().inject(faults, &spi);
    EXPECT_EQ(fpga_zonal_set_exposure(), 0);
    spi = kept;
    EXPECT_EQ(sim_.zone_time_ms(0, 1), -1);
    zonal_exposure_data = saved;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ZonalLineFault,
    ::testing::Values(
        ZoneFaultCase{"ChipSelectCannotFall",
                      [](GpioFaults &l, SpiHelper *) { l.fail_writes(GPIO_FPGA_CS, 0); }},
        ZoneFaultCase{"ChipSelectCannotRise",
                      [](GpioFaults &l, SpiHelper *) { l.fail_writes(GPIO_FPGA_CS, 1); }},
        ZoneFaultCase{"TransferRefused",
                      [](GpioFaults &, SpiHelper *s) {
                          s->Write = [](const uint8_t *, uint32_t, SpiHelper *) { return false; };
                      }}),
    CaseName());

}  // namespace
