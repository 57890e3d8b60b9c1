/*
 * Draws small pictures into an in-memory Surface and compares the resulting pixels with exact
 * words or narrow tolerances. The sources are descriptors over pixel arrays, or PNG and raw files
 * reached through the S: drive, which a fixture points at a temporary directory. The checks run
 * from classifying and decoding a source to placing, clipping, turning, scaling, tinting and
 * blending it. The picture cache, the S: root and the pixel hook outlive a single draw, so they
 * are set before drawing and reset afterwards.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "draw_surface.h"

namespace {

// Pixels are 0xAARRGGBB words, the same form Surface::at returns, so expected values compare
// directly.
constexpr uint32_t R = 0xffff0000u, G = 0xff00ff00u, B = 0xff0000ffu, W = 0xffffffffu;

// An in-memory picture whose descriptor borrows the pixels from px. The Pic has to stay alive
// while its descriptor, or a copy of it, is in use; a copied Pic would still point at the
// original's pixels.
struct Pic {
    std::vector<uint32_t> px;
    lv_img_dsc_t dsc{};
    Pic(int w, int h, std::vector<uint32_t> p, lv_img_cf_t cf = LV_IMG_CF_TRUE_COLOR)
        : px(std::move(p)) {
        dsc.header.cf = cf;
        dsc.header.w = w;
        dsc.header.h = h;
        dsc.data = reinterpret_cast<const uint8_t *>(px.data());
        dsc.data_size = (uint32_t)(px.size() * 4);
    }
};

// Angle is in tenths of a degree (900 is a quarter turn) and zoom is in 256ths (256 is life size,
// 512 double). The init call comes first because it fills in the fields that tests leave alone,
// such as opacity.
lv_draw_img_dsc_t img_dsc(int16_t angle, uint16_t zoom, lv_point_t pivot, bool aa) {
    lv_draw_img_dsc_t d;
    lv_draw_img_dsc_init(&d);
    d.angle = angle;
    d.zoom = zoom;
    d.pivot = pivot;
    d.antialias = aa;
    return d;
}

TEST(ImgSource, TypeFollowsTheFirstByte) {
    Pic p(1, 1, {R});
    // A source is an untyped pointer, so its first byte has to tell the kinds apart: 'S' is
    // printable ASCII and means a path, 0xEF lies above ASCII and means a symbol, and a descriptor
    // starts with a low header value.
    EXPECT_EQ(lv_img_src_get_type("S:/a.png"), LV_IMG_SRC_FILE);
    EXPECT_EQ(lv_img_src_get_type("\xEF\x80\x80"), LV_IMG_SRC_SYMBOL);
    EXPECT_EQ(lv_img_src_get_type(&p.dsc), LV_IMG_SRC_VARIABLE);
    EXPECT_EQ(lv_img_src_get_type(nullptr), LV_IMG_SRC_UNKNOWN);
    lv_img_header_t h;
    ASSERT_EQ(lv_img_decoder_get_info(&p.dsc, &h), LV_RES_OK);
    EXPECT_EQ(h.w, 1u);
    ASSERT_EQ(lv_img_decoder_get_info("\xEF\x80\x80", &h), LV_RES_OK);
    EXPECT_EQ(h.cf, (uint32_t)LV_IMG_CF_ALPHA_1BIT);
}

TEST(Img, PlainBlitCopiesPixelsAndHonoursTheClip) {
    Surface s(10, 10);
    Pic p(2, 2, {R, G, B, W});
    // Areas include both end coordinates. The clip ends at column 3 and the picture spans columns
    // 3 to 4, so its left column (R above B) is drawn and its right column is cut.
    s.clip = area(0, 0, 3, 9);
    lv_draw_img_dsc_t d = img_dsc(0, 256, {0, 0}, true);
    lv_area_t c = area(3, 3, 4, 4);
    lv_draw_img(&s.ctx, &d, &c, &p.dsc);
    EXPECT_EQ(s.at(3, 3), R);
    EXPECT_EQ(s.at(3, 4), B);
    EXPECT_EQ(s.at(4, 3), 0xff000000u) << "outside the clip area";
}

TEST(Img, QuarterTurnMovesEachCornerClockwise) {
    for (bool aa : {false, true}) {
        Surface s(6, 6);
        Pic p(2, 2, {R, G, B, W});
        // The pivot counts from the picture's top-left corner, and (1, 1) is the point where the
        // four pixels meet. The turn therefore maps the square onto itself: rows R G / B W become
        // B R / W G, and neither aa setting may blur or shift them.
        lv_draw_img_dsc_t d = img_dsc(900, 256, {1, 1}, aa);
        lv_area_t c = area(2, 2, 3, 3);
        lv_draw_img(&s.ctx, &d, &c, &p.dsc);
        EXPECT_EQ(s.at(2, 2), B) << aa;
        EXPECT_EQ(s.at(3, 2), R) << aa;
        EXPECT_EQ(s.at(2, 3), W) << aa;
        EXPECT_EQ(s.at(3, 3), G) << aa;
        EXPECT_EQ(s.changed_outside(c, 0xff000000u), 0) << aa;
    }
}

TEST(Img, EighthTurnKeepsTheCentreAndFillsTheTransformedArea) {
    Surface s(20, 20);
    Pic p(8, 8, std::vector<uint32_t>(64, W));
    lv_draw_img_dsc_t d = img_dsc(450, 256, {4, 4}, true);
    lv_area_t c = area(6, 6, 13, 13);
    lv_draw_img(&s.ctx, &d, &c, &p.dsc);
    EXPECT_EQ(s.at(9, 9), W);
    EXPECT_EQ(s.at(10, 10), W);
    lv_area_t rel;
    // Half the diagonal of the 8x8 square is 4 * 1.414, about 5.66. Around the pivot at 4 that
    // spans -1.66 to 9.66, which rounds outward to pixels -2 to 9.
    _lv_img_buf_get_transformed_area(&rel, 8, 8, 450, 256, &d.pivot);
    EXPECT_EQ(rel.x1, -2);
    EXPECT_EQ(rel.x2, 9);
    // The transformed area is relative to the picture's own corner, so it is shifted by c before
    // use: columns 6 - 2 = 4 to 6 + 9 = 15.
    lv_area_t abs = area(c.x1 + rel.x1, c.y1 + rel.y1, c.x1 + rel.x2, c.y1 + rel.y2);
    EXPECT_EQ(s.changed_outside(abs, 0xff000000u), 0);
    EXPECT_EQ(s.at(6, 6), 0xff000000u) << "the old corner is now outside the diamond";
    EXPECT_GT(s.red(9, 4), 0) << "the diamond's top reaches above the old image";
    EXPECT_LT(s.red(9, 4), 255) << "and its edge is anti-aliased";
}

TEST(Img, DoubleZoomRepeatsEachPixelTwice) {
    Surface s(8, 8);
    Pic p(2, 2, {R, G, B, W});
    // Anti-aliasing is off so that the enlarged pixels keep exact colours instead of blending with
    // their neighbours.
    lv_draw_img_dsc_t d = img_dsc(0, 512, {0, 0}, false);
    // The coordinates give the unscaled 2x2 size. With the pivot at (0, 0) the top-left corner
    // stays put and the drawing grows to columns and rows 0 to 3.
    lv_area_t c = area(0, 0, 1, 1);
    lv_draw_img(&s.ctx, &d, &c, &p.dsc);
    EXPECT_EQ(s.at(0, 0), R);
    EXPECT_EQ(s.at(1, 1), R);
    EXPECT_EQ(s.at(2, 0), G);
    EXPECT_EQ(s.at(3, 1), G);
    EXPECT_EQ(s.at(0, 3), B);
    EXPECT_EQ(s.at(3, 3), W);
    EXPECT_EQ(s.changed_outside(area(0, 0, 3, 3), 0xff000000u), 0);
}

TEST(Img, TransformedAreaTable) {
    // Expected areas are relative to the unturned picture and include their last pixel. For the
    // quarter turn of 10x20 about (5, 10), the distances from the pivot swap from 5 by 10 to 10 by
    // 5, giving x from -5 to 15 and y from 5 to 15, so the last pixels are 14 and 14. Half zoom
    // about (10, 20) keeps the bottom-right corner and moves the left edge from 0 to 5.
    struct Case {
        int w, h;
        int16_t angle;
        uint16_t zoom;
        lv_point_t pivot;
        lv_area_t want;
    } cases[] = {
        {10, 20, 0, 256, {5, 10}, {0, 0, 9, 19}},
        {10, 20, 900, 256, {5, 10}, {-5, 5, 14, 14}},
        {10, 20, 0, 512, {0, 0}, {0, 0, 19, 39}},
        {10, 20, 0, 128, {10, 20}, {5, 10, 9, 19}},
        {10, 10, 1800, 256, {0, 0}, {-10, -10, -1, -1}},
    };
    for (const Case &c : cases) {
        lv_area_t r;
        _lv_img_buf_get_transformed_area(&r, (lv_coord_t)c.w, (lv_coord_t)c.h, c.angle, c.zoom,
                                         &c.pivot);
        EXPECT_EQ(r.x1, c.want.x1) << c.angle << " " << c.zoom;
        EXPECT_EQ(r.y1, c.want.y1) << c.angle << " " << c.zoom;
        EXPECT_EQ(r.x2, c.want.x2) << c.angle << " " << c.zoom;
        EXPECT_EQ(r.y2, c.want.y2) << c.angle << " " << c.zoom;
    }
}

TEST(Img, AlphaOnlyImageIsDrawnInTheRecolour) {
    Surface s(3, 1);
    const uint8_t alpha[3] = {255, 128, 0};
    lv_img_dsc_t a{};
    a.header.cf = LV_IMG_CF_ALPHA_8BIT;
    a.header.w = 3;
    a.header.h = 1;
    a.data = alpha;
    lv_draw_img_dsc_t d = img_dsc(0, 256, {0, 0}, true);
    // The picture has no colours of its own; recolor supplies them even though recolor_opa is not
    // set here. Alpha 128 over black then gives green of about 128, and alpha 0 leaves the surface
    // as it was.
    d.recolor = lv_color_make(0, 255, 0);
    lv_area_t c = area(0, 0, 2, 0);
    lv_draw_img(&s.ctx, &d, &c, &a);
    EXPECT_EQ(s.at(0, 0), G);
    EXPECT_NEAR(s.green(1, 0), 128, 1);
    EXPECT_EQ(s.at(2, 0), 0xff000000u);
}

TEST(Img, OneBitAlphaAndChromaKeyedFormatsDraw) {
    Surface s(8, 2);
    // The leftmost pixel is the most significant bit: 0xA0 is 1010 0000, so the four pixels read
    // on, off, on, off.
    const uint8_t bits[1] = {0xA0};  // pixels 0 and 2 set
    lv_img_dsc_t a{};
    a.header.cf = LV_IMG_CF_ALPHA_1BIT;
    a.header.w = 4;
    a.header.h = 1;
    a.data = bits;
    lv_draw_img_dsc_t d = img_dsc(0, 256, {0, 0}, true);
    d.recolor = lv_color_white();
    lv_area_t c = area(0, 0, 3, 0);
    lv_draw_img(&s.ctx, &d, &c, &a);
    EXPECT_EQ(s.at(0, 0), W);
    EXPECT_EQ(s.at(1, 0), 0xff000000u);
    EXPECT_EQ(s.at(2, 0), W);
    // The first pixel equals the pure green key and is skipped. The descriptor still carries the
    // white recolour from above, but for a picture with colours that takes effect through
    // recolor_opa, so the red pixel stays red.
    Pic ck(2, 1, {0xff00ff00u, R}, LV_IMG_CF_TRUE_COLOR_CHROMA_KEYED);
    lv_area_t c2 = area(0, 1, 1, 1);
    lv_draw_img(&s.ctx, &d, &c2, &ck.dsc);
    EXPECT_EQ(s.at(0, 1), 0xff000000u) << "the key colour is transparent";
    EXPECT_EQ(s.at(1, 1), R);
}

TEST(Img, RecolourAndOpacityMixIntoThePixels) {
    Surface s(2, 1);
    Pic p(2, 1, {R, R});
    lv_draw_img_dsc_t d = img_dsc(0, 256, {0, 0}, true);
    d.recolor = lv_color_make(0, 0, 255);
    // Full recolour strength replaces the picture's red entirely with blue.
    d.recolor_opa = LV_OPA_COVER;
    lv_area_t c = area(0, 0, 1, 0);
    lv_draw_img(&s.ctx, &d, &c, &p.dsc);
    EXPECT_EQ(s.at(0, 0), B);
    Surface s2(2, 1);
    // With the tint off, half opacity puts 255 red over a fresh black surface, which gives about
    // 127.
    d.recolor_opa = LV_OPA_TRANSP;
    d.opa = LV_OPA_50;
    lv_draw_img(&s2.ctx, &d, &c, &p.dsc);
    EXPECT_NEAR(s2.red(0, 0), 127, 1);
}

// Gives each file test its own directory as the root of S:, so "S:/x.png" means dir + "/x.png".
class ImgFiles : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        lv_init();
        // mkdtemp overwrites the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/lv_img_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        lv_fs_stdio_set_root(dir.c_str());
    }
    void TearDown() override {
        // Null drops the cached pictures of all sources. This is done while the library is still
        // initialised, so nothing cached under an S: path is carried past this test.
        lv_img_cache_invalidate_src(nullptr);
        lv_fs_stdio_set_root("");
        std::filesystem::remove_all(dir);
        lv_deinit();
    }
    void write_png(const char *name, const std::vector<uint32_t> &px, int w, int h) {
        std::string path = dir + "/" + name;
        // The cast relies on lv_color_t having the same 32-bit layout as the pixel words. A
        // failing ASSERT returns from this helper alone, so the calling test carries on to its own
        // checks.
        ASSERT_EQ(lv_png_write_argb8888(path.c_str(),
                                        reinterpret_cast<const lv_color_t *>(px.data()), w, h, w),
                  0);
    }
};

TEST_F(ImgFiles, PngWrittenByTheWriterDecodesToTheSamePixels) {
    std::vector<uint32_t> px = {R, G, B, 0x80ffffffu};
    write_png("pic.png", px, 2, 2);
    lv_img_header_t h;
    ASSERT_EQ(lv_img_decoder_get_info("S:/pic.png", &h), LV_RES_OK);
    EXPECT_EQ(h.w, 2u);
    EXPECT_EQ(h.h, 2u);
    EXPECT_EQ(h.cf, (uint32_t)LV_IMG_CF_TRUE_COLOR_ALPHA);
    lv_img_decoder_dsc_t dec;
    ASSERT_EQ(lv_img_decoder_open(&dec, "S:/pic.png", lv_color_black(), 0), LV_RES_OK);
    // The decoded pixels are reached through the decoder descriptor, so they are compared before
    // it is closed.
    const uint32_t *got = reinterpret_cast<const uint32_t *>(dec.img_data);
    for (int i = 0; i < 4; i++) EXPECT_EQ(got[i], px[i]) << i;
    lv_img_decoder_close(&dec);

    Surface s(4, 4);
    lv_draw_img_dsc_t d = img_dsc(0, 256, {0, 0}, true);
    lv_area_t c = area(1, 1, 2, 2);
    lv_draw_img(&s.ctx, &d, &c, "S:/pic.png");
    EXPECT_EQ(s.at(1, 1), R);
    EXPECT_EQ(s.at(2, 1), G);
    // This is the fourth pixel, white with alpha 0x80, so over black it comes out near 128.
    EXPECT_NEAR(s.red(2, 2), 128, 1);
}

TEST_F(ImgFiles, InvalidatingTheCacheRereadsAChangedFile) {
    write_png("x.png", {R}, 1, 1);
    Surface s(1, 1);
    lv_draw_img_dsc_t d = img_dsc(0, 256, {0, 0}, true);
    lv_area_t c = area(0, 0, 0, 0);
    lv_draw_img(&s.ctx, &d, &c, "S:/x.png");
    EXPECT_EQ(s.at(0, 0), R);
    // The same path now holds another picture. The next draw must still show the red one, because
    // the cache goes by source and does not look at the file again until that source is
    // invalidated.
    write_png("x.png", {B}, 1, 1);
    lv_draw_img(&s.ctx, &d, &c, "S:/x.png");
    EXPECT_EQ(s.at(0, 0), R) << "still the cached picture";
    lv_img_cache_invalidate_src("S:/x.png");
    lv_draw_img(&s.ctx, &d, &c, "S:/x.png");
    EXPECT_EQ(s.at(0, 0), B);
}

TEST_F(ImgFiles, RawBinFileWithLvglHeaderDecodes) {
    lv_img_header_t hd{};
    hd.cf = LV_IMG_CF_TRUE_COLOR;
    hd.w = 2;
    hd.h = 1;
    uint32_t data[3];
    // The file is one 4-byte header followed directly by the pixels, so three words hold the whole
    // 2x1 picture. Copying the bytes keeps the header's bit-field layout exactly as the library
    // declares it.
    std::memcpy(&data[0], &hd, 4);
    data[1] = G;
    data[2] = B;
    FILE *f = std::fopen((dir + "/raw.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data, 4, 3, f);
    std::fclose(f);
    Surface s(2, 1);
    lv_draw_img_dsc_t d = img_dsc(0, 256, {0, 0}, true);
    lv_area_t c = area(0, 0, 1, 0);
    lv_draw_img(&s.ctx, &d, &c, "S:/raw.bin");
    EXPECT_EQ(s.at(0, 0), G);
    EXPECT_EQ(s.at(1, 0), B);
}

TEST_F(ImgFiles, MissingOrCorruptFilesFailToOpen) {
    lv_img_header_t h;
    EXPECT_EQ(lv_img_decoder_get_info("S:/none.png", &h), LV_RES_INV);
    FILE *f = std::fopen((dir + "/bad.png").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The signature is that of a real PNG, so the file is recognised and the open has to fail on
    // what follows it.
    std::fputs("\x89PNG\r\n\x1a\n garbage", f);
    std::fclose(f);
    lv_img_decoder_dsc_t dec;
    EXPECT_EQ(lv_img_decoder_open(&dec, "S:/bad.png", lv_color_black(), 0), LV_RES_INV);
}

}  // namespace

// Pixels kept packed: the stored descriptor's pixels are blank until the hook unpacks them.
struct PackedCase {
    const char *name;
    bool unpacks;     // the hook gives pixels; otherwise it reports none
    bool background;  // drawn as a rectangle's background picture instead of an image
};

class PackedPixels : public ::testing::TestWithParam<PackedCase> {
  protected:
    // The hook is global to the decoder, so it is removed here even when a check in the test body
    // fails.
    void TearDown() override { lv_img_decoder_set_variable_data_cb(nullptr); }
};

// The hook is a plain function pointer that carries no context, so the test hands it its state
// through these globals and resets the pointers before its pictures go out of scope.
Pic *g_unpacked = nullptr;
const uint8_t *g_blank = nullptr;
int g_hook_calls = 0;

// Recognises the packed picture by the address of its pixels, not by their content. Other
// descriptors get their own data back unchanged, and null tells the decoder that there are no
// pixels to draw.
const uint8_t *unpack_hook(const lv_img_dsc_t *dsc) {
    g_hook_calls++;
    if (dsc->data != g_blank) return dsc->data;
    return g_unpacked ? g_unpacked->dsc.data : nullptr;
}

TEST_P(PackedPixels, AVariablesPixelsComeFromTheHookAndNothingIsDrawnWithoutThem) {
    const PackedCase &c = GetParam();
    Pic unpacked(2, 1, {G, B}), blank(2, 1, {0, 0});
    // The stored descriptor keeps the real size and format and differs in its data pointer alone,
    // so any colour that appears must have come from the hook.
    lv_img_dsc_t stored = unpacked.dsc;
    stored.data = g_blank = blank.dsc.data;
    g_unpacked = c.unpacks ? &unpacked : nullptr;
    g_hook_calls = 0;
    lv_img_decoder_set_variable_data_cb(unpack_hook);
    Surface s(2, 1);
    lv_area_t a = area(0, 0, 1, 0);
    if (c.background) {
        lv_draw_rect_dsc_t r;
        lv_draw_rect_dsc_init(&r);
        // With the fill off, the picture is the one thing that can change the surface.
        r.bg_opa = LV_OPA_TRANSP;
        r.bg_img_src = &stored;
        lv_draw_rect(&s.ctx, &r, &a);
    } else {
        lv_draw_img_dsc_t d = img_dsc(0, 256, {0, 0}, true);
        lv_draw_img(&s.ctx, &d, &a, &stored);
    }
    // The number of calls per draw is left open; the test requires just that the hook was asked.
    EXPECT_GE(g_hook_calls, 1);
    EXPECT_EQ(s.at(0, 0), c.unpacks ? G : 0xff000000u);
    EXPECT_EQ(s.at(1, 0), c.unpacks ? B : 0xff000000u);
    g_unpacked = nullptr;
    g_blank = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Table, PackedPixels,
                         ::testing::Values(PackedCase{"ImageUnpacked", true, false},
                                           PackedCase{"ImageLeftPacked", false, false},
                                           PackedCase{"BackgroundUnpacked", true, true},
                                           PackedCase{"BackgroundLeftPacked", false, true}),
                         [](const ::testing::TestParamInfo<PackedCase> &row) {
                             // The name becomes part of the test's name, so it must be unique in
                             // the table and hold only letters, digits and underscores.
                             return std::string(row.param.name);
                         });

TEST(ImgSource, WithoutAHookAVariablesOwnPixelsAreDrawn) {
    // Without a hook the decoder falls back to the descriptor's own data pointer.
    lv_img_decoder_set_variable_data_cb(nullptr);
    Surface s(1, 1);
    Pic p(1, 1, {R});
    lv_draw_img_dsc_t d = img_dsc(0, 256, {0, 0}, true);
    lv_area_t c = area(0, 0, 0, 0);
    lv_draw_img(&s.ctx, &d, &c, &p.dsc);
    EXPECT_EQ(s.at(0, 0), R);
}
