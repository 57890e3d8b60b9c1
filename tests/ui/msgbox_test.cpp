// Message boxes: the slot, refusal and duplicate rules, the looks of the buttons, closing by
// click, by text and by a remembered box, whose a box is and how it goes with its owner, the
// boxes about the hardware that hold the starts, the standby wake, cross-thread requests, and the
// UI-down rule.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/dev_path.h"
#include "core/ui_thread.h"
#include "machine/board/board_update.h"
#include "machine/print/print_start_hold.h"
#include "machine/print/print_time.h"
#include "machine/print/standby.h"
#include "support/case_name.h"
#include "support/slurp.h"
#include "support/ui_fixture.h"
#include "ui/msgbox.h"
#include "ui/qr_help.h"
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

// ---- whose a box is ----

// Every way an owner ends, as the program ends it.
enum class End {
    ItsScreenIsLeft,      // for another screen, kept
    ItsScreenIsDeleted,   // left and deleted
    VatCleaningLetsGo,    // through the hardware record's event, as the program wires it
    ThePrintLetsGo,       // the same for the print
    APrintTakesOver,      // the printing screen loads
    TheFactoryPanelEnds,  // closes its own boxes
    Count
};
const char *const kEndNames[] = {"ItsScreenIsLeft", "ItsScreenIsDeleted", "VatCleaningLetsGo",
                                 "ThePrintLetsGo",  "APrintTakesOver",    "TheFactoryPanelEnds"};

// A kind of box: how it is opened (and the screen it is opened on), and after which ends it is
// gone (a letter per end, in the order above: g goes, s stays).
struct BoxKind {
    const char *name;
    screen_id_t screen;
    void (*own)(int slot);  // null: the default owner
    bool help;              // a help box instead of a message box
    const char *fate;
};
const BoxKind kKinds[] = {
    {"AScreensBox", SCREEN_FILE, nullptr, false, "ggssgs"},
    {"AScreensHelpBox", SCREEN_FILE, nullptr, true, "ggssgs"},
    {"ThePrintingScreensBox", SCREEN_PRINTING, nullptr, false, "ggssss"},
    {"AVatCleaningBox", SCREEN_FILE, [](int s) { message_box_set_holder(s, HW_VAT_CLEANING); },
     false, "ssgsgs"},
    {"ThePrintsBox", SCREEN_FILE, [](int s) { message_box_set_holder(s, HW_PRINT); }, false,
     "sssgss"},
    {"AFactoryPanelBox", SCREEN_HARDWARE_TESTING,
     [](int s) { message_box_set_holder(s, HW_FACTORY_TEST); }, false, "ssssgg"},
    {"ABoxAboutTheHardware", SCREEN_FILE, message_box_set_hardware_fault, false, "ssssss"},
    {"ABoxGivenToTheHomePage", SCREEN_PRINTING,
     [](int s) { message_box_set_owner(s, msgbox_owner_screen(SCREEN_MAINPAGE)); }, false,
     "ssssgs"},
};

struct OwnerCase {
    const BoxKind *kind;
    End end;
};
void PrintTo(const OwnerCase &c, std::ostream *os) {
    *os << c.kind->name << " / " << kEndNames[int(c.end)];
}

