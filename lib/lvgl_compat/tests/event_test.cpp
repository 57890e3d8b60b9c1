// Input and event behaviour: the click sequence with press lock, long press timing, checkable
// toggling, focus on click, bubbling and the class handler order, scroll versus click.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_disp.h"

namespace {
// Shared by all tests because the event callback is a plain function. SetUp empties it, and tests
// clear it again to drop the events of their own preparation.
std::vector<std::string> g_log;

// Returns null for any other code. The recorder listens to LV_EVENT_ALL, so this is what keeps
// unrelated events out of the expected logs.
const char *code_name(lv_event_code_t c) {
    switch (c) {
        case LV_EVENT_PRESSED:
            return "pressed";
        case LV_EVENT_PRESSING:
            return "pressing";
        case LV_EVENT_PRESS_LOST:
            return "press_lost";
        case LV_EVENT_SHORT_CLICKED:
            return "short_clicked";
        case LV_EVENT_LONG_PRESSED:
            return "long_pressed";
        case LV_EVENT_LONG_PRESSED_REPEAT:
            return "long_pressed_repeat";
        case LV_EVENT_CLICKED:
            return "clicked";
        case LV_EVENT_RELEASED:
            return "released";
        case LV_EVENT_VALUE_CHANGED:
            return "value_changed";
        case LV_EVENT_FOCUSED:
            return "focused";
        case LV_EVENT_DEFOCUSED:
            return "defocused";
        case LV_EVENT_SCROLL_BEGIN:
            return "scroll_begin";
        case LV_EVENT_SCROLL_END:
            return "scroll_end";
        default:
            return nullptr;
    }
}

// Records input events, collapsing repeated "pressing".
void record(lv_event_t *e) {
    const char *n = code_name(lv_event_get_code(e));
    if (!n) return;
    std::string s = n;
    // User data, when given, must be a C string naming the object: "item" turns "pressed" into
    // "item:pressed". Null leaves the bare event name.
    if (lv_event_get_user_data(e))
        s = std::string(static_cast<const char *>(lv_event_get_user_data(e))) + ":" + s;
    // Only direct repeats are dropped, since the number of "pressing" events depends on how long
    // the press is held. One that follows a different entry is logged again, so a log may hold it
    // twice. The comparison includes the prefix, which keeps two objects apart.
    if (s.find("pressing") != std::string::npos && !g_log.empty() && g_log.back() == s) return;
    g_log.push_back(s);
}

// Gives each test a freshly started library with a display, a pointer and one button on the active
// screen. The display and pointer are members, so they outlive the lv_deinit call in TearDown.
class Input : public ::testing::Test {
  protected:
    lvtest::TestDisplay disp;
    lvtest::TestPointer ptr;
    lv_obj_t *btn = nullptr;

    void SetUp() override {
        // The order matters: the library must be up before the display is registered, and the
        // active screen needs a display. The button then covers x 10 to 109 and y 10 to 59, which
        // the coordinates in the tests rely on.
        lv_init();
        g_log.clear();
        disp.init(320, 240);
        ptr.init();
        btn = lv_obj_create(lv_scr_act());
        lv_obj_set_pos(btn, 10, 10);
        lv_obj_set_size(btn, 100, 50);
        // A drag on the button must not start scrolling the button itself.
        lv_obj_clear_flag(btn, LV_OBJ_FLAG_SCROLLABLE);
        lv_obj_add_event_cb(btn, record, LV_EVENT_ALL, nullptr);
        lvtest::run_ms(20);
    }
    void TearDown() override { lv_deinit(); }

    // Only changes what the pointer will report. Events follow when the input device is next read,
    // so a test has to let time run after this and after release().
    void press_at(lv_coord_t x, lv_coord_t y) {
        ptr.point = {x, y};
        ptr.pressed = true;
    }
    void release() { ptr.pressed = false; }
};
}  // namespace

TEST_F(Input, ClickSendsPressedReleasedShortClickedClicked) {
    press_at(50, 30);
    lvtest::run_ms(50);
    release();
    lvtest::run_ms(20);
    // The focus moves on the press, not on the click. The 50 ms hold is well short of a long
    // press, so the short click is reported just before the click.
    EXPECT_EQ(g_log, (std::vector<std::string>{"pressed", "focused", "pressing", "released",
                                               "short_clicked", "clicked"}));
}

