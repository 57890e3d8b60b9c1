// Refresh: what opaque objects drawn later hide is left out (an object they hide whole is not
// drawn at all), and the frame stays the one drawn without that, for a whole-screen buffer,
// stripes, scattered invalid areas and the steps of a bar's animation.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "test_disp.h"

namespace {
constexpr int kW = 320;
constexpr int kH = 240;

lv_obj_t *plain(lv_obj_t *parent, int x, int y, int w, int h, uint32_t rgb) {
    lv_obj_t *o = lv_obj_create(parent);
    lv_obj_remove_style_all(o);
    lv_obj_set_pos(o, (lv_coord_t)x, (lv_coord_t)y);
    lv_obj_set_size(o, (lv_coord_t)w, (lv_coord_t)h);
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
    lv_obj_set_style_bg_color(o, lv_color_hex(rgb), 0);
    return o;
}

// A picture without alpha, w x h, in stripes of two colours.
struct Picture {
    std::vector<lv_color_t> px;
    lv_img_dsc_t dsc{};
    Picture(int w, int h) : px((size_t)w * h) {
        for (int i = 0; i < w * h; i++)
            px[(size_t)i].full = i / w % 4 < 2 ? 0xff3060a0u : 0xffd0a040u;
        dsc.header.cf = LV_IMG_CF_TRUE_COLOR;
        dsc.header.w = (uint32_t)w;
        dsc.header.h = (uint32_t)h;
        dsc.data_size = (uint32_t)(px.size() * sizeof(lv_color_t));
        dsc.data = reinterpret_cast<const uint8_t *>(px.data());
    }
};

// The frame drawn object by object from the screen up, with nothing left out, over the
// display's background colour.
std::vector<lv_color_t> reference_frame() {
    lv_color_t bg = lv_disp_get_default()->bg_color;
    bg.ch.alpha = 0xff;
    std::vector<lv_color_t> px((size_t)kW * kH, bg);
    lv_area_t full{0, 0, kW - 1, kH - 1};
    lv_draw_ctx_t ctx{};
    ctx.buf = px.data();
    ctx.buf_area = &full;
    ctx.clip_area = &full;
    lv_obj_redraw(&ctx, lv_scr_act());
    lv_obj_redraw(&ctx, lv_layer_top());
    lv_obj_redraw(&ctx, lv_layer_sys());
    return px;
}

class Covers : public ::testing::Test {
  protected:
    lvtest::TestDisplay disp;
    void SetUp() override { lv_init(); }
    void TearDown() override { lv_deinit(); }
    void redraw_screen() {
        lv_obj_invalidate(lv_scr_act());
        lv_refr_now(disp.disp);
    }
    // Expects the panel to show the reference frame.
    void expect_reference_frame() const {
        const std::vector<lv_color_t> want = reference_frame();
        int differ = 0, first = -1;
        for (size_t i = 0; i < want.size(); i++) {
            if ((disp.fb[i].full | 0xff000000u) != (want[i].full | 0xff000000u)) {
                if (first < 0) first = (int)i;
                differ++;
            }
        }
        EXPECT_EQ(differ, 0) << "pixels differ, the first at " << first % kW << "," << first / kW;
    }
};

void count_draws(lv_event_t *e) {
    ++*static_cast<int *>(lv_event_get_user_data(e));
}

// One object (the lower, 100 x 80 at 40,40, with a label) and another one over it, set up by
// the row.
struct HideCase {
    const char *name;
    void (*setup)(lv_obj_t *scr, lv_obj_t *lower);  // creates what lies over the lower one
    bool drawn;                                     // the lower object is drawn
    bool label_drawn;                               // and its label
};

void PrintTo(const HideCase &c, std::ostream *os) {
    *os << c.name;
}

class CoveredSibling : public Covers, public ::testing::WithParamInterface<HideCase> {};

TEST_P(CoveredSibling, IsDrawnOnlyWhenNothingOpaqueAboveHidesIt) {
    disp.init(kW, kH);
    lv_obj_t *scr = lv_scr_act();
    lv_obj_t *lower = plain(scr, 40, 40, 100, 80, 0xff0000);
    lv_obj_t *label = lv_label_create(lower);
    lv_label_set_text(label, "under");
    GetParam().setup(scr, lower);
    lv_obj_update_layout(scr);
    int draws = 0, label_draws = 0;
    lv_obj_add_event_cb(lower, count_draws, LV_EVENT_DRAW_MAIN_BEGIN, &draws);
    lv_obj_add_event_cb(label, count_draws, LV_EVENT_DRAW_MAIN_BEGIN, &label_draws);
    redraw_screen();
    EXPECT_EQ(draws > 0, GetParam().drawn);
    EXPECT_EQ(label_draws > 0, GetParam().label_drawn);
    expect_reference_frame();
}

lv_obj_t *over(lv_obj_t *scr) {
    return plain(scr, 40, 40, 100, 80, 0x0000ff);
}

lv_obj_t *picture_over(lv_obj_t *scr) {
    static Picture pic(100, 80);
    lv_obj_t *img = lv_img_create(scr);
    lv_img_set_src(img, &pic.dsc);
    lv_obj_set_pos(img, 40, 40);
    return img;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CoveredSibling,
    ::testing::Values(
        HideCase{"OpaqueSiblingAbove", [](lv_obj_t *s, lv_obj_t *) { over(s); }, false, false},
        HideCase{"LargerOpaqueSiblingAbove",
                 [](lv_obj_t *s, lv_obj_t *) { plain(s, 30, 30, 130, 100, 0x0000ff); }, false,
                 false},
        HideCase{"OpaqueSiblingBelow",
                 [](lv_obj_t *s, lv_obj_t *lower) {
                     over(s);
                     lv_obj_move_foreground(lower);
                 },
                 true, true},
        HideCase{"TranslucentSiblingAbove",
                 [](lv_obj_t *s, lv_obj_t *) { lv_obj_set_style_bg_opa(over(s), LV_OPA_50, 0); },
                 true, true},
        HideCase{"SiblingAboveWithOpacity",
                 [](lv_obj_t *s, lv_obj_t *) { lv_obj_set_style_opa(over(s), LV_OPA_80, 0); }, true,
                 true},
        HideCase{"RoundedSiblingAbove",
                 [](lv_obj_t *s, lv_obj_t *) { lv_obj_set_style_radius(over(s), 10, 0); }, true,
                 true},
        // Its corners are far enough out: the part they leave whole holds the lower one.
        HideCase{"LargerRoundedSiblingAbove",
                 [](lv_obj_t *s, lv_obj_t *) {
                     lv_obj_set_style_radius(plain(s, 28, 28, 124, 104, 0x0000ff), 10, 0);
                 },
                 false, false},
        // A shadow lies outside its object or under it: the body still hides what is below.
        HideCase{"ShadowedSiblingAbove",
                 [](lv_obj_t *s, lv_obj_t *) { lv_obj_set_style_shadow_width(over(s), 20, 0); },
                 false, false},
        // The lower one's shadow reaches beyond what hides its body.
        HideCase{"ShadowReachingOutFromUnder",
                 [](lv_obj_t *s, lv_obj_t *lower) {
                     lv_obj_set_style_shadow_width(lower, 20, 0);
                     over(s);
                 },
                 true, false},
        HideCase{"SiblingAboveShrunkByATransform",
                 [](lv_obj_t *s, lv_obj_t *) { lv_obj_set_style_transform_width(over(s), -6, 0); },
                 true, true},
        HideCase{"OpaquePictureAbove", [](lv_obj_t *s, lv_obj_t *) { picture_over(s); }, false,
                 false},
        HideCase{"ZoomedPictureAbove",
                 [](lv_obj_t *s, lv_obj_t *) { lv_img_set_zoom(picture_over(s), 300); }, true,
                 true},
        HideCase{"AdditiveSiblingAbove",
                 [](lv_obj_t *s, lv_obj_t *) {
                     lv_obj_set_style_blend_mode(over(s), LV_BLEND_MODE_ADDITIVE, 0);
                 },
                 true, true},
        HideCase{"HiddenSiblingAbove",
                 [](lv_obj_t *s, lv_obj_t *) { lv_obj_add_flag(over(s), LV_OBJ_FLAG_HIDDEN); },
                 true, true},
        // Drawn through its parent's rounded clip: the corners may show what is below.
        HideCase{"OpaqueChildOfAClipCornerParent",
                 [](lv_obj_t *s, lv_obj_t *) {
                     lv_obj_t *p = plain(s, 30, 30, 130, 100, 0);
                     lv_obj_set_style_bg_opa(p, LV_OPA_TRANSP, 0);
                     lv_obj_set_style_radius(p, 12, 0);
                     lv_obj_set_style_clip_corner(p, true, 0);
                     plain(p, 0, 0, 130, 100, 0x00ff00);
                 },
                 true, true},
        HideCase{"OpaqueObjectOnTheTopLayer", [](lv_obj_t *, lv_obj_t *) { over(lv_layer_top()); },
                 false, false}),
    [](const auto &row) { return std::string(row.param.name); });

// A tree where opaque, rounded, bordered, translucent, shadowed and transformed objects,
// pictures and text overlap, on a gradient screen and the top layer.
struct Scene {
    Picture pic{60, 40};
    void build() {
        lv_obj_t *scr = lv_scr_act();
        lv_obj_remove_style_all(scr);
        lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);
        lv_obj_set_style_bg_color(scr, lv_color_hex(0x20242c), 0);
        lv_obj_set_style_bg_grad_color(scr, lv_color_hex(0x0b0d10), 0);
        lv_obj_set_style_bg_grad_dir(scr, LV_GRAD_DIR_VER, 0);
        lv_obj_set_style_text_color(scr, lv_color_white(), 0);
        for (int i = 0; i < 4; i++) {
            lv_obj_t *l = lv_label_create(scr);
            lv_label_set_text(l, "Exposure 2.5 s, layer 12 of 480");
            lv_obj_set_pos(l, 4, (lv_coord_t)(8 + i * 58));
        }
        lv_obj_t *card = plain(scr, 10, 20, 150, 120, 0x2a2f38);
        lv_obj_set_style_radius(card, 12, 0);
        lv_obj_set_style_border_width(card, 3, 0);
        lv_obj_set_style_border_color(card, lv_color_hex(0x90a0b0), 0);
        lv_obj_t *inner = plain(card, 20, 20, 90, 60, 0x406080);
        lv_label_set_text(lv_label_create(inner), "inner");
        lv_obj_t *pic_obj = lv_img_create(scr);
        lv_img_set_src(pic_obj, &pic.dsc);
        lv_obj_set_pos(pic_obj, 60, 90);
        lv_obj_t *glass = plain(scr, 100, 60, 120, 90, 0xffffff);
        lv_obj_set_style_bg_opa(glass, LV_OPA_30, 0);
        lv_obj_t *shadowed = plain(scr, 170, 30, 110, 110, 0x804020);
        lv_obj_set_style_radius(shadowed, 20, 0);
        lv_obj_set_style_shadow_width(shadowed, 24, 0);
        lv_obj_set_style_shadow_opa(shadowed, LV_OPA_60, 0);
        lv_obj_t *grown = plain(scr, 200, 150, 80, 50, 0x208040);
        lv_obj_set_style_transform_width(grown, 8, 0);
        lv_obj_set_style_transform_height(grown, 4, 0);
        lv_obj_t *clip = plain(scr, 20, 150, 120, 80, 0x303030);
        lv_obj_set_style_radius(clip, 18, 0);
        lv_obj_set_style_clip_corner(clip, true, 0);
        plain(clip, -5, -5, 130, 90, 0xa03050);
        lv_obj_t *modal = plain(lv_layer_top(), 230, 100, 80, 120, 0x101820);
        lv_obj_set_style_radius(modal, 6, 0);
        lv_label_set_text(lv_label_create(modal), "top");
        lv_obj_update_layout(scr);
        lv_obj_update_layout(lv_layer_top());
    }
};

