// The System Update screen headless: its widgets and badges, the setters' clamping and
// ignoring (also from another thread), the update check's markers and the once-per-run offer
// (USB before cloud, never during a print, a refused box tried again), the USB and online
// buttons' boxes, and the check's one-at-a-time rule with its "run again" request.
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/firmware_version.h"
#include "core/ui_thread.h"
#include "files/update_manifest.h"
#include "files/update_screen.h"
#include "machine/board/board_replies.h"
#include "machine/board/board_update.h"
#include "machine/fpga/fpga_link.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/print_job.h"
#include "machine/print/print_status.h"
#include "pictures.h"
#include "platform/usb_stick.h"
#include "printing/ui_mainpage.h"
#include "support/case_name.h"
#include "support/ui_fixture.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/topbar.h"

namespace {

// Each test starts on the main page with an idle printer, no stick and fixed running versions, and
// drives the real screen through LVGL events. Sticks are files under the temporary root.
class UpdateScreen : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        lv_thread_register_main();
        // The update code remembers across calls that its offer was already shown. Without this
        // reset, a test that expects an offer would fail after any earlier test that got one.
        update_screen_reset();
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        update_flags = 0;
        root_.mkdir("/vendor");
        // This directory is still empty when the scan below runs, so the scan finds no stick.
        // Tests that want one add it later through stick_with_manifest.
        root_.mkdir("/dev");
        usbdev_scan();  // forget the stick of an earlier test
        snprintf(lvgl_version, sizeof lvgl_version, "%s", "21.27.26311");
        mcu_version.set("1.2.0");
        heater_version.set("2.0");
        fpga_version.set("01.09");
        // Registering ties the screen id to its setup function and to the pointer that tests read.
        // Loading the id builds the screen, and the pointer is null again once the screen is
        // deleted.
        ui_screen_register(SCREEN_SYSTEM_UPDATE, setup_scr_screen_System_Update,
                           &g_ui_update.screen);
        ui_LoadScreen(SCREEN_MAINPAGE, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        run_ms(20);
    }
    // The widget structs are cleared after the base class has finished, so no pointer to a widget
    // of this test reaches the next one. The print status and flags are put back as well, because
    // both decide whether boxes may open.
    void TearDown() override {
        UiFixture::TearDown();
        g_ui_update = ui_update_t{};
        g_ui_topbar = ui_status_bar_t{};
        g_ui_mainpage = ui_mainpage_t{};
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        update_flags = 0;
        update_screen_reset();
    }
    static void open() {
        ui_LoadScreen(SCREEN_SYSTEM_UPDATE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        run_ms(50);
        // A fatal assertion in a helper leaves only the helper. The calling test is marked as
        // failed but carries on with its next line.
        ASSERT_NE(g_ui_update.screen, nullptr);
    }
    // The event goes straight to the object, without an input device, so position and visibility
    // play no part. The 20 ms afterwards let the UI handle what the click set off.
    static void click(lv_obj_t *obj) {
        ASSERT_TRUE(obj && lv_obj_is_valid(obj));
        lv_event_send(obj, LV_EVENT_CLICKED, nullptr);
        run_ms(20);
    }
    // Only the object's own hidden flag is checked, so a widget inside a hidden parent still
    // counts as shown. A null or deleted object counts as not shown.
    static bool shown(lv_obj_t *o) {
        return o && lv_obj_is_valid(o) && !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN);
    }
    static int open_boxes() {
        int n = 0;
        // A slot may still hold the pointer of a box that is gone, so the object's validity
        // decides and not the pointer alone.
        for (const ui_msgbox_t &m : guider_ui.msgbox)
            if (m.box_shade && lv_obj_is_valid(m.box_shade)) ++n;
        return n;
    }
    // The slot of the open box showing phrase `info_id`, or -1.
    static int box_with(const char *info_id) {
        return message_box_find_by_info(lv_i18n_get_text(info_id));
    }
    // Deleting the shades removes the boxes without pressing a button, so no answer handler runs.
    static void close_boxes() {
        for (ui_msgbox_t &m : guider_ui.msgbox)
            if (m.box_shade && lv_obj_is_valid(m.box_shade)) lv_obj_del(m.box_shade);
        run_ms(20);
    }
    static int bar_value() { return lv_bar_get_value(g_ui_update.screen_System_Update_bar_1); }
    // The index runs from 1 to 6 like the labels' names and is not checked; any other value would
    // read outside the array.
    static std::string label(int idx) {
        lv_obj_t *const labels[] = {
            g_ui_update.screen_System_Update_label_1, g_ui_update.screen_System_Update_label_2,
            g_ui_update.screen_System_Update_label_3, g_ui_update.screen_System_Update_label_4,
            g_ui_update.screen_System_Update_label_5, g_ui_update.screen_System_Update_label_6,
        };
        return lv_label_get_text(labels[idx - 1]);
    }
    // The device node and the manifest must both be there before the scan, which is what makes the
    // stick known to the rest of the code.
    void stick_with_manifest(const std::string &text) {
        root_.write("/dev/sda1", "");
        root_.write(usb_manifest_path("sda1"), text);
        ASSERT_EQ(usbdev_scan(), 0);
    }
};

