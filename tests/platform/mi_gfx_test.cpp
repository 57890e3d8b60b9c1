// The software 2D engine: straight and turned copies with a clip, fills, and the requests it
// must refuse (outside a surface, unknown memory, blending it does not do).
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "platform/mi_sdk.h"

namespace {

// Two 8x6 surfaces in memory announced to the engine.
class SoftGfx : public ::testing::Test {
  protected:
    // Arbitrary physical addresses. The engine reaches the vectors through the ranges registered
    // in SetUp; 0x6000'0000, used further down, is left unregistered.
    static constexpr MI_PHY kSrc = 0x4000'0000, kDst = 0x5000'0000;
    void SetUp() override {
        // The source counts from 1 to 48, so each pixel is unique and none is 0; a 0 in the
        // destination means it was not written.
        std::iota(src_.begin(), src_.end(), 1u);
        ASSERT_EQ(mi_soft_phys_register(kSrc, src_.data(), src_.size() * 4), MI_SUCCESS);
        ASSERT_EQ(mi_soft_phys_register(kDst, dst_.data(), dst_.size() * 4), MI_SUCCESS);
        ASSERT_EQ(MI_GFX_Open(), MI_SUCCESS);
    }
    void TearDown() override {
        MI_GFX_Close();
        mi_soft_phys_unregister(kSrc);
        mi_soft_phys_unregister(kDst);
    }
    // 8 pixels by 6 rows with a stride of 8 * 4 = 32 bytes, 192 bytes in all.
    static MI_GFX_Surface_t surface(MI_PHY phy) { return {phy, E_MI_GFX_FMT_ARGB8888, 8, 6, 32}; }
    // Source times one plus destination times zero is a plain overwrite. The default clip, all
    // zeros, does not limit the copy.
    static MI_GFX_Opt_t copy(MI_GFX_Rotate_e rot, MI_GFX_Rect_t clip = {}) {
        MI_GFX_Opt_t o{};
        o.stClipRect = clip;
        o.eSrcDfbBldOp = E_MI_GFX_DFB_BLD_ONE;
        o.eDstDfbBldOp = E_MI_GFX_DFB_BLD_ZERO;
        o.eRotate = rot;
        return o;
    }
    uint32_t src(int x, int y) const { return src_[size_t(y) * 8 + x]; }
    uint32_t dst(int x, int y) const { return dst_[size_t(y) * 8 + x]; }

    std::vector<uint32_t> src_ = std::vector<uint32_t>(48), dst_ = std::vector<uint32_t>(48, 0);
};

TEST_F(SoftGfx, ATurnedCopyPutsSourcePixelIJAtRowIColumnHMinusOneMinusJ) {
    MI_GFX_Surface_t s = surface(kSrc), d = surface(kDst);
    // Rectangles are x, y, width, height. The quarter turn swaps the sides, so a 4x3 source needs
    // a 3x4 destination. Source (1, 1), the first pixel, lands at (4, 1), the top right of the
    // destination.
    MI_GFX_Rect_t sr{1, 1, 4, 3}, dr{2, 1, 3, 4};
    MI_GFX_Opt_t o = copy(E_MI_GFX_ROTATE_90);
    MI_U16 fence = 0;
    ASSERT_EQ(MI_GFX_BitBlit(&s, &sr, &d, &dr, &o, &fence), MI_SUCCESS);
    EXPECT_EQ(MI_GFX_WaitAllDone(false, fence), MI_SUCCESS);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(dst(2 + (3 - 1 - j), 1 + i), src(1 + i, 1 + j)) << i << "," << j;
    EXPECT_EQ(dst(0, 0), 0u);
}

TEST_F(SoftGfx, TheClipRectangleLimitsWhatIsWritten) {
    MI_GFX_Surface_t s = surface(kSrc), d = surface(kDst);
    MI_GFX_Rect_t sr{0, 0, 4, 3}, dr{0, 0, 3, 4};
    // The clip is in destination coordinates and leaves column 1, rows 1 and 2. Pixel (1, 2) there
    // must hold source (2, 1), which is 11.
    MI_GFX_Opt_t o = copy(E_MI_GFX_ROTATE_90, {1, 1, 1, 2});
    ASSERT_EQ(MI_GFX_BitBlit(&s, &sr, &d, &dr, &o, nullptr), MI_SUCCESS);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            bool inside = x == 1 && (y == 1 || y == 2);
            // Destination (x, y) holds source (y, 3 - 1 - x).
            EXPECT_EQ(dst(x, y), inside ? src(y, 2 - x) : 0u) << x << "," << y;
        }
}

