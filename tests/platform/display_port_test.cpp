// The display port against the desktop framebuffer file: square clips, the quarter turn of
// flushed areas into both pages with a pan between them, clipping of areas partly off the
// screen, bring-up checks and tear-down.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "lib/devroot.h"
#include "lib/fb_page.h"
#include "platform/blit_rotate.h"
#include "platform/display_panel.h"
#include "platform/display_pool.h"
#include "platform/display_port.h"
#include "platform/framebuffer.h"
#include "platform/mi_sdk.h"
#include "platform/panel_pj5020h01.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace fs = std::filesystem;

namespace {

// squares() takes the side from the width alone, so comparing lists of these cannot reveal a clip
// that is not square; the test body checks that on the RECT itself.
struct Square {
    int32_t left, top, side;
    bool operator==(const Square &) const = default;
};

std::vector<Square> squares(const std::vector<RECT> &clips) {
    std::vector<Square> out;
    for (const RECT &c : clips) out.push_back({c.left, c.top, c.right - c.left});
    return out;
}

struct SplitCase {
    const char *name;
    // The members run top, bottom, left, right: {0, 30, 0, 100} is an area 100 wide and 30 high.
    RECT r;
    size_t count;
    std::vector<Square> expect;  // empty: only the count and the coverage are checked
};

class SquareClips : public ::testing::TestWithParam<SplitCase> {};

// Counts how often each pixel of the area is covered. A count of zero is a hole; two is tolerated,
// because a closing square may reach back over its neighbour to stay inside the area.
TEST_P(SquareClips, CoverTheAreaWithSquaresInsideIt) {
    const SplitCase &c = GetParam();
    std::vector<RECT> clips = extractSquareClip_MinArea(c.r);
    ASSERT_EQ(clips.size(), c.count);
    if (!c.expect.empty()) {
        EXPECT_EQ(squares(clips), c.expect);
    }
    int32_t w = c.r.right - c.r.left, h = c.r.bottom - c.r.top;
    // The count of an empty area is already checked, and going on would dereference the maximum of
    // an empty vector.
    if (w <= 0 || h <= 0) return;
    std::vector<int> hits(size_t(w) * h, 0);
    for (const RECT &q : clips) {
        ASSERT_EQ(q.right - q.left, q.bottom - q.top) << "not square";
        ASSERT_TRUE(q.left >= c.r.left && q.right <= c.r.right && q.top >= c.r.top &&
                    q.bottom <= c.r.bottom);
        for (int32_t y = q.top; y < q.bottom; ++y)
            for (int32_t x = q.left; x < q.right; ++x)
                hits[size_t(y - c.r.top) * w + (x - c.r.left)]++;
    }
    EXPECT_EQ(std::count(hits.begin(), hits.end(), 0), 0) << "uncovered pixels";
    // At most the one closing square of a small (rest of an) area overlaps.
    EXPECT_LE(*std::max_element(hits.begin(), hits.end()), 2);
}

// FullScreen shows the split: a 720 square leaves 560x720, a 560 square leaves a strip 560 wide
// and 160 high, three squares of 160 reach column 1200, and two of 80 fill the rest, 7 in total.
// In Wide100x30 three squares reach column 90; the closing one starts at 100 - 30 = 70 and so
// overlaps columns 70 to 89.
INSTANTIATE_TEST_SUITE_P(
    Table, SquareClips,
    ::testing::Values(
        SplitCase{"Square", {10, 60, 20, 70}, 1, {{20, 10, 50}}},
        SplitCase{
            "Wide100x30", {0, 30, 0, 100}, 4, {{0, 0, 30}, {30, 0, 30}, {60, 0, 30}, {70, 0, 30}}},
        SplitCase{"Wide300x100", {0, 100, 0, 300}, 3, {{0, 0, 100}, {100, 0, 100}, {200, 0, 100}}},
        SplitCase{"Wide200x100", {0, 100, 0, 200}, 2, {{0, 0, 100}, {100, 0, 100}}},
        SplitCase{
            "Tall30x100", {0, 100, 0, 30}, 4, {{0, 0, 30}, {0, 30, 30}, {0, 60, 30}, {0, 70, 30}}},
        SplitCase{"FullScreen",
                  {0, 720, 0, 1280},
                  7,
                  {{0, 0, 720},
                   {720, 0, 560},
                   {720, 560, 160},
                   {880, 560, 160},
                   {1040, 560, 160},
                   {1200, 560, 80},
                   {1200, 640, 80}}},
        SplitCase{"Strip1280x13", {0, 13, 0, 1280}, 101, {}},
        SplitCase{"Column1x40", {5, 45, 7, 8}, 40, {}}, SplitCase{"Row40x1", {5, 6, 7, 47}, 40, {}},
        SplitCase{"Bar973x40", {340, 380, 150, 1123}, 28, {}},
        SplitCase{"Empty", {5, 5, 0, 10}, 0, {}}),
    CaseName());

// 98 squares of 13 reach column 98 * 13 = 1274 and leave an area 6 wide and 13 high. Two squares
// of 6 fill rows 0 to 11. The last row takes a third, which starts at row 13 - 6 = 7 to stay
// inside and overlaps rows 7 to 11.
TEST(SquareClipsStrip, TheRestOfA1280x13StripIsSplitIntoSquaresOfSixAtRowsZeroSixAndSeven) {
    std::vector<RECT> clips = extractSquareClip_MinArea({0, 13, 0, 1280});
    ASSERT_EQ(clips.size(), 101u);
    for (size_t i = 0; i < 98; ++i)
        EXPECT_EQ(squares({clips[i]})[0], (Square{int32_t(i) * 13, 0, 13}));
    EXPECT_EQ(squares({clips[98], clips[99], clips[100]}),
              (std::vector<Square>{{1274, 0, 6}, {1274, 6, 6}, {1274, 7, 6}}));
}

TEST(ClipToPortrait, ALandscapeClipTurnsAQuarterClockwise) {
    // Landscape (x, y) lands at portrait row x, column 719 - y.
    RECT p = sstar_clip_to_portrait({0, 10, 100, 110}, 720);
    // The clip covers landscape columns 100 to 109, which become the portrait rows. Its landscape
    // rows 0 to 9 become columns counted from the right, so left is 720 - 10 = 710 and right is
    // 720 - 0.
    EXPECT_EQ(p.top, 100);
    EXPECT_EQ(p.bottom, 110);
    EXPECT_EQ(p.left, 710);
    EXPECT_EQ(p.right, 720);
}

TEST(PanelTables, TheInitCommandListHoldsNineteenCommandsAndTwoDelaysIn288Bytes) {
    EXPECT_EQ(mi_soft_panel_count_commands(PJ5020H01_INIT_CMD, PJ5020H01_INIT_CMD_SIZE), 21);
    EXPECT_EQ(PJ5020H01_INIT_CMD[PJ5020H01_INIT_CMD_SIZE - 2], 0xFF);
    // A list cut one byte short must give -1, not a smaller count.
    EXPECT_EQ(mi_soft_panel_count_commands(PJ5020H01_INIT_CMD, PJ5020H01_INIT_CMD_SIZE - 1), -1);
}

TEST(PanelTables, TheControllerTimingComesFromThePanelParameters) {
    MI_DISP_SyncInfo_t s = sstar_disp_pub_attr(stPanelParam_PJ5020H01).stSyncInfo;
    // The timing is portrait, 1280 lines of 720 pixels, while the toolkit draws on a 1280x720
    // screen; the turn in the flush joins the two.
    EXPECT_EQ(s.u16Vact, 1280);
    EXPECT_EQ(s.u16Vbb, 14);
    EXPECT_EQ(s.u16Vfb, 16);
    EXPECT_EQ(s.u16Hact, 720);
    EXPECT_EQ(s.u16Hbb, 40);
    EXPECT_EQ(s.u16Hfb, 40);
    EXPECT_EQ(s.u16Hpw, 20);
    EXPECT_EQ(s.u16Vpw, 4);
    EXPECT_EQ(s.u32FrameRate, 56u);
}

// The port brought up on a fresh device root; pages read back from the file.
class DisplayPort : public ::testing::Test {
  protected:
    // Lays out the device files but does not bring the port up, so that a test can first remove,
    // resize or dirty the framebuffer file.
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(devroot_display_layout(root_.path(), &err)) << err;
    }
    void TearDown() override {
        // The buffers go first: they lie in the toolkit heap inside the pool, and
        // sstar_lv_deinit() gives the pool up.
        for (lv_color_t *b : bufs_) lv_mem_free(b);
        if (up_) sstar_lv_deinit();
    }
    void bring_up() {
        ASSERT_EQ(sstar_lv_init(), 0);
        // Set only after a successful start, so TearDown does not shut down a port that never came
        // up.
        up_ = true;
    }
    // Page p of the file turned back to landscape.
    std::vector<uint32_t> page(int p) const {
        std::ifstream in(root_.at("/dev/fb0"), std::ios::binary);
        std::vector<uint32_t> portrait(kSimFbPageBytes / 4), out(size_t(kSimScreenW) * kSimScreenH);
        // The pages lie one after the other in the file, so page p starts p whole pages in.
        in.seekg(std::streamoff(p * kSimFbPageBytes));
        in.read(reinterpret_cast<char *>(portrait.data()), std::streamsize(kSimFbPageBytes));
        fb_page_unturn(portrait.data(), kSimFbPortraitW, out.data());
        return out;
    }
    // Reads one raw pixel by its portrait row and column. It does not go through fb_page_unturn,
    // so the corner test checks the direction of the turn without relying on that helper.
    uint32_t portrait_px(int p, int row, int col) const {
        std::ifstream in(root_.at("/dev/fb0"), std::ios::binary);
        in.seekg(std::streamoff(p * kSimFbPageBytes + (size_t(row) * kSimFbPortraitW + col) * 4));
        uint32_t v = 0;
        in.read(reinterpret_cast<char *>(&v), 4);
        return v;
    }
    // A w x h colour buffer in the toolkit heap (the pool), freed with the fixture.
    lv_color_t *buffer(int w, int h) {
        auto *b = static_cast<lv_color_t *>(lv_mem_alloc(size_t(w) * h * sizeof(lv_color_t)));
        bufs_.push_back(b);
        return b;
    }
    // Plays the toolkit's part in a flush: marks the draw buffer busy, calls the callback and
    // expects the mark to be cleared on return. Both corners are inclusive, so px must hold (x2 -
    // x1 + 1) * (y2 - y1 + 1) pixels, row after row.
    void flush(int x1, int y1, int x2, int y2, lv_color_t *px) {
        lv_disp_drv_t *drv = lv_disp_get_default()->driver;
        drv->draw_buf->flushing = 1;
        lv_area_t a{lv_coord_t(x1), lv_coord_t(y1), lv_coord_t(x2), lv_coord_t(y2)};
        sstar_flush_cb(drv, &a, px);
        EXPECT_EQ(drv->draw_buf->flushing, 0) << "flush not reported done";
    }
    TempRoot root_;
    bool up_ = false;
    std::vector<lv_color_t *> bufs_;
};