class OwnedBoxes : public MessageBox {
  protected:
    void SetUp() override {
        MessageBox::SetUp();
        // As the program wires it: a holder's let-go closes its boxes.
        hw_owner_events.holder_let_go = message_box_holder_let_go;
    }
    void TearDown() override {
        hw_owner_events = hw_owner_events_t{};
        MessageBox::TearDown();
    }
    static void load(screen_id_t id, bool clean = false) {
        ui_LoadScreen(id, clean, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    }
    static void end(End e) {
        switch (e) {
            case End::ItsScreenIsLeft:
                load(SCREEN_SYSTEM);
                break;
            case End::ItsScreenIsDeleted:
                load(SCREEN_SYSTEM, true);
                break;
            case End::VatCleaningLetsGo:
                ASSERT_TRUE(hw_owner_take(HW_VAT_CLEANING, 0));
                hw_owner_release(HW_VAT_CLEANING);
                break;
            case End::ThePrintLetsGo:
                ASSERT_TRUE(hw_owner_take(HW_PRINT, 0));
                hw_owner_release(HW_PRINT);
                break;
            case End::APrintTakesOver:
                message_box_close_for_print();
                break;
            case End::TheFactoryPanelEnds:
                message_box_close_holder(HW_FACTORY_TEST);
                break;
            case End::Count:
                break;
        }
    }
};

class BoxOwner : public OwnedBoxes, public ::testing::WithParamInterface<OwnerCase> {};

// Each kind of box against each way an owner ends: a box goes with its own owner's end and with
// no other; a print's taking of the printer leaves only the print's boxes and those about the
// hardware. The slot is free again afterwards, and a later box in it is not taken for it.
TEST_P(BoxOwner, GoesWithItsOwnerOnly) {
    const BoxKind &k = *GetParam().kind;
    const End e = GetParam().end;
    load(k.screen);
    const int slot =
        k.help ? qr_box_create("Help", "https://example.invalid", "kind", true) : open("kind");
    ASSERT_GE(slot, 0);
    if (k.own) k.own(slot);
    const int other = open("other");  // the default owner: its screen
    ASSERT_GE(other, 0);
    lv_obj_t *shade = guider_ui.msgbox[slot].box_shade;
    end(e);
    const bool goes = k.fate[int(e)] == 'g';
    EXPECT_EQ(guider_ui.msgbox[slot].box_shade == shade && lv_obj_is_valid(shade), !goes)
        << (goes ? "stayed" : "went");
    if (goes) {
        EXPECT_EQ(guider_ui.msgbox[slot].box_shade, nullptr) << "the slot is not free";
        EXPECT_FALSE(message_box_owner(slot, nullptr));
    }
}

std::vector<OwnerCase> owner_cases() {
    std::vector<OwnerCase> out;
    for (const BoxKind &k : kKinds)
        for (int e = 0; e < int(End::Count); ++e) out.push_back({&k, End(e)});
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryKindAgainstEveryEnd, BoxOwner, ::testing::ValuesIn(owner_cases()),
                         [](const ::testing::TestParamInfo<OwnerCase> &i) {
                             return std::string(i.param.kind->name) + "When" +
                                    kEndNames[int(i.param.end)];
                         });

// A box opened while a screen is being built or loaded is that screen's, not the one left.
TEST_F(OwnedBoxes, ABoxOpenedByAScreensLoadIsThatScreens) {
    static int built_slot;
    built_slot = -1;
    ui_screen_register(
        SCREEN_HEATER,
        [] {
            build_test_screen<SCREEN_HEATER>();
            built_slot = open("built");
        },
        &test_screen[SCREEN_HEATER]);
    load(SCREEN_FILE);
    load(SCREEN_HEATER);
    ASSERT_GE(built_slot, 0);
    msgbox_owner_t o;
    ASSERT_TRUE(message_box_owner(built_slot, &o));
    EXPECT_EQ(o, msgbox_owner_screen(SCREEN_HEATER));
    load(SCREEN_SYSTEM);
    EXPECT_EQ(message_box_find_by_info("built"), -1);
}

// The boot screen stands only until the first screen: what opened under it is the home page's,
// where the boot leads. It stays over the first-use guide's first screen, and over the home page
// until that is left.
TEST_F(OwnedBoxes, TheBootScreensBoxesAreTheHomePages) {
    ASSERT_EQ(ui_get_current_screen_id(), SCREEN_START_ANIM);
    const int slot = open("at boot");
    msgbox_owner_t o;
    ASSERT_TRUE(message_box_owner(slot, &o));
    EXPECT_EQ(o, msgbox_owner_screen(SCREEN_MAINPAGE));
    load(SCREEN_LANGUAGE);
    EXPECT_EQ(message_box_find_by_info("at boot"), slot);
    load(SCREEN_MAINPAGE);
    EXPECT_EQ(message_box_find_by_info("at boot"), slot);
    load(SCREEN_FILE);
    EXPECT_EQ(message_box_find_by_info("at boot"), -1);
}

// A screen that leaves for another at once hands its boxes on: the box that says why stays.
TEST_F(OwnedBoxes, AScreensBoxesHandedOnStayWhenItIsLeft) {
    load(SCREEN_CONTROL);
    const int slot = open("why");
    message_box_hand_over(SCREEN_CONTROL, SCREEN_MAINPAGE);
    load(SCREEN_MAINPAGE, true);
    EXPECT_EQ(message_box_find_by_info("why"), slot);
    load(SCREEN_FILE);
    EXPECT_EQ(message_box_find_by_info("why"), -1);
}

// While a box about the hardware is open no print starts; with two open, the starts wait for
// both; however the last one closes, they are free again.
TEST_F(OwnedBoxes, BoxesAboutTheHardwareHoldTheStartsUntilTheLastIsAnswered) {
    load(SCREEN_FILE);
    EXPECT_EQ(print_start_hold(), "");
    const int first = message_box_create("Motor Error", "motor", nullptr, "OK", nullptr, nullptr,
                                         nullptr, nullptr, nullptr);
    message_box_set_hardware_fault(first);
    EXPECT_EQ(print_start_hold(), "Motor Error");
    EXPECT_TRUE(print_start_held("the test"));
    const int second = message_box_create("Overpressure", "pressure", nullptr, "OK", nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    message_box_set_hardware_fault(second);
    lv_event_send(guider_ui.msgbox[first].btn_left, LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(print_start_hold(), "Overpressure");
    message_box_close_for_print();
    load(SCREEN_SYSTEM, true);
    EXPECT_EQ(print_start_hold(), "Overpressure") << "only its answer ends it";
    message_box_close_by_info("pressure");
    EXPECT_EQ(print_start_hold(), "");
    EXPECT_FALSE(print_start_held("the test"));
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