TEST_F(SoftGfx, AStraightCopyAndAFillWriteOnlyTheirRectangles) {
    MI_GFX_Surface_t s = surface(kSrc), d = surface(kDst);
    MI_GFX_Rect_t r{2, 2, 3, 2};
    MI_GFX_Opt_t o = copy(E_MI_GFX_ROTATE_0);
    ASSERT_EQ(MI_GFX_BitBlit(&s, &r, &d, &r, &o, nullptr), MI_SUCCESS);
    EXPECT_EQ(dst(2, 2), src(2, 2));
    // The last pixel inside the rectangle; the one to its right must stay 0.
    EXPECT_EQ(dst(4, 3), src(4, 3));
    EXPECT_EQ(dst(5, 3), 0u);
    MI_GFX_Rect_t f{0, 5, 8, 1};
    ASSERT_EQ(MI_GFX_QuickFill(&d, &f, 0xFF00FF00u, nullptr), MI_SUCCESS);
    EXPECT_EQ(dst(7, 5), 0xFF00FF00u);
    EXPECT_EQ(dst(7, 4), 0u);
}

TEST_F(SoftGfx, RequestsTheEngineCannotDoSafelyAreRefused) {
    MI_GFX_Surface_t s = surface(kSrc), d = surface(kDst);
    MI_GFX_Opt_t turn = copy(E_MI_GFX_ROTATE_90);
    // past ends at column 6 + 3 = 9 of 8, negative starts left of the surface, and wrong_size has
    // not swapped its sides for the turn.
    MI_GFX_Rect_t sr{0, 0, 4, 3}, past{6, 0, 3, 4}, negative{-1, 0, 3, 4}, wrong_size{0, 0, 4, 3};
    EXPECT_NE(MI_GFX_BitBlit(&s, &sr, &d, &past, &turn, nullptr), MI_SUCCESS);
    EXPECT_NE(MI_GFX_BitBlit(&s, &sr, &d, &negative, &turn, nullptr), MI_SUCCESS);
    EXPECT_NE(MI_GFX_BitBlit(&s, &sr, &d, &wrong_size, &turn, nullptr), MI_SUCCESS);
    MI_GFX_Surface_t unknown = surface(0x6000'0000);
    MI_GFX_Rect_t dr{0, 0, 3, 4};
    EXPECT_NE(MI_GFX_BitBlit(&unknown, &sr, &d, &dr, &turn, nullptr), MI_SUCCESS);
    MI_GFX_Surface_t too_tall = surface(kDst);
    too_tall.u32Height = 7;  // one row past the announced memory
    // The rectangle itself lies within memory; the surface is refused because 7 * 32 = 224 bytes
    // exceed the 192 registered.
    EXPECT_NE(MI_GFX_QuickFill(&too_tall, &dr, 1, nullptr), MI_SUCCESS);
    MI_GFX_Opt_t blend = turn;
    blend.eDstDfbBldOp = E_MI_GFX_DFB_BLD_INVSRCALPHA;
    EXPECT_EQ(MI_GFX_BitBlit(&s, &sr, &d, &dr, &blend, nullptr), MI_ERR_NOT_SUPPORT);
    // A refused request must not write even part of its pixels.
    EXPECT_EQ(std::count(dst_.begin(), dst_.end(), 0u), 48);
}
}  // namespace
