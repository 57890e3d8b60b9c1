// The toolkit heap: accounting in the monitor, reuse after free, corruption found by the test,
// and a pool given by the program.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lvgl.h"

namespace {
// Exercises the lv_mem functions directly and compares monitor snapshots taken before and after.
// The Heap tests run between lv_init and lv_deinit from the fixture. The pool and leak tests make
// those calls themselves, because one has to change the pool before lv_init and the other has to
// count blocks after lv_deinit.
class Heap : public ::testing::Test {
  protected:
    void SetUp() override { lv_init(); }
    void TearDown() override { lv_deinit(); }
};
}  // namespace

TEST_F(Heap, MonitorCountsBlocksAndBytes) {
    lv_mem_monitor_t before, during, after;
    lv_mem_monitor(&before);
    std::vector<void *> blocks;
    for (int i = 0; i < 10; i++) blocks.push_back(lv_mem_alloc(1000));
    lv_mem_monitor(&during);
    EXPECT_EQ(during.used_cnt, before.used_cnt + 10);
    // Only a lower bound, because the blocks may cost more than the bytes asked for. After the
    // frees the free size must match exactly.
    EXPECT_LE(during.free_size + 10000, before.free_size);
    EXPECT_GE(during.max_used, 10000u);
    EXPECT_EQ(during.total_size, before.total_size);
    for (void *b : blocks) lv_mem_free(b);
    lv_mem_monitor(&after);
    EXPECT_EQ(after.used_cnt, before.used_cnt);
    EXPECT_EQ(after.free_size, before.free_size);
    EXPECT_EQ(lv_mem_test(), LV_RES_OK);
}

TEST_F(Heap, ReallocKeepsTheContentsAndZeroSizeIsNotNull) {
    auto *p = static_cast<char *>(lv_mem_alloc(8));
    // The 8 bytes include the terminator, which EXPECT_STREQ needs after the move.
    std::memcpy(p, "abcdefg", 8);
    p = static_cast<char *>(lv_mem_realloc(p, 5000));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "abcdefg");
    lv_mem_free(p);
    // The pointer for zero bytes goes back through lv_mem_free like any other.
    void *z = lv_mem_alloc(0);
    EXPECT_NE(z, nullptr);
    lv_mem_free(z);
    EXPECT_EQ(lv_mem_alloc(LV_MEM_SIZE_DEFAULT + 1), nullptr);
}

TEST_F(Heap, TheTestFindsADamagedBlockHeader) {
    auto *p = static_cast<uint8_t *>(lv_mem_alloc(64));
    EXPECT_EQ(lv_mem_test(), LV_RES_OK);
    p[-1] ^= 0x5A;  // the header sits right before the caller's bytes
    EXPECT_EQ(lv_mem_test(), LV_RES_INV);
    // The same XOR again restores the header, which has to be intact before the block is freed.
    p[-1] ^= 0x5A;
    EXPECT_EQ(lv_mem_test(), LV_RES_OK);
    lv_mem_free(p);
}

TEST(HeapPool, TheProgramCanGiveThePool) {
    // The pool can only be replaced while no blocks are in use, so the library is shut down first.
    lv_deinit();
    // Static, because the heap lives in this array until the pool is replaced at the end.
    alignas(16) static uint8_t pool[64 * 1024];
    ASSERT_EQ(lv_mem_set_pool(pool, sizeof pool), LV_RES_OK);
    lv_init();
    lv_mem_monitor_t mon;
    lv_mem_monitor(&mon);
    EXPECT_EQ(mon.total_size, sizeof pool);
    void *p = lv_mem_alloc(100);
    EXPECT_GE(static_cast<uint8_t *>(p), pool);
    EXPECT_LT(static_cast<uint8_t *>(p), pool + sizeof pool);
    // Refused while blocks are in use.
    EXPECT_EQ(lv_mem_set_pool(nullptr, 1 << 20), LV_RES_INV);
    lv_mem_free(p);
    EXPECT_EQ(lv_mem_alloc(100 * 1024), nullptr);  // the budget holds
    lv_deinit();
    // Puts the default size back for the tests that run later in this process.
    EXPECT_EQ(lv_mem_set_pool(nullptr, LV_MEM_SIZE_DEFAULT), LV_RES_OK);
}

TEST(HeapLeaks, DeinitFreesDisplaysObjectsStylesAndAnimations) {
    lv_init();
    lv_mem_monitor_t before;
    lv_mem_monitor(&before);
    static lv_color_t buf[64 * 64];
    // The library keeps using the driver and the draw buffer after registration, so they must
    // outlive it.
    static lv_disp_draw_buf_t draw_buf;
    static lv_disp_drv_t drv;
    lv_disp_draw_buf_init(&draw_buf, buf, nullptr, 64 * 64);
    lv_disp_drv_init(&drv);
    drv.hor_res = 64;
    drv.ver_res = 64;
    drv.draw_buf = &draw_buf;
    drv.flush_cb = [](lv_disp_drv_t *d, const lv_area_t *, lv_color_t *) {
        lv_disp_flush_ready(d);
    };
    lv_disp_drv_register(&drv);
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, LV_STATE_PRESSED);
    lv_obj_add_event_cb(
        o, [](lv_event_t *) {}, LV_EVENT_CLICKED, nullptr);
    // No timer runs before lv_deinit, so the fade is still pending and has to be freed along with
    // the object.
    lv_obj_fade_in(o, 100, 0);
    lv_deinit();
    lv_mem_monitor_t after;
    lv_mem_monitor(&after);
    EXPECT_EQ(after.used_cnt, before.used_cnt);
}
