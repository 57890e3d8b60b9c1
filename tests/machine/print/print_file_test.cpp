// Print-file reader: header round trip through the generator, preview colours, layer
// records, the reader object, and every broken file refused.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_image.h"
#include "machine/print/print_file.h"
#include "machine/print/print_time.h"
#include "support/case_name.h"
#include "support/fpga_fixture.h"

namespace {

// Writes print files with a generator, from a VxmDescription that each test adjusts, and reads
// them back through the shared reader G_Reader. Parsing fills process-wide objects (VXM_Main_Obj,
// box, printPara) and moves the reader's position, so the order is open, header, then layer
// records, each step starting where the last one stopped unless it seeks. Tables of damaged files
// and of single bad header values fix which step refuses what. The last test reads the layer
// counters while another thread raises them.
VxmDescription small_file(uint32_t layers = 3) {
    VxmDescription d;
    d.layers = layers;
    d.lines = 8;
    d.shapes.push_back({VxmShape::Rect, 100, 1, 5000, 6, 200});
    return d;
}

// Adds nothing to the FPGA fixture; it is the common base of the plain file tests and of the table
// of broken files.
class PrintFileTest : public FpgaFixture {};

}  // namespace

TEST_F(PrintFileTest, HeaderRoundTripsThroughTheGenerator) {
    VxmDescription d = small_file();
    d.params.identifier = "ABCDEFGH";
    d.params.exposure_s = 2.0f;
    d.params.bottom_exposure_s = 10.0f;
    d.params.transition_layers = 3;
    d.params.delay_mode = 1;
    // Deliberately unlike the rest after lift: a header that took this value would show 9000
    // instead of 1250 in TurnOffTime.
    d.params.turn_off_s = 9.0f;
    d.params.rest_after_lift_s = 1.25f;
    d.params.print_times = 4321;
    std::string path = make_file(d);
    ASSERT_TRUE(G_Reader.Open(path.c_str(), &G_Reader));
    // The file keeps times in seconds and the header object in milliseconds, so the 2.0 written
    // above is expected as 2000.
    ASSERT_EQ(vxm_read_header(&G_Reader), 0);
    const FILE_HEAD &h = VXM_Main_Obj.FileHead;
    EXPECT_EQ(memcmp(h.Version, "VXM1", 4), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(h.identifier), "ABCDEFG");  // 8th byte forced to 0
    EXPECT_EQ(h.totalLayers, 3u);
    EXPECT_EQ(box.Total_Layers.load(), 3);
    EXPECT_EQ(h.XResolution, 15104);
    EXPECT_EQ(h.YResolution, 6230);
    EXPECT_EQ(h.ExposureTime, 2000u);
    EXPECT_EQ(h.BottomExposureTime, 10000u);
    EXPECT_EQ(h.TurnOffTime, 1250u);  // delay mode 1: the rest after lift
    EXPECT_EQ(h.Bottomlayers, 3u);
    EXPECT_EQ(h.PrintTimes, 4321u);
    EXPECT_FLOAT_EQ(h.TotalVolume, 12.345f);
    EXPECT_FLOAT_EQ(h.LiftSpeed, 120.0f);
    EXPECT_FLOAT_EQ(h.Retract_second_Speed, 150.0f);
    // 8000 is the 10000 ms bottom exposure less the normal 2000 ms, and 4 is the three transition
    // layers plus one. Steps of 2 s then lead from 10 through 8, 6 and 4 to 2.
    EXPECT_FLOAT_EQ(Transition_interval, 2.0f);  // floor(8000 / 4) / 1000
    EXPECT_FLOAT_EQ(printPara.transitionLayerIntervalTimeDiffeence, 2.0f);
    // Reading the header leaves the position on the first layer record, so layer reading can
    // follow without a seek.
    EXPECT_EQ(G_Reader.FTell(&G_Reader), int64_t(VXM_OFF_FIRST_LAYER));
    EXPECT_EQ(vxm_header_check(), 0);
}

