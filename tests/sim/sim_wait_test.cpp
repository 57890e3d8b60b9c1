// The simulator threads' wait: it ends on input, on a write to a watched file or folder, on a
// wake from another thread and at its deadline, and says which.

#include "lib/sim_wait.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "lib/gpio_files.h"
#include "support/temp_root.h"

namespace {
using namespace std::chrono_literals;

// Far enough that a wait ending by it fails the test, not the machine's load.
SimWait::Clock::time_point later() {
    return SimWait::Clock::now() + 60s;
}
}  // namespace

TEST(SimWait, EndsWhenTheProgramWritesAWatchedLine) {
    TempRoot root;
    root.write("/sys/class/gpio/gpio88/value", "1\n");
    SimWait w;
    ASSERT_TRUE(w.watch(root.at("/sys/class/gpio/gpio88")));
    // Written in place, as the program writes its output lines.
    ASSERT_EQ(gpio_file_set_input(root.path(), 88, 0), 0);
    EXPECT_EQ(w.wait(-1, later()), SimWait::kChanged);
}

TEST(SimWait, EndsWhenAFileAppearsInAWatchedFolder) {
    TempRoot root;
    SimWait w;
    ASSERT_TRUE(w.watch(root.path()));
    root.write("/sim-control", "silent\n");
    EXPECT_EQ(w.wait(-1, later()), SimWait::kChanged);
}

TEST(SimWait, EndsOnAWakeFromAnotherThread) {
    SimWait w;
    std::thread other([&w] { w.wake(); });
    EXPECT_EQ(w.wait(-1, later()), SimWait::kWoken);
    other.join();
}

TEST(SimWait, EndsOnInput) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], "x", 1), 1);
    SimWait w;
    EXPECT_EQ(w.wait(p[0], later()), SimWait::kInput);
    close(p[0]);
    close(p[1]);
}

TEST(SimWait, EndsWithNothingAtAPassedDeadline) {
    SimWait w;
    EXPECT_EQ(w.wait(-1, SimWait::Clock::now()), 0);
}

TEST(SimWait, CannotWatchAMissingPath) {
    TempRoot root;
    SimWait w;
    EXPECT_FALSE(w.watch(root.at("/sys/class/gpio/gpio43")));
}
