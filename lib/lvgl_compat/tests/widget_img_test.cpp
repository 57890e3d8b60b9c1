// Image and image button: size from the source (variable, file, symbol), the draw area grown
// for rotation and zoom, drawing with recolour, and the image button's source per state.
#include <cstdio>
#include <string>
#include <vector>

#include "widget_fixture.h"

namespace {
using lvtest::WidgetTest;

// Checks the image and image button widgets with single-colour pictures built in memory, so one
// sampled pixel tells which picture was drawn. The image tests cover its size from each kind of
// source, its style, and the room it claims for rotation and zoom; the button tests cover the
// picture picked for each state and the tiling between the ends. A picture's descriptor points
// into its own pixel vector, so the picture has to stay alive and in place while a widget uses it.
struct Picture {
    std::vector<lv_color_t> px;
    lv_img_dsc_t dsc{};
    Picture(int w, int h, uint32_t argb) : px((size_t)w * h) {
        // Writes the whole pixel, alpha included: 0xFF00FF00 is opaque green.
        for (auto &p : px) p.full = argb;
        dsc.header.cf = LV_IMG_CF_TRUE_COLOR_ALPHA;
        dsc.header.w = (uint32_t)w;
        dsc.header.h = (uint32_t)h;
        dsc.data_size = (uint32_t)(px.size() * sizeof(lv_color_t));
        dsc.data = reinterpret_cast<const uint8_t *>(px.data());
    }
};

using Image = WidgetTest;
}  // namespace

TEST_F(Image, TakesItsSizeFromAVariableSource) {
    Picture pic(40, 20, 0xFF00FF00);
    lv_obj_t *img = lv_img_create(lv_scr_act());
    lv_obj_set_pos(img, 10, 10);
    lv_img_set_src(img, &pic.dsc);
    // The size follows the source only once the layout has run, so this has to come before the
    // width and height are read.
    lv_obj_update_layout(img);
    EXPECT_EQ(lv_obj_get_width(img), 40);
    EXPECT_EQ(lv_obj_get_height(img), 20);
    EXPECT_EQ(lv_img_get_src(img), &pic.dsc);
    lv_point_t pivot;
    lv_img_get_pivot(img, &pivot);
    // With no pivot set, it is the centre of the 40 x 20 picture.
    EXPECT_EQ(pivot.x, 20);
    EXPECT_EQ(pivot.y, 10);
    lv_refr_now(disp.disp);
    EXPECT_TRUE(lvtest::near_color(disp.pixel(30, 20), 0x00FF00));
}

TEST_F(Image, RecolourAndOpacityComeFromTheStyle) {
    Picture pic(40, 20, 0xFFFFFFFF);
    lv_obj_t *img = lv_img_create(lv_scr_act());
    lv_obj_set_pos(img, 10, 10);
    lv_img_set_src(img, &pic.dsc);
    // The picture is white, like the screen, so blue can only come from the recolour, which at
    // full cover replaces the picture's own colour.
    lv_obj_set_style_img_recolor(img, lv_color_hex(0x0000FF), 0);
    lv_obj_set_style_img_recolor_opa(img, LV_OPA_COVER, 0);
    lv_refr_now(disp.disp);
    EXPECT_TRUE(lvtest::near_color(disp.pixel(30, 20), 0x0000FF));
    lv_obj_set_style_img_opa(img, LV_OPA_TRANSP, 0);
    lv_refr_now(disp.disp);
    // The recolour is still set, so white here is the screen showing through and not the picture.
    EXPECT_TRUE(lvtest::near_color(disp.pixel(30, 20), 0xFFFFFF));
}

