// Groups and focus: focus order with and without wrap, the focus and edge callbacks, freezing,
// members that cannot take the focus, deletion of the focused member, click focus through the
// group, the default group, keys and edit mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_disp.h"

namespace {
// Global because the event callback is a plain function. It keeps the order in which events
// arrive, which several tests compare exactly.
std::vector<std::string> g_log;

// Registered for all events but logs four kinds, as the object's name and the event, such as
// "a:focused". The name comes in as user data.
void record_focus(lv_event_t *e) {
    const char *name = static_cast<const char *>(lv_event_get_user_data(e));
    lv_event_code_t c = lv_event_get_code(e);
    if (c == LV_EVENT_FOCUSED)
        g_log.push_back(std::string(name) + ":focused");
    else if (c == LV_EVENT_DEFOCUSED)
        g_log.push_back(std::string(name) + ":defocused");
    else if (c == LV_EVENT_LEAVE)
        g_log.push_back(std::string(name) + ":leave");
    else if (c == LV_EVENT_KEY)
        g_log.push_back(std::string(name) + ":key " + std::to_string(lv_event_get_key(e)));
}

// Provides four objects, a to d, and an empty group. None of them is a member yet, so a test can
// choose which to add and use the rest as outsiders.
class Groups : public ::testing::Test {
  protected:
    lvtest::TestDisplay disp;
    lvtest::TestPointer ptr;
    lv_group_t *group = nullptr;
    lv_obj_t *objs[4] = {};
    const char *names[4] = {"a", "b", "c", "d"};