TEST_F(DisplayPort, BringUpGivesTheToolkitA1280x720ScreenOnThePoolAndSetsUpTheController) {
    bring_up();
    lv_disp_t *d = lv_disp_get_default();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(lv_disp_get_hor_res(d), 1280);
    EXPECT_EQ(lv_disp_get_ver_res(d), 720);
    EXPECT_FALSE(d->driver->full_refresh);
    EXPECT_EQ(d->driver->draw_buf->size, 720u * 1280u);
    EXPECT_TRUE(sstar_pool_contains(d->driver->draw_buf->buf1, 720u * 1280u * 4u));
    EXPECT_TRUE(sstar_pool_contains(d->driver->draw_buf->buf2, 720u * 1280u * 4u));
    // The pool is 20,971,520 bytes. The two full-screen draw buffers take 2 * 3,686,400 =
    // 7,372,800 of them.
    EXPECT_EQ(g_size, 20u * 1024u * 1024u);
    EXPECT_NE(lv_indev_get_next(nullptr), nullptr) << "no pointer registered";

    mi_soft_disp_state_t s = mi_soft_disp_state();
    EXPECT_TRUE(s.dev_enabled && s.layer_bound && s.layer_enabled && s.port_enabled);
    EXPECT_EQ(s.pub_attr.u32BgColor, 0x800080u);
    EXPECT_EQ(s.pub_attr.stSyncInfo.u32FrameRate, 56u);
    EXPECT_EQ(s.layer_attr.stVidLayerSize.u16Width, 720);
    EXPECT_EQ(s.layer_attr.stVidLayerSize.u16Height, 1280);
    EXPECT_EQ(s.port_attr.u16SrcHeight, 1280);
    EXPECT_TRUE(s.panel_up && s.panel_param_set && s.panel_mipi_set);
    EXPECT_EQ(s.panel_init_commands, 21u);

    sstar_lv_deinit();
    // The port is already down, so TearDown must not take it down a second time.
    up_ = false;
    s = mi_soft_disp_state();
    EXPECT_FALSE(s.dev_enabled || s.layer_bound || s.layer_enabled || s.port_enabled || s.panel_up);
    EXPECT_EQ(g_virAddr, nullptr) << "pool not freed";
    EXPECT_FALSE(sstar_fbdev_is_open());
}

