// The printer's hardware as a holder must leave it when it lets go, read back from the board and
// FPGA simulators: the UV light off, the LCD black (or never lit), the plate still, the heaters
// as the user's switch has them, the fans as they were, and nobody holding the printer. Header
// only: the simulators and the program's libraries are linked by the test programs.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/board_sim.h"
#include "lib/fpga_sim.h"
#include "machine/print/hardware_owner.h"

// The payload of the last frame the board simulator received on `ch` with `group` and `sub`
// (commands, not answers); empty when none came.
inline std::vector<uint8_t> last_board_command(BoardSim &b, int ch, int group, int sub) {
    std::vector<uint8_t> out;
    for (const SimFrame &f : b.received())
        if (f.channel() == ch && f.group() == group && f.sub() == sub && f.kind() != 0xFF)
            out.assign(f.payload(), f.payload() + f.len());
    return out;
}

struct HardwareBefore {
    int fans = 0;          // the fans' switch before the holder took the printer
    bool heaters = false;  // the user's heater switch
};

// Checks (no waiting: the caller waited for the let-go) that `who` put everything back.
inline void expect_hardware_put_back(BoardSim &b, FpgaSim &f, const HardwareBefore &before,
                                     const std::string &who) {
    SCOPED_TRACE(who);
    EXPECT_EQ(hw_owner_holder(), HW_NONE) << "still held by " << hw_holder_name(hw_owner_holder());
    std::vector<uint8_t> uv = last_board_command(b, 0, 0x71, 0x02);
    EXPECT_TRUE(uv.empty() || uv[0] == 0) << "the UV light left on";
    std::vector<FpgaPattern> shown = f.patterns();
    EXPECT_TRUE(shown.empty() || shown.back().kind == FpgaPattern::BLACK)
        << "the LCD left lit: " << FpgaSim::pattern_name(shown.back().kind);
    EXPECT_FALSE(b.moving()) << "the plate still moving";
    std::vector<uint8_t> heat = last_board_command(b, 1, 0x60, 0x05);
    if (!heat.empty()) {
        EXPECT_EQ(heat[0], before.heaters ? 1 : 0) << "the air heater not as the switch has it";
        EXPECT_EQ(heat[1], before.heaters ? 1 : 0) << "the vat heater not as the switch has it";
    }
    std::vector<uint8_t> fans = last_board_command(b, 0, 0x60, 0x03);
    if (!fans.empty()) {
        EXPECT_EQ(fans[0], before.fans) << "the fans not as they were";
    }
}
