// The shared preview picture: which source pixel each of its pixels takes (the single-precision
// scale factors pick other rows than exact arithmetic would), the byte order, and the alpha.
#include "files/preview_img.h"

#include <gtest/gtest.h>

#include "machine/print/print_file.h"
#include "support/case_name.h"
#include "ui/ui_pictures.h"

namespace {

// A source word that names its own row and column.
uint32_t word_of(int sy, int sx) {
    return uint32_t(sy) << 9 | uint32_t(sx) | 0x800000;
}

struct PixelCase {
    const char *name;
    int x, y;    // pixel of the picture
    int sx, sy;  // source pixel it must show
};

class PreviewFill : public ::testing::TestWithParam<PixelCase> {
  protected:
    static void SetUpTestSuite() {
        for (int sy = 0; sy < int(VXM_PREVIEW_BIG_SIDE); ++sy)
            for (int sx = 0; sx < int(VXM_PREVIEW_BIG_SIDE); ++sx)
                VXM_Main_Obj.previewDataBig[sy * VXM_PREVIEW_BIG_SIDE + sx] = word_of(sy, sx);
        memset(argbb, 0, sizeof argbb);
        preview_img_fill();
    }
};

TEST_P(PreviewFill, APixelShowsTheSourceWordItsScaledIndexPicks) {
    const PixelCase &c = GetParam();
    const uint8_t *p = argbb + (c.y * PREVIEW_IMG_W + c.x) * 4;
    uint32_t w = word_of(c.sy, c.sx);
    EXPECT_EQ(p[0], uint8_t(w));  // blue: the low byte
    EXPECT_EQ(p[1], uint8_t(w >> 8));
    EXPECT_EQ(p[2], uint8_t(w >> 16));
    EXPECT_EQ(p[3], 255);
}

INSTANTIATE_TEST_SUITE_P(
    Pixels, PreviewFill,
    ::testing::Values(PixelCase{"TopLeft", 0, 0, 0, 0},
                      PixelCase{"BottomRight", 394, 299, 289, 289},
                      PixelCase{"ThirdColumnRepeatsTheSecondSource", 2, 0, 1, 0},
                      PixelCase{"Row29", 0, 29, 0, 28},
                      // 30 x 0.96666664f rounds up to 29.0 in single precision.
                      PixelCase{"Row30TakesSourceRow29", 0, 30, 0, 29},
                      PixelCase{"Row270TakesSourceRow261", 5, 270, 3, 261},
                      PixelCase{"Column393", 393, 150, 288, 145}),
    CaseName());

TEST(PreviewImg, EveryPixelIsOpaqueAndTheDescriptorShowsTheBuffer) {
    memset(argbb, 0, sizeof argbb);
    preview_img_fill();
    int transparent = 0;
    for (int i = 0; i < PREVIEW_IMG_W * PREVIEW_IMG_H; ++i) transparent += argbb[i * 4 + 3] != 255;
    EXPECT_EQ(transparent, 0);
    EXPECT_EQ(g_preview_img_dsc.header.w, uint32_t(PREVIEW_IMG_W));
    EXPECT_EQ(g_preview_img_dsc.header.h, uint32_t(PREVIEW_IMG_H));
    EXPECT_EQ(g_preview_img_dsc.header.cf, uint32_t(LV_IMG_CF_TRUE_COLOR_ALPHA));
    EXPECT_EQ(g_preview_img_dsc.data, argbb);
    EXPECT_EQ(g_preview_img_dsc.data_size, sizeof argbb);
}

}  // namespace
