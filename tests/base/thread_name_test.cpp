// Thread names: a thread names itself after its job; names longer than the kernel keeps are
// cut, never refused; the main thread keeps the program's name.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "base/thread_name.h"

namespace {

// The calling thread's name as the kernel reports it.
std::string own_name() {
    std::ifstream in("/proc/self/task/" + std::to_string(syscall(SYS_gettid)) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

std::string name_in_a_thread(const char *name) {
    std::string seen;
    std::thread t([&] {
        thread_name_set(name);
        seen = own_name();
    });
    t.join();
    return seen;
}

TEST(ThreadName, ThreadCarriesTheNameItGaveItself) {
    EXPECT_EQ(name_in_a_thread("uart-rx"), "uart-rx");
}

TEST(ThreadName, LongNameIsCutToFifteenCharacters) {
    EXPECT_EQ(name_in_a_thread("a-name-far-longer-than-fifteen"), "a-name-far-long");
}

TEST(ThreadName, NoNameLeavesTheThreadAsItWas) {
    std::string seen;
    std::thread t([&] {
        thread_name_set("before");
        thread_name_set(nullptr);
        seen = own_name();
    });
    t.join();
    EXPECT_EQ(seen, "before");
}

TEST(ThreadName, MainThreadKeepsTheProgramName) {
    const std::string before = own_name();  // the test runs on the main thread
    thread_name_set("worker");
    EXPECT_EQ(own_name(), before);
}

}  // namespace