TEST_F(DisplayPort, ASecondPoolRequestIsRefusedAndLeavesThePoolAlone) {
    bring_up();
    void *va = g_virAddr;
    uint64_t pa = g_phyAddr;
    EXPECT_EQ(sstar_pool_malloc(4096), nullptr);
    EXPECT_EQ(g_virAddr, va);
    EXPECT_EQ(g_phyAddr, pa);
    // Addresses translate by offset: 100 bytes into the mapping is 100 bytes into the physical
    // block.
    EXPECT_EQ(sstar_pool_va2pa(static_cast<uint8_t *>(va) + 100), pa + 100);
}

// Takes the four corners through row = x, column = 719 - y: the bottom right pixel (1279, 719)
// must land at row 1279, column 0. A turn the other way or a mirrored copy would swap some of the
// corners.
TEST_F(DisplayPort, CornerPixelsLandWhereAQuarterTurnClockwisePutsThem) {
    bring_up();
    struct Corner {
        int x, y, row, col;
    } corners[] = {{0, 0, 0, 719}, {1279, 719, 1279, 0}, {1279, 0, 1279, 719}, {0, 719, 0, 0}};
    uint32_t colour = 0xFF102030;
    for (const Corner &c : corners) {
        lv_color_t *px = buffer(1, 1);
        // Each corner gets a colour of its own, so a pixel left by an earlier corner cannot pass
        // for this one.
        px->full = ++colour;
        flush(c.x, c.y, c.x, c.y, px);
        EXPECT_EQ(portrait_px(0, c.row, c.col), colour) << c.x << "," << c.y;
        EXPECT_EQ(portrait_px(1, c.row, c.col), colour) << c.x << "," << c.y;
    }
}