TEST_F(PrintFileTest, TransitionLayersKeepAllSixteenBitsAndNoIntervalWhenBottomIsShorter) {
    VxmDescription d = small_file();
    // 300 does not fit in a byte; reading only the low eight bits would give 44.
    d.params.transition_layers = 300;
    d.params.bottom_exposure_s = 1.0f;
    d.params.exposure_s = 2.0f;
    ASSERT_TRUE(G_Reader.Open(make_file(d).c_str(), &G_Reader));
    // A leftover value, so that the 0 expected below proves the header read writes the interval
    // even when there is no transition to spread.
    Transition_interval = 7;
    ASSERT_EQ(vxm_read_header(&G_Reader), 0);
    EXPECT_EQ(VXM_Main_Obj.FileHead.transition_layers, 300);
    EXPECT_EQ(Transition_interval, 0.0f);
}

TEST(Rgb565, WidensEachChannelFromItsOwnLowBits) {
    struct Case {
        uint16_t in;
        // Each channel is shifted up and its own lowest bits fill the gap, not its highest as is
        // common. In 0x0841 red is 1, giving 8 + 1 = 0x09, and green is 2, giving 8 + 2 = 0x0A.
        // For the same reason 0x8000 gives 0x80, where the common way gives 0x84.
        uint32_t out;
    } cases[] = {{0xFFFF, 0xFFFFFF},
                 {0xF800, 0xFF0000},
                 {0x8000, 0x800000},
                 {0x0841, 0x090A09},
                 {0x0000, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(ZVQDLPMain_RGB565ToRGB888(c.in), c.out) << std::hex << c.in;
}

TEST_F(PrintFileTest, BigPreviewAndLayerRecordsAreReadInSequence) {
    std::string path = make_file(small_file(2));
    ASSERT_TRUE(G_Reader.Open(path.c_str(), &G_Reader));
    // The preview is read before the header here, so vxm_read_header must find its own place in
    // the file.
    ASSERT_EQ(VXM_Main_GetPreviewBig(&G_Reader), 0);
    // The generator's gradient: x in red, y in green, blue 16.
    EXPECT_EQ(VXM_Main_Obj.previewDataBig[0], ZVQDLPMain_RGB565ToRGB888(16));
    // The last pixel of the first 290-pixel row: 289 * 31 / 290 is 30 in whole numbers, one short
    // of full red, and the shift puts it in the top five bits.
    EXPECT_EQ(VXM_Main_Obj.previewDataBig[289],
              ZVQDLPMain_RGB565ToRGB888(uint16_t((289 * 31 / 290) << 11 | 16)));
    ASSERT_EQ(vxm_read_header(&G_Reader), 0);
    // Z starts from a known 0, so the first record's height of 0.05 agrees with the step from 0 to
    // its Z.
    VXM_Main_Obj.FileHead.cur_layerPositionZ = 0;
    ASSERT_EQ(Get_Layer_Definition(), 2);
    // sdpos is where the record just read begins, not where the reader stands after it.
    EXPECT_EQ(sdpos, int64_t(VXM_OFF_FIRST_LAYER));
    EXPECT_FLOAT_EQ(VXM_Main_Obj.FileHead.cur_layerPositionZ, 0.05f);
    EXPECT_FLOAT_EQ(VXM_Main_Obj.FileHead.cur_layerExposureTime, 30.0f);
    EXPECT_FLOAT_EQ(printPara.layerHeight, 0.05f);
    // Moves over the first layer's image; the next definition has to start at the second record,
    // whose Z is 0.10.
    EXPECT_EQ(layer_skip_operate(), 0);
    ASSERT_EQ(Get_Layer_Definition(), 2);
    EXPECT_FLOAT_EQ(VXM_Main_Obj.FileHead.cur_layerPositionZ, 0.10f);
    EXPECT_NEAR(printPara.layerHeight, 0.05f, 1e-6);
}

TEST_F(PrintFileTest, ReaderOpensReadOnlyFilesAndClosesAStreamStillOpen) {
    std::string a = make_file(small_file(), "/mnt/path/a.vxm");
    std::string b = make_file(small_file(), "/mnt/path/b.vxm");
    // Opening such a file for writing fails for an ordinary user, so Open may ask for reading
    // only.
    chmod(root_.at(a).c_str(), 0444);
    ASSERT_TRUE(G_Reader.Open(a.c_str(), &G_Reader));
    FILE *first = G_Reader.file;
    // Opened without closing the first file: the reader must let go of the old stream and take
    // over the new name.
    ASSERT_TRUE(G_Reader.Open(b.c_str(), &G_Reader));
    EXPECT_NE(G_Reader.file, nullptr);
    EXPECT_STREQ(G_Reader.filename, b.c_str());
    (void)first;
    G_Reader.Close(&G_Reader);
    G_Reader.Close(&G_Reader);  // twice is harmless
    EXPECT_EQ(G_Reader.file, nullptr);
    EXPECT_STREQ(G_Reader.filename, "");
    uint8_t byte;
    // A failed read gives size_t(-1), so it cannot be mistaken for the 0 bytes of a file's end. As
    // an unsigned value it is huge, and a caller must compare it before using it as a length.
    EXPECT_EQ(G_Reader.Read(&byte, 1, &G_Reader), size_t(-1));
    EXPECT_EQ(G_Reader.FTell(&G_Reader), -1);
    EXPECT_EQ(Get_Layer_Definition(), -1);
    EXPECT_FALSE(G_Reader.Open("/mnt/path/missing.vxm", &G_Reader));
}

TEST(Resolution, OnlyThePanelResolutionIsPrintable) {
    EXPECT_TRUE(print_resolution_printable(15104, 6230));
    EXPECT_FALSE(print_resolution_printable(6230, 15104));
    // 30208 x 3115 has exactly as many pixels as 15104 x 6230, so width and height must each
    // match; comparing the product would let it through.
    EXPECT_FALSE(print_resolution_printable(30208, 3115));
    EXPECT_FALSE(print_resolution_printable(1440, 2560));
}

// Every broken file is refused by the step that meets it first.
struct BrokenCase {
    const char *name;
    VxmBreak kind;
    int header;      // vxm_read_header
    int check;       // vxm_header_check after a good header
    int file_check;  // File_Check of layer 1 (when the header passed)
    // Once a step refuses the file the later ones are not run, so the zeros after a refusal in a
    // row are fillers and not expected results.
    int stream;      // Analysis_And_Transmit_Img_Data of layer 1
};

class BrokenFile : public PrintFileTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenFile, IsRefused) {
    const BrokenCase &c = GetParam();
    VxmDescription d = small_file(1);
    d.broken = c.kind;
    std::string path = make_file(d);
    ASSERT_TRUE(G_Reader.Open(path.c_str(), &G_Reader));
    ASSERT_EQ(vxm_read_header(&G_Reader), c.header);
    if (c.header != 0) return;
    EXPECT_EQ(vxm_header_check(), c.check);
    if (c.check != 0) return;
    static uint8_t buffer[FILE_CHECK_BUFFER_SIZE];
    // These belong to the buffered file check and outlive a row; what is left from the previous
    // file would otherwise be taken for this one's data.
    buffer_pos = buffer_remaining = 0;
    G_Reader.FSeek(VXM_OFF_FIRST_LAYER, &G_Reader);
    int def = Get_Layer_Definition_file_check(buffer);
    // File_Check needs a valid definition in front of it, so a failed definition counts as the
    // check's own -1.
    int fc = def < 0 ? -1 : File_Check(buffer);
    EXPECT_EQ(fc, c.file_check);
    // The check has moved the reader, and the streaming has to meet the same layer from its start.
    G_Reader.FSeek(VXM_OFF_FIRST_LAYER, &G_Reader);
    // Cleared so that an error left by an earlier layer has no part in this result.
    box.print_error = 0;
    EXPECT_EQ(Analysis_And_Transmit_Img_Data(), c.stream);
}

// Only the file check tells a bad marker (-2) from the other faults (-1); the streaming answers -1
// for all four damaged layers.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenFile,
    ::testing::Values(BrokenCase{"TruncatedHeader", VxmBreak::TruncatedHeader, -1, 0, 0, 0},
                      BrokenCase{"WrongResolution", VxmBreak::WrongResolution, 0, -1, 0, 0},
                      BrokenCase{"ZeroLayers", VxmBreak::ZeroLayers, 0, -1, 0, 0},
                      BrokenCase{"BadMarker", VxmBreak::BadMarker, 0, 0, -2, -1},
                      BrokenCase{"RunTotalTooLarge", VxmBreak::RunTotalTooLarge, 0, 0, -1, -1},
                      BrokenCase{"RunTotalBelowTwo", VxmBreak::RunTotalBelowTwo, 0, 0, -1, -1},
                      BrokenCase{"TruncatedLayerImage", VxmBreak::Truncated, 0, 0, -1, -1}),
    CaseName());

