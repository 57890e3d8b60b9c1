// Message boxes: the slot, refusal and duplicate rules, the looks of the buttons, closing by
// click, by text and by a remembered box, the standby wake, cross-thread requests, and the UI-down
// rule.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/dev_path.h"
#include "core/ui_thread.h"
#include "machine/board/board_update.h"
#include "machine/print/print_time.h"
#include "machine/print/standby.h"
#include "support/case_name.h"
#include "support/slurp.h"
#include "support/ui_fixture.h"
#include "ui/msgbox.h"
#include "ui/ui_async.h"

namespace {
class MessageBox : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        update_flags = 0;
    }
    void TearDown() override {
        update_flags = 0;
        UiFixture::TearDown();
    }
    static int open(const char *info, const char *left = "OK", const char *right = nullptr) {
        return message_box_create("Title", info, nullptr, left, right, nullptr, nullptr, nullptr,
                                  nullptr);
    }
    static std::string info_of(int slot) {
        lv_obj_t *l = guider_ui.msgbox[slot].info;
        return l ? lv_label_get_text(l) : "";
    }
    static uint32_t bg_hex(lv_obj_t *o) {
        lv_color_t c = lv_obj_get_style_bg_color(o, LV_PART_MAIN);
        return lv_color_to32(c) & 0xFFFFFF;
    }
};

struct RefusalCase {
    const char *name;
    std::vector<const char *> open_infos;  // boxes already open
    uint32_t flags;
    const char *info;  // the new request's info (nullptr: none)
    int expected;      // slot or -1
};

