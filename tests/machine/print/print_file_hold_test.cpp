// The held files: the printed file while a print is under way and the resume record's file for
// the holding of the offer and the print it resumes; a path names a held file, or with the
// folder flag a folder holding one, and nothing else of the same stem.
#include "machine/print/print_file_hold.h"

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "support/file_hold_states.h"

namespace {
class PrintFileHold : public ::testing::TestWithParam<HoldRow> {
  protected:
    void TearDown() override { hold_undo(); }
};

TEST_P(PrintFileHold, HoldsTheFileAndTheFoldersAboveItOnly) {
    const HoldRow &c = GetParam();
    hold_apply(c.state, "/mnt/path/models/part.vxm");
    EXPECT_EQ(print_file_held("/mnt/path/models/part.vxm"), c.held);
    EXPECT_EQ(print_file_held("/mnt/path/models", true), c.held);
    EXPECT_EQ(print_file_held("/mnt/path/models/", true), c.held) << "given with its slash";
    // Names that only begin like it, or lie below it, or a folder asked as a file.
    EXPECT_FALSE(print_file_held("/mnt/path/models/part.vxm.bak"));
    EXPECT_FALSE(print_file_held("/mnt/path/model", true));
    EXPECT_FALSE(print_file_held("/mnt/path/models"));
    EXPECT_FALSE(print_file_held("/mnt/path/models/part.vxm/x"));
    EXPECT_FALSE(print_file_held(""));
    EXPECT_FALSE(print_file_held(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Rows, PrintFileHold, ::testing::ValuesIn(kHoldRows), CaseName());

// The resume's hold follows the holding it was made for, not the holder's kind: a print that
// takes the printer afresh after the offer's holding ended holds only its own file.
TEST(PrintFileHoldResume, LapsesWithItsHoldingAndAnEmptyPathHoldsNothing) {
    ASSERT_TRUE(hw_owner_take(HW_RESUME_OFFER, 0));
    print_file_hold_resume("/mnt/path/part.vxm");
    EXPECT_TRUE(print_file_held("/mnt/path/part.vxm"));
    print_file_hold_resume("");
    EXPECT_FALSE(print_file_held("/mnt/path/part.vxm"));
    print_file_hold_resume("/mnt/path/part.vxm");
    hw_owner_release(HW_RESUME_OFFER);
    EXPECT_FALSE(print_file_held("/mnt/path/part.vxm"));
    ASSERT_TRUE(hw_owner_take(HW_RESUME_OFFER, 0));
    EXPECT_FALSE(print_file_held("/mnt/path/part.vxm")) << "a new offer holds what it names";
    hold_undo();
}
}  // namespace
