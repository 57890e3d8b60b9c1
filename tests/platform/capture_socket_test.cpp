// The simulator camera's buffers are the process's own memory: clearing one reads back as
// zeros and gives its pages back instead of keeping them written.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/capture.h"

namespace {

size_t resident_pages(void *addr, size_t length) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((length + page - 1) / page);
    if (mincore(addr, length, in.data()) != 0) return SIZE_MAX;
    size_t n = 0;
    for (unsigned char v : in) n += v & 1;
    return n;
}

TEST(CaptureClear, AnonymousBufferReadsZeroAndIsGivenBack) {
    const size_t length = 64 * 4096 + 100;  // frames need not end on a page
    void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    memset(p, 0xAB, length);
    ASSERT_GT(resident_pages(p, length), 60u);
    capture_clear_anonymous(p, length);
    EXPECT_EQ(resident_pages(p, length), 0u);
    const auto *bytes = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < length; i++) ASSERT_EQ(bytes[i], 0) << "byte " << i;
    munmap(p, length);
}

TEST(CaptureClear, BothBackendsClear) {
    EXPECT_NE(capture_socket_ops.clear, nullptr);
    EXPECT_NE(capture_v4l2_ops.clear, nullptr);
    std::vector<uint8_t> buf(1000, 0x5A);
    capture_v4l2_ops.clear(-1, buf.data(), uint32_t(buf.size()));  // driver memory: written over
    EXPECT_EQ(buf, std::vector<uint8_t>(1000, 0));
}

}  // namespace