TEST_F(UpdateScreen, BuildsBothButtonsWithHiddenBadgesAndOverlay) {
    open();
    ui_update_t &ui = g_ui_update;
    EXPECT_EQ(label(1), lv_i18n_get_text("USB_Update"));
    EXPECT_EQ(label(3), lv_i18n_get_text("Online_Update"));
    EXPECT_EQ(label(6), lv_i18n_get_text("System_Update"));
    EXPECT_EQ(lv_obj_get_x(ui.screen_System_Update_btn_1), 307);
    EXPECT_EQ(lv_obj_get_x(ui.screen_System_Update_btn_2), 777);
    EXPECT_EQ(lv_obj_get_width(ui.screen_System_Update_bar_1), 910);
    EXPECT_FALSE(shown(ui.screen_System_Update_img_usb_tip));
    EXPECT_FALSE(shown(ui.screen_System_Update_img_ota_tip));
    EXPECT_FALSE(shown(ui.screen_System_Updating_cont));
}

// The versions read as on the printer information screen, after the label's colon.
TEST_F(UpdateScreen, VersionLineWritesTheVersionsAsThePrinterInformationDoes) {
    open();
    std::string line;
    // The version label is looked up by its text among the screen's direct children. If none
    // matches, the line stays empty and the comparison below fails.
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(g_ui_update.screen); i++) {
        lv_obj_t *c = lv_obj_get_child(g_ui_update.screen, int32_t(i));
        if (lv_obj_check_type(c, &lv_label_class) &&
            strstr(lv_label_get_text(c), lv_i18n_get_text("Firmware_Version")))
            line = lv_label_get_text(c);
    }
    // Of the first version, 21.27.26311, only the last segment is written. The mcu, heater and
    // FPGA versions follow in full, in that order.
    EXPECT_EQ(line, std::string(lv_i18n_get_text("Firmware_Version")) + ": 26311/1.2.0/2.0/01.09");
}

// No check runs here. The state is set before the screen is built, so the badges must come from
// the stored state at loading.
TEST_F(UpdateScreen, LoadShowsTheBadgesOfTheLastCheck) {
    update_state = UPDATE_STATE_USB_NEWER | UPDATE_STATE_OTA_NEWER;
    open();
    EXPECT_TRUE(shown(g_ui_update.screen_System_Update_img_usb_tip));
    EXPECT_TRUE(shown(g_ui_update.screen_System_Update_img_ota_tip));
}

TEST_F(UpdateScreen, BackGoesHomeAndDeletesTheScreen) {
    open();
    click(g_ui_update.screen_System_Update_imgbtn_2);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
    // Going back is expected to free the screen and not merely hide it, which shows in the
    // registered pointer being null.
    EXPECT_EQ(g_ui_update.screen, nullptr);
}

struct ProgressRow {
    const char *name;
    int set, shown;
};
class UpdateProgress : public UpdateScreen, public ::testing::WithParamInterface<ProgressRow> {};

