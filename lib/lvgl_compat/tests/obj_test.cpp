// Object tree: creation, children order, deletion with its events and animations, validity of
// stale pointers, asynchronous and delayed deletion, classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_disp.h"

namespace {
// Checks the life of objects in the tree: order among siblings, the ways to delete, what
// construction and themes do to a new object, and whether a background picture hides what is
// behind it. Each test starts from a fresh library and display and hangs its objects on the active
// screen. Asynchronous and delayed deletions only take effect when timers run, so those tests call
// lv_timer_handler or run_ms between their checks. Static traces are cleared at the start of a
// test, since they outlive it.
class Objects : public ::testing::Test {
  protected:
    lvtest::TestDisplay disp;
    void SetUp() override {
        lv_init();
        disp.init(320, 240);
    }
    void TearDown() override { lv_deinit(); }
};

// Gives an animation a callback to run without touching its target, so an object and a plain int
// can both be animated.
void noop_exec(void *, int32_t) {}
}  // namespace

TEST_F(Objects, ChildrenKeepTheirOrderAndNegativeIndicesCountFromTheEnd) {
    lv_obj_t *p = lv_obj_create(lv_scr_act());
    lv_obj_t *a = lv_obj_create(p), *b = lv_obj_create(p), *c = lv_obj_create(p);
    EXPECT_EQ(lv_obj_get_child_cnt(p), 3u);
    EXPECT_EQ(lv_obj_get_child(p, 0), a);
    EXPECT_EQ(lv_obj_get_child(p, -1), c);
    // With three children, -3 is the first one. One step further in either direction gives null
    // instead of wrapping around.
    EXPECT_EQ(lv_obj_get_child(p, -3), a);
    EXPECT_EQ(lv_obj_get_child(p, 3), nullptr);
    EXPECT_EQ(lv_obj_get_child(p, -4), nullptr);
    // Foreground means the end of the list, so the order becomes b, c, a. Moving c to the
    // background then makes it c, b, a.
    lv_obj_move_foreground(a);
    EXPECT_EQ(lv_obj_get_index(a), 2u);
    lv_obj_move_background(c);
    EXPECT_EQ(lv_obj_get_child(p, 0), c);
    EXPECT_EQ(lv_obj_get_screen(a), lv_scr_act());
    EXPECT_EQ(lv_obj_get_parent(a), p);
    lv_obj_t *q = lv_obj_create(lv_scr_act());
    // The move takes b out of its old parent, which keeps two children.
    lv_obj_set_parent(b, q);
    EXPECT_EQ(lv_obj_get_child_cnt(p), 2u);
    EXPECT_EQ(lv_obj_get_child(q, 0), b);
}

TEST_F(Objects, DeletionSendsDeleteToEveryDescendantAndInvalidatesThePointers) {
    static std::vector<lv_obj_t *> deleted;
    deleted.clear();
    lv_obj_t *p = lv_obj_create(lv_scr_act());
    lv_obj_t *c = lv_obj_create(p);
    lv_obj_t *g = lv_obj_create(c);
    for (lv_obj_t *o : {p, c, g})
        lv_obj_add_event_cb(
            o, [](lv_event_t *e) { deleted.push_back(lv_event_get_target(e)); }, LV_EVENT_DELETE,
            nullptr);
    lv_obj_del(p);
    // The parent reports first and its descendants follow, so a handler on the parent runs before
    // those of its children.
    EXPECT_EQ(deleted, (std::vector<lv_obj_t *>{p, c, g}));
    EXPECT_FALSE(lv_obj_is_valid(p));
    EXPECT_FALSE(lv_obj_is_valid(g));
    EXPECT_TRUE(lv_obj_is_valid(lv_scr_act()));
    EXPECT_TRUE(lv_obj_is_valid(lv_layer_top()));
    EXPECT_TRUE(lv_obj_is_valid(lv_layer_sys()));
}

TEST_F(Objects, AStalePointerStaysInvalidAfterManyNewObjects) {
    lv_obj_t *old = lv_obj_create(lv_scr_act());
    lv_obj_del(old);
    std::vector<lv_obj_t *> fresh;
    // Validity is judged by address, so an early reuse of the freed address would make the stale
    // pointer look alive. Many new objects would bring such a reuse to light.
    for (int i = 0; i < 200; i++) fresh.push_back(lv_obj_create(lv_scr_act()));
    for (lv_obj_t *o : fresh) EXPECT_NE(o, old);
    EXPECT_FALSE(lv_obj_is_valid(old));
}

TEST_F(Objects, DeleteAsyncTwiceDeletesOnce) {
    static int deletes;
    deletes = 0;
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    lv_obj_add_event_cb(
        o, [](lv_event_t *) { deletes++; }, LV_EVENT_DELETE, nullptr);
    lv_obj_del_async(o);
    // The second request comes while the first is still waiting, and the object stays valid until
    // the timers run.
    lv_obj_del_async(o);
    EXPECT_TRUE(lv_obj_is_valid(o));
    lv_timer_handler();
    EXPECT_EQ(deletes, 1);
    EXPECT_FALSE(lv_obj_is_valid(o));
    // A second run would expose a request left over from the double call.
    lv_timer_handler();
    EXPECT_EQ(deletes, 1);
}

