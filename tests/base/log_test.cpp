
/*
 * Exercises the logger from one formatted line to the copy kept on flash. Each test has its own
 * temporary device root, in which log lines go to a working log under /tmp/logs and the flush
 * functions append what is new to a second log under /customer/logs. A small state file with the
 * working log's inode and the copied offset links the two, so that restarts, truncation and
 * rotation neither lose nor repeat lines. Most tests write through the fixture's line(), which
 * returns the exact text that reached the file, and compare the flash copy with those pieces
 * joined.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <thread>

#include "base/log.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace {
// Both logs are held to 6 MiB, that is 6291456 bytes, and a file that would grow past it is
// rotated to the same name with ".1".
constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kLimit = 6 * kMiB;
// "[YYYY-MM-DD hh:mm:ss.mmm][I] "
constexpr size_t kStampLen = 29;

constexpr const char *kAppLog = "/tmp/logs/app.log";
constexpr const char *kAppLogOld = "/tmp/logs/app.log.1";
constexpr const char *kFlash = "/customer/logs/app.log";
constexpr const char *kFlashOld = "/customer/logs/app.log.1";
// Holds one line, "<inode> <offset>": which file was copied last and how far.
constexpr const char *kState = "/tmp/logs/.persist_off";

// Bytes that differ from position to position, so a misplaced copy shows.
std::string pattern(size_t n, char salt = 0) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + salt) % 26);
    return s;
}

class Log : public ::testing::Test {
  protected:
    TempRoot root;

    std::string read(const char *abs) const { return root.read(abs); }
    // The inode stays with a file when it is renamed, which is how the state file can still point
    // at the right one after a rotation.
    ino_t inode(const char *abs) const {
        struct stat st {};
        EXPECT_EQ(stat(root.at(abs).c_str(), &st), 0) << abs;
        return st.st_ino;
    }
    // Logs an info line carrying `body` and returns the whole line as written.
    std::string line(const std::string &body) {
        // The line is found by comparing the file before and after the call. A file that shrank
        // was rotated or emptied, so all it holds now is the new line.
        std::string before = read(kAppLog);
        log_printf_lvl(LOG_LEVEL_INFO, "%s\n", body.c_str());
        std::string after = read(kAppLog);
        if (after.size() < before.size()) return after;  // rotated or emptied
        return after.substr(before.size());
    }
};

TEST_F(Log, LineCarriesTheWallClockShiftedByEightHoursAndTheLevelLetter) {
    static const std::regex stamp(
        R"(^\[(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})\.\d{3}\]\[([EWI])\] \[ test \] n=(\d)\n$)");
    // Indexed by the level itself, so the loop relies on error, warning and info being 0, 1 and 2.
    const char letters[] = "EWI";
    for (int level = LOG_LEVEL_ERROR; level <= LOG_LEVEL_INFO; ++level) {
        testing::internal::CaptureStdout();
        // The clock is read on both sides of the call, so a second that ticks over in between
        // cannot fail the comparison below.
        time_t before = time(nullptr);
        int n = log_printf_lvl(level, "[ test ] n=%d\n", level);
        time_t after = time(nullptr);
        std::string out = testing::internal::GetCapturedStdout();

        // The result counts the message without its stamp: "[ test ] n=0" is 12 bytes, and the
        // newline makes 13.
        EXPECT_EQ(n, 13);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(out, m, stamp)) << out;
        EXPECT_EQ(m[7].str()[0], letters[level]);
        tm t{};
        t.tm_year = std::stoi(m[1]) - 1900;
        t.tm_mon = std::stoi(m[2]) - 1;
        t.tm_mday = std::stoi(m[3]);
        t.tm_hour = std::stoi(m[4]);
        t.tm_min = std::stoi(m[5]);
        t.tm_sec = std::stoi(m[6]);
        // timegm reads the printed fields as UTC, so the eight-hour check does not depend on the
        // time zone of the machine running the test.
        time_t shown = timegm(&t);
        EXPECT_GE(shown, before + 8 * 3600);
        EXPECT_LE(shown, after + 8 * 3600);
    }
    std::string file = read(kAppLog);
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 3);
}

TEST_F(Log, PlainLogLineHasNoLevelLetterAndMatchesTheFile) {
    testing::internal::CaptureStdout();
    // The returned length is in bytes, not characters, so the two Chinese characters count with
    // their full UTF-8 length.
    EXPECT_EQ(log_printf("[ test ] 中文 %s\n", "ok"),
              static_cast<int>(strlen("[ test ] 中文 ok\n")));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(
        out,
        std::regex(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] \[ test \] 中文 ok\n$)")))
        << out;
    EXPECT_EQ(read(kAppLog), out);
}

// A dropped line returns 0 and does not even create the log file.
TEST_F(Log, DebugAndTraceLinesProduceNoOutput) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(log_printf_lvl(LOG_LEVEL_DEBUG, "[ test ] debug\n"), 0);
    EXPECT_EQ(log_printf_lvl(LOG_LEVEL_TRACE, "[ test ] trace\n"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(root.exists(kAppLog));
}

// The limit covers the whole line. The stamp takes 29 bytes and the ending "...[+1865 bytes
// truncated]" with its newline 27, which leaves 8191 - 29 - 27 = 8135 of the 10000 x's and 1865
// dropped. As with printf, the return value is the full length before the cut.
TEST_F(Log, OverlongMessageIsCutTo8191BytesEndingWithTheDroppedCount) {
    std::string msg(10000, 'x');
    testing::internal::CaptureStdout();
    EXPECT_EQ(log_printf_lvl(LOG_LEVEL_WARN, "%s", msg.c_str()), 10000);
    std::string out = testing::internal::GetCapturedStdout();

    ASSERT_EQ(out.size(), 8191u);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(x\.\.\.\[\+(\d+) bytes truncated\]\n$)")));
    size_t kept = static_cast<size_t>(std::count(out.begin(), out.end(), 'x'));
    EXPECT_EQ(std::stoul(m[1]), 10000 - kept);
    EXPECT_EQ(read(kAppLog), out);
}

// The line writer's limit: a line that would carry the file past 6 MiB rotates it first.
struct RotationCase {
    const char *name;
    size_t over;  // bytes by which old content plus the line pass the limit
    bool rotates;
};
class LogRotation : public Log, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(LogRotation, RotatesOnlyWhenTheLineWouldPassTheLimit) {
    const std::string body = "[ test ] " + std::string(100, 'r');
    const size_t line_len = kStampLen + body.size() + 1;
    // The line is 29 + 109 + 1 = 139 bytes, so the old content is 6291317 bytes for the row at the
    // limit and one more for the row over it. Reaching the limit exactly is still allowed.
    const std::string old = pattern(kLimit - line_len + GetParam().over);
    root.write(kAppLog, old);

    std::string written = line(body);
    ASSERT_EQ(written.size(), line_len);
    if (GetParam().rotates) {
        EXPECT_EQ(read(kAppLog), written);
        EXPECT_EQ(read(kAppLogOld), old);
    } else {
        EXPECT_EQ(read(kAppLog), old + written);
        EXPECT_FALSE(root.exists(kAppLogOld));
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, LogRotation,
                         ::testing::Values(RotationCase{"ExactlyAtLimit", 0, false},
                                           RotationCase{"OneByteOver", 1, true}),
                         CaseName());

// If the old log cannot be moved aside, the size limit wins over keeping its content: the file is
// emptied and then holds only the new line.
TEST_F(Log, FailedRotationEmptiesTheLogAndIsReportedOnce) {
    const std::string old = pattern(kLimit - 50);
    root.write(kAppLog, old);
    root.mkdir(std::string(kAppLogOld) + "/blocker");  // a non-empty folder cannot be replaced
    testing::internal::CaptureStderr();
    std::string first = line("[ test ] " + std::string(100, 'a'));
    std::string file_after_first = read(kAppLog);
    std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(file_after_first, first);
    EXPECT_NE(err.find("log_manage: rename " + root.at(kAppLog) + " failed: "), std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST_F(Log, UnopenableLogLeavesLinesOnStandardOutputAndIsReportedOnce) {
    // A plain file in place of the folder makes the open fail with ENOTDIR. Two lines are logged,
    // but only the first failure is reported.
    root.write("/tmp/logs", "a file where the folder belongs");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    log_printf("[ test ] one\n");
    log_printf("[ test ] two\n");
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_NE(out.find("[ test ] one\n"), std::string::npos);
    EXPECT_NE(out.find("[ test ] two\n"), std::string::npos);
    EXPECT_EQ(err, "log_manage: open " + root.at(kAppLog) + " failed: Not a directory\n");
}

TEST_F(Log, FlushCopiesTheLogAndSavesInodeAndOffset) {
    std::string a = line("[ test ] first");
    std::string b = line("[ test ] second");
    log_flush_persistent();

    EXPECT_EQ(read(kFlash), a + b);
    // The saved offset is the end of what was copied. The temporary name checked below must not be
    // left over once the state is saved.
    EXPECT_EQ(read(kState),
              std::to_string(inode(kAppLog)) + " " + std::to_string((a + b).size()) + "\n");
    EXPECT_FALSE(root.exists("/tmp/logs/.persist_off.tmp"));
}

TEST_F(Log, RestartContinuesFromTheStateFileWithoutDuplication) {
    std::string a = line("[ test ] before restart");
    log_flush_persistent();
    // Drops what the process remembers, so the next flush can only find its place through the
    // state file. The second flush after it has nothing pending and must add nothing.
    log_reset();  // a new process: the RAM log and the state file stay
    std::string b = line("[ test ] after restart");
    log_flush_persistent();
    log_flush_persistent();

    EXPECT_EQ(read(kFlash), a + b);
}

TEST_F(Log, TruncatedSourceIsCopiedAgainFromItsStart) {
    std::string a = line("[ test ] a fairly long first line that will be cut away");
    log_flush_persistent();
    // Truncating keeps the inode, so only the size can show the change. The second line is shorter
    // than the first, which leaves the saved offset beyond the end of the file, and copying starts
    // again from 0.
    ASSERT_EQ(truncate(root.at(kAppLog).c_str(), 0), 0);
    std::string b = line("[ test ] b");
    log_flush_persistent();

    EXPECT_EQ(read(kFlash), a + b);
}

struct BadStateCase {
    const char *name;
    const char *content;
};
class LogBadState : public Log, public ::testing::WithParamInterface<BadStateCase> {};

// With no usable position the copy begins at the start of the log. A line may then reach flash
// twice, but none is skipped because of a damaged state file.
TEST_P(LogBadState, UnparsableStateFileIsIgnored) {
    std::string a = line("[ test ] line");
    root.write(kState, GetParam().content);
    log_flush_persistent();
    EXPECT_EQ(read(kFlash), a);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, LogBadState,
    ::testing::Values(BadStateCase{"Empty", ""}, BadStateCase{"InodeOnly", "12"},
                      BadStateCase{"LeadingBlank", " 12 5\n"},
                      BadStateCase{"NoBlankBetween", "12x5\n"},
                      BadStateCase{"OffsetMissing", "12 \n"},
                      BadStateCase{"InodeNotANumber", "abc 5\n"},
                      BadStateCase{"NegativeOffset", "12 -5\n"},
                      BadStateCase{"InodeTooLarge", "99999999999999999999 5\n"}),
    CaseName());

// Only the first line is marked as copied, and it was never really written to flash, so finding
// just the second line there proves that the offset was read and used.
TEST_F(Log, StateFileWithSeveralBlanksAndTrailingTextIsAccepted) {
    std::string a = line("[ test ] copied earlier");
    std::string b = line("[ test ] still pending");
    root.write(kState,
               std::to_string(inode(kAppLog)) + "   " + std::to_string(a.size()) + "\nrest");
    log_flush_persistent();
    EXPECT_EQ(read(kFlash), b);
}

// A rotation of the RAM log between two copies: the rest of app.log.1 comes first, then the
// new file from its start. The regular flush and the crash-time copy must agree.
struct FlushCase {
    const char *name;
    // Selects log_flush_persistent_crash instead of the regular flush for the copy after the
    // rotation.
    bool crash;
};
class LogCopyAfterRotation : public Log, public ::testing::WithParamInterface<FlushCase> {};

TEST_P(LogCopyAfterRotation, CopiesRestOfOldFileThenNewFileWithNothingLostOrRepeated) {
    const bool crash = GetParam().crash;
    // The file is near its limit, and the state says the filler was copied long ago.
    const std::string filler = pattern(kLimit - 300);
    root.write(kAppLog, filler);
    // Written by hand so that the first flush starts after the filler and flash receives only the
    // short lines.
    root.write(kState, std::to_string(inode(kAppLog)) + " " + std::to_string(filler.size()) + "\n");

    std::string a = line("[ test ] " + std::string(90, 'a'));
    log_flush_persistent();
    ASSERT_EQ(read(kFlash), a);

    // Each line is 29 + 9 + 90 + 1 = 129 bytes. Two of them, 258 bytes, fit into the 300 left
    // below the limit; the third would make 387 and forces the rotation.
    std::string b = line("[ test ] " + std::string(90, 'b'));
    std::string c = line("[ test ] " + std::string(90, 'c'));  // does not fit: rotates
    std::string d = line("[ test ] " + std::string(90, 'd'));
    ASSERT_EQ(read(kAppLogOld), filler + a + b);
    ASSERT_EQ(read(kAppLog), c + d);

    if (crash)
        log_flush_persistent_crash();
    else
        log_flush_persistent();
    // The state still names the inode that is now app.log.1, with an offset just after the first
    // line. The copy therefore takes the second line from the old file before it turns to the new
    // one.
    EXPECT_EQ(read(kFlash), a + b + c + d);
    // Afterwards the state must name the new file, or the next flush would look for its position
    // in the old one.
    EXPECT_EQ(read(kState),
              std::to_string(inode(kAppLog)) + " " + std::to_string((c + d).size()) + "\n");

    // One more regular flush shows that it can carry on from the state either kind of copy left
    // behind.
    std::string e = line("[ test ] e");
    log_flush_persistent();
    EXPECT_EQ(read(kFlash), a + b + c + d + e);
}

INSTANTIATE_TEST_SUITE_P(Flushes, LogCopyAfterRotation,
                         ::testing::Values(FlushCase{"RegularFlush", false},
                                           FlushCase{"CrashCopy", true}),
                         CaseName());

// The flash copy is 50 bytes short of the limit and the new line has 29 + 9 + 60 + 1 = 99, so the
// old copy moves to app.log.1 and the line starts a fresh file.
TEST_F(Log, FlashCopyRotatesBeforeItWouldPass6MiB) {
    const std::string old = pattern(kLimit - 50, 3);
    root.write(kFlash, old);
    std::string a = line("[ test ] " + std::string(60, 'f'));
    log_flush_persistent();

    EXPECT_EQ(read(kFlashOld), old);
    EXPECT_EQ(read(kFlash), a);
}

// A failed copy is not tried again: the first line counts as done although it never reached flash.
// Once the blocking file is gone, only the line logged after it arrives.
TEST_F(Log, UnopenableFlashCopyLosesThatFlushButTheOffsetAdvances) {
    root.write("/customer/logs", "a file where the folder belongs");
    std::string a = line("[ test ] lost on flash");
    testing::internal::CaptureStderr();
    log_flush_persistent();
    log_flush_persistent();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "log_manage: open " + root.at(kFlash) + " failed: Not a directory\n");

    ASSERT_EQ(unlink(root.at("/customer/logs").c_str()), 0);
    std::string b = line("[ test ] kept");
    log_flush_persistent();
    EXPECT_EQ(read(kFlash), b);
}

// Bounds the work done during a crash: of 1048576 pending bytes the last 262144 are copied, and
// the first 786432 are replaced by one line giving their number.
TEST_F(Log, CrashCopyWithOneMiBPendingKeepsTheNewest256KiBAfterASkipLine) {
    const std::string backlog = pattern(kMiB, 5);
    root.write(kAppLog, backlog);
    root.mkdir("/customer/logs");
    log_flush_persistent_crash();

    EXPECT_EQ(read(kFlash), "[crash] skipped 786432 bytes of backlog\n" + backlog.substr(786432));
    // The offset covers the skipped bytes too, so a later flush does not bring them back.
    EXPECT_EQ(read(kState), std::to_string(inode(kAppLog)) + " 1048576\n");
}

// A backlog this small is copied without a skip line, continuing right after the regular flush.
TEST_F(Log, CrashCopyWithSmallBacklogCopiesItWhole) {
    std::string a = line("[ test ] copied");
    log_flush_persistent();
    std::string b = line("[ test ] pending at the crash");
    log_flush_persistent_crash();
    EXPECT_EQ(read(kFlash), a + b);
}

// The raw mark has no stamp and never opens the log itself, so it needs an earlier ordinary line.
// A number of -1 leaves the number out, 0 is written, and a null tag writes nothing.
TEST_F(Log, MarkRawWritesTheTagCutTo96CharactersAndTheNumber) {
    const std::string tag = pattern(200, 9);
    log_mark_raw(tag.c_str(), 11);  // the program log is not open yet: nothing happens
    EXPECT_FALSE(root.exists(kAppLog));

    std::string a = line("[ test ] opens the log");
    log_mark_raw(tag.c_str(), 11);
    log_mark_raw(tag.c_str(), -1);
    log_mark_raw("short", 0);
    log_mark_raw(nullptr, 3);
    EXPECT_EQ(read(kAppLog), a + tag.substr(0, 96) + " 11\n" + tag.substr(0, 96) + "\nshort 0\n");
}

TEST_F(Log, AssertionHandlerLogsCopiesToFlashAndAborts) {
    // The fast style forks without starting the program again, so the child writes into this
    // test's directory and the parent can read the flash copy after the child has died.
    GTEST_FLAG_SET(death_test_style, "fast");  // the child must share this device root
    std::string a = line("[ test ] before the assert");
    EXPECT_DEATH(lv_assert_crash(), "");
    std::string flash = read(kFlash);
    // The earlier line was never flushed by the test, so its presence shows that the handler
    // copies the pending lines along with its own before it aborts.
    EXPECT_TRUE(flash.starts_with(a)) << flash;
    EXPECT_TRUE(std::regex_search(
        flash,
        std::regex(R"(\]\[E\] \[ LV_ASSERT \] assert hit -> flush log and abort \(coredump\)\n$)")))
        << flash;
}

// The flush thread is real here, so the test waits for its copy, bounded by a generous deadline.
TEST_F(Log, AsyncWakeMakesTheFlushThreadCopyAtOnce) {
    std::string a = line("[ test ] before start");
    log_flush_start();
    log_flush_start();  // a second start does nothing
    std::string b = line("[ test ] status COMPLETE");
    // Only wakes the flush thread and does not wait for the copy, which is why the result is
    // polled below.
    log_flush_persistent_async();

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Leaves the loop on success or at the deadline; the check after it then shows the difference
    // if the copy never came.
    while (read(kFlash) != a + b && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(read(kFlash), a + b);

    // Still working after the device root was forgotten and taken anew.
    log_reset();
    std::string c = line("[ test ] after reset");
    log_flush_persistent_async();
    // The second wait gets its own 20 seconds, however long the first one took.
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (read(kFlash) != a + b + c && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(read(kFlash), a + b + c);
}
}  // namespace

// Inside a quiet scope a line counts as debug whatever level it was given. At the usual info level
// it is dropped and returns 0; with the level set to debug it is written with the letter D.
TEST_F(Log, AQuietScopeWritesItsThreadsLinesAtDebugLevelOnly) {
    log_printf_lvl(LOG_LEVEL_ERROR, "[ test ] before\n");
    {
        log_quiet_scope quiet(true);
        EXPECT_EQ(log_printf_lvl(LOG_LEVEL_ERROR, "[ test ] quiet error\n"), 0);
        {
            log_quiet_scope loud(false);  // nested: still quiet
            EXPECT_EQ(log_printf_lvl(LOG_LEVEL_INFO, "[ test ] quiet info\n"), 0);
        }
        // Another thread is not touched.
        std::thread([] { log_printf_lvl(LOG_LEVEL_WARN, "[ test ] other thread\n"); }).join();
        // The level is global, so it is set back right after this one line; otherwise later lines
        // and tests would run at debug level.
        g_log_level = LOG_LEVEL_DEBUG;
        log_printf_lvl(LOG_LEVEL_ERROR, "[ test ] shown as debug\n");
        g_log_level = LOG_LEVEL_INFO;
    }
    {
        // Opened after the quiet scope has ended, a scope with false changes nothing, and the
        // warning keeps its own letter.
        log_quiet_scope loud(false);
        log_printf_lvl(LOG_LEVEL_WARN, "[ test ] after\n");
    }
    std::string file = read(kAppLog);
    EXPECT_NE(file.find("[E] [ test ] before"), std::string::npos);
    // Both dropped messages contain this word and none of the written ones does, so one search
    // covers the two.
    EXPECT_EQ(file.find("quiet"), std::string::npos);
    EXPECT_NE(file.find("[W] [ test ] other thread"), std::string::npos);
    EXPECT_NE(file.find("[D] [ test ] shown as debug"), std::string::npos);
    EXPECT_NE(file.find("[W] [ test ] after"), std::string::npos);
}