TEST_F(Image, TakesItsSizeFromAFileAndKeepsACopyOfThePath) {
    std::vector<lv_color_t> px(30 * 12, lv_color_hex(0xFF0000));
    std::string path = ::testing::TempDir() + "widget_img_test.png";
    ASSERT_EQ(lv_png_write_argb8888(path.c_str(), px.data(), 30, 12, 30), 0);
    // LVGL picks the file system driver by the letter before the colon.
    std::string src = "S:" + path;
    lv_obj_t *img = lv_img_create(lv_scr_act());
    lv_img_set_src(img, src.c_str());
    // Overwrites the caller's text without changing its length. An image that had kept only the
    // pointer would now give back a row of x's.
    src.assign(src.size(), 'x');
    lv_obj_update_layout(img);
    EXPECT_EQ(lv_obj_get_width(img), 30);
    EXPECT_EQ(lv_obj_get_height(img), 12);
    EXPECT_EQ(std::string(static_cast<const char *>(lv_img_get_src(img))), "S:" + path);
    std::remove(path.c_str());
}

TEST_F(Image, SymbolSourceIsAsBigAsItsText) {
    lv_obj_t *img = lv_img_create(lv_scr_act());
    lv_img_set_src(img, "\xC3\xA9\xC3\xA9");  // not a path: a text beyond ASCII
    lv_obj_update_layout(img);
    // Two letters of 6 px each on one 8 px line; counting the four bytes would give 24.
    EXPECT_EQ(lv_obj_get_width(img), 12);
    EXPECT_EQ(lv_obj_get_height(img), 8);
}

// LVGL takes angles in tenths of a degree and a zoom of 256 as natural size, so 900 is a quarter
// turn and 384 is one and a half times.
struct TransformCase {
    const char *name;
    int16_t angle;
    uint16_t zoom;
};
class ImageTransform : public WidgetTest, public ::testing::WithParamInterface<TransformCase> {};

TEST_P(ImageTransform, DrawAreaCoversTheTransformedImage) {
    Picture pic(60, 20, 0xFF000000);
    lv_obj_t *img = lv_img_create(lv_scr_act());
    lv_obj_set_pos(img, 100, 100);
    lv_img_set_src(img, &pic.dsc);
    lv_img_set_angle(img, GetParam().angle);
    lv_img_set_zoom(img, GetParam().zoom);
    lv_obj_update_layout(img);
    EXPECT_EQ(lv_obj_get_width(img), 60);  // the object keeps the image's own size
    lv_area_t t;
    lv_point_t pivot = {30, 10};
    // The area is relative to the image's top left corner, where the untransformed picture covers
    // 0..59 by 0..19. Double zoom about (30, 10) starts at x = -30 and y = -10.
    _lv_img_buf_get_transformed_area(&t, 60, 20, GetParam().angle, GetParam().zoom, &pivot);
    lv_coord_t ext = _lv_obj_get_ext_draw_size(img);
    // One extension serves all four sides, so it must cover the largest overhang. A quarter turn
    // makes the picture 60 px tall around y = 10, which needs about 20 px above and below.
    EXPECT_GE(ext, -t.x1);
    EXPECT_GE(ext, -t.y1);
    EXPECT_GE(ext, t.x2 - 59);
    EXPECT_GE(ext, t.y2 - 19);
    // What the transform puts outside the object is drawn: the centre row far out for a zoom,
    // the centre column far up for a quarter turn.
    lv_refr_now(disp.disp);
    lv_coord_t cx = 130, cy = 110;
    if (GetParam().angle == 900) {
        // Row 85 is 15 px above the object, within the 30 px that the turned picture reaches up
        // from its centre.
        EXPECT_TRUE(lvtest::near_color(disp.pixel(cx, cy - 25), 0x000000));
    }
    if (GetParam().zoom == 512) {
        // Column 80 is 20 px left of the object, within the 60 px that the doubled picture reaches
        // from its centre.
        EXPECT_TRUE(lvtest::near_color(disp.pixel(cx - 50, cy), 0x000000));
    }
}

INSTANTIATE_TEST_SUITE_P(Transforms, ImageTransform,
                         ::testing::Values(TransformCase{"QuarterTurn", 900, 256},
                                           TransformCase{"EighthTurn", 450, 256},
                                           TransformCase{"DoubleZoom", 0, 512},
                                           TransformCase{"TurnAndZoom", 300, 384}),
                         [](const auto &row) { return std::string(row.param.name); });

