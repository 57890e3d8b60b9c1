// The FPGA's flash writers against the simulator's flash: the bitstream of an update run (then
// the mask), the mask alone, sizes at the edges, one flash user at a time, and a mask write cut
// short by the program's exit or a failure, found again at the next start and told to the user
// once for each such write.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/utils.h"  // G_ThreadExitFlag
#include "files/fpga_flash_access.h"
#include "files/fpga_flash_update.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/ui_record.h"
#include "support/case_name.h"
#include "support/ui_fixture.h"
#include "files/flash_fixture.h"

namespace {

constexpr uint32_t kMaskBase = 0x100000;

class FlashWriters : public FlashFixture {
  protected:
    // Waits (real time, bounded) for any of `bits` in the flag word.
    bool wait_flags(uint32_t bits) {
        for (int i = 0; i < 3000; ++i) {
            if (update_flags.load() & bits) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::vector<uint8_t> flash(uint32_t addr, size_t n) {
        return model_.contents(addr, uint32_t(n));
    }
};

}  // namespace

TEST_F(FlashWriters, BitstreamThenMaskOfAnUpdateRunAreWrittenVerifiedAndHandedBack) {
    // Old contents everywhere: an erase that missed a block would show.
    model_.preload(0, std::vector<uint8_t>(0x30000, 0x5A));
    model_.preload(kMaskBase, std::vector<uint8_t>(0x3000, 0x5A));
    auto bits = pattern(70000, 1), mask = pattern(5000, 2);
    put(update_file(UPDATE_FILE_FPGA), bits);
    put(update_file(UPDATE_FILE_FPGA_MASK), mask);
    update_flags =
        UPDATE_REQ_FPGA | UPDATE_REQ_FPGA_MASK | UPDATE_SRC_USB | UPDATE_FLAG_IN_PROGRESS;

    FPGA_Update_pthread(reinterpret_cast<void *>(intptr_t(UPDATE_TYPE_USB)));
    ASSERT_TRUE(wait_flags(UPDATE_DONE_FPGA_MASK | UPDATE_FLAG_ERROR)) << log();

    EXPECT_EQ(update_flags & (UPDATE_DONE_FPGA | UPDATE_DONE_FPGA_MASK | UPDATE_FLAG_ERROR),
              UPDATE_DONE_FPGA | UPDATE_DONE_FPGA_MASK);
    EXPECT_EQ(flash(0, bits.size()), bits);
    // The rest of the two erased 64 KiB blocks is blank; the third block is untouched.
    EXPECT_EQ(flash(70000, 0x20000 - 70000), std::vector<uint8_t>(0x20000 - 70000, 0xFF));
    EXPECT_EQ(flash(0x20000, 16), std::vector<uint8_t>(16, 0x5A));
    EXPECT_EQ(flash(kMaskBase, mask.size()), mask);
    EXPECT_EQ(flash(kMaskBase + 5000, 0x2000 - 5000), std::vector<uint8_t>(0x2000 - 5000, 0xFF));
    EXPECT_EQ(flash(kMaskBase + 0x2000, 16), std::vector<uint8_t>(16, 0x5A));
    EXPECT_FALSE(sim_.flash_released());
    EXPECT_GE(sim_.resets(), 1u);
    EXPECT_EQ(model_.unreachable_frames(), 0u);
    EXPECT_STREQ(w25q_holder(), "");
    EXPECT_TRUE(log_has("[ FPGA UPDATE ] Verify OK."));
    EXPECT_TRUE(log_has("[ FPGA UPDATE ] FPGA update complete."));
}

TEST_F(FlashWriters, BitstreamAloneLeavesTheMaskAndStartsNoMaskWriter) {
    auto old_mask = pattern(4096, 9);
    model_.preload(kMaskBase, old_mask);
    auto bits = pattern(FPGA_MASK_BASE, 3);  // exactly up to the mask
    put(update_file(UPDATE_FILE_FPGA), bits);
    put(update_file(UPDATE_FILE_FPGA_MASK), pattern(100, 4));
    update_flags = UPDATE_REQ_FPGA | UPDATE_FLAG_IN_PROGRESS;

    FPGA_Update_pthread(reinterpret_cast<void *>(intptr_t(UPDATE_TYPE_USB)));

    EXPECT_EQ(update_flags & (UPDATE_DONE_FPGA | UPDATE_FLAG_ERROR), UPDATE_DONE_FPGA);
    EXPECT_EQ(flash(0, bits.size()), bits);
    EXPECT_EQ(flash(kMaskBase, old_mask.size()), old_mask);
    EXPECT_FALSE(log_has("[ FPGA MASK ] File Path"));
}

struct BitstreamCase {
    std::string name;
    int64_t size;     // -1: no bitstream file
    bool done;        // done bit, else the error mark
    unsigned erases;  // 64 KiB blocks erased
    const char *log;
};

class BitstreamSizes : public FlashWriters, public ::testing::WithParamInterface<BitstreamCase> {};

TEST_P(BitstreamSizes, AreWrittenOrRefusedWithoutTouchingTheMask) {
    const BitstreamCase &c = GetParam();
    auto old_mask = pattern(256, 7);
    model_.preload(kMaskBase, old_mask);
    std::vector<uint8_t> bits;
    if (c.size >= 0) bits = pattern(size_t(c.size), 5);
    if (c.size >= 0) put(update_file(UPDATE_FILE_FPGA), bits);
    update_flags = UPDATE_REQ_FPGA | UPDATE_FLAG_IN_PROGRESS;

    FPGA_Update_pthread(reinterpret_cast<void *>(intptr_t(UPDATE_TYPE_USB)));

    EXPECT_EQ(update_flags & (UPDATE_DONE_FPGA | UPDATE_FLAG_ERROR),
              c.done ? UPDATE_DONE_FPGA : UPDATE_FLAG_ERROR);
    EXPECT_EQ(model_.erases(), c.erases);
    if (c.done) {
        EXPECT_EQ(flash(0, bits.size()), bits);
    }
    if (!c.done) {
        EXPECT_EQ(model_.programs(), 0u);
    }
    EXPECT_EQ(flash(kMaskBase, old_mask.size()), old_mask);
    EXPECT_FALSE(sim_.flash_released());
    EXPECT_STREQ(w25q_holder(), "");
    EXPECT_TRUE(log_has(c.log)) << log();
}

INSTANTIATE_TEST_SUITE_P(
    Table, BitstreamSizes,
    ::testing::Values(
        BitstreamCase{"Empty", 0, true, 0, "[ FPGA UPDATE ] file size is 0"},
        BitstreamCase{"OnePage", 256, true, 1, "[ FPGA UPDATE ] Verify OK."},
        BitstreamCase{"WholeBlock", 65536, true, 1, "[ FPGA UPDATE ] Verify OK."},
        BitstreamCase{"OneByteOverABlock", 65537, true, 2, "[ FPGA UPDATE ] Verify OK."},
        BitstreamCase{"OneByteIntoTheMask", FPGA_MASK_BASE + 1, false, 0,
                      "bitstream of 1048577 bytes refused"},
        BitstreamCase{"Missing", -1, false, 0, "[ FPGA UPDATE ] Cannot open firmware file"}),
    CaseName());

constexpr int64_t kFifo = -1;  // a FIFO in the file's place

struct MaskCase {
    std::string name;
    int64_t size;
    bool ok;
    unsigned programs;  // pages programmed
    const char *log;
};

class MaskSizes : public FlashWriters, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(MaskSizes, AreWrittenFromTheMaskStartOrRefused) {
    const MaskCase &c = GetParam();
    std::string path = std::string(stick_) + "/mask.bin";
    std::vector<uint8_t> mask;
    if (c.size == kFifo) {
        ASSERT_EQ(mkfifo(root_.at(path).c_str(), 0644), 0);
    } else if (c.size <= 1 << 20) {
        mask = pattern(size_t(c.size), 8);
        put(path, mask);
    } else {
        root_.write(path, "");  // sparse: only the size matters
        ASSERT_EQ(truncate(root_.at(path).c_str(), off_t(c.size)), 0);
    }
    update_flags = UPDATE_REQ_FPGA_MASK | UPDATE_FLAG_IN_PROGRESS;

