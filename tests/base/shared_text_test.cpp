// A text one thread rewrites while another reads it: every read is one whole text, never a mix,
// and a text longer than the room is cut.
#include "base/shared_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

TEST(SharedText, AReaderSeesOnlyWholeTextsWhileAnotherThreadRewritesIt) {
    SharedText<24> text;
    const char *a = "A105";
    const char *b = "version-two-longer";
    text.set(a);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) text.set(i % 2 ? a : b);
        done = true;
    });
    int reads = 0;
    bool mixed = false;
    while (!done.load() || reads == 0) {
        std::string seen = text.get();
        size_t n = text.length();
        mixed |= seen != a && seen != b;
        mixed |= n != strlen(a) && n != strlen(b);
        ++reads;
    }
    writer.join();
    EXPECT_FALSE(mixed);
    EXPECT_GT(reads, 0);
}

TEST(SharedText, ALongTextIsCutToTheRoomAndNullIsEmpty) {
    SharedText<6> text;
    text.set("02.0b-and-more");
    EXPECT_EQ(text.get(), "02.0b");
    EXPECT_EQ(text.length(), 5u);
    text.set(nullptr);
    EXPECT_EQ(text.get(), "");
    EXPECT_EQ(text.length(), 0u);
}