// A header the printer cannot print is refused before anything moves; each row breaks one value
// of a good header.
struct RefusalCase {
    const char *name;
    // Called on a header that is already good, so the one value it changes is the only reason for
    // a refusal. A plain function pointer is enough because the lambdas capture nothing.
    void (*breaks)(FILE_HEAD &h, PrintParaSt &p);
    bool refused;
};

class HeaderRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(HeaderRefusal, JudgesEveryValueBeforeThePrint) {
    FILE_HEAD h{};
    h.totalLayers = 100;
    h.XResolution = 15104;
    h.YResolution = 6230;
    h.LayerThickness = 0.05f;
    float motion[16] = {5, 60, 5, 120, 5, 150, 5, 150, 2, 120, 2, 180, 2, 150, 2, 150};
    // Fills sixteen floats in one copy, so it relies on FILE_HEAD keeping them side by side from
    // BottomLiftDist on, each distance followed by its speed. Reordering those members changes
    // what this test sets.
    memcpy(&h.BottomLiftDist, motion, sizeof motion);
    PrintParaSt p{};
    p.exposureTime = 2.5f;
    p.bottomExposureTime = 30.0f;
    p.restTimeBeforeLift = 0.5f;
    p.restTimeAfterLift = 0.5f;
    p.restTimeAfterRetract = 1.0f;
    GetParam().breaks(h, p);
    // The 200000 bytes after the header are ample for 100 layers but leave only 40 for each of
    // 5000, which is why that row is refused.
    const int64_t size = VXM_OFF_FIRST_LAYER + 100 * 2000;  // room for 100 small layers
    // A null result means printable; anything else is a refusal.
    EXPECT_EQ(vxm_header_refusal(h, p, size) != nullptr, GetParam().refused);
}

