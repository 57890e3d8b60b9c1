// Storage figures below the device root.

#include <sys/statvfs.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/storage.h"
#include "support/temp_root.h"

namespace {

TEST(StorageRead, ReportsTheFiguresOfTheMountBelowTheRoot) {
    TempRoot root;
    root.mkdir("/mnt");
    struct statvfs st {};
    // The figures are compared with the system's own answer for the same directory, which is where
    // a null path leads.
    ASSERT_EQ(statvfs(root.at("/mnt").c_str(), &st), 0);

    uint64_t total = 0, used = 0, avail = 0;
    EXPECT_EQ(storage_read(nullptr, &total, &used, &avail), 0);
    // statvfs counts f_blocks in units of f_frsize. Only the total is matched exactly, because
    // free space can change between the two queries.
    EXPECT_EQ(total, uint64_t(st.f_frsize) * st.f_blocks);
    EXPECT_GT(total, 0u);
    EXPECT_LE(used, total);
    EXPECT_LE(avail, total);

    root.mkdir("/data");
    uint64_t other = 0;
    EXPECT_EQ(storage_read("/data", &other, nullptr, nullptr), 0);
    // Both directories lie below one temporary root, on the same file system.
    EXPECT_EQ(other, total);
    EXPECT_EQ(storage_read(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(StorageRead, ZeroesTotalAndUsedButKeepsAvailWhenTheQueryFails) {
    TempRoot root;
    // The preset 7 shows which outputs a failed query writes.
    uint64_t total = 7, used = 7, avail = 7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(storage_read("/missing", &total, &used, &avail), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("statvfs failed"), std::string::npos);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(avail, 7u);
}

}  // namespace