TEST_P(UpdateProgress, BarShowsTheClampedValue) {
    open();
    ui_update_set_progress(GetParam().set);
    // The wait gives the bar time to reach its value before it is read, should it move there
    // gradually.
    run_ms(1100);
    EXPECT_EQ(bar_value(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Setters, UpdateProgress,
                         ::testing::Values(ProgressRow{"Above100", 150, 100},
                                           ProgressRow{"Negative", -5, 0},
                                           ProgressRow{"Middle", 42, 42},
                                           ProgressRow{"Full", 100, 100}),
                         CaseName{});

struct LabelRow {
    const char *name;
    int idx;
    const char *text;
    int changed;  // the label that changes, 0 for none
    std::string expect;
};
class UpdateLabel : public UpdateScreen, public ::testing::WithParamInterface<LabelRow> {};

// The texts of all six labels are noted first, so the row also proves that the other five stay as
// they were. A changed value of 0 matches no label, which means none may change. Slot 0 of the
// array is unused.
TEST_P(UpdateLabel, OnlyLabelsOneToSixChange) {
    open();
    std::string before[7];
    for (int i = 1; i <= 6; i++) before[i] = label(i);
    ui_update_set_label(GetParam().idx, GetParam().text);
    for (int i = 1; i <= 6; i++)
        EXPECT_EQ(label(i), i == GetParam().changed ? GetParam().expect : before[i]) << i;
}

// This string lives for the whole run, so the pointer that a row takes from it stays valid. Of its
// 70 characters the label keeps 63.
const std::string k70(70, 'w');
// Indexes 0 and 7 lie just outside the valid range, and a null text must leave the label's old
// text alone. The UTF-8 row is six bytes long, well below the limit, and has to arrive whole.
INSTANTIATE_TEST_SUITE_P(Setters, UpdateLabel,
                         ::testing::Values(LabelRow{"SevenIgnored", 7, "text", 0, ""},
                                           LabelRow{"ZeroIgnored", 0, "text", 0, ""},
                                           LabelRow{"MissingTextIgnored", 1, nullptr, 0, ""},
                                           LabelRow{"First", 1, "Updating", 1, "Updating"},
                                           LabelRow{"Sixth", 6, "Installing", 6, "Installing"},
                                           LabelRow{"LongTextKeeps63", 3, k70.c_str(), 3,
                                                    std::string(63, 'w')},
                                           LabelRow{"Utf8NotSplit", 2, "\xE6\x9B\xB4\xE6\x96\xB0",
                                                    2, "\xE6\x9B\xB4\xE6\x96\xB0"}),
                         CaseName{});

// The setters have no widgets to write to yet, so their values must be kept and applied when the
// screen is built. The clamping holds on this path too: 150 shows as 100, and the set text
// replaces the title that label 6 normally gets.
TEST_F(UpdateScreen, SettersBeforeTheScreenShowOnceItIsBuilt) {
    ui_update_set_progress(150);
    ui_update_set_label(6, "Updating");
    ui_update_show_updating_box(true);
    open();
    EXPECT_EQ(bar_value(), 100);
    EXPECT_EQ(label(6), "Updating");
    EXPECT_TRUE(shown(g_ui_update.screen_System_Updating_cont));
}

TEST_F(UpdateScreen, OverlayAndScreenFollowTheirSetters) {
    open();
    ui_update_show_updating_box(true);
    EXPECT_TRUE(shown(g_ui_update.screen_System_Updating_cont));
    ui_update_show_updating_box(false);
    EXPECT_FALSE(shown(g_ui_update.screen_System_Updating_cont));
    ui_update_show_screen(false);
    EXPECT_FALSE(shown(g_ui_update.screen));
    // Showing the screen again proves that hiding it did not delete it, since a deleted screen
    // would also have read as not shown.
    ui_update_show_screen(true);
    EXPECT_TRUE(shown(g_ui_update.screen));
}

TEST_F(UpdateScreen, SetterFromAnotherThreadTakesTheUiLock) {
    open();
    std::thread worker([] {
        ui_update_set_progress(30);
        ui_update_set_label(1, "Copying");
    });
    // Nothing runs the UI between starting the worker and joining it. The setters must be able to
    // finish without the UI loop turning, or this join would never return.
    worker.join();
    run_ms(1100);
    EXPECT_EQ(bar_value(), 30);
    EXPECT_EQ(label(1), "Copying");
}

// --- the check's result ---

lv_obj_t *offer_button() {
    // Finds the offer by its phrase and returns its right button, the one that accepts. Null means
    // that no offer is open, so tests use the result both as a check and as something to click.
    int slot = message_box_find_by_info(lv_i18n_get_text("System_Update_Info"));
    return slot < 0 ? nullptr : guider_ui.msgbox[slot].btn_right;
}

TEST_F(UpdateScreen, UsbWinsOverCloud) {
    update_state = UPDATE_STATE_USB_NEWER | UPDATE_STATE_OTA_NEWER;
    update_check_result_impl();
    lv_obj_t *update = offer_button();
    ASSERT_NE(update, nullptr);
    // LVGL returns the user data of the named handler, or null if that handler is not attached.
    // The value 1 therefore shows that the button starts the stick's update, and the null below
    // that it does not also start the download.
    EXPECT_EQ(lv_obj_get_event_user_data(update, usb_update_start_event_handler),
              reinterpret_cast<void *>(intptr_t{1}));
    EXPECT_EQ(lv_obj_get_event_user_data(update, ota_start_update_event_handler), nullptr);
}

TEST_F(UpdateScreen, CloudOnlyOffersTheDownload) {
    update_state = UPDATE_STATE_OTA_NEWER;
    update_check_result_impl();
    lv_obj_t *update = offer_button();
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(lv_obj_get_event_user_data(update, ota_start_update_event_handler),
              reinterpret_cast<void *>(intptr_t{1}));
}

TEST_F(UpdateScreen, NothingNewerNoOffer) {
    // A failed cloud check is no news of an update, so it must stay as quiet as a state of 0. The
    // cast gives both list entries the same type, which the loop needs.
    for (int state : {0, int(UPDATE_STATE_OTA_FAILED)}) {
        update_state = state;
        update_check_result_impl();
        EXPECT_EQ(open_boxes(), 0) << state;
    }
}

TEST_F(UpdateScreen, OfferShownOnceARun) {
    update_state = UPDATE_STATE_USB_NEWER;
    update_check_result_impl();
    ASSERT_NE(offer_button(), nullptr);
    close_boxes();
    // The state still says that the stick is newer, so only the memory of the first offer keeps
    // the second box away.
    update_check_result_impl();
    EXPECT_EQ(open_boxes(), 0);
}

// A check during a print must not use up the single offer of the run, otherwise the check after
// the print would stay silent.
TEST_F(UpdateScreen, NoOfferDuringAPrintButLater) {
    update_state = UPDATE_STATE_USB_NEWER;
    G_EnumZVQDLPPrintPrintStatus = PRINTING;
    update_check_result_impl();
    EXPECT_EQ(open_boxes(), 0);
    G_EnumZVQDLPPrintPrintStatus = IDLE;
    update_check_result_impl();
    EXPECT_NE(offer_button(), nullptr);
}

// An offer counts as made only once its box has really opened. If the attempt alone counted, the
// refusal would silence every later check.
TEST_F(UpdateScreen, RefusedOfferIsTriedByTheNextCheck) {
    update_state = UPDATE_STATE_OTA_NEWER;
    update_flags = UPDATE_FLAG_IN_PROGRESS;  // the box service refuses boxes meanwhile
    update_check_result_impl();
    EXPECT_EQ(open_boxes(), 0);
    update_flags = 0;
    update_check_result_impl();
    EXPECT_NE(offer_button(), nullptr);
}

TEST_F(UpdateScreen, OfferUpdateLoadsThisScreen) {
    update_state = UPDATE_STATE_USB_NEWER;
    update_check_result_impl();
    click(offer_button());
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_SYSTEM_UPDATE);
}

// The offer is the update's: a print that takes the printer over closes it, and the check after
// the print (the home page's) offers it again.
TEST_F(UpdateScreen, AnOfferClosedForAPrintIsMadeAgainAfterIt) {
    // Compare OfferShownOnceARun, where the box goes away by other means and is not offered again.
    // Here the print closes it through message_box_close_for_print, and that must make the offer
    // available once more.
    update_state = UPDATE_STATE_USB_NEWER;
    update_check_result_impl();
    ASSERT_NE(offer_button(), nullptr);
    ASSERT_TRUE(print_start_accept("the LAN"));
    message_box_close_for_print();
    EXPECT_EQ(open_boxes(), 0);
    // Giving up the hold stands for the end of the print; the print status global is not touched
    // in this test.
    hw_owner_release(HW_PRINT);
    update_check_result_impl();
    EXPECT_NE(offer_button(), nullptr);
}

struct OfferCase {
    const char *name;
    int state;
};

class UpdateOfferDuringAPrint : public UpdateScreen,
                                public ::testing::WithParamInterface<OfferCase> {};

// An update waits for the print's end: Update while a print holds the printer neither replaces
// the printing screen nor installs nor downloads; the busy box names the print, and the offer
// goes.
TEST_P(UpdateOfferDuringAPrint, UpdateIsRefusedWhileAPrintHoldsThePrinter) {
    update_state = GetParam().state;
    update_check_result_impl();
    lv_obj_t *update = offer_button();
    ASSERT_NE(update, nullptr);
    // The print takes the printer only after the offer is open, so the refusal has to come from
    // the button's handler at the click and not from the check that opened the box.
    ASSERT_TRUE(print_start_accept("the power-loss offer"));
    click(update);
    EXPECT_NE(ui_get_current_screen_id(), SCREEN_SYSTEM_UPDATE);
    EXPECT_GE(message_box_find_by_info(hw_busy_text(HW_PRINT).c_str()), 0);
    EXPECT_EQ(box_with("System_Update_Info"), -1);
    // The refused update must neither take the hardware from the print nor release it. The test
    // then gives it back itself, so that the next one finds it free.
    EXPECT_EQ(hw_owner_holder(), HW_PRINT);
    hw_owner_release(HW_PRINT);
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateOfferDuringAPrint,
                         ::testing::Values(OfferCase{"FromTheStick", UPDATE_STATE_USB_NEWER}),
                         CaseName());

TEST_F(UpdateScreen, MarkersFollowEveryCheck) {
    // The test puts its own hidden object in the main page's marker slot, so it can watch the
    // marker without depending on how that page is laid out.
    g_ui_mainpage.screen_img_need_update = lv_obj_create(lv_scr_act());
    lv_obj_add_flag(g_ui_mainpage.screen_img_need_update, LV_OBJ_FLAG_HIDDEN);
    open();
    G_EnumZVQDLPPrintPrintStatus = PRINTING;  // markers only, no box
    update_state = UPDATE_STATE_USB_NEWER;
    update_check_result_impl();
    EXPECT_TRUE(shown(g_ui_mainpage.screen_img_need_update));
    EXPECT_TRUE(shown(g_ui_update.screen_System_Update_img_usb_tip));
    // The home marker stands for an update from either source and stays on, while the stick's
    // badge follows the stick alone and goes off. Both must be set anew by each check, not only
    // switched on.
    update_state = UPDATE_STATE_OTA_NEWER;
    update_check_result_impl();
    EXPECT_TRUE(shown(g_ui_mainpage.screen_img_need_update));
    EXPECT_FALSE(shown(g_ui_update.screen_System_Update_img_usb_tip));
    update_state = 0;
    update_check_result_impl();
    EXPECT_FALSE(shown(g_ui_mainpage.screen_img_need_update));
}

TEST_F(UpdateScreen, NoHomeMarkerNoHarm) {
    // The check may run while the home page has no marker object. It must skip the marker and
    // still make the offer.
    g_ui_mainpage.screen_img_need_update = nullptr;
    update_state = UPDATE_STATE_USB_NEWER;
    update_check_result_impl();
    EXPECT_NE(offer_button(), nullptr);
}

// --- the buttons ---

TEST_F(UpdateScreen, UsbButtonWithoutStickShowsInsertNoticeWithPicture) {
    // The button goes by the USB state that the top bar holds, so the bar is built and set before
    // the click.
    setup_top_bar();
    ui_topbar_set_usb(false);
    open();
    click(g_ui_update.screen_System_Update_btn_1);
    int slot = box_with("sentence_119");
    ASSERT_GE(slot, 0);
    lv_obj_t *panel = guider_ui.msgbox[slot].box;
    bool picture = false;
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(panel); i++) {
        lv_obj_t *c = lv_obj_get_child(panel, int32_t(i));
        // The picture is recognised by the address of its image descriptor, so a different
        // descriptor with the same pixels would not match.
        if (lv_obj_check_type(c, &lv_img_class) && lv_img_get_src(c) == &usb_insert) picture = true;
    }
    EXPECT_TRUE(picture);
}