TEST_F(DisplayPort, ARandomFullFrameComesBackUnchangedFromBothPages) {
    bring_up();
    lv_color_t *frame = buffer(1280, 720);
    std::mt19937 rng(1234);
    for (size_t i = 0; i < 1280u * 720u; ++i) frame[i].full = rng();
    flush(0, 0, 1279, 719, frame);
    for (int p = 0; p < 2; ++p) {
        std::vector<uint32_t> back = page(p);
        size_t diff = 0;
        // Differences are counted first, so a bad copy gives one failure per page instead of up to
        // 921,600.
        for (size_t i = 0; i < back.size(); ++i) diff += back[i] != frame[i].full;
        EXPECT_EQ(diff, 0u) << "page " << p;
    }
    std::string err;
    std::vector<uint32_t> shown;
    // This reads the page on show, whichever one the flush panned to.
    ASSERT_TRUE(fb_read_shown(root_.path(), &shown, &err)) << err;
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), &frame[0].full,
                           [](uint32_t a, const uint32_t &b) { return a == b; }));
}

TEST_F(DisplayPort, EveryFlushPansToTheOtherPageAndLeavesBothPagesEqual) {
    bring_up();
    std::mt19937 rng(7);
    EXPECT_EQ(root_.read("/dev/fb0.yoffset"), "0");
    for (int i = 0; i < 6; ++i) {
        // The ranges keep each area on the screen: the last column is at most 1199 + 80 - 1 = 1278
        // and the last row at most 649 + 70 - 1 = 718. No clipping takes part here.
        int x1 = int(rng() % 1200), y1 = int(rng() % 650), w = 1 + int(rng() % 80),
            h = 1 + int(rng() % 70);
        lv_color_t *px = buffer(w, h);
        for (int k = 0; k < w * h; ++k) px[k].full = rng();
        flush(x1, y1, x1 + w - 1, y1 + h - 1, px);
        // The offset counts rows and starts at 0, so the first flush shows the page at row 1280,
        // the second the one at row 0, and so on in turn.
        EXPECT_EQ(root_.read("/dev/fb0.yoffset"), i % 2 == 0 ? "1280" : "0") << "flush " << i;
        EXPECT_EQ(sstar_fbdev_get_yoffset(), i % 2 == 0 ? 1280u : 0u);
    }
    // Each flush covers a different small area, so a page that missed one of the six would differ
    // here.
    EXPECT_EQ(page(0), page(1));
}

