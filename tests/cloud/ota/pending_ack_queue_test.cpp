// The acknowledgement ring: order, the oldest dropped when full, the owner's pending bit, drain,
// and producers and a consumer on several threads (also run under ThreadSanitizer).
#include "cloud/ota/pending_ack_queue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "support/temp_root.h"

namespace {
constexpr uint32_t kBit = 0x10000;

char *dup(const std::string &s) {
    return strdup(s.c_str());
}

std::string take(paq_t *q) {
    char *m = paq_dequeue(q);
    std::string s = m ? m : "";
    free(m);
    return s;
}

class PendingAck : public ::testing::Test {
  protected:
    TempRoot root;
    std::atomic<uint32_t> flags{0x1};
    paq_t q;
    void SetUp() override { paq_init(&q, &flags, kBit); }
    void TearDown() override { paq_destroy(&q); }
};
}  // namespace

TEST_F(PendingAck, LeavesInArrivalOrderAndClearsThePendingBitWhenEmpty) {
    paq_enqueue(&q, dup("a"));
    paq_enqueue(&q, dup("b"));
    EXPECT_EQ(flags.load(), 0x1u | kBit);
    EXPECT_EQ(take(&q), "a");
    EXPECT_EQ(flags.load() & kBit, kBit);
    EXPECT_EQ(take(&q), "b");
    EXPECT_EQ(flags.load(), 0x1u);
    EXPECT_EQ(paq_dequeue(&q), nullptr);
}

TEST_F(PendingAck, AFifthAnswerDropsTheOldestWithAWarning) {
    const char *oldest = "{\"kind\":\"fileList\",\"url\":\"https://s3/k?X-Amz-Signature=s\"}";
    paq_enqueue(&q, dup(oldest));
    for (const char *s : {"two", "three", "four", "five"}) paq_enqueue(&q, dup(s));
    EXPECT_EQ(paq_count(&q), 4);
    for (const char *s : {"two", "three", "four", "five"}) EXPECT_EQ(take(&q), s);
    // The dropped answer is logged without the query of its URLs.
    EXPECT_NE(root.read("/tmp/logs/app.log")
                  .find("[ PAQ ] ring full (4 slots), dropped oldest: "
                        "{\"kind\":\"fileList\",\"url\":\"https://s3/k\"}"),
              std::string::npos);
}

TEST_F(PendingAck, DrainFreesEverythingAndCounts) {
    for (int i = 0; i < 3; ++i) paq_enqueue(&q, dup("x"));
    EXPECT_EQ(paq_drain_free(&q), 3);
    EXPECT_EQ(flags.load() & kBit, 0u);
    EXPECT_EQ(paq_count(&q), 0);
    paq_enqueue(&q, dup("after"));
    EXPECT_EQ(take(&q), "after");
}

TEST_F(PendingAck, RejectsAMissingTextOrRing) {
    paq_enqueue(&q, nullptr);
    paq_enqueue(nullptr, dup("lost"));  // freed, not leaked
    EXPECT_EQ(paq_count(&q), 0);
    EXPECT_NE(root.read("/tmp/logs/app.log").find("[ PAQ ] enqueue rejected"), std::string::npos);
}

// Four producers against one consumer while another thread flips other bits of the flag word:
// nothing is lost but what the ring drops, nothing is freed twice, and no flag change is lost.
TEST_F(PendingAck, ProducersAndAConsumerOnSeveralThreads) {
    g_log_level = LOG_LEVEL_ERROR;
    constexpr int kPerProducer = 500;
    std::atomic<bool> done{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i)
                paq_enqueue(&q, dup(std::to_string(p) + ":" + std::to_string(i)));
        });
    std::set<std::string> seen;
    std::thread consumer([&] {
        while (!done.load() || paq_count(&q) > 0) {
            if (char *m = paq_dequeue(&q)) {
                EXPECT_TRUE(seen.insert(m).second) << m;
                free(m);
            }
        }
    });
    std::thread flipper([&] {
        for (int i = 0; i < 2000; ++i) {
            flags.fetch_or(0x2);
            flags.fetch_and(~0x2u);
        }
    });
    for (auto &t : producers) t.join();
    done = true;
    consumer.join();
    flipper.join();
    g_log_level = LOG_LEVEL_INFO;
    EXPECT_GT(seen.size(), 0u);
    EXPECT_LE(seen.size(), size_t(4 * kPerProducer));
    EXPECT_EQ(flags.load(), 0x1u);
}