TEST_F(UpdateScreen, UsbButtonWithStickAsksToConfirm) {
    stick_with_manifest("mcu_version=1.2.1\n");
    setup_top_bar();
    ui_topbar_set_usb(true);
    open();
    click(g_ui_update.screen_System_Update_btn_1);
    int slot = box_with("update_confirm_info");
    ASSERT_GE(slot, 0);
    // Removing a handler returns true only if it was attached, so this checks the button's wiring
    // without clicking it and starting an update.
    EXPECT_TRUE(
        lv_obj_remove_event_cb(guider_ui.msgbox[slot].btn_right, usb_update_start_event_handler));
}

// Without a top bar the stick's state is unknown, so neither the insert notice nor the
// confirmation may open.
TEST_F(UpdateScreen, UsbButtonWithoutTopBarDoesNothing) {
    open();
    click(g_ui_update.screen_System_Update_btn_1);
    EXPECT_EQ(open_boxes(), 0);
}

struct OnlineRow {
    const char *name;
    bool network;
    int state;
    const char *notice;  // phrase id of the notice, null for none (the download starts)
};
class UpdateOnline : public UpdateScreen, public ::testing::WithParamInterface<OnlineRow> {};

TEST_P(UpdateOnline, ButtonAnswersByNetworkAndCheck) {
    setup_top_bar();
    ui_topbar_set_wifi(GetParam().network, -50);
    // The LAN is switched off in each row, so the Wi-Fi flag alone decides whether there is a
    // network.
    ui_topbar_set_lan(false);
    update_state = GetParam().state;
    open();
    click(g_ui_update.screen_System_Update_btn_2);
    if (GetParam().notice) {
        EXPECT_GE(box_with(GetParam().notice), 0);
        EXPECT_EQ(open_boxes(), 1);
    } else {
        EXPECT_EQ(open_boxes(), 0);
    }
}