// The NaN rows matter because every ordered comparison with NaN is false: a check written only as
// "too small or too large" would let NaN pass. The rows expected to pass guard the other side,
// such as 100 layers of 0.9 mm, a 90 mm stack.
INSTANTIATE_TEST_SUITE_P(
    Values, HeaderRefusal,
    ::testing::Values(RefusalCase{"GoodHeader", [](FILE_HEAD &, PrintParaSt &) {}, false},
                      RefusalCase{"ZeroLayers",
                                  [](FILE_HEAD &h, PrintParaSt &) { h.totalLayers = 0; }, true},
                      RefusalCase{"AllOnesLayers",
                                  [](FILE_HEAD &h, PrintParaSt &) { h.totalLayers = 0xFFFFFFFFu; },
                                  true},
                      RefusalCase{"MoreLayersThanTheFileHolds",
                                  [](FILE_HEAD &h, PrintParaSt &) { h.totalLayers = 5000; }, true},
                      RefusalCase{"WrongResolution",
                                  [](FILE_HEAD &h, PrintParaSt &) { h.XResolution = 1440; }, true},
                      RefusalCase{"NaNLayerHeight",
                                  [](FILE_HEAD &h, PrintParaSt &) { h.LayerThickness = NAN; },
                                  true},
                      RefusalCase{"ZeroLayerHeight",
                                  [](FILE_HEAD &h, PrintParaSt &) { h.LayerThickness = 0.0f; },
                                  true},
                      RefusalCase{"LayerHeightOverAMillimetre",
                                  [](FILE_HEAD &h, PrintParaSt &) { h.LayerThickness = 1.5f; },
                                  true},
                      RefusalCase{"ThickLayersWithinTheTravel",
                                  [](FILE_HEAD &h, PrintParaSt &) { h.LayerThickness = 0.9f; },
                                  false},
                      RefusalCase{"InfiniteExposure",
                                  [](FILE_HEAD &, PrintParaSt &p) { p.exposureTime = INFINITY; },
                                  true},
                      RefusalCase{"NegativeBottomExposure",
                                  [](FILE_HEAD &, PrintParaSt &p) { p.bottomExposureTime = -5.0f; },
                                  true},
                      RefusalCase{"NaNRest",
                                  [](FILE_HEAD &, PrintParaSt &p) { p.restTimeAfterRetract = NAN; },
                                  true},
                      RefusalCase{"ZeroExposureIsPrintable",
                                  [](FILE_HEAD &, PrintParaSt &p) { p.exposureTime = 0.0f; },
                                  false},
                      RefusalCase{"NegativeLiftDistance",
                                  [](FILE_HEAD &h, PrintParaSt &) { h.LiftDist = -1.0f; }, true},
                      RefusalCase{"NaNRetractSpeed",
                                  [](FILE_HEAD &h, PrintParaSt &) { h.Retract_second_Speed = NAN; },
                                  true},
                      RefusalCase{"LiftWithoutSpeed",
                                  [](FILE_HEAD &h, PrintParaSt &) { h.LiftSpeed = 0.0f; }, true},
                      RefusalCase{"UnusedStageWithoutSpeedIsPrintable",
                                  [](FILE_HEAD &h, PrintParaSt &) {
                                      // With no distance to travel the speed is not needed, so
                                      // zero is accepted. The LiftWithoutSpeed row keeps its
                                      // distance and is refused.
                                      h.Lift_second_Dist = 0.0f;
                                      h.Lift_second_Speed = 0.0f;
                                  },
                                  false}),
    CaseName());

