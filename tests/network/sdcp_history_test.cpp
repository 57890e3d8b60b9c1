// The slicer's print history: the detail statuses of stored rows and of the task printing right
// now (its live state), and how a detail request's ids find rows in the history store (begin
// times, row ids, the zero fallback), against a store in a temporary device root.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "core/print_state.h"
#include "files/history_db.h"
#include "network/sdcp/sdcp_history.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace {

struct JsonFree {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonFree>;

constexpr int kBegin = 1700000000;  // "6553f100"

FileRecord record(const char *name, int begin, int end, int state, int reason, int layers) {
    FileRecord r{};
    snprintf(r.fileName, sizeof r.fileName, "%s", name);
    snprintf(r.filePath, sizeof r.filePath, "/mnt/path/%s", name);
    r.begin_time = begin;
    r.end_time = end;
    r.fileState = state;
    r.error_reason = reason;
    r.already_layer = layers;
    return r;
}

// --- detail statuses ---

struct DetailRow {
    const char *name;
    int file_state, error_reason, already_layer;
    int end_offset;    // end_time - begin_time of the row (0: not closed)
    int active_begin;  // the running task's begin time (0: nothing prints)
    bool live_error;
    int live_cause, live_layer;
    int status, cause, layers;  // what the slicer reads
};

void PrintTo(const DetailRow &r, std::ostream *os) {
    *os << r.name;
}

class SdcpHistoryDetail : public ::testing::TestWithParam<DetailRow> {
  protected:
    void TearDown() override { print_state_clear_error(); }
};

TEST_P(SdcpHistoryDetail, StatusCauseAndLayers) {
    const DetailRow &r = GetParam();
    print_state_clear_error();
    if (r.live_error) print_state_set_error("live");
    if (r.live_cause) print_state_set_error_cause(print_error_cause_t(r.live_cause));
    print_state_set_layer(r.live_layer, 100);
    FileRecord row = record("part.vxm", kBegin, kBegin + r.end_offset, r.file_state, r.error_reason,
                            r.already_layer);
    row.id = 4;
    Json arr(cJSON_Parse(sdcp_history_details_from_rows(&row, 1, r.active_begin).c_str()));
    ASSERT_TRUE(cJSON_IsArray(arr.get()));
    ASSERT_EQ(cJSON_GetArraySize(arr.get()), 1);
    const cJSON *d = cJSON_GetArrayItem(arr.get(), 0);
    EXPECT_EQ(cJSON_GetObjectItem(d, "TaskStatus")->valueint, r.status);
    EXPECT_EQ(cJSON_GetObjectItem(d, "ErrorStatusReason")->valueint, r.cause);
    EXPECT_EQ(cJSON_GetObjectItem(d, "AlreadyPrintLayer")->valueint, r.layers);
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(d, "TaskId")), "6553f100");
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(d, "TaskName")), "part.vxm");
}

// Stored rows speak by their outcome; the row of the task that prints now (active, not closed)
// by the live state.
INSTANTIATE_TEST_SUITE_P(
    Table, SdcpHistoryDetail,
    ::testing::Values(
        DetailRow{"StoredError", ePRINT_ERROR, 24, 7, 90, 0, false, 0, 0, 2, 24, 7},
        DetailRow{"StoredErrorWithoutCauseIsCause19", ePRINT_ERROR, 0, 7, 90, 0, false, 0, 0, 2, 19,
                  7},
        DetailRow{"StoredComplete", ePRINT_COMPLETE, 0, 120, 90, 0, false, 0, 0, 1, 0, 120},
        DetailRow{"StoredCompleteShowsNoCause", ePRINT_COMPLETE, 12, 120, 90, 0, false, 0, 0, 1, 0,
                  120},
        DetailRow{"StoredCancelled", ePRINT_CANCEL, 12, 30, 90, 0, false, 0, 0, 3, 0, 30},
        DetailRow{"StoredOtherState", 0, 0, 5, 90, 0, false, 0, 0, 0, 0, 5},
        DetailRow{"StoredUnknownState", 9, 24, 5, 90, 0, false, 0, 0, 0, 0, 5},
        DetailRow{"RunningTask", ePRINT_ERROR, 0, 3, 0, kBegin, false, 0, 42, 0, 0, 42},
        DetailRow{"RunningTaskWithError", ePRINT_ERROR, 0, 3, 0, kBegin, true, 12, 42, 2, 12, 42},
        DetailRow{"RunningTaskErrorWithoutCause", ePRINT_ERROR, 0, 3, 0, kBegin, true, 0, 42, 2, 19,
                  42},
        DetailRow{"RunningTaskCauseWithoutErrorIsNone", ePRINT_ERROR, 0, 3, 0, kBegin, false, 24,
                  42, 0, 0, 42},
        DetailRow{"ClosedRowOfTheRunningBegin", ePRINT_COMPLETE, 0, 120, 90, kBegin, true, 12, 42,
                  1, 0, 120},
        DetailRow{"AnotherTaskRuns", ePRINT_CANCEL, 0, 30, 0, kBegin + 1, true, 12, 42, 3, 0, 30}),
    CaseName());