// The network is asked about first: the first row has a newer cloud version and still gets the
// network notice. With a network, a newer version opens no box, a failed check and an up-to-date
// printer each get their own notice.
INSTANTIATE_TEST_SUITE_P(
    Buttons, UpdateOnline,
    ::testing::Values(OnlineRow{"NoNetwork", false, UPDATE_STATE_OTA_NEWER, "sentence_124"},
                      OnlineRow{"CloudUpdate", true, UPDATE_STATE_OTA_NEWER, nullptr},
                      OnlineRow{"CheckFailed", true, UPDATE_STATE_OTA_FAILED, "sentence_123"},
                      OnlineRow{"Latest", true, 0, "sentence_126"}),
    CaseName{});

// --- the check ---

TEST_F(UpdateScreen, CheckFindsTheNewerStickAndOffersIt) {
    stick_with_manifest("mcu_version=1.2.1\n");
    // The thread function is called directly and runs to its end on this thread, so the state and
    // the offer can be read as soon as it returns. The failure bit of the cloud part is masked out
    // below.
    update_check_thread(nullptr);
    // No cloud client here: only the stick's part of the check counts.
    EXPECT_EQ(update_state.load() & ~UPDATE_STATE_OTA_FAILED, UPDATE_STATE_USB_NEWER);
    EXPECT_NE(offer_button(), nullptr);
}