TEST_F(DisplayPort, AnAreaPartlyOffTheScreenIsClippedToTheScreen) {
    bring_up();
    struct Case {
        int x1, y1, x2, y2;
    } cases[] = {{-10, -5, 29, 14}, {1270, 700, 1289, 729}, {-3, 300, 1282, 301}};
    for (const Case &c : cases) {
        int w = c.x2 - c.x1 + 1, h = c.y2 - c.y1 + 1;
        lv_color_t *px = buffer(w, h);
        // Each pixel carries its own screen position, y in bits 12 to 23 and x in bits 0 to 11. A
        // clip that moved the destination without skipping the same source pixels would show as
        // shifted values. Negative positions wrap past the screen: -10 & 0xFFF is 4086, so a pixel
        // from off the screen cannot match a visible one.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[y * w + x].full =
                    0xFF000000u | uint32_t((c.y1 + y) & 0xFFF) << 12 | uint32_t((c.x1 + x) & 0xFFF);
        flush(c.x1, c.y1, c.x2, c.y2, px);
        for (int p = 0; p < 2; ++p) {
            std::vector<uint32_t> back = page(p);
            // Walks the visible part alone: the first case, 40x20 from (-10, -5), leaves columns 0
            // to 29 and rows 0 to 14.
            for (int y = std::max(c.y1, 0); y <= std::min(c.y2, 719); ++y)
                for (int x = std::max(c.x1, 0); x <= std::min(c.x2, 1279); ++x)
                    ASSERT_EQ(back[size_t(y) * 1280 + x],
                              0xFF000000u | uint32_t(y) << 12 | uint32_t(x))
                        << "page " << p << " at " << x << "," << y;
        }
    }
    // Nothing outside the flushed areas was touched.
    EXPECT_EQ(page(0)[size_t(100) * 1280 + 100], 0u);
}

TEST_F(DisplayPort, AnAreaWhollyOffTheScreenDrawsNothingButIsReportedDone) {
    bring_up();
    lv_color_t *px = buffer(10, 10);
    for (int i = 0; i < 100; ++i) px[i].full = 0xFFFFFFFF;
    struct Case {
        int x1, y1, x2, y2;
    } cases[] = {{-20, 5, -11, 14}, {5, -20, 14, -11}, {1280, 5, 1289, 14}, {5, 720, 14, 729}};
    // Each area just misses one edge: column -11 is its last on the left, and column 1280 or row
    // 720 its first on the right or below.
    for (const Case &c : cases) flush(c.x1, c.y1, c.x2, c.y2, px);
    EXPECT_EQ(root_.read("/dev/fb0.yoffset"), "0") << "no pan without a copy";
    std::vector<uint32_t> back = page(0);
    EXPECT_EQ(std::count(back.begin(), back.end(), 0u), ptrdiff_t(back.size()));
}

TEST_F(DisplayPort, ToolkitDrawingReachesTheShownPage) {
    bring_up();
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    lv_obj_set_pos(o, 1000, 100);
    lv_obj_set_size(o, 200, 120);
    lv_obj_set_style_bg_color(o, lv_color_hex(0x2080F0), 0);
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
    // Draws at once instead of waiting for the toolkit's refresh timer.
    lv_refr_now(nullptr);
    std::string err;
    std::vector<uint32_t> shown;
    ASSERT_TRUE(fb_read_shown(root_.path(), &shown, &err)) << err;
    // The object covers columns 1000 to 1199 and rows 100 to 219. The probe at (1100, 160) is its
    // middle, away from borders and rounded corners; the mask drops the alpha byte.
    EXPECT_EQ(shown[size_t(160) * 1280 + 1100] & 0xFFFFFF, 0x2080F0u);
    lv_obj_del(o);
}