struct FrameCase {
    const char *name;
    int buf_rows;                  // 0: the whole screen
    std::vector<lv_area_t> areas;  // invalidated after a first full frame; empty: the screen
};

void PrintTo(const FrameCase &c, std::ostream *os) {
    *os << c.name;
}

class SameFrame : public Covers, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(SameFrame, AsDrawnWithNothingLeftOut) {
    disp.init(kW, kH, (lv_coord_t)GetParam().buf_rows);
    Scene scene;
    scene.build();
    redraw_screen();
    if (!GetParam().areas.empty()) {
        // Paint the panel over, so only what the areas redraw is right again.
        for (const lv_area_t &a : GetParam().areas) {
            for (int y = a.y1; y <= a.y2; y++)
                for (int x = a.x1; x <= a.x2; x++) disp.fb[(size_t)y * kW + x].full = 0xff00ff00u;
            lv_obj_invalidate_area(lv_scr_act(), &a);
        }
        lv_refr_now(disp.disp);
    }
    expect_reference_frame();
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, SameFrame,
    ::testing::Values(
        FrameCase{"WholeScreen", 0, {}}, FrameCase{"StripesOf37Rows", 37, {}},
        FrameCase{
            "ScatteredAreas", 0, {{0, 0, 159, 119}, {150, 90, 300, 230}, {25, 140, 145, 235}}},
        FrameCase{"ScatteredAreasInStripes", 23, {{5, 10, 200, 130}, {180, 20, 319, 239}}}),
    [](const auto &row) { return std::string(row.param.name); });