TEST_F(Input, SlidingOffAPressLockedObjectStillClicks) {
    press_at(50, 30);
    lvtest::run_ms(30);
    ptr.point = {300, 200};  // far outside the object, on the screen
    lvtest::run_ms(30);
    release();
    lvtest::run_ms(20);
    // Exactly the log of a click that stays in place: the button keeps the press and no
    // "press_lost" appears. The lock is never set here, so it is on for a newly created object.
    EXPECT_EQ(g_log, (std::vector<std::string>{"pressed", "focused", "pressing", "released",
                                               "short_clicked", "clicked"}));
}

TEST_F(Input, SlidingOffWithoutPressLockLosesThePress) {
    // Without the lock, the object under the point is looked up again as the point moves. The
    // button therefore hears nothing of the later release, and its log ends without "released" or
    // "clicked".
    lv_obj_clear_flag(btn, LV_OBJ_FLAG_PRESS_LOCK);
    press_at(50, 30);
    lvtest::run_ms(30);
    ptr.point = {300, 200};
    lvtest::run_ms(30);
    release();
    lvtest::run_ms(20);
    // The screen under the point takes the press and the focus.
    EXPECT_EQ(g_log, (std::vector<std::string>{"pressed", "focused", "pressing", "press_lost",
                                               "defocused"}));
    EXPECT_FALSE(lv_obj_has_state(btn, LV_STATE_PRESSED));
}

TEST_F(Input, PressedStateIsSetOnPressAndClearedOnRelease) {
    press_at(50, 30);
    lvtest::run_ms(20);
    EXPECT_TRUE(lv_obj_has_state(btn, LV_STATE_PRESSED));
    release();
    lvtest::run_ms(20);
    EXPECT_FALSE(lv_obj_has_state(btn, LV_STATE_PRESSED));
}

TEST_F(Input, LongPressFiresAt410MsAndRepeatsEvery110Ms) {
    std::vector<uint32_t> long_at, repeat_at;
    // The callbacks are C function pointers, so their lambdas cannot capture. Static pointers give
    // them access to the local vectors.
    static std::vector<uint32_t> *lp, *rp;
    static uint32_t t0;
    lp = &long_at;
    rp = &repeat_at;
    lv_obj_add_event_cb(
        btn, [](lv_event_t *) { lp->push_back(lv_tick_elaps(t0)); }, LV_EVENT_LONG_PRESSED,
        nullptr);
    lv_obj_add_event_cb(
        btn, [](lv_event_t *) { rp->push_back(lv_tick_elaps(t0)); }, LV_EVENT_LONG_PRESSED_REPEAT,
        nullptr);
    press_at(50, 30);
    lv_tick_inc(10);
    lv_timer_handler();  // the press is read here
    // Times count from the read that noticed the press, not from press_at, which would shift each
    // expected value by 10 ms.
    t0 = lv_tick_get();
    lvtest::run_ms(400);
    // After exactly 400 ms nothing has fired yet; the next 10 ms bring the event, so the time has
    // to exceed 400.
    EXPECT_TRUE(long_at.empty());
    lvtest::run_ms(10);
    EXPECT_EQ(long_at, (std::vector<uint32_t>{410}));
    lvtest::run_ms(300);
    // Repeats come 110 ms apart, counted from the long press: 410 + 110 = 520, then 630. The run
    // stops at 710, before a third one at 740.
    EXPECT_EQ(repeat_at, (std::vector<uint32_t>{520, 630}));
}

TEST_F(Input, AfterALongPressAReleaseClicksWithoutShortClick) {
    press_at(50, 30);
    lvtest::run_ms(500);
    release();
    lvtest::run_ms(20);
    // 500 ms passes the long press at 410 but not the first repeat at 520. "pressing" shows up
    // twice because "long_pressed" stands between the two runs. The click is still sent; only the
    // short click is left out.
    EXPECT_EQ(g_log, (std::vector<std::string>{"pressed", "focused", "pressing", "long_pressed",
                                               "pressing", "released", "clicked"}));
}

TEST_F(Input, CheckableTogglesBeforeTheUsersReleasedCallback) {
    lv_obj_add_flag(btn, LV_OBJ_FLAG_CHECKABLE);
    static bool checked_in_released;
    lv_obj_add_event_cb(
        btn,
        [](lv_event_t *e) {
            // Reads the state during the event itself, since a check after the release could not
            // tell whether the toggle came before or after this callback.
            checked_in_released = lv_obj_has_state(lv_event_get_target(e), LV_STATE_CHECKED);
        },
        LV_EVENT_RELEASED, nullptr);
    press_at(50, 30);
    lvtest::run_ms(20);
    release();
    lvtest::run_ms(20);
    EXPECT_TRUE(checked_in_released);
    // "value_changed" precedes "released" because the object's own handling of the release toggles
    // it and sends the change before the added callbacks see the release.
    EXPECT_EQ(g_log, (std::vector<std::string>{"pressed", "focused", "pressing", "value_changed",
                                               "released", "short_clicked", "clicked"}));
    g_log.clear();
    // The toggle hangs on the event, not on the pointer: sending it by hand flips the object from
    // checked back to unchecked.
    lv_event_send(btn, LV_EVENT_RELEASED, nullptr);
    EXPECT_FALSE(lv_obj_has_state(btn, LV_STATE_CHECKED));
}