TEST_F(UpdateScreen, CheckWithSameVersionsFindsNothing) {
    stick_with_manifest("mcu_version=1.2.0\nfpga_version=01.09\n");
    update_check_thread(nullptr);
    EXPECT_EQ(update_state.load() & ~UPDATE_STATE_OTA_FAILED, 0);
    EXPECT_EQ(open_boxes(), 0);
}

TEST_F(UpdateScreen, CheckWithoutStickFindsNothing) {
    // A leftover result of an earlier check is planted here. The new check must replace the state,
    // not add to it, or a stick that was pulled out would still count.
    update_state = UPDATE_STATE_USB_NEWER;
    update_check_thread(nullptr);
    EXPECT_EQ(update_state.load() & ~UPDATE_STATE_OTA_FAILED, 0);
}

int g_checks = 0;
int g_requests_inside = 0;
// The check requests itself again while it is running. Those inner calls must return at once; if
// they ran the check directly, it would call itself without end, because the request count is
// cleared only after the loop.
void counted_check() {
    ++g_checks;
    // Requests that arrive while this check runs: each only marks "run again".
    for (int i = 0; i < g_requests_inside; i++) update_check_run(counted_check);
    // Clearing the count makes the repeated run a quiet one. Otherwise each run would ask for
    // another and the outer call would never return.
    g_requests_inside = 0;
}

// Three requests during one check collapse into a single repeat: the first run and one more make
// 2, not 4.
TEST(UpdateCheckRun, RequestDuringACheckRunsItOnceMore) {
    g_checks = 0;
    g_requests_inside = 3;
    update_check_run(counted_check);
    EXPECT_EQ(g_checks, 2);
}

// Two separate calls give one run each. A "run again" mark left over from the first call would
// push the count above 2.
TEST(UpdateCheckRun, LoneRequestRunsOnce) {
    g_checks = 0;
    g_requests_inside = 0;
    update_check_run(counted_check);
    update_check_run(counted_check);
    EXPECT_EQ(g_checks, 2);
}

}  // namespace
