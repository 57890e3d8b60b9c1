
/*
 * Runs real child programs through command_run and checks what comes back: the exit status, both
 * output streams in one string, the cap on kept output and the kill on a time-out. The last test
 * uses a FakeCommandRunner, which answers the same calls from its script and records their
 * arguments.
 */
#include <gtest/gtest.h>

#include "platform/command.h"
#include "support/fake_command_runner.h"

TEST(Command, RunsWithoutShellAndCapturesOutputAndStatus) {
    CommandResult r = command_run({"sh", "-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.output, "out\nerr\n");
    // Arguments reach the program literally: no shell expands them.
    r = command_run({"echo", "$HOME;", "`id`", "a b"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "$HOME; `id` a b\n");
}

TEST(Command, ReportsMissingProgramAndCapsOutput) {
    EXPECT_EQ(command_run({"glint-no-such-program"}).status, -1);
    EXPECT_EQ(command_run({}).status, -1);
    CommandOptions o;
    o.max_output = 10;
    CommandResult r = command_run({"head", "-c", "100000", "/dev/zero"}, o);
    // The cap limits what is kept, not the child: head still ends normally with 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.size(), 10u);
}

TEST(Command, KillsAChildThatOutlivesItsTimeOut) {
    CommandOptions o;
    o.timeout_ms = 200;
    CommandResult r = command_run({"sleep", "30"}, o);
    EXPECT_TRUE(r.timed_out);
    // 137, the shell's convention for a death by signal 9.
    EXPECT_EQ(r.status, 128 + 9);
}

TEST(Command, FakeRecordsEveryCallAndAnswersFromItsScript) {
    FakeCommandRunner fake;
    fake.answer("iwlist", 1, "no scan");
    EXPECT_EQ(command_run({"iwlist", "wlan0", "scan"}).output, "no scan");
    EXPECT_TRUE(command_run({"reboot"}).ok());
    ASSERT_EQ(fake.calls().size(), 2u);
    EXPECT_EQ(fake.calls()[0], (std::vector<std::string>{"iwlist", "wlan0", "scan"}));
}
