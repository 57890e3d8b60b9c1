// Thread states as the long-lived threads log them.

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/thread_state.h"

// Checks the text and log level that thread_state_text gives for known letters, where 'T' and 't'
// differ, then an unknown letter and a lookup of the calling thread.
TEST(ThreadState, DescribesEachStateLetterAtItsLevel) {
    struct Row {
        char c;
        int level;
        const char *text;
    } rows[] = {{'R', LOG_LEVEL_DEBUG, "运行中 (Running)"},
                {'S', LOG_LEVEL_DEBUG, "可中断睡眠 (Sleeping)"},
                {'D', LOG_LEVEL_DEBUG, "不可中断睡眠 (Disk sleep)"},
                {'T', LOG_LEVEL_WARN, "已停止 (Stopped)"},
                {'t', LOG_LEVEL_WARN, "跟踪停止 (Tracing stop)"},
                {'Z', LOG_LEVEL_WARN, "僵尸 (Zombie)"},
                {'X', LOG_LEVEL_WARN, "已死亡 (Dead)"}};
    for (const Row &r : rows) {
        // Fresh for each row, so a level left by the row before cannot pass for this one's.
        int level = -1;
        EXPECT_STREQ(thread_state_text(r.c, &level), r.text) << r.c;
        EXPECT_EQ(level, r.level) << r.c;
    }
    // An unknown letter yields no text, yet the level is still written.
    int level = -1;
    EXPECT_EQ(thread_state_text('?', &level), nullptr);
    EXPECT_EQ(level, LOG_LEVEL_WARN);
    Main_GetThreadState(int(gettid()));  // our own task entry must be readable
}