TEST(HeaderRefusalHeight, ALayerStackTallerThanTheZTravelIsRefused) {
    FILE_HEAD h{};
    h.totalLayers = 700;
    h.XResolution = 15104;
    h.YResolution = 6230;
    h.LayerThickness = 0.5f;  // 350 mm
    // A size of -1 brings no limit on the layer count, as the second call shows by passing.
    // Between the two calls only the thickness differs, 350 mm against 700 * 0.05 = 35 mm, so the
    // height alone causes the refusal.
    EXPECT_NE(vxm_header_refusal(h, PrintParaSt{}, -1), nullptr);
    h.LayerThickness = 0.05f;
    EXPECT_EQ(vxm_header_refusal(h, PrintParaSt{}, -1), nullptr);
}

TEST_F(PrintFileTest, PrintStartRefusesAWrongResolutionAndClearsNothingElse) {
    VxmDescription d = small_file();
    d.broken = VxmBreak::WrongResolution;
    ASSERT_TRUE(G_Reader.Open(make_file(d).c_str(), &G_Reader));
    EXPECT_EQ(ZVQDLPPrint_PrepareToPrintGetParam(), -1);
    d.broken = VxmBreak::None;
    ASSERT_TRUE(G_Reader.Open(make_file(d, "/mnt/path/ok.vxm").c_str(), &G_Reader));
    // The refusal just before must leave nothing behind that blocks a good file opened next.
    EXPECT_EQ(ZVQDLPPrint_PrepareToPrintGetParam(), 0);
    EXPECT_EQ(G_Reader.FTell(&G_Reader), int64_t(VXM_OFF_FIRST_LAYER));
    vxm_file_head_clear();
    EXPECT_EQ(VXM_Main_Obj.FileHead.totalLayers, 0u);
}

// The printing thread counts the layers it hands to the board and streams while the screen's
// timer and the preview read them: every reading is a count the thread stored, in order.
TEST_F(PrintFileTest, LayerCountersReadFromAnotherThreadOnlyRise) {
    VXM_Main_Obj.FileHead.totalLayers = 2000;
    VXM_Main_Obj.CurrentLayerNumber = 0;
    // One below the first index, so after 2000 rises it stands at 1999, the last layer counted
    // from zero, while the other counter ends at 2000.
    VXM_Main_Obj.bmp_layer_buf_read = -1;
    std::atomic<bool> done{false};
    std::thread printing([&] {
        for (int i = 0; i < 2000; ++i) {
            VXM_Main_Obj.CurrentLayerNumber++;
            VXM_Main_Obj.bmp_layer_buf_read++;
        }
        done = true;
    });
    // Both start at the values stored before the thread began, so even the first reading is
    // judged.
    int last_told = 0, last_streamed = -1;
    bool backwards = false;
    while (!done.load()) {
        int told = ZVQDLPMain_GetCurrentLayerNum();
        int streamed = VXM_Main_Obj.bmp_layer_buf_read.load();
        // Each counter is compared only with its own earlier reading, since the two are not read
        // at one moment. The |= keeps a single step backwards on record until the check at the
        // end.
        backwards |= told < last_told || streamed < last_streamed;
        last_told = told;
        last_streamed = streamed;
    }
    // The final counts are exact only after the join.
    printing.join();
    EXPECT_FALSE(backwards);
    EXPECT_EQ(ZVQDLPMain_GetCurrentLayerNum(), 2000);
    EXPECT_EQ(VXM_Main_Obj.bmp_layer_buf_read.load(), 1999);
    VXM_Main_Obj.CurrentLayerNumber = 0;
    VXM_Main_Obj.FileHead.totalLayers = 0;
}
