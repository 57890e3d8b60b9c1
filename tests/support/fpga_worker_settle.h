// Ends a test's use of the FPGA worker: waits for its queue to run out, then joins the finished
// threads of the worker record, so neither a job nor an unjoined thread is left for the next
// test or the program's end. Header only.
#pragma once
#include <gtest/gtest.h>

#include "base/worker_threads.h"
#include "machine/fpga/fpga_worker.h"
#include "support/child_process.h"  // wait_until

inline void fpga_worker_settle() {
    const bool idle = wait_until([] { return !fpga_worker_busy(); }, 30000);
    EXPECT_TRUE(idle) << "the FPGA worker still had jobs";
    if (idle) worker_threads_join_all(0);
}
