// Layer images: record decoding, the block packer's edges, the preview rows, and a layer
// streamed to the FPGA simulator, whose reassembled records must equal the file's.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_image.h"
#include "machine/print/print_file.h"
#include "support/case_name.h"
#include "support/fpga_fixture.h"

namespace {

struct DecodeCase {
    std::vector<uint8_t> bytes;
    uint8_t gray_in;
    uint32_t size, length;
    uint8_t gray;
};

std::vector<std::vector<uint8_t>> g_blocks;
int collect(const uint8_t *block, void *) {
    g_blocks.emplace_back(block, block + FPGA_BLOCK_SIZE);
    return 0;
}

}  // namespace

TEST(RleDecode, DecodesEveryRecordClass) {
    const DecodeCase cases[] = {
        {{0x85}, 10, 1, 1, 15},                           // 10: +5, length 1
        {{0x93, 200}, 10, 2, 200, 13},                    // 10: +3, one length byte
        {{0xA5}, 3, 1, 1, 254},                           // 10: -5 wraps below 0
        {{0x07}, 99, 1, 7, 0},                            // 00: black, nibble only
        {{0xF0, 0x59, 0xBD, 0x20}, 0, 4, 94097920, 255},  // 11: the whole panel white
        {{0x5A, 77, 0x12}, 0, 3, 0x12A, 77},              // 01: gray byte, one length byte
        {{0x00}, 5, 1, 0, 0},                             // padding: black, length 0
    };
    for (const DecodeCase &c : cases) {
        uint8_t gray = c.gray_in;
        rle_record_t rec{};
        EXPECT_EQ(rle_decode(c.bytes.data(), c.bytes.size(), &gray, &rec), c.size);
        EXPECT_EQ(rec.length, c.length);
        EXPECT_EQ(gray, c.gray);
        EXPECT_EQ(rle_decode(c.bytes.data(), c.bytes.size() - 1, &gray, &rec), 0u) << "short input";
    }
}

// count before, record length -> blocks sent, count after.
struct PackCase {
    const char *name;
    int count_before;
    uint32_t len;
    size_t blocks;
    int count_after;
};

class Packer : public ::testing::TestWithParam<PackCase> {};

TEST_P(Packer, SendsWholeRecordsOnly) {
    const PackCase &c = GetParam();
    g_blocks.clear();
    fpga_block_clear();
    memset(line_8, 0x11, size_t(c.count_before + 1));
    count = c.count_before;
    const uint8_t rec[5] = {0xC1, 2, 3, 4, 5};
    ASSERT_EQ(fpga_pack_record(rec, c.len, collect, nullptr), 0);
    ASSERT_EQ(g_blocks.size(), c.blocks);
    EXPECT_EQ(count, c.count_after);
    if (c.blocks == 1 && c.count_after >= 0) {  // NOLINT
        // The record went to the next block; the sent one ends in zero padding.
        EXPECT_EQ(g_blocks[0][size_t(c.count_before)], 0x11);
        EXPECT_EQ(g_blocks[0][size_t(c.count_before + 1)], 0);
        EXPECT_EQ(line_8[0], 0xC1);
    }
    if (c.blocks == 1 && c.count_after == -1) {
        EXPECT_EQ(g_blocks[0][2046], rec[c.len - 1]);
    }
}

INSTANTIATE_TEST_SUITE_P(Edges, Packer,
                         ::testing::Values(PackCase{"FitsNotFull", 2040, 5, 0, 2045},
                                           PackCase{"EndsExactlyAt2046", 2041, 5, 1, -1},
                                           PackCase{"OverflowGoesToNextBlock", 2042, 5, 1, 4},
                                           PackCase{"LastByte", 2045, 1, 1, -1},
                                           PackCase{"EmptyBlock", -1, 5, 0, 4}),
                         CaseName());

class StreamTest : public FpgaFixture {};

TEST_F(StreamTest, SimulatorReassemblesTheFileRecordsAndCountsLitPixels) {
    VxmDescription d;
    d.layers = 2;
    d.lines = 40;
    d.shapes.push_back({VxmShape::Noise, 0, 0, 15104, 20, 0});
    d.shapes.push_back({VxmShape::Circle, 7000, 30, 9, 180});
    std::string path = make_file(d);
    ASSERT_TRUE(G_Reader.Open(path.c_str(), &G_Reader));
    ASSERT_EQ(vxm_read_header(&G_Reader), 0);
    VXM_Main_Obj.bmp_layer_buf_read = -1;
    box.print_error = 0;
    for (uint32_t layer = 1; layer <= 2; ++layer) {
        std::vector<uint8_t> records;
        ASSERT_EQ(vxm_layer_records(d, layer, &records), "");
        ASSERT_EQ(Analysis_And_Transmit_Img_Data(), 2) << layer;
        sim_.poll_lines();
        ASSERT_EQ(sim_.images(), layer);
        EXPECT_EQ(sim_.last_records(), records);
        FpgaImageStats st = sim_.last_image();
        EXPECT_EQ(st.bytes % FPGA_BLOCK_SIZE, 0u);
        EXPECT_GT(st.bytes, records.size());  // the closing block is always sent
        EXPECT_EQ(uint64_t(lengthh), st.lit_pixels);
        EXPECT_EQ(VXM_Main_Obj.bmp_layer_buf_read, int(layer) - 1);
    }
    // 40 lines: rows 0 and 1 of the preview were written, row 0 from line 0.
    EXPECT_EQ(last_output_line, 1);
    EXPECT_EQ(box.print_error.load(), 0);
}

TEST_F(StreamTest, ErrorLowAtTheLayerEndFailsTheLayerAsAnFpgaError) {
    VxmDescription d;
    d.lines = 2;
    d.shapes.push_back({VxmShape::Rect, 0, 0, 100, 1, 255});
    ASSERT_TRUE(G_Reader.Open(make_file(d).c_str(), &G_Reader));
    ASSERT_EQ(vxm_read_header(&G_Reader), 0);
    FpgaFaults f;
    f.error_low_after_blocks = 1;
    sim_.set_faults(f);
    box.print_error = 0;
    EXPECT_EQ(Analysis_And_Transmit_Img_Data(), -2);
    EXPECT_EQ(box.print_error.load(), 2);
}

TEST_F(StreamTest, WhitePatternCoversThePanelAndThePngShowsIt) {
    ASSERT_EQ(exposure_lcd_control(1), 1);
    sim_.poll_lines();
    FpgaImageStats st = sim_.last_image();
    EXPECT_EQ(st.lit_pixels, uint64_t(FPGA_MAX_TOTAL_POINT));
    EXPECT_EQ(st.pixel_sum, uint64_t(FPGA_MAX_TOTAL_POINT) * 255);
    EXPECT_TRUE(sim_.write_png(root_.at("/tmp/white.png"), 32));
    EXPECT_TRUE(root_.exists("/tmp/white.png"));
    ASSERT_EQ(exposure_lcd_control(0), 1);
    sim_.poll_lines();
    EXPECT_EQ(sim_.last_image().lit_pixels, 0u);
}