    void SetUp() override {
        lv_init();
        disp.init(400, 200);
        ptr.init();
        g_log.clear();
        group = lv_group_create();
        for (int i = 0; i < 4; i++) {
            objs[i] = lv_obj_create(lv_scr_act());
            lv_obj_set_size(objs[i], 80, 80);
            // Left edges at 10, 105, 200 and 295: the 80 px boxes do not overlap, so a click on
            // one centre cannot hit a neighbour.
            lv_obj_set_pos(objs[i], (lv_coord_t)(10 + i * 95), 10);
            lv_obj_add_event_cb(objs[i], record_focus, LV_EVENT_ALL, const_cast<char *>(names[i]));
        }
        lv_obj_update_layout(lv_scr_act());
    }
    void TearDown() override {
        // The default is cleared first so that it does not go on pointing at a deleted group.
        lv_group_set_default(nullptr);
        if (group) lv_group_del(group);
        lv_deinit();
    }
    // Adding the first object focuses it, so the log is cleared afterwards: tests start with a
    // focused and an empty log.
    void add_all() {
        for (lv_obj_t *o : objs) lv_group_add_obj(group, o);
        g_log.clear();
    }
    // Presses the object's centre for 30 ms and lets go for 30 ms. Time has to pass in both states
    // because the pointer is read as the simulated time advances.
    void click(lv_obj_t *o) {
        lv_area_t a;
        lv_obj_get_coords(o, &a);
        ptr.point = {(lv_coord_t)((a.x1 + a.x2) / 2), (lv_coord_t)((a.y1 + a.y2) / 2)};
        ptr.pressed = true;
        lvtest::run_ms(30);
        ptr.pressed = false;
        lvtest::run_ms(30);
    }
};

using Log = std::vector<std::string>;

TEST_F(Groups, FirstMemberIsFocusedWhenAdded) {
    lv_group_add_obj(group, objs[0]);
    EXPECT_EQ(Log{"a:focused"}, g_log);
    EXPECT_EQ(objs[0], lv_group_get_focused(group));
    EXPECT_TRUE(lv_obj_has_state(objs[0], LV_STATE_FOCUSED));
    lv_group_add_obj(group, objs[1]);
    EXPECT_EQ(objs[0], lv_group_get_focused(group));
    EXPECT_EQ(2u, lv_group_get_obj_count(group));
}

TEST_F(Groups, FocusNextWrapsFromTheLastToTheFirstAndPrevGoesBack) {
    add_all();
    static int focus_cb_calls = 0;
    // The lambda can only reach a static, and a static keeps its value if the test is repeated in
    // one process, so it is reset here.
    focus_cb_calls = 0;
    lv_group_set_focus_cb(group, [](lv_group_t *) { focus_cb_calls++; });
    lv_obj_t *seen[5];
    for (auto &s : seen) {
        lv_group_focus_next(group);
        s = lv_group_get_focused(group);
    }
    EXPECT_EQ(objs[1], seen[0]);
    EXPECT_EQ(objs[3], seen[2]);
    EXPECT_EQ(objs[0], seen[3]);  // wrapped
    EXPECT_EQ(objs[1], seen[4]);
    EXPECT_EQ(5, focus_cb_calls);
    // The old member is told before the new one.
    EXPECT_EQ((Log{"a:defocused", "b:focused"}), Log(g_log.begin(), g_log.begin() + 2));
    lv_group_focus_prev(group);
    lv_group_focus_prev(group);
    EXPECT_EQ(objs[3], lv_group_get_focused(group));  // wrapped backwards
    EXPECT_FALSE(lv_obj_has_state(objs[1], LV_STATE_FOCUSED));
    EXPECT_TRUE(lv_obj_has_state(objs[3], LV_STATE_FOCUSED));
}

TEST_F(Groups, WithoutWrapFocusStopsAtTheEndsAndReportsTheEdge) {
    add_all();
    static std::vector<bool> edges;
    edges.clear();
    lv_group_set_wrap(group, false);
    lv_group_set_edge_cb(group, [](lv_group_t *, bool next) { edges.push_back(next); });
    // The focus is on a, so stepping back reports an edge with false. Of the five steps forward,
    // three reach b, c and d and the last two report true.
    lv_group_focus_prev(group);
    EXPECT_EQ(objs[0], lv_group_get_focused(group));
    for (int i = 0; i < 5; i++) lv_group_focus_next(group);
    EXPECT_EQ(objs[3], lv_group_get_focused(group));
    EXPECT_EQ((std::vector<bool>{false, true, true}), edges);
}

TEST_F(Groups, DisabledAndHiddenMembersAreSkipped) {
    add_all();
    lv_obj_add_state(objs[1], LV_STATE_DISABLED);
    lv_obj_t *inner = lv_obj_create(objs[2]);
    // The order is now a, b, c, d, inner. From a the focus passes the disabled b and the hidden c
    // to reach d; the next step passes inner, whose parent is hidden, and wraps to a.
    lv_group_add_obj(group, inner);
    lv_obj_add_flag(objs[2], LV_OBJ_FLAG_HIDDEN);  // hides inner too
    lv_group_focus_next(group);
    EXPECT_EQ(objs[3], lv_group_get_focused(group));
    lv_group_focus_next(group);
    EXPECT_EQ(objs[0], lv_group_get_focused(group));
}

TEST_F(Groups, FrozenGroupKeepsItsFocus) {
    add_all();
    lv_group_focus_freeze(group, true);
    // Freezing blocks the step as well as the direct request, and neither leaves an event in the
    // log.
    lv_group_focus_next(group);
    lv_group_focus_obj(objs[2]);
    EXPECT_EQ(objs[0], lv_group_get_focused(group));
    EXPECT_TRUE(g_log.empty());
    lv_group_focus_freeze(group, false);
    lv_group_focus_obj(objs[2]);
    EXPECT_EQ(objs[2], lv_group_get_focused(group));
}

TEST_F(Groups, FocusingTheFocusedMemberAgainSendsFocusedOnly) {
    add_all();
    lv_group_focus_obj(objs[0]);
    // No defocused event comes first, so a handler must cope with being focused twice in a row.
    EXPECT_EQ(Log{"a:focused"}, g_log);
}

TEST_F(Groups, DeletingTheFocusedMemberMovesTheFocusToThePreviousOne) {
    add_all();
    lv_group_focus_obj(objs[2]);
    lv_obj_del(objs[2]);
    EXPECT_EQ(objs[1], lv_group_get_focused(group));
    EXPECT_EQ(3u, lv_group_get_obj_count(group));
    // So far the focus went back from c to b. With this policy, deleting b moves it forward to d,
    // since c is already gone.
    lv_group_set_refocus_policy(group, LV_GROUP_REFOCUS_POLICY_NEXT);
    lv_obj_del(objs[1]);
    EXPECT_EQ(objs[3], lv_group_get_focused(group));
    lv_obj_del(objs[0]);
    lv_obj_del(objs[3]);
    EXPECT_EQ(nullptr, lv_group_get_focused(group));
    EXPECT_EQ(0u, lv_group_get_obj_count(group));
}

TEST_F(Groups, DeletingTheGroupReleasesItsMembers) {
    add_all();
    lv_group_del(group);
    // TearDown() deletes the group unless this is null.
    group = nullptr;
    EXPECT_EQ(nullptr, lv_obj_get_group(objs[0]));
    EXPECT_FALSE(lv_obj_has_state(objs[0], LV_STATE_FOCUSED));
    lv_obj_del(objs[0]);  // no group to update any more
}

TEST_F(Groups, ClickingAMemberFocusesItThroughTheGroup) {
    lv_group_add_obj(group, objs[0]);
    lv_group_add_obj(group, objs[1]);
    g_log.clear();
    click(objs[1]);
    EXPECT_EQ((Log{"a:defocused", "b:focused"}), g_log);
    EXPECT_EQ(objs[1], lv_group_get_focused(group));
    // From a member to an object outside: the member is left, not defocused.
    g_log.clear();
    click(objs[3]);
    EXPECT_EQ((Log{"b:leave", "d:focused"}), g_log);
    // The group still remembers b although d outside it was clicked. That is why the next click
    // defocuses both d and b before a is focused.
    EXPECT_EQ(objs[1], lv_group_get_focused(group));
    // From outside back to a member: the outside object is defocused.
    g_log.clear();
    click(objs[0]);
    EXPECT_EQ((Log{"d:defocused", "b:defocused", "a:focused"}), g_log);
}

TEST_F(Groups, ObjectsOfGroupClassesJoinTheDefaultGroup) {
    // Must be set before the objects are created, because they join while being made. The matrix
    // is the first member and so gets the focus at once.
    lv_group_set_default(group);
    lv_obj_t *plain = lv_obj_create(lv_scr_act());
    lv_obj_t *matrix = lv_btnmatrix_create(lv_scr_act());
    EXPECT_EQ(nullptr, lv_obj_get_group(plain));
    EXPECT_EQ(group, lv_obj_get_group(matrix));
    EXPECT_EQ(matrix, lv_group_get_focused(group));
}

TEST_F(Groups, KeysGoToTheFocusedMemberUnlessItIsDisabled) {
    add_all();
    lv_group_send_data(group, LV_KEY_ENTER);
    lv_obj_add_state(objs[0], LV_STATE_DISABLED);
    lv_group_send_data(group, 'x');
    // LV_KEY_ENTER has the value 10. The 'x' leaves no entry: the focused member is disabled by
    // then, and the key is not passed on to another one.
    EXPECT_EQ(Log{"a:key 10"}, g_log);
}

TEST_F(Groups, EditModeRefocusesWithTheEditedState) {
    add_all();
    lv_group_set_editing(group, true);
    EXPECT_TRUE(lv_obj_has_state(objs[0], LV_STATE_EDITED));
    // Entering edit mode focuses the same member again, without a defocused event, so that it
    // takes on the edited state.
    EXPECT_EQ(Log{"a:focused"}, g_log);
    lv_group_focus_obj(objs[1]);  // leaves edit mode
    EXPECT_FALSE(lv_group_get_editing(group));
    EXPECT_FALSE(lv_obj_has_state(objs[0], LV_STATE_EDITED | LV_STATE_FOCUSED));
    EXPECT_FALSE(lv_obj_has_state(objs[1], LV_STATE_EDITED));
}
}  // namespace
