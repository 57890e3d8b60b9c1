// Sanitizer reports in the log folders: a report that ends the process reaches the RAM log
// folder, its copy on flash and standard error whole, stack included, and the program log
// marks it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/log.h"
#include "core/sanitizer_log.h"
#include "support/temp_root.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define GLINT_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLINT_TEST_ASAN 1
#endif
#endif

#ifdef GLINT_TEST_ASAN
// A read of freed memory, as the runtime reports it.
__attribute__((noinline)) int read_after_free() {
    int *volatile p = new int[4]{1, 2, 3, 4};
    delete[] p;
    return p[2];
}
#endif

TEST(SanitizerLog, AReportThatEndsTheProcessReachesBothLogFoldersWhole) {
#ifndef GLINT_TEST_ASAN
    GTEST_SKIP() << "not an AddressSanitizer build";
#else
    TempRoot root;
    const std::string err_path = root.at("/child.err");
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit core{};
        setrlimit(RLIMIT_CORE, &core);
        alarm(60);
        if (!freopen(err_path.c_str(), "w", stderr)) _exit(3);
        for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
            unsetenv(name);
        log_reset();
        sanitizer_log_init();
        _exit(read_after_free() == 3 ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_NE(WEXITSTATUS(status), 0);

    const std::string name = "sanitizer." + std::to_string(pid);
    const std::string report = root.read("/tmp/logs/" + name);
    // The whole report: its head, the stack of the read, where the memory was freed, the end.
    for (const char *part :
         {"ERROR: AddressSanitizer: heap-use-after-free", "READ of size 4", "read_after_free",
          "freed by thread T0 here:", "previously allocated by thread T0 here:",
          "SUMMARY: AddressSanitizer: heap-use-after-free"})
        EXPECT_NE(report.find(part), std::string::npos) << part << "\n" << report;
    EXPECT_EQ(root.read("/customer/logs/" + name), report);
    EXPECT_NE(root.read("/child.err").find(report), std::string::npos);
    EXPECT_NE(root.read("/tmp/logs/app.log")
                  .find("[ sanitizer ] the report is in the log folder: sanitizer " +
                        std::to_string(pid)),
              std::string::npos)
        << root.read("/tmp/logs/app.log");
#endif
}

}  // namespace