    EXPECT_EQ(fpga_mask_write(path.c_str(), true), c.ok);

    EXPECT_EQ(update_flags & (UPDATE_DONE_FPGA_MASK | UPDATE_FLAG_ERROR),
              c.ok ? UPDATE_DONE_FPGA_MASK : UPDATE_FLAG_ERROR);
    EXPECT_EQ(model_.programs(), c.programs);
    if (c.ok) {
        EXPECT_EQ(flash(kMaskBase, mask.size()), mask);
    }
    EXPECT_EQ(flash(0, 16), std::vector<uint8_t>(16, 0xFF));  // the bitstream is not touched
    EXPECT_FALSE(sim_.flash_released());
    EXPECT_STREQ(w25q_holder(), "");
    EXPECT_TRUE(log_has(c.log)) << log();
}

INSTANTIATE_TEST_SUITE_P(
    Table, MaskSizes,
    ::testing::Values(MaskCase{"Empty", 0, true, 0, "[ FPGA MASK ] read file end"},
                      MaskCase{"MultipleOfAPage", 4096, true, 16, "[ FPGA MASK ] read file end"},
                      MaskCase{"ShortLastPage", 4097, true, 17, "[ FPGA MASK ] read file end"},
                      MaskCase{"BeyondTheFlashEnd", (15 << 20) + 1, false, 0,
                               "[ FPGA MASK ] mask of 15728641 bytes refused"},
                      MaskCase{"Fifo", kFifo, false, 0, "[ FPGA MASK ] Error opening file"}),
    CaseName());

TEST_F(FlashWriters, ASecondUserIsRefusedAtOnceAndNothingIsWritten) {
    put(update_file(UPDATE_FILE_FPGA), pattern(1000, 1));
    std::string mask = put(std::string(stick_) + "/mask.bin", pattern(1000, 2));
    ASSERT_TRUE(w25q_claim("light calibration"));

    update_flags = UPDATE_REQ_FPGA | UPDATE_FLAG_IN_PROGRESS;
    FPGA_Update_pthread(reinterpret_cast<void *>(intptr_t(UPDATE_TYPE_USB)));
    EXPECT_EQ(update_flags & UPDATE_FLAG_ERROR, UPDATE_FLAG_ERROR);
    update_flags = 0;
    EXPECT_FALSE(fpga_mask_write(mask.c_str(), false));
    EXPECT_EQ(update_flags.load(), 0u);  // stand-alone: no flags

    EXPECT_TRUE(log_has("[ FLASH ] FPGA update refused: the flash is in use by light calibration"));
    EXPECT_TRUE(log_has("[ FLASH ] FPGA mask refused: the flash is in use by light calibration"));
    EXPECT_EQ(model_.erases() + model_.programs(), 0u);
    EXPECT_FALSE(sim_.flash_released());
    EXPECT_STREQ(w25q_holder(), "light calibration");  // the holder keeps it
    w25q_release();
    EXPECT_TRUE(fpga_mask_write(mask.c_str(), false));
}

TEST_F(FlashWriters, AFlashTheFpgaDoesNotLetGoOfFailsAtTheIdInsteadOfPollingForMinutes) {
    model_.set_gate([] { return false; });
    std::string mask = put(std::string(stick_) + "/mask.bin", pattern(1000, 2));
    update_flags = UPDATE_REQ_FPGA_MASK | UPDATE_FLAG_IN_PROGRESS;
    EXPECT_FALSE(fpga_mask_write(mask.c_str(), true));
    EXPECT_EQ(update_flags & UPDATE_FLAG_ERROR, UPDATE_FLAG_ERROR);
    EXPECT_TRUE(log_has("[ FLASH ] no flash answers (id ff ff)"));
    EXPECT_TRUE(log_has("[ FPGA MASK ] 烧录失败, 标记 UPDATE_FLAG_ERROR"));
    EXPECT_LT(clock_.slept_ms(), 1000u);
}

TEST_F(FlashWriters, AnFpgaThatNeverComesBackAfterTheBitstreamIsTriedThreeTimes) {
    put(update_file(UPDATE_FILE_FPGA), pattern(512, 1));
    put(update_file(UPDATE_FILE_FPGA_MASK), pattern(512, 2));
    sim_.set_version(0, 0);  // never a valid version: never ready
    update_flags = UPDATE_REQ_FPGA | UPDATE_REQ_FPGA_MASK | UPDATE_FLAG_IN_PROGRESS;

    FPGA_Update_pthread(reinterpret_cast<void *>(intptr_t(UPDATE_TYPE_USB)));

    EXPECT_EQ(update_flags & (UPDATE_FLAG_ERROR | UPDATE_DONE_FPGA), UPDATE_FLAG_ERROR);
    EXPECT_GE(sim_.resets(), 3u);
    EXPECT_TRUE(log_has("[ FPGA UPDATE ] reset verification failed; retry 2/3"));
    EXPECT_TRUE(log_has("[ FPGA UPDATE ] FPGA reset verification failed."));
    EXPECT_FALSE(log_has("[ FPGA MASK ] File Path"));  // a failed run writes no mask
}

namespace {
// A mask written on its own (the factory panel's or the file screen's), and how it goes.
enum class MaskEnd { Written, ReadBackMismatch, FlashInUse, FileMissing };
struct StandAloneCase {
    const char *name;
    MaskEnd end;
};

// With the factory panel's mask button standing as the tap left it: disabled, no result yet.
class StandAloneMask : public FlashWriters, public ::testing::WithParamInterface<StandAloneCase> {
  protected:
    void SetUp() override {
        FlashWriters::SetUp();
        lv_init();
        lv_disp_draw_buf_init(&draw_buf_, pixels_, nullptr, sizeof pixels_ / sizeof pixels_[0]);
        lv_disp_drv_init(&drv_);
        drv_.hor_res = 1280;
        drv_.ver_res = 720;
        drv_.draw_buf = &draw_buf_;
        drv_.flush_cb = [](lv_disp_drv_t *d, const lv_area_t *, lv_color_t *) {
            lv_disp_flush_ready(d);
        };
        lv_disp_drv_register(&drv_);
        screen_ = lv_obj_create(nullptr);
        guider_ui.factorytest.fpga_btn = lv_btn_create(screen_);
        lv_obj_add_state(guider_ui.factorytest.fpga_btn, LV_STATE_DISABLED);
        ui_set_down(false);
    }
    void TearDown() override {
        ui_set_down(true);
        guider_ui.factorytest = ui_factorytest_t{};
        lv_deinit();
        FlashWriters::TearDown();
    }
    lv_color_t pixels_[1280 * 8];
    lv_disp_draw_buf_t draw_buf_{};
    lv_disp_drv_t drv_{};
    lv_obj_t *screen_ = nullptr;
};
}  // namespace

TEST_P(StandAloneMask, TheFactoryPanelsButtonShowsTheOutcome) {
    const StandAloneCase &c = GetParam();
    std::string mask = put(std::string(stick_) + "/mask.bin", pattern(1000, 2));
    if (c.end == MaskEnd::ReadBackMismatch) model_.set_dead_cell(kMaskBase + 300);
    if (c.end == MaskEnd::FlashInUse) {
        ASSERT_TRUE(w25q_claim("light calibration"));
    }
    if (c.end == MaskEnd::FileMissing) mask = std::string(stick_) + "/none.bin";
    const bool ok = c.end == MaskEnd::Written;

    EXPECT_EQ(fpga_mask_write(mask.c_str(), false), ok) << log();

    lv_obj_t *btn = guider_ui.factorytest.fpga_btn;
    EXPECT_EQ(lv_obj_has_state(btn, LV_STATE_CHECKED), ok) << "green means written and verified";
    EXPECT_EQ(lv_obj_has_state(btn, LV_STATE_HOVERED), !ok) << "red means failed";
    EXPECT_FALSE(lv_obj_has_state(btn, LV_STATE_DISABLED));
    EXPECT_EQ(update_flags.load(), 0u);
    if (c.end == MaskEnd::ReadBackMismatch) {
        EXPECT_TRUE(log_has("[ FPGA MASK ] [ 256 ] write data error")) << log();
    }
    if (c.end == MaskEnd::FlashInUse) w25q_release();
}

INSTANTIATE_TEST_SUITE_P(Table, StandAloneMask,
                         ::testing::Values(StandAloneCase{"Written", MaskEnd::Written},
                                           StandAloneCase{"ReadBackMismatch",
                                                          MaskEnd::ReadBackMismatch},
                                           StandAloneCase{"FlashInUse", MaskEnd::FlashInUse},
                                           StandAloneCase{"FileMissing", MaskEnd::FileMissing}),
                         CaseName());

// ---- a mask write cut short -------------------------------------------------------------------

namespace {
enum class CutAt { Erase, Program };
struct CutCase {
    const char *name;
    CutAt at;
};
class MaskCutShort : public FlashWriters, public ::testing::WithParamInterface<CutCase> {
  protected:
    void TearDown() override {
        G_ThreadExitFlag = 0;
        FlashWriters::TearDown();
    }
};
}  // namespace

// The program's exit during a mask write: the writer stops at a sector's end, hands the flash back
// to the FPGA and lets the shutdown go on; the mask left incomplete is found at the next start,
// and only a whole mask written later counts as the mask again.
TEST_P(MaskCutShort, StopsAtASectorsEndAndTheNextStartFindsTheMaskIncomplete) {
    const CutCase &c = GetParam();
    constexpr uint32_t kSectorPages = 4096 / 256;
    std::vector<uint8_t> mask = pattern(1 << 20, 3);
    std::string path = put(std::string(stick_) + "/fpga_gray_mask.bin", mask);
    EXPECT_FALSE(fpga_mask_incomplete_at_start());
    if (c.at == CutAt::Erase) G_ThreadExitFlag = 1;
    bool written = true;
    std::thread writer([&] { written = fpga_mask_write(path.c_str(), false); });
    if (c.at == CutAt::Program) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (model_.programs() < kSectorPages + 4 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        G_ThreadExitFlag = 1;
    }
    writer.join();

    EXPECT_FALSE(written);
    EXPECT_EQ(model_.programs() % kSectorPages, 0u) << "stopped inside a sector";
    EXPECT_LT(model_.programs(), mask.size() / 256) << "it ran to the end";
    if (c.at == CutAt::Erase) {
        EXPECT_EQ(model_.programs(), 0u);
        EXPECT_EQ(model_.erases(), 1u);
    }
    EXPECT_FALSE(sim_.flash_released()) << "the flash not handed back";
    EXPECT_STREQ(w25q_holder(), "");
    EXPECT_TRUE(log_has("the mask is left incomplete")) << log();

    // The next start finds it, and tells it until a whole mask is in.
    G_ThreadExitFlag = 0;
    EXPECT_TRUE(fpga_mask_incomplete_at_start());
    EXPECT_TRUE(log_has("[ FPGA MASK ] the last mask write (" + path + ") did not finish"))
        << log();
    EXPECT_TRUE(fpga_mask_incomplete_at_start());
    std::string small = put(std::string(stick_) + "/mask.bin", pattern(5000, 4));
    ASSERT_TRUE(fpga_mask_write(small.c_str(), false)) << log();
    EXPECT_FALSE(fpga_mask_incomplete_at_start());
}

INSTANTIATE_TEST_SUITE_P(Table, MaskCutShort,
                         ::testing::Values(CutCase{"WhileErasing", CutAt::Erase},
                                           CutCase{"WhileProgramming", CutAt::Program}),
                         CaseName());

// A write that fails leaves the mask incomplete as well; the next start tells it too.
TEST_F(FlashWriters, AFailedMaskWriteLeavesTheMaskCountedIncomplete) {
    model_.set_dead_cell(kMaskBase + 300);
    std::string mask = put(std::string(stick_) + "/mask.bin", pattern(1000, 2));
    update_flags = UPDATE_REQ_FPGA_MASK | UPDATE_FLAG_IN_PROGRESS;
    EXPECT_FALSE(fpga_mask_write(mask.c_str(), true));
    EXPECT_TRUE(fpga_mask_incomplete_at_start());
}

// ---- the user told of a mask left incomplete ----

namespace {
class IncompleteMaskNotice : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
        root_.mkdir("/customer");
    }
    // A write of `file` cut short, as its mark leaves it.
    void cut_write(const char *file) { ASSERT_TRUE(fpga_mask_mark_begin(file)); }
    static int box() { return message_box_find_by_info(lv_i18n_get_text("fpga_mask_incomplete")); }
    static void read_box() {
        int slot = box();
        ASSERT_GE(slot, 0);
        lv_event_send(guider_ui.msgbox[slot].btn_left, LV_EVENT_CLICKED, nullptr);
    }
};
}  // namespace

