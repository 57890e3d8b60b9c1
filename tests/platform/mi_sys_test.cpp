// MI_SYS in software: contiguous blocks are handed out, mapped and freed only while the system
// is up, as on the chip, so a tear-down that ends the system first keeps its memory.
#include <gtest/gtest.h>

#include "platform/mi_sdk.h"

TEST(MiSys, MemoryCallsAnswerOnlyBetweenInitAndTheLastExit) {
    MI_PHY phy = 0;
    EXPECT_EQ(MI_SYS_MMA_Alloc(nullptr, 4096, &phy), MI_ERR_NOT_READY);

    ASSERT_EQ(MI_SYS_Init(), MI_SUCCESS);
    ASSERT_EQ(MI_SYS_MMA_Alloc(nullptr, 4096, &phy), MI_SUCCESS);
    void *va = nullptr;
    ASSERT_EQ(MI_SYS_Mmap(phy, 4096, &va, true), MI_SUCCESS);
    ASSERT_NE(va, nullptr);

    ASSERT_EQ(MI_SYS_Init(), MI_SUCCESS);  // a second user
    ASSERT_EQ(MI_SYS_Exit(), MI_SUCCESS);
    EXPECT_EQ(MI_SYS_Munmap(va, 4096), MI_SUCCESS) << "one user is still up";

    ASSERT_EQ(MI_SYS_Exit(), MI_SUCCESS);
    EXPECT_EQ(MI_SYS_Munmap(va, 4096), MI_ERR_NOT_READY);
    EXPECT_EQ(MI_SYS_MMA_Free(phy), MI_ERR_NOT_READY);

    ASSERT_EQ(MI_SYS_Init(), MI_SUCCESS);
    EXPECT_EQ(MI_SYS_MMA_Free(phy), MI_SUCCESS);
    MI_SYS_Exit();
}