// A rounded bar with a gradient indicator animating back and forth over the scene: every step
// shows the frame drawn with nothing left out.
TEST_F(Covers, AnimatedBarStepsShowTheFrameOfAWholeRedraw) {
    disp.init(kW, kH);
    Scene scene;
    scene.build();
    lv_obj_t *bar = lv_bar_create(lv_scr_act());
    lv_obj_set_pos(bar, 10, 180);
    lv_obj_set_size(bar, 300, 40);
    lv_obj_set_style_radius(bar, 20, 0);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, 0);
    lv_obj_set_style_bg_color(bar, lv_color_hex(0x353a45), 0);
    lv_obj_set_style_radius(bar, 20, LV_PART_INDICATOR);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
    lv_obj_set_style_bg_color(bar, lv_color_hex(0x00bcd4), LV_PART_INDICATOR);
    lv_obj_set_style_bg_grad_color(bar, lv_color_hex(0x673ab7), LV_PART_INDICATOR);
    lv_obj_set_style_bg_grad_dir(bar, LV_GRAD_DIR_HOR, LV_PART_INDICATOR);
    lv_obj_set_style_anim_time(bar, 300, 0);
    lv_bar_set_value(bar, 10, LV_ANIM_OFF);
    redraw_screen();
    for (int target : {90, 30, 100, 0}) {
        SCOPED_TRACE("towards " + std::to_string(target));
        lv_bar_set_value(bar, target, LV_ANIM_ON);
        for (int step = 0; step < 40 && !HasFailure(); step++) {
            lv_tick_inc(10);
            lv_timer_handler();
            lv_refr_now(disp.disp);
            expect_reference_frame();
        }
    }
}

}  // namespace
