// A print's history row while another connection holds the database's lock past the busy wait
// (a long reader), with the printer and its peers as processes (glint-cloud with the phone app,
// glint-sim, glintpanel): the row the print kept in memory is written once the database takes
// it, with no other history write to carry it, and a lock held across the program's exit loses
// it neither: the next run writes it.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/db_lock_holder.h"
#include "support/history_rows.h"
#include "support/whole_printer.h"

namespace fs = std::filesystem;

namespace {
constexpr const char *kKept = "kept for the next history write";

class HistoryLock : public WholePrinter {
  protected:
    void SetUp() override {
        start({"histlock",
               "a1b2c3d4e5fa",
               "0000a1b2c3d4e5fa",
               "first_use=0\nfile_check=0\nvat_stir=0\nheater=0\n",
               {},
               "主页建构 done"});
        ASSERT_TRUE(wait_until([&] { return fs::exists(db_file()); }, kLongMs)) << log();
    }
    std::string db_file() { return (root_ / "mnt/file_history.db").string(); }
    // A print that starts and ends while `holder` keeps the database from it.
    void print_under_the_lock(const DbLockHolder &holder) {
        ASSERT_TRUE(holder.held());
        const int completes = count("-> COMPLETE(11)");
        ASSERT_EQ(lan_start("next.vxm"), 0) << log();
        ASSERT_TRUE(wait_count("-> COMPLETE(11)", completes + 1)) << log();
        ASSERT_TRUE(wait_log(kKept)) << log();
        EXPECT_TRUE(history_rows(root_).empty());
    }
    void expect_the_row() {
        std::vector<HistoryRow> rows = history_rows(root_);
        ASSERT_EQ(rows.size(), 1u) << log();
        EXPECT_EQ(rows[0].name, "next.vxm");
        EXPECT_EQ(rows[0].state, 2);  // complete
        EXPECT_EQ(rows[0].layer, 8);
    }
};

TEST_F(HistoryLock, TheKeptRowIsWrittenOnceTheLockGoes) {
    DbLockHolder holder(db_file(), DbLockHolder::UntilReleased);
    ASSERT_NO_FATAL_FAILURE(print_under_the_lock(holder));
    holder.release();
    ASSERT_TRUE(wait_log("written late")) << log();
    expect_the_row();
}

TEST_F(HistoryLock, AKeptRowOutlivesALockHeldAcrossTheExit) {
    DbLockHolder holder(db_file(), DbLockHolder::UntilReleased);
    ASSERT_NO_FATAL_FAILURE(print_under_the_lock(holder));
    ASSERT_NO_FATAL_FAILURE(restart_after(SIGTERM, "主页建构 done", [&] { holder.release(); }));
    ASSERT_TRUE(wait_log("written late")) << log();
    expect_the_row();
}
}  // namespace