TEST_F(Objects, DeleteAsyncAfterADirectDeleteDoesNothing) {
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    lv_obj_del_async(o);
    // The direct delete must also cancel the waiting request, or the handler would later act on a
    // dead pointer.
    lv_obj_del(o);
    lv_obj_t *n = lv_obj_create(lv_scr_act());
    lv_timer_handler();
    EXPECT_TRUE(lv_obj_is_valid(n));
    // Only n is left, so the handler removed nothing else.
    EXPECT_EQ(lv_obj_get_child_cnt(lv_scr_act()), 1u);
}

TEST_F(Objects, DeletingAnObjectDeletesItsAnimations) {
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, o);
    lv_anim_set_exec_cb(&a, noop_exec);
    lv_anim_set_time(&a, 1000);
    lv_anim_start(&a);
    int other = 0;
    // The descriptor is reused for a second target. The first animation keeps running on o, which
    // shows that lv_anim_start does not depend on the descriptor afterwards.
    lv_anim_set_var(&a, &other);
    lv_anim_start(&a);
    EXPECT_EQ(lv_anim_count_running(), 2u);
    lv_obj_del(o);
    EXPECT_EQ(lv_anim_count_running(), 1u);
    // A null callback matches any animation of that target.
    EXPECT_EQ(lv_anim_get(o, nullptr), nullptr);
    EXPECT_NE(lv_anim_get(&other, nullptr), nullptr);
}

TEST_F(Objects, DelayedDeletionHappensAfterTheDelay) {
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    lv_obj_del_delayed(o, 100);
    lvtest::run_ms(80);
    EXPECT_TRUE(lv_obj_is_valid(o));
    // 130 ms have passed in total by now, well beyond the delay of 100.
    lvtest::run_ms(50);
    EXPECT_FALSE(lv_obj_is_valid(o));
}

TEST_F(Objects, CleanDeletesOnlyTheChildren) {
    lv_obj_t *p = lv_obj_create(lv_scr_act());
    lv_obj_t *c = lv_obj_create(p);
    // The grandchild goes together with c, so only p survives the clean.
    lv_obj_create(c);
    lv_obj_clean(p);
    EXPECT_TRUE(lv_obj_is_valid(p));
    EXPECT_FALSE(lv_obj_is_valid(c));
    EXPECT_EQ(lv_obj_get_child_cnt(p), 0u);
}

TEST_F(Objects, DerivedClassesConstructBaseFirstAndDestructLeafFirst) {
    static std::vector<const char *> trace;
    trace.clear();
    // The lv_obj_t has to be the first member, because the library hands out lv_obj_t pointers
    // that are cast to Widget.
    struct Widget {
        lv_obj_t obj;
        int value;
    };
    // Static, because objects refer to their class for as long as they live. The initializers go
    // by position and must keep the field order of lv_obj_class_t.
    static const lv_obj_class_t widget_class = {
        &lv_obj_class,
        [](const lv_obj_class_t *, lv_obj_t *obj) {
            // The clickable flag is set by the base constructor, so finding it here proves that
            // the base ran first.
            trace.push_back(lv_obj_has_flag(obj, LV_OBJ_FLAG_CLICKABLE) ? "ctor(base done)"
                                                                        : "ctor");
            reinterpret_cast<Widget *>(obj)->value = 7;
            // This holds only because the base, which sets the flag, has already run.
            lv_obj_clear_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
        },
        [](const lv_obj_class_t *, lv_obj_t *) { trace.push_back("dtor"); },
        nullptr,
        [](const lv_obj_class_t *cls, lv_event_t *e) {
            // The base handles the event first, and any result other than OK ends the handling
            // here.
            if (lv_obj_event_base(cls, e) != LV_RES_OK) return;
            if (lv_event_get_code(e) == LV_EVENT_GET_SELF_SIZE) {
                lv_point_t *p = lv_event_get_self_size_info(e);
                // Taking the maximum keeps a larger size that the base may have reported. With
                // content sizing the widget ends up 42x17.
                p->x = LV_MAX(p->x, 42);
                p->y = LV_MAX(p->y, 17);
            }
        },
        LV_SIZE_CONTENT,
        LV_SIZE_CONTENT,
        LV_OBJ_CLASS_EDITABLE_INHERIT,
        LV_OBJ_CLASS_GROUP_DEF_TRUE,
        sizeof(Widget),
    };
    lv_obj_t *w = lv_obj_class_create_obj(&widget_class, lv_scr_act());
    // Creating and initializing are separate steps, and the value and flags are read only after
    // both.
    lv_obj_class_init_obj(w);
    EXPECT_EQ(reinterpret_cast<Widget *>(w)->value, 7);
    EXPECT_TRUE(lv_obj_check_type(w, &widget_class));
    // The type check wants the exact class, while lv_obj_has_class also accepts a base class.
    EXPECT_FALSE(lv_obj_check_type(w, &lv_obj_class));
    EXPECT_TRUE(lv_obj_has_class(w, &lv_obj_class));
    EXPECT_FALSE(lv_obj_has_flag(w, LV_OBJ_FLAG_SCROLLABLE));
    EXPECT_TRUE(lv_obj_is_group_def(w));
    lv_obj_update_layout(w);
    EXPECT_EQ(lv_obj_get_width(w), 42);
    EXPECT_EQ(lv_obj_get_height(w), 17);
    lv_obj_del(w);
    EXPECT_EQ(trace, (std::vector<const char *>{"ctor(base done)", "dtor"}));
}