class MessageBoxRefusal : public MessageBox, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MessageBoxRefusal, FollowsTheSlotUpdateAndDuplicateRules) {
    const RefusalCase &c = GetParam();
    for (const char *info : c.open_infos) ASSERT_GE(open(info), 0);
    update_flags = c.flags;
    EXPECT_EQ(open(c.info), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MessageBoxRefusal,
    ::testing::Values(
        RefusalCase{"FirstBoxTakesSlotZero", {}, 0, "a", 0},
        RefusalCase{"SameInfoIsRefused", {"heater_error"}, 0, "heater_error", -1},
        RefusalCase{"InfoThatBeginsAnOpenOneIsRefused", {"heater_error"}, 0, "heater", -1},
        RefusalCase{"LongerInfoThanTheOpenOneIsShown", {"heater"}, 0, "heater_error", 1},
        RefusalCase{"NoInfoIsNeverADuplicate", {"heater"}, 0, nullptr, 1},
        RefusalCase{"AnyUpdateFlagRefuses", {}, 0x1, "a", -1},
        RefusalCase{"UpdateInProgressRefuses", {"x"}, UPDATE_FLAG_IN_PROGRESS, "a", -1},
        RefusalCase{"SixthBoxIsRefused", {"1", "2", "3", "4", "5"}, 0, "6", -1}),
    CaseName());

TEST_F(MessageBox, ClickingAButtonRunsItsCallbackWhileTheBoxExistsThenFreesTheSlot) {
    for (const char *info : {"1", "2", "3", "4", "5"}) ASSERT_GE(open(info), 0);
    static bool box_alive_in_callback;
    box_alive_in_callback = false;
    lv_obj_del(guider_ui.msgbox[2].box_shade);
    ASSERT_EQ(message_box_create(
                  "T", "cb", nullptr, "Yes", nullptr,
                  [](lv_event_t *e) {
                      if (lv_event_get_code(e) == LV_EVENT_CLICKED)
                          box_alive_in_callback = lv_obj_is_valid(guider_ui.msgbox[2].box);
                  },
                  nullptr, nullptr, nullptr),
              2);
    lv_event_send(guider_ui.msgbox[2].btn_left, LV_EVENT_CLICKED, nullptr);
    EXPECT_TRUE(box_alive_in_callback);
    EXPECT_EQ(guider_ui.msgbox[2].box_shade, nullptr);
    EXPECT_EQ(open("6"), 2);
}

// A picture stands with the words it illustrates: beside the info text, both centred between
// the title and the button, clear of both.
TEST_F(MessageBox, APictureStandsBesideTheInfoBetweenTitleAndButton) {
    static const lv_img_dsc_t picture = {{LV_IMG_CF_TRUE_COLOR_ALPHA, 0, 0, 330, 244}, 0, nullptr};
    int slot = message_box_create("Export Error Log", "Please insert the USB stick.", nullptr, "OK",
                                  nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(slot, 0);
    lv_obj_t *pic = message_box_add_picture(slot, &picture);
    ASSERT_NE(pic, nullptr);
    ui_msgbox_t &m = guider_ui.msgbox[slot];
    lv_obj_update_layout(lv_layer_top());
    lv_area_t p, t, i, b;
    lv_obj_get_coords(pic, &p);
    lv_obj_get_coords(m.title, &t);
    lv_obj_get_coords(m.info, &i);
    lv_obj_get_coords(m.btn_left, &b);
    EXPECT_LT(p.x2, i.x1);
    EXPECT_LE(i.x1 - p.x2, 40) << "the text stands apart from its picture";
    lv_area_t box_area;
    lv_obj_get_coords(m.box, &box_area);
    lv_point_t text;  // the widest line as the label breaks the words
    lv_txt_get_size(&text, lv_label_get_text(m.info),
                    lv_obj_get_style_text_font(m.info, LV_PART_MAIN), 0, 0,
                    lv_obj_get_content_width(m.info), LV_TEXT_FLAG_NONE);
    // The pair (picture and the words as wide as they are) stands in the middle of the box.
    EXPECT_LE(std::abs((p.x1 - box_area.x1) - (box_area.x2 - (i.x1 + text.x))), 8);
    EXPECT_LE(std::abs((p.y1 + p.y2) - (i.y1 + i.y2)), 2) << "not on one middle";
    EXPECT_GT(p.y1, t.y2);
    EXPECT_LT(p.y2, b.y1);
    lv_area_t box;
    lv_obj_get_coords(m.box, &box);
    EXPECT_GE(p.x1, box.x1);
    EXPECT_LE(i.x2, box.x2);
    EXPECT_EQ(message_box_add_picture(4, &picture), nullptr);  // a free slot
}

TEST_F(MessageBox, OneButtonIsOrangeInTheMiddleTwoPutThePaleOneLeft) {
    int one = open("one");
    lv_obj_update_layout(lv_layer_top());
    lv_obj_t *only = guider_ui.msgbox[one].btn_left;
    EXPECT_EQ(bg_hex(only), UI_COLOR_ORANGE);
    EXPECT_EQ(lv_obj_get_style_bg_opa(only, LV_PART_MAIN), LV_OPA_COVER);
    EXPECT_EQ(lv_obj_get_x(only), (1026 - 386) / 2);

    int two = open("two", "No", "Yes");
    ui_msgbox_t &m = guider_ui.msgbox[two];
    EXPECT_EQ(lv_obj_get_style_bg_opa(m.btn_left, LV_PART_MAIN), 51);
    EXPECT_EQ(bg_hex(m.btn_right), UI_COLOR_ORANGE);
    lv_obj_update_layout(lv_layer_top());
    EXPECT_GT(lv_obj_get_x(m.btn_right), lv_obj_get_x(m.btn_left));
}

struct HeightCase {
    const char *name;
    const char *info;
    const char *tips;
    bool opener_adds;  // the opener puts a widget of its own into the box
};

class BoxHeight : public MessageBox, public ::testing::WithParamInterface<HeightCase> {};

// A box of texts is as high as they take, with one band above its buttons, before it is first
// drawn; a box its opener adds to keeps its size until the opener fits it.
TEST_P(BoxHeight, FollowsItsTextsUnlessItsOpenerAddedToIt) {
    const HeightCase &c = GetParam();
    int slot = message_box_create("Title", c.info, c.tips, "Cancel", "OK", nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_GE(slot, 0);
    ui_msgbox_t &m = guider_ui.msgbox[slot];
    if (c.opener_adds) lv_obj_set_size(lv_obj_create(m.box), 100, 40);
    run_ms(20);
    lv_obj_update_layout(lv_layer_top());
    if (c.opener_adds) {
        EXPECT_EQ(lv_obj_get_height(m.box), 530);
        message_box_fit(slot);
    }
    lv_coord_t bottom = 0;
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(m.box); i++) {
        lv_obj_t *o = lv_obj_get_child(m.box, int32_t(i));
        if (o != m.btn_left && o != m.btn_right) bottom = LV_MAX(bottom, o->coords.y2);
    }
    EXPECT_EQ(m.btn_left->coords.y1 - bottom - 1, 44) << "the band above the buttons";
    EXPECT_EQ(m.box->coords.y2 - m.btn_left->coords.y2, 54) << "the buttons' place";
    EXPECT_EQ(m.btn_right->coords.y1, m.btn_left->coords.y1);
    if (m.tips) {
        EXPECT_GT(m.tips->coords.y1, m.info->coords.y2) << "the tips under the info";
    }
    // Whoever drives the screen from outside (the shot walks) finds the buttons in the log.
    int middle = (m.btn_left->coords.y1 + m.btn_left->coords.y2) / 2;
    EXPECT_NE(slurp(dev_path("/tmp/logs/app.log"))
                  .find("[ MESSAGE_BOX ] buttons at y " + std::to_string(middle) + "\n"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BoxHeight,
    ::testing::Values(HeightCase{"OneLine", "Start?", nullptr, false},
                      HeightCase{"ThreeLines",
                                 "The heater is not connected. Check the cable, the plug and "
                                 "the fuse of the heater, then start the print again.",
                                 nullptr, false},
                      HeightCase{"InfoAndTips", "Start?", "Tap OK to start.", false},
                      HeightCase{"OpenerAddedAWidget", "Start?", nullptr, true}),
    CaseName());

lv_obj_t *error_icon(lv_obj_t *box) {
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(box); i++) {
        lv_obj_t *c = lv_obj_get_child(box, int32_t(i));
        if (lv_obj_check_type(c, &lv_img_class)) return c;
    }
    return nullptr;
}

TEST_F(MessageBox, ErrorBoxCarriesTheIconAndIsRefusedTwice) {
    int slot = error_msgbox_create("Err", "bad", "OK", nullptr, nullptr, nullptr, 0);
    ASSERT_GE(slot, 0);
    EXPECT_NE(error_icon(guider_ui.msgbox[slot].box), nullptr);
    EXPECT_EQ(error_msgbox_create("Err", "bad", "OK", nullptr, nullptr, nullptr, 0), -1);
}

struct ErrorLayoutCase {
    const char *name;
    const char *title;
    const char *info;
    const char *right;  // second button, or none
    int info_lines;     // at least
};

class ErrorBoxLayout : public MessageBox, public ::testing::WithParamInterface<ErrorLayoutCase> {};

// As drawn: screen coordinates after the layout, from the title (or the box's top) down to the
// buttons, each gap between neighbours.
TEST_P(ErrorBoxLayout, TitleIconInfoAndButtonsStandEvenlySpaced) {
    const ErrorLayoutCase &c = GetParam();
    int slot = error_msgbox_create(c.title, c.info, "OK", c.right, nullptr, nullptr, 0);
    ASSERT_GE(slot, 0);
    lv_obj_update_layout(lv_layer_top());
    const ui_msgbox_t &m = guider_ui.msgbox[slot];
    lv_obj_t *icon = error_icon(m.box);
    ASSERT_NE(icon, nullptr);
    lv_area_t box, title{}, img, info, btn;
    lv_obj_get_coords(m.box, &box);
    if (m.title) lv_obj_get_coords(m.title, &title);
    lv_obj_get_coords(icon, &img);
    lv_obj_get_coords(m.info, &info);
    lv_obj_get_coords(m.btn_left, &btn);
    const lv_font_t *font = lv_obj_get_style_text_font(m.info, LV_PART_MAIN);
    EXPECT_GE(lv_area_get_height(&info), c.info_lines * lv_font_get_line_height(font))
        << "the info did not wrap as the case needs";

    int top = m.title ? title.y2 + 1 : box.y1;
    int above_icon = img.y1 - top;
    int icon_to_info = info.y1 - (img.y2 + 1);
    int info_to_buttons = btn.y1 - (info.y2 + 1);
    EXPECT_GE(above_icon, 8) << "the icon touches the title";
    EXPECT_LE(std::abs(above_icon - icon_to_info), 3) << above_icon << " vs " << icon_to_info;
    EXPECT_LE(std::abs(icon_to_info - info_to_buttons), 3)
        << icon_to_info << " vs " << info_to_buttons;
    if (m.btn_right) {
        lv_area_t right;
        lv_obj_get_coords(m.btn_right, &right);
        EXPECT_EQ(right.y1, btn.y1);
    }
    EXPECT_EQ((img.x1 + img.x2) / 2, (box.x1 + box.x2) / 2) << "the icon is centred";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorBoxLayout,
    ::testing::Values(
        ErrorLayoutCase{"OneLineAndOneButton", "Heater error", "Check the cable.", nullptr, 1},
        ErrorLayoutCase{"TwoLinesAndTwoButtons", "Heater error",
                        "The heater is not connected. Check the cable and start again.", "Retry",
                        2},
        ErrorLayoutCase{"NoTitleSpacesFromTheTopOfTheBox", nullptr, "Check the cable.", nullptr,
                        1}),
    CaseName());

TEST_F(MessageBox, ClosingByTextDeletesOnlyTheMatchingBoxes) {
    open("vat_not_detect");
    open("other");
    message_box_close_by_info("vat_not_detect");
    EXPECT_EQ(guider_ui.msgbox[0].box_shade, nullptr);
    EXPECT_EQ(info_of(1), "other");
}

TEST_F(MessageBox, ARememberedBoxIsClosedOnlyWhileItIsStillTheOneInItsSlot) {
    msgbox_ref_t ref = message_box_ref(open("Remembered"));
    EXPECT_TRUE(message_box_close_ref(ref));
    EXPECT_EQ(message_box_find_by_info("Remembered"), -1);
    EXPECT_FALSE(message_box_close_ref(ref)) << "an emptied ref closes nothing";

    // Answered meanwhile, its slot taken by a later box: the later box stays.
    int slot = open("Answered");
    ref = message_box_ref(slot);
    lv_event_send(guider_ui.msgbox[slot].btn_left, LV_EVENT_CLICKED, nullptr);
    ASSERT_EQ(open("Later"), slot);
    EXPECT_FALSE(message_box_close_ref(ref));
    EXPECT_EQ(message_box_find_by_info("Later"), slot);

    EXPECT_FALSE(message_box_close_ref(ref = message_box_ref(-1)));
    EXPECT_FALSE(message_box_close_ref(ref = message_box_ref(4))) << "a free slot";
}

// A holder's boxes go with it when a print takes the printer over; every other box stays, and
// a box opened later in a freed slot belongs to nobody.
TEST_F(MessageBox, AHoldersBoxesGoWhenAPrintTakesOver) {
    int report = open("report");
    int offer = open("offer", "Ignore", "Update");
    int notice = open("notice");
    ASSERT_GE(report, 0);
    ASSERT_GE(offer, 0);
    ASSERT_GE(notice, 0);
    message_box_set_holder(report, HW_CONNECTION_CHECK);
    message_box_set_holder(offer, HW_UPDATE);
    message_box_close_holder_boxes();
    EXPECT_EQ(message_box_find_by_info("report"), -1);
    EXPECT_EQ(message_box_find_by_info("offer"), -1);
    EXPECT_EQ(message_box_find_by_info("notice"), notice);
    int later = open("later");
    EXPECT_EQ(later, report) << "the freed slot is taken again";
    message_box_close_holder_boxes();
    EXPECT_EQ(message_box_find_by_info("later"), later);
    EXPECT_EQ(message_box_find_by_info("notice"), notice);
}

TEST_F(MessageBox, ABoxWakesTheScreenEvenWhenRefusedUnlessAllSlotsAreFull) {
    open("dup");
    standby_overlay.shown = true;
    EXPECT_EQ(open("dup"), -1);
    EXPECT_FALSE(standby_overlay.shown);

    standby_overlay.shown = true;
    update_flags = UPDATE_FLAG_IN_PROGRESS;
    EXPECT_EQ(open("new"), -1);
    EXPECT_FALSE(standby_overlay.shown);
    update_flags = 0;

    for (const char *info : {"2", "3", "4", "5"}) ASSERT_GE(open(info), 0);
    standby_overlay.shown = true;
    EXPECT_EQ(open("6"), -1);
    EXPECT_TRUE(standby_overlay.shown);
    standby_overlay.shown = false;
}

TEST_F(MessageBox, TwoThreadsRaisingBoxesAtOnceGetDistinctSlotsWithTheirOwnTexts) {
    lv_thread_register_main();
    auto raise = [](const char *who) {
        for (int i = 0; i < 2; i++) {
            std::string info = std::string(who) + std::to_string(i);
            ui_async_message_box("T", info.c_str(), nullptr, "OK", nullptr, nullptr, nullptr);
        }
    };
    std::thread a(raise, "a"), b(raise, "b");
    a.join();
    b.join();
    std::vector<std::string> infos;
    for (int i = 0; i < 4; i++) infos.push_back(info_of(i));
    std::sort(infos.begin(), infos.end());
    EXPECT_EQ(infos, (std::vector<std::string>{"a0", "a1", "b0", "b1"}));
}

TEST_F(MessageBox, OnceTheUiIsDownCrossThreadCallsDoNothing) {
    lv_thread_register_main();
    pthread_mutex_lock(&mutex);
    ui_set_down(true);
    pthread_mutex_unlock(&mutex);
    std::thread t([] {
        ui_async_message_box("T", "late", nullptr, "OK", nullptr, nullptr, nullptr);
        ui_async_error_box("T", "late2", "OK", nullptr, nullptr, nullptr, 0);
        ui_async_print_time_timer_start();
    });
    t.join();
    ui_async_message_box("T", "late3", nullptr, "OK", nullptr, nullptr, nullptr);
    for (const ui_msgbox_t &m : guider_ui.msgbox) EXPECT_EQ(m.box_shade, nullptr);
    EXPECT_EQ(print_time_counter, nullptr);
}

TEST_F(MessageBox, PrintTimeCounterIsCreatedOnceAndRestartsFromTheCurrentCount) {
    print_time_used = 7;
    ui_async_print_time_timer_start();
    lv_timer_t *t = print_time_counter;
    ui_async_print_time_timer_start();
    EXPECT_EQ(print_time_counter, t);
    run_ms(2000);
    EXPECT_EQ(print_time_used.load(), 9u);
    ui_async_print_time_timer_pause();
    run_ms(2000);
    EXPECT_EQ(print_time_used.load(), 9u);
    ui_async_print_time_timer_stop();
    EXPECT_EQ(print_time_counter, nullptr);
    ui_async_print_time_timer_start();
    run_ms(1000);
    EXPECT_EQ(print_time_used.load(), 10u);
    ui_async_print_time_timer_stop();
}

TEST_F(MessageBox, StandbyPreviewChoiceIsStoredWhileTheOverlayHasNoPicture) {
    ui_async_set_standby_preview_img(1);
    EXPECT_EQ(ui_standby_preview_kind(), 1);
    ui_async_set_standby_preview_img(0);
    EXPECT_EQ(ui_standby_preview_kind(), 0);
}
}  // namespace