TEST_F(Input, ClickingAnotherObjectMovesTheFocus) {
    lv_obj_t *other = lv_obj_create(lv_scr_act());
    lv_obj_set_pos(other, 150, 10);
    lv_obj_set_size(other, 50, 50);
    lv_obj_add_event_cb(other, record, LV_EVENT_ALL, (void *)"other");
    lvtest::run_ms(20);
    // A first click gives the button the focus, so that there is a focus to take away. The log is
    // cleared afterwards to leave only the second press.
    press_at(50, 30);
    lvtest::run_ms(20);
    release();
    lvtest::run_ms(20);
    g_log.clear();
    press_at(170, 30);
    lvtest::run_ms(20);
    // The new object hears its press first; then the old one loses the focus before the new one
    // gains it.
    EXPECT_EQ(g_log, (std::vector<std::string>{"other:pressed", "defocused", "other:focused",
                                               "other:pressing"}));
    EXPECT_FALSE(lv_obj_has_state(btn, LV_STATE_FOCUSED));
    EXPECT_TRUE(lv_obj_has_state(other, LV_STATE_FOCUSED));
}

TEST_F(Input, HiddenAndNonClickableObjectsAreSkippedAndExtClickAreaCounts) {
    lv_obj_t *cover = lv_obj_create(lv_scr_act());
    lv_obj_set_pos(cover, 0, 0);
    lv_obj_set_size(cover, 200, 100);
    lvtest::run_ms(20);
    lv_point_t p = {50, 30};
    // The cover was created after the button and so lies above it; the search returns the topmost
    // match. Hiding it or making it non-clickable is each enough to let the button through.
    EXPECT_EQ(lv_indev_search_obj(lv_scr_act(), &p), cover);
    lv_obj_add_flag(cover, LV_OBJ_FLAG_HIDDEN);
    EXPECT_EQ(lv_indev_search_obj(lv_scr_act(), &p), btn);
    lv_obj_clear_flag(cover, LV_OBJ_FLAG_HIDDEN);
    lv_obj_clear_flag(cover, LV_OBJ_FLAG_CLICKABLE);
    EXPECT_EQ(lv_indev_search_obj(lv_scr_act(), &p), btn);
    lv_obj_add_flag(cover, LV_OBJ_FLAG_HIDDEN);
    lv_point_t near = {113, 30};  // 4 px right of the button
    EXPECT_EQ(lv_indev_search_obj(lv_scr_act(), &near), lv_scr_act());
    // The button ends at x = 109. Five extra pixels stretch its click area to 114, which takes in
    // 113, without changing its size.
    lv_obj_set_ext_click_area(btn, 5);
    EXPECT_EQ(lv_indev_search_obj(lv_scr_act(), &near), btn);
}

TEST_F(Input, AdvancedHitTestAsksTheObject) {
    lv_obj_add_flag(btn, LV_OBJ_FLAG_ADV_HITTEST);
    lv_obj_add_event_cb(
        btn,
        [](lv_event_t *e) {
            // With the advanced flag set, the search sends this event and takes the answer from
            // res. Both test points lie within the button's box, so the rejected one at x = 100
            // falls through to the screen.
            lv_hit_test_info_t *info = lv_event_get_hit_test_info(e);
            info->res = info->point->x < 60;  // only the left half
        },
        LV_EVENT_HIT_TEST, nullptr);
    lv_point_t left = {20, 30}, right = {100, 30};
    EXPECT_EQ(lv_indev_search_obj(lv_scr_act(), &left), btn);
    EXPECT_EQ(lv_indev_search_obj(lv_scr_act(), &right), lv_scr_act());
}