TEST_F(Objects, FlagsAndStatesOfANewObject) {
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    // Passing several flags asks whether all of them are set. lv_obj_has_flag_any below asks for
    // at least one.
    EXPECT_TRUE(lv_obj_has_flag(o, LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_PRESS_LOCK |
                                       LV_OBJ_FLAG_SCROLLABLE | LV_OBJ_FLAG_SCROLL_CHAIN |
                                       LV_OBJ_FLAG_CLICK_FOCUSABLE));
    EXPECT_FALSE(lv_obj_has_flag(lv_scr_act(), LV_OBJ_FLAG_PRESS_LOCK));
    EXPECT_FALSE(lv_obj_has_flag_any(lv_layer_top(), LV_OBJ_FLAG_CLICKABLE));
    lv_obj_add_state(o, LV_STATE_CHECKED | LV_STATE_DISABLED);
    EXPECT_TRUE(lv_obj_has_state(o, LV_STATE_CHECKED));
    lv_obj_clear_state(o, LV_STATE_CHECKED);
    // Clearing one state leaves the other, so the comparison is with the whole state value.
    EXPECT_EQ(lv_obj_get_state(o), LV_STATE_DISABLED);
    int data = 0;
    lv_obj_set_user_data(o, &data);
    EXPECT_EQ(lv_obj_get_user_data(o), &data);
}

TEST_F(Objects, TheDisplaysThemeStylesEveryNewObjectParentThemeFirst) {
    static std::vector<std::string> trace;
    trace.clear();
    static lv_style_t base_style;
    lv_style_init(&base_style);
    lv_style_set_radius(&base_style, 5);
    static lv_theme_t parent_th{}, th{};
    lv_theme_set_apply_cb(&parent_th, [](lv_theme_t *, lv_obj_t *o) {
        trace.push_back("parent");
        lv_obj_add_style(o, &base_style, 0);
    });
    lv_theme_set_apply_cb(&th, [](lv_theme_t *, lv_obj_t *o) {
        trace.push_back(lv_obj_check_type(o, &lv_obj_class) ? "child(obj)" : "child");
    });
    lv_theme_set_parent(&th, &parent_th);
    lv_disp_set_theme(disp.disp, &th);
    // Setting the theme may already run the callbacks for existing screens, so the trace starts
    // again for the one object under test.
    trace.clear();
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    EXPECT_EQ(trace, (std::vector<std::string>{"parent", "child(obj)"}));
    EXPECT_EQ(lv_obj_get_style_radius(o, 0), 5);
    // The object goes before the reset because it refers to base_style.
    lv_obj_del(o);
    lv_style_reset(&base_style);
}

// An opaque full-size background picture hides what lies behind the object, so the refresh may
// start there; a picture with alpha does not.
TEST_F(Objects, AnOpaqueFullSizeBackgroundPictureCoversTheObject) {
    static lv_color_t px[20 * 10];
    // The pixels stay the same in both checks, so only the colour format in the header can change
    // the answer.
    for (auto &p : px) p.full = 0xff204060u;
    static lv_img_dsc_t pic{};
    pic.header.w = 20;
    pic.header.h = 10;
    pic.data_size = sizeof px;
    pic.data = reinterpret_cast<const uint8_t *>(px);
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    lv_obj_set_pos(o, 0, 0);
    lv_obj_set_size(o, 20, 10);
    lv_obj_set_style_radius(o, 0, 0);
    // With the background colour transparent and the corners square, only the picture can decide
    // whether the object covers.
    lv_obj_set_style_bg_opa(o, LV_OPA_TRANSP, 0);
    lv_obj_set_style_bg_img_src(o, &pic, 0);
    lv_obj_update_layout(o);
    // Changes the format in place and sends the check for an area inside the object. The answer
    // starts as COVER, so a NOT_COVER result must come from a handler.
    auto cover = [&](lv_img_cf_t cf) {
        pic.header.cf = cf;
        lv_area_t a = {2, 2, 10, 8};
        lv_cover_check_info_t info{LV_COVER_RES_COVER, &a};
        lv_event_send(o, LV_EVENT_COVER_CHECK, &info);
        return info.res;
    };
    EXPECT_EQ(cover(LV_IMG_CF_TRUE_COLOR), LV_COVER_RES_COVER);
    EXPECT_EQ(cover(LV_IMG_CF_TRUE_COLOR_ALPHA), LV_COVER_RES_NOT_COVER);
}
