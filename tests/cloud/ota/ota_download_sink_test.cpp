// The download's file end: every byte reaches the file and the digest in order, whatever the
// chunk sizes; a failed write ends the transfer; an abandoned sink writes nothing more.
#include "cloud/ota/ota_download_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "support/case_name.h"
#include "support/temp_root.h"

namespace {
constexpr size_t kBlock = 256 * 1024;  // the sink's block, for sizes around its edges

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + i / 7) & 0xff);
    return s;
}

std::string md5_of(const std::string &data) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(data.data(), data.size(), d, &len, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char *>(d), len);
}

std::string final_of(EVP_MD_CTX *md) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(md, d, &len);
    return std::string(reinterpret_cast<char *>(d), len);
}

struct SizeCase {
    const char *name;
    size_t size;
    size_t chunk;      // bytes per put()
    bool hash = true;  // a digest to feed (a download without the check has none)
};

class SinkSizes : public ::testing::TestWithParam<SizeCase> {
  protected:
    TempRoot root;
};
}  // namespace

TEST_P(SinkSizes, WritesAndHashesEveryByteInOrder) {
    const std::string data = pattern(GetParam().size);
    const std::string path = root.at("/pkg.bin");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EVP_MD_CTX *md = GetParam().hash ? EVP_MD_CTX_new() : nullptr;
    if (md) {
        ASSERT_EQ(EVP_DigestInit_ex(md, EVP_md5(), nullptr), 1);
    }
    {
        ota_download_sink sink(fd, md);
        for (size_t off = 0; off < data.size(); off += GetParam().chunk)
            ASSERT_TRUE(sink.put(data.data() + off, std::min(GetParam().chunk, data.size() - off)));
        EXPECT_TRUE(sink.finish());
        EXPECT_EQ(sink.error(), 0);
    }
    EXPECT_EQ(close(fd), 0);
    if (md) {
        EXPECT_EQ(final_of(md), md5_of(data));
    }
    EVP_MD_CTX_free(md);
    EXPECT_EQ(root.read("/pkg.bin"), data);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SinkSizes,
    ::testing::Values(SizeCase{"Empty", 0, 16384}, SizeCase{"OneByte", 1, 1},
                      SizeCase{"JustUnderABlock", kBlock - 1, 16384},
                      SizeCase{"OneBlock", kBlock, 16384},
                      SizeCase{"JustOverABlock", kBlock + 1, 16384},
                      SizeCase{"MoreThanEveryBlockInTlsRecords", 9 * kBlock + 7, 16384},
                      SizeCase{"ChunksAcrossBlockEdges", 6 * kBlock + 3, 300000},
                      SizeCase{"OddSmallChunks", kBlock + 5000, 4093},
                      SizeCase{"MoreThanEveryBlockWithoutADigest", 9 * kBlock + 7, 16384, false}),
    CaseName());

namespace {
struct FullDiskCase {
    const char *name;
    size_t size;
    bool put_refused;  // a put() already says so
};
class SinkOnAFullDisk : public ::testing::TestWithParam<FullDiskCase> {};
}  // namespace

// Less than a block fails only when finish() writes it; more fails a later put(). Either way
// the download is never taken as whole.
TEST_P(SinkOnAFullDisk, FailsWithTheWritesError) {
    int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    const std::string data = pattern(GetParam().size);
    bool all_put = true;
    {
        ota_download_sink sink(fd, nullptr);
        for (size_t off = 0; off < data.size() && all_put; off += 16384)
            all_put = sink.put(data.data() + off, std::min<size_t>(16384, data.size() - off));
        EXPECT_FALSE(sink.finish());
        EXPECT_EQ(sink.error(), ENOSPC);
    }
    EXPECT_EQ(all_put, !GetParam().put_refused);
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SinkOnAFullDisk,
                         ::testing::Values(FullDiskCase{"LessThanABlock", 1000, false},
                                           FullDiskCase{"ManyBlocks", 40 * kBlock, true}),
                         CaseName());

TEST(Sink, AnAbandonedSinkTakesNoMoreBytes) {
    TempRoot root;
    const std::string path = root.at("/pkg.bin");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string data = pattern(1000);
    ota_download_sink sink(fd, nullptr);
    ASSERT_TRUE(sink.put(data.data(), data.size()));
    sink.abandon();
    EXPECT_FALSE(sink.put(data.data(), data.size()));
    EXPECT_FALSE(sink.finish());
    close(fd);
    // Less than a block was never handed to the writer.
    EXPECT_EQ(root.read("/pkg.bin"), "");
}