using ImageButton = WidgetTest;

TEST_F(ImageButton, ShowsTheSourceOfItsStateAndFallsBackToReleased) {
    // Each picture has its own height and colour, so the layout and the drawing both show which
    // one was chosen.
    Picture released(40, 30, 0xFF00FF00), pressed(40, 50, 0xFFFF0000), checked(40, 40, 0xFF0000FF);
    lv_obj_t *b = lv_imgbtn_create(lv_scr_act());
    lv_obj_set_pos(b, 10, 10);
    lv_imgbtn_set_src(b, LV_IMGBTN_STATE_RELEASED, nullptr, &released.dsc, nullptr);
    lv_imgbtn_set_src(b, LV_IMGBTN_STATE_PRESSED, nullptr, &pressed.dsc, nullptr);
    lv_imgbtn_set_src(b, LV_IMGBTN_STATE_CHECKED_RELEASED, nullptr, &checked.dsc, nullptr);
    EXPECT_EQ(lv_imgbtn_get_src_middle(b, LV_IMGBTN_STATE_PRESSED), &pressed.dsc);
    lv_obj_update_layout(b);
    EXPECT_EQ(lv_obj_get_width(b), 40);
    EXPECT_EQ(lv_obj_get_height(b), 30);
    lv_refr_now(disp.disp);
    EXPECT_TRUE(lvtest::near_color(disp.pixel(30, 20), 0x00FF00));

    // Only three states have a source. Checked states without one use the checked picture, 40 px
    // high, and plain disabled uses the released one, 30 px high.
    struct Case {
        lv_imgbtn_state_t state;
        lv_coord_t h;
        uint32_t rgb;
    } cases[] = {
        {LV_IMGBTN_STATE_PRESSED, 50, 0xFF0000},
        {LV_IMGBTN_STATE_CHECKED_RELEASED, 40, 0x0000FF},
        {LV_IMGBTN_STATE_CHECKED_PRESSED, 40, 0x0000FF},  // checked released comes first
        {LV_IMGBTN_STATE_DISABLED, 30, 0x00FF00},
        {LV_IMGBTN_STATE_CHECKED_DISABLED, 40, 0x0000FF},
    };
    for (const Case &c : cases) {
        lv_imgbtn_set_state(b, c.state);
        lv_obj_update_layout(b);
        EXPECT_EQ(lv_obj_get_height(b), c.h) << c.state;
        lv_refr_now(disp.disp);
        EXPECT_TRUE(lvtest::near_color(disp.pixel(30, 20), c.rgb)) << c.state;
    }
}

TEST_F(ImageButton, TilesTheMiddleBetweenTheEnds) {
    // The ends take 10 px each of the 100 px button, leaving 80 px for a 7 px tile: eleven whole
    // tiles and a cut one of 3 px.
    Picture left(10, 20, 0xFFFF0000), mid(7, 20, 0xFF00FF00), right(10, 20, 0xFF0000FF);
    lv_obj_t *b = lv_imgbtn_create(lv_scr_act());
    lv_obj_set_pos(b, 10, 10);
    lv_imgbtn_set_src(b, LV_IMGBTN_STATE_RELEASED, &left.dsc, &mid.dsc, &right.dsc);
    lv_obj_set_width(b, 100);
    lv_refr_now(disp.disp);
    EXPECT_TRUE(lvtest::near_color(disp.pixel(15, 20), 0xFF0000));
    // A step of 9 px lands on a different column of the tile each time until all seven have been
    // sampled, so a gap at a seam would show.
    for (int x = 20; x < 100; x += 9)
        EXPECT_TRUE(lvtest::near_color(disp.pixel(x, 20), 0x00FF00)) << x;
    EXPECT_TRUE(lvtest::near_color(disp.pixel(105, 20), 0x0000FF));
    // The button ends at x = 109, so nothing of the right picture may be drawn here.
    EXPECT_TRUE(lvtest::near_color(disp.pixel(111, 20), 0xFFFFFF));
}