TEST_F(DisplayPort, BringUpClearsBothPagesOfAFramebufferLeftDirtyAndKeepsItsSize) {
    {
        // Opening for both reading and writing keeps the file from being truncated, so the junk
        // replaces its bytes and not its size.
        std::fstream f(root_.at("/dev/fb0"), std::ios::binary | std::ios::in | std::ios::out);
        std::vector<char> junk(kSimFbBytes, char(0x5A));
        f.write(junk.data(), std::streamsize(junk.size()));
    }
    bring_up();
    EXPECT_EQ(fs::file_size(root_.at("/dev/fb0")), uint64_t(kSimFbBytes));
    for (int p = 0; p < 2; p++) {
        const std::vector<uint32_t> px = page(p);
        EXPECT_EQ(std::count(px.begin(), px.end(), 0u), std::ptrdiff_t(px.size())) << "page " << p;
    }
}

TEST_F(DisplayPort, AFramebufferFileOfTheWrongSizeIsRefusedAtBringUp) {
    fs::resize_file(root_.at("/dev/fb0"), kSimFbBytes - 4096);
    // The start fails part of the way, so it has to undo its own steps: the checks below want the
    // pool, the framebuffer and the display released without a call to sstar_lv_deinit().
    EXPECT_EQ(sstar_lv_init(), -1);
    EXPECT_EQ(g_virAddr, nullptr);
    EXPECT_FALSE(sstar_fbdev_is_open());
    mi_soft_disp_state_t s = mi_soft_disp_state();
    EXPECT_FALSE(s.dev_enabled || s.layer_bound || s.port_enabled) << "display not shut down";
}

TEST_F(DisplayPort, AMissingFramebufferFailsBringUp) {
    fs::remove(root_.at("/dev/fb0"));
    EXPECT_EQ(sstar_lv_init(), -1);
    EXPECT_FALSE(sstar_fbdev_is_open());
}

TEST(FramebufferGeometry, OnlyTwoWholeThirtyTwoBitPagesAreAccepted) {
    struct Case {
        // line is the length of a row in bytes and smem the whole memory. 720 pixels of 4 bytes
        // need at least 2880 per row, and two pages need 2560 rows; 2880 * 2559 is one row short.
        unsigned xres, yres, yres_virtual, bpp, line, smem;
        int rc;
    } cases[] = {
        {720, 1280, 2560, 32, 2880, 2880u * 2560u, 0},
        {720, 1280, 2560, 32, 3072, 3072u * 2560u, 0},   // padded rows
        {720, 1280, 2560, 16, 1440, 1440u * 2560u, -1},  // 16-bit
        {720, 1280, 1280, 32, 2880, 2880u * 2560u, -1},  // no room to pan
        {720, 1280, 2560, 32, 2880, 2880u * 2559u, -1},  // memory short of two pages
        {720, 1280, 2560, 32, 2000, 2000u * 2560u, -1},  // rows shorter than the width
        {0, 1280, 2560, 32, 2880, 2880u * 2560u, -1},
    };
    for (const Case &c : cases) {
        fb_var_screeninfo v{};
        fb_fix_screeninfo f{};
        v.xres = c.xres;
        v.yres = c.yres;
        v.yres_virtual = c.yres_virtual;
        v.bits_per_pixel = c.bpp;
        f.line_length = c.line;
        f.smem_len = c.smem;
        EXPECT_EQ(sstar_fbdev_check_geometry(v, f), c.rc)
            << c.xres << "x" << c.yres << " line " << c.line;
    }
}

TEST(DisplayPortDeathTest, AFailedPanEndsTheProcessWithStatus255) {
    // In this style the child process runs the test again from its start, so it lays out its own
    // root and FIFO and inherits no display state from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempRoot root;
    std::string err;
    ASSERT_TRUE(devroot_display_layout(root.path(), &err)) << err;
    // A FIFO in place of the pan file: it opens, but cannot be written at an offset.
    fs::remove(root.at("/dev/fb0.yoffset"));
    ASSERT_EQ(mkfifo(root.at("/dev/fb0.yoffset").c_str(), 0644), 0);
    // The exit codes tell the outcomes apart: 1 if the bring-up failed, 0 if the flush returned,
    // and 255 only if the process ended inside the flush.
    auto flush_one_pixel = [] {
        if (sstar_lv_init() != 0) _exit(1);
        auto *px = static_cast<lv_color_t *>(lv_mem_alloc(4));
        px->full = 0xFFFFFFFF;
        lv_area_t a{0, 0, 0, 0};
        sstar_flush_cb(lv_disp_get_default()->driver, &a, px);
        _exit(0);
    };
    EXPECT_EXIT(flush_one_pixel(), ::testing::ExitedWithCode(255), "");
}
}  // namespace
