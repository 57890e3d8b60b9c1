// The gray-mask write from the file screen as a holder of the printer, in process against the
// board and FPGA simulators and the FPGA's configuration flash: the write holds the printer from
// the confirmation until its writer has ended, every end (written, not written, cut short by the
// program's exit) puts the light back and lets go, and it is refused while another holds the
// printer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/utils.h"  // thread_exit_request
#include "base/worker_threads.h"
#include "files/file_list.h"
#include "files/file_screen.h"
#include "files/print_handoff.h"  // cont_file_updata
#include "lib/frame_socket.h"
#include "lib/w25q_model.h"
#include "support/case_name.h"
#include "support/engine_in_process.h"
// Its last check is an unbraced EXPECT under an if, which GCC warns about.
#include "support/hardware_put_back.h"
#include "support/test_screens.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/shared_styles.h"

namespace {

constexpr int kLimitMs = 120000;
constexpr char kMask[] = "/mnt/path/fpga_gray_1.bin";

class GrayMaskHold : public InProcessPrint {
  protected:
    void SetUp() override {
        InProcessPrint::SetUp();
        start_sims();
        start_engine();
        std::filesystem::create_directories(root_ + "/mnt/path");
        std::ofstream(root_ + kMask, std::ios::binary) << std::string(8192, 'g');
        ui([] {
            ui_shared_styles_init();
            register_test_screens();
            ui_screen_register(SCREEN_FILE, setup_scr_screen_File, &g_ui_file.screen_File);
            usb_fileList_set_type(eUSB_local);
            ui_LoadScreen(SCREEN_FILE, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        });
        ASSERT_TRUE(pump_until([] { return usb_num > 1; }, kLimitMs)) << log();
        fpga_->clear_patterns();
        boards_->clear_received();
    }
    void TearDown() override {
        EXPECT_TRUE(pump_until([] { return worker_threads_running("fpga mask") == 0; }, kLimitMs));
        ui([] { ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0); });
        int passes = 0;  // the leaving screen's asynchronous calls run
        pump_until([&] { return ++passes > 5; }, kLimitMs);
        if (flash_peer_) flash_peer_->stop();
        for (usb_fileList &row : usbList_array) row = usb_fileList{};
        usb_num = 1;
        InProcessPrint::TearDown();
    }

    static void click(lv_obj_t *o) {
        ui([o] {
            ASSERT_TRUE(o && lv_obj_is_valid(o));
            lv_event_send(o, LV_EVENT_CLICKED, nullptr);
        });
    }
    static int box(const std::string &info) {
        int slot = -1;
        ui([&] { slot = message_box_find_by_info(info.c_str()); });
        return slot;
    }
    // The row's click and the question's OK.
    static void write_mask() {
        click(usbList_array[1].obj);
        int slot = box(lv_i18n_get_text("fpga_mask_confirm"));
        ASSERT_GE(slot, 0) << "no question";
        click(guider_ui.msgbox[slot].btn_right);
    }

  public:
    // The flash the writer finds.
    void flash_present() {
        flash_.set_gate([this] { return fpga_->flash_released(); });
        flash_peer_ = std::make_unique<FrameSocket>(
            root_ + "/dev/soft_spi",
            [this](std::span<const uint8_t> tx) { return flash_.transfer(tx); });
        ASSERT_EQ(flash_peer_->start(), 0);
    }
    void no_flash() {}

  protected:
    W25qModel flash_;
    std::unique_ptr<FrameSocket> flash_peer_;
};

struct EndCase {
    const char *name;
    void (GrayMaskHold::*flash)();
    bool written;
};

class GrayMaskEnds : public GrayMaskHold, public ::testing::WithParamInterface<EndCase> {};

TEST_P(GrayMaskEnds, PutTheLightBackAndLetGoOnceTheWriterEnded) {
    const EndCase &c = GetParam();
    (this->*c.flash)();
    write_mask();
    EXPECT_EQ(hw_owner_holder(), HW_UPDATE);
    ASSERT_TRUE(pump_until(
        [] { return hw_owner_holder() == HW_NONE && worker_threads_running("fpga mask") == 0; },
        kLimitMs))
        << log();
    ASSERT_TRUE(board_caught_up()) << log();
    expect_hardware_put_back(*boards_, *fpga_, {}, c.name);
    EXPECT_EQ(box(lv_i18n_get_text("fpga_mask_failed")) >= 0, !c.written);
    if (c.written) {
        EXPECT_EQ(flash_.contents(0x100000, 8192), std::vector<uint8_t>(8192, 'g'));
    }
    bool overlay = true;
    ui([&] { overlay = !lv_obj_has_flag(cont_file_updata, LV_OBJ_FLAG_HIDDEN); });
    EXPECT_FALSE(overlay) << "the busy overlay stayed";
}

INSTANTIATE_TEST_SUITE_P(Table, GrayMaskEnds,
                         ::testing::Values(EndCase{"Written", &GrayMaskHold::flash_present, true},
                                           EndCase{"NotWritten", &GrayMaskHold::no_flash, false}),
                         CaseName());

// The program's exit during the write: the writer stops at a sector's end instead of running on
// into the quit alarm, hands the flash back to the FPGA, puts the light back and lets go; the
// mask it left incomplete stays marked for the next start.
TEST_F(GrayMaskHold, AnExitDuringTheWriteStopsAtASectorsEndAndHandsTheFlashBack) {
    constexpr unsigned kSectorPages = 4096 / 256;
    std::ofstream(root_ + kMask, std::ios::binary) << std::string(1 << 20, 'g');
    flash_present();
    write_mask();
    ASSERT_TRUE(pump_until([this] { return flash_.programs() > kSectorPages + 4; }, kLimitMs))
        << log();
    thread_exit_request();
    ASSERT_TRUE(pump_until(
        [] { return hw_owner_holder() == HW_NONE && worker_threads_running("fpga mask") == 0; },
        kLimitMs))
        << log();
    EXPECT_EQ(flash_.programs() % kSectorPages, 0u) << "stopped inside a sector";
    EXPECT_LT(flash_.programs(), (1u << 20) / 256) << "it ran to the end";
    EXPECT_FALSE(fpga_->flash_released()) << "the flash not handed back";
    ASSERT_TRUE(board_caught_up()) << log();
    expect_hardware_put_back(*boards_, *fpga_, {}, "exit");
    EXPECT_TRUE(std::filesystem::exists(root_ + "/customer/fpga_mask.part"))
        << "the incomplete mask not marked";
    // A write the exit stopped did not fail, and the log says so.
    EXPECT_EQ(log().find("烧录失败"), std::string::npos) << log();
    EXPECT_NE(log().find("[ FPGA MASK ] 烧录已停止 (程式结束中)"), std::string::npos) << log();
}

TEST_F(GrayMaskHold, IsRefusedWhileAnotherHoldsThePrinterAndWritesNothing) {
    flash_present();
    ASSERT_TRUE(hw_owner_take(HW_PRINT, 0));
    click(usbList_array[1].obj);
    EXPECT_LT(box(lv_i18n_get_text("fpga_mask_confirm")), 0) << "asked while held";
    EXPECT_GE(box(hw_busy_text(HW_PRINT)), 0) << "no busy box";
    EXPECT_EQ(worker_threads_running("fpga mask"), 0);
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_EQ(flash_.programs() + flash_.erases(), 0u);
    EXPECT_FALSE(fpga_->flash_released());
    EXPECT_TRUE(fpga_->patterns().empty());
    EXPECT_EQ(hw_owner_holder(), HW_PRINT);
    hw_owner_release(HW_PRINT);
}

}  // namespace