TEST_F(Input, ClassHandlerRunsFirstThenCallbacksInOrderThenBubbling) {
    lv_obj_t *child = lv_obj_create(btn);
    lv_obj_add_flag(child, LV_OBJ_FLAG_EVENT_BUBBLE);
    static std::vector<std::string> order;
    order.clear();
    lv_obj_add_event_cb(
        child,
        [](lv_event_t *e) {
            // The pressed state is already set when the first callback runs, which proves that the
            // class handler came before it.
            order.push_back(lv_obj_has_state(lv_event_get_target(e), LV_STATE_PRESSED)
                                ? "first(pressed)"
                                : "first");
        },
        LV_EVENT_PRESSED, nullptr);
    lv_obj_add_event_cb(
        child, [](lv_event_t *) { order.push_back("second"); }, LV_EVENT_PRESSED, nullptr);
    lv_obj_add_event_cb(
        btn,
        [](lv_event_t *e) {
            // While an event bubbles, the target stays the child and the current target is the
            // object whose callbacks are running. They differ here, so "parent" is logged.
            order.push_back(lv_event_get_current_target(e) == lv_event_get_target(e) ? "own"
                                                                                     : "parent");
        },
        LV_EVENT_PRESSED, nullptr);
    lv_event_send(child, LV_EVENT_PRESSED, nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"first(pressed)", "second", "parent"}));
    // Without the bubble flag the parent hears nothing.
    order.clear();
    lv_obj_clear_flag(child, LV_OBJ_FLAG_EVENT_BUBBLE);
    lv_event_send(child, LV_EVENT_PRESSED, nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"first(pressed)", "second"}));
}

TEST_F(Input, RemovedCallbacksAreNotCalledAndDeletionStopsTheSend) {
    static int calls;
    calls = 0;
    auto cb = [](lv_event_t *) { calls++; };
    // The same function is added twice with different user data, so a removal has to pick the
    // right entry. Removing by descriptor leaves the second, and one send adds one call.
    lv_event_dsc_t *d = lv_obj_add_event_cb(btn, cb, LV_EVENT_REFRESH, (void *)1);
    lv_obj_add_event_cb(btn, cb, LV_EVENT_REFRESH, (void *)2);
    EXPECT_TRUE(lv_obj_remove_event_dsc(btn, d));
    lv_event_send(btn, LV_EVENT_REFRESH, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(lv_obj_remove_event_cb_with_user_data(btn, cb, (void *)2));
    lv_event_send(btn, LV_EVENT_REFRESH, nullptr);
    EXPECT_EQ(calls, 1);
    lv_obj_add_event_cb(
        btn, [](lv_event_t *e) { lv_obj_del(lv_event_get_target(e)); }, LV_EVENT_REFRESH, nullptr);
    lv_obj_add_event_cb(btn, cb, LV_EVENT_REFRESH, nullptr);
    // The first callback deletes the button in the middle of the send. LV_RES_INV reports that to
    // the sender, and the callback added after it must not run, so calls stays at 1. The btn
    // pointer must not be used after this.
    EXPECT_EQ(lv_event_send(btn, LV_EVENT_REFRESH, nullptr), LV_RES_INV);
    EXPECT_EQ(calls, 1);
}

TEST_F(Input, DraggingAScrollableParentScrollsAndEndsInReleasedWithoutClick) {
    lv_obj_t *list = lv_obj_create(lv_scr_act());
    lv_obj_set_pos(list, 150, 0);
    lv_obj_set_size(list, 100, 200);
    lv_obj_t *item = lv_obj_create(list);
    // The item is 600 high in a list 200 high, which gives the list something to scroll.
    lv_obj_set_size(item, 80, 600);
    lv_obj_add_event_cb(item, record, LV_EVENT_ALL, (void *)"item");
    lv_obj_add_event_cb(list, record, LV_EVENT_ALL, (void *)"list");
    lvtest::run_ms(20);
    g_log.clear();
    press_at(200, 150);
    lvtest::run_ms(20);
    // Moves up 80 pixels in steps of 8, with time for reads in between, so the movement arrives as
    // a drag and not as one jump.
    for (int i = 0; i < 10; i++) {
        ptr.point.y = (lv_coord_t)(ptr.point.y - 8);
        lvtest::run_ms(10);
    }
    release();
    // Leaves time for the scrolling to come to rest after the release; the log expects
    // "scroll_end" last.
    lvtest::run_ms(1000);
    EXPECT_GT(lv_obj_get_scroll_y(list), 40);
    // The item keeps the press while the list scrolls, so it gets "released" and not "press_lost",
    // but neither kind of click. Its second "pressing" is logged because "list:scroll_begin" came
    // between.
    std::vector<std::string> want = {"item:pressed",      "item:focused",  "item:pressing",
                                     "list:scroll_begin", "item:pressing", "item:released",
                                     "list:scroll_end"};
    EXPECT_EQ(g_log, want);
    EXPECT_FALSE(lv_obj_has_state(item, LV_STATE_PRESSED));
}