// --- ids to rows ---

class SdcpHistoryStore : public ::testing::Test {
  protected:
    void SetUp() override {
        root_.mkdir("/mnt");
        ASSERT_EQ(init_sq_hisory(), 0);
        FileRecord a = record("a.vxm", kBegin, kBegin + 60, ePRINT_COMPLETE, 0, 10);
        FileRecord b = record("b.vxm", kBegin + 100, kBegin + 160, ePRINT_CANCEL, 0, 4);
        FileRecord c = record("c.vxm", 0, 0, ePRINT_ERROR, 0, 2);  // a row of before begin times
        ASSERT_GT(insert_file(&a), 0);
        ASSERT_GT(insert_file(&b), 0);
        c_id_ = insert_file(&c);
        ASSERT_GT(c_id_, 0);
    }
    // The task names a detail request with these ids (JSON) answers, in order.
    static std::vector<std::string> names(const std::string &ids_json) {
        Json ids(cJSON_Parse(ids_json.c_str()));
        EXPECT_TRUE(ids) << ids_json;
        Json arr(cJSON_Parse(sdcp_history_get_details_json(ids.get()).c_str()));
        std::vector<std::string> out;
        const cJSON *d;
        cJSON_ArrayForEach(d, arr.get()) {
            out.push_back(cJSON_GetStringValue(cJSON_GetObjectItem(d, "TaskName")));
        }
        return out;
    }
    static std::string hex(int v) {
        char t[16];
        snprintf(t, sizeof t, "%08x", unsigned(v));
        return t;
    }

    TempRoot root_;
    int c_id_ = 0;
};

TEST_F(SdcpHistoryStore, TaskIdsNewestFirstWithRowIdsForRowsWithoutBeginTime) {
    Json ids(cJSON_Parse(sdcp_history_get_task_ids_json(100).c_str()));
    ASSERT_TRUE(cJSON_IsArray(ids.get()));
    std::vector<std::string> got;
    const cJSON *i;
    cJSON_ArrayForEach(i, ids.get()) {
        got.push_back(cJSON_GetStringValue(i));
    }
    EXPECT_EQ(got, (std::vector<std::string>{hex(kBegin + 100), hex(kBegin), hex(c_id_)}));
}

TEST_F(SdcpHistoryStore, IdsFindRowsByBeginTimeThenRowIdThenZero) {
    using V = std::vector<std::string>;
    EXPECT_EQ(names(R"(["6553f100"])"), V{"a.vxm"});
    EXPECT_EQ(names(R"(["6553F100"])"), V{"a.vxm"});
    EXPECT_EQ(names("[1700000000]"), V{"a.vxm"});
    EXPECT_EQ(names(R"(["1700000000"])"), V{"a.vxm"});
    // No begin time matches: the row ids are tried.
    EXPECT_EQ(names("[\"" + hex(c_id_) + "\"]"), V{"c.vxm"});
    // Zero, when nothing else matched: as many of the newest rows as ids were given.
    EXPECT_EQ(names("[0]"), V{"b.vxm"});
    EXPECT_EQ(names("[0, 0]"), (V{"b.vxm", "a.vxm"}));
    EXPECT_EQ(names(R"([0, "6553f100"])"), V{"a.vxm"});
    // Unreadable items are skipped and the rest still answered; nothing found is "[]".
    EXPECT_EQ(names(R"([true, null, "xyz", {}, "6553f100"])"), V{"a.vxm"});
    EXPECT_EQ(names("[123456]"), V{});
    EXPECT_EQ(names(R"(["xyz"])"), V{});
    EXPECT_EQ(names("[]"), V{});
    EXPECT_EQ(sdcp_history_get_details_json(nullptr), "[]");
}

TEST(SdcpHistoryEmpty, AnEmptyStoreAnswersEmptyArrays) {
    TempRoot root;
    root.mkdir("/mnt");
    ASSERT_EQ(init_sq_hisory(), 0);
    EXPECT_EQ(sdcp_history_get_task_ids_json(100), "[]");
    Json zero(cJSON_Parse("[0]"));
    EXPECT_EQ(sdcp_history_get_details_json(zero.get()), "[]");
}

}  // namespace