// The start-up's box says what the printer holds and what to do, not to check a file it has not
// got; once read it is not told at the next start, while the mask stays counted incomplete. A
// later write cut short is its own news, told again.
TEST_F(IncompleteMaskNotice, SaysWhatThePrinterHoldsOncePerCutWrite) {
    cut_write("/vendor/udisk_sda1/fpga_gray_mask.bin");
    ASSERT_TRUE(fpga_mask_incomplete_at_start());
    fpga_mask_incomplete_box();
    EXPECT_EQ(message_box_find_by_info(lv_i18n_get_text("fpga_mask_failed")), -1)
        << "told to check a file";
    EXPECT_GE(box(), 0);
    EXPECT_NE(std::string(lv_i18n_get_text("fpga_mask_incomplete")), "fpga_mask_incomplete");
    // Not read (the program ended first): told at the next start again.
    EXPECT_TRUE(fpga_mask_incomplete_at_start());
    read_box();
    EXPECT_EQ(box(), -1);
    EXPECT_FALSE(fpga_mask_incomplete_at_start()) << "told again at the next start";
    EXPECT_TRUE(fpga_mask_left_incomplete()) << "the mask is still not whole";

    cut_write("/vendor/udisk_sda1/fpga_gray_mask.bin");
    EXPECT_TRUE(fpga_mask_incomplete_at_start()) << "a later cut write not told";
    // Told of the later write; a whole mask ends it all.
    fpga_mask_incomplete_box();
    read_box();
    EXPECT_FALSE(fpga_mask_incomplete_at_start());
    fpga_mask_mark_clear();
    fpga_mask_incomplete_box();
    EXPECT_EQ(box(), -1) << "told of a whole mask";
}
