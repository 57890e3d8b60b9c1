// The simulator's control file: whole lines only, also when a writer appends a line in pieces
// or writes to a file it opened before the simulator took it.
#include "lib/control_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/temp_root.h"

namespace {

// One step of a writer and the simulator: the writer opens the file for appending (as the
// shell's >> does), writes, closes; the simulator polls and must have applied `lines` by then.
struct Step {
    enum Kind { Open, Write, Close, Poll, Gone, There } kind;
    std::string text;                // Write: the bytes
    std::vector<std::string> lines;  // Poll: the lines applied by this poll
};

struct Script {
    const char *name;
    std::vector<Step> steps;
};

void PrintTo(const Script &s, std::ostream *os) {
    *os << s.name;
}

Step open_() {
    return {Step::Open, "", {}};
}
Step write_(std::string text) {
    return {Step::Write, std::move(text), {}};
}
Step close_() {
    return {Step::Close, "", {}};
}
Step poll_(std::vector<std::string> lines = {}) {
    return {Step::Poll, "", std::move(lines)};
}
// The control file is gone (all of it applied) or still there.
Step gone_() {
    return {Step::Gone, "", {}};
}
Step there_() {
    return {Step::There, "", {}};
}

class ControlFile : public ::testing::TestWithParam<Script> {};

TEST_P(ControlFile, AppliesEachWholeLineOnce) {
    TempRoot root;
    const std::string path = root.at("/sim-control");
    SimControlFile control(path);
    int fd = -1;
    int n = 0;
    for (const Step &s : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        switch (s.kind) {
            case Step::Open:
                fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
                ASSERT_GE(fd, 0);
                break;
            case Step::Write:
                ASSERT_EQ(write(fd, s.text.data(), s.text.size()), ssize_t(s.text.size()));
                break;
            case Step::Close:
                close(fd);
                fd = -1;
                break;
            case Step::Gone:
                EXPECT_FALSE(std::filesystem::exists(path));
                break;
            case Step::There:
                EXPECT_TRUE(std::filesystem::exists(path));
                break;
            case Step::Poll: {
                std::vector<std::string> got;
                control.poll([&](const std::string &line) { got.push_back(line); });
                EXPECT_EQ(got, s.lines);
                break;
            }
        }
    }
    if (fd >= 0) close(fd);
    // Once every writer closed, nothing is held and the file is gone.
    control.poll([](const std::string &line) { ADD_FAILURE() << "late line " << line; });
    EXPECT_EQ(control.held(), 0u);
    EXPECT_FALSE(std::filesystem::exists(path));
}

const Script kScripts[] = {
    {"OneLine", {open_(), write_("silent\n"), close_(), poll_({"silent"}), gone_()}},
    {"TwoLinesInOneWrite",
     {open_(), write_("drop-ready=2\nlimit=1,0,0\n"), close_(),
      poll_({"drop-ready=2", "limit=1,0,0"}), gone_()}},
    {"ALineWrittenInTwoPieces",
     {open_(), write_("board-err"), poll_(), there_(), write_("or=over-pressure\n"),
      poll_({"board-error=over-pressure"}), close_(), poll_(), gone_()}},
    {"AWholeLineThenThePieceOfTheNext",
     {open_(), write_("silent\nboard-error=mo"), poll_({"silent"}), write_("tor\n"),
      poll_({"board-error=motor"}), close_(), poll_(), gone_()}},
    {"AFileOpenedForWritingStaysUntilItsWriterCloses",
     {open_(), poll_(), there_(), write_("wifi-drop\n"), poll_({"wifi-drop"}), there_(), close_(),
      poll_(), gone_()}},
    {"ALastLineWithoutNewlineCountsOnceItsWriterCloses",
     {open_(), write_("silent"), poll_(), close_(), poll_({"silent"}), gone_()}},
    {"AnAppendAfterTheTakeStartsANewFile",
     {open_(), write_("teok-low\n"), close_(), poll_({"teok-low"}), open_(), write_("teok-low=0\n"),
      close_(), poll_({"teok-low=0"})}},
    {"EmptyLinesAndCarriageReturnsLeftOut",
     {open_(), write_("\n\r\nsilent\r\n\n"), close_(), poll_({"silent"})}},
};
INSTANTIATE_TEST_SUITE_P(Sim, ControlFile, ::testing::ValuesIn(kScripts), CaseName());

}  // namespace
