// The print job's 5 s refresh of the print record.
#include <gtest/gtest.h>

#include "machine/print/print_job.h"
#include "core/print_state.h"
#include "machine/board/board_commands.h"  // printPara
#include "machine/print/print_status.h"
#include "machine/print/print_time.h"
#include "support/case_name.h"

namespace {
struct RefreshCase {
    const char *name;
    int status;
    int expected_total;  // with 68 s used and a start estimate of 5220 s
};

class Refresh : public ::testing::TestWithParam<RefreshCase> {
  protected:
    void SetUp() override {
        g_print_state = print_state_t{};
        printPara = PrintParaSt{};
        printPara.total_time = 5220;
        print_time_used = 68;
    }
    void TearDown() override {
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        print_time_used = 0;
        printPara = PrintParaSt{};
        g_print_state = print_state_t{};
    }
};
}  // namespace

// While the print runs the record holds the estimate; once it has ended (the refresh may
// still come before the printing screen stops it) the total is the time the print took, so
// the completion page and the status readers never go back to the estimate.
TEST_P(Refresh, TheTotalIsTheEstimateWhileThePrintRunsAndTheTimeTakenAfter) {
    G_EnumZVQDLPPrintPrintStatus = GetParam().status;
    update_printing_ui();
    print_state_t s = print_state_snapshot();
    EXPECT_EQ(s.time_used_s, 68);
    EXPECT_EQ(s.time_total_s, GetParam().expected_total);
}

INSTANTIATE_TEST_SUITE_P(Table, Refresh,
                         ::testing::Values(RefreshCase{"Printing", PRINTING, 5220},
                                           RefreshCase{"Paused", PAUSED, 5220},
                                           RefreshCase{"Ending", STOPING, 68},
                                           RefreshCase{"Ended", STOPPED, 68},
                                           RefreshCase{"Complete", COMPLETE, 68}),
                         CaseName());
