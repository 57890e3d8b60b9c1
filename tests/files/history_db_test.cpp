// The print-history table on real SQLite files below a temporary root: migration of older
// tables, the cap of 100 rows, names that look like SQL, a database another connection holds
// locked, a damaged database set aside for a new one, the listings and the date shown for a
// row.
#include "files/history_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "files/history_fixture.h"
#include "support/db_lock_holder.h"
#include "support/case_name.h"

namespace fs = std::filesystem;

namespace {

// The first six names are the columns of the oldest table, the other ten are those a migration
// adds. A column added to the table has to be added here too, or the migration tests would not
// miss it.
const char *const kAllColumns[] = {"id",
                                   "fileName",
                                   "filePath",
                                   "fileDate",
                                   "fileTime",
                                   "fileState",
                                   "md5",
                                   "begin_time",
                                   "end_time",
                                   "already_layer",
                                   "error_reason",
                                   "timelapse_url",
                                   "slice_info",
                                   "thumbnail_path",
                                   "total_weight_g",
                                   "total_volume_ml"};

using HistoryDb = HistoryRoot;

// Turns a query's result into a set, so the column checks do not depend on the order in which a
// migration appended the columns.
std::set<std::string> as_set(const std::vector<std::string> &v) {
    return {v.begin(), v.end()};
}

// ---- migration ----

TEST_F(HistoryDb, AnOldSixColumnDatabaseGainsTheTenColumnsKeepsItsRowsAndIsMarkedVersionTwo) {
    // The test works on a copy, because the migration rewrites the database file and the fixture
    // has to stay in its old form for the next run.
    fs::copy_file(GLINT_SOURCE_DIR "/tests/files/fixtures/file_history_v0.db", db_file());
    ASSERT_EQ(init_sq_hisory(), 0);
    EXPECT_EQ(column("PRAGMA user_version;"), std::vector<std::string>{"2"});
    std::set<std::string> cols = as_set(column("SELECT name FROM pragma_table_info('fileList');"));
    for (const char *c : kAllColumns) EXPECT_TRUE(cols.count(c)) << c;
    // Comparing the whole list also proves that no second index was made. The INTEGER PRIMARY KEY
    // adds none of its own, as it is SQLite's rowid.
    EXPECT_EQ(column("SELECT name FROM sqlite_master WHERE type = 'index';"),
              std::vector<std::string>{"fileList_begin_time_idx"});

    int n = 0;
    FileRecord *rows = get_all_files(&n);
    // This has to be an ASSERT: the lines below read rows[0] to rows[2], which would lie outside
    // the array if fewer rows came back.
    ASSERT_EQ(n, 3);
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_STREQ(rows[0].fileName, "cube.vxm");
    EXPECT_STREQ(rows[0].filePath, "/mnt/path/cube.vxm");
    EXPECT_STREQ(rows[0].fileDate, "2024/11/02");
    EXPECT_STREQ(rows[0].fileTime, "01:02:03");
    EXPECT_EQ(rows[0].fileState, ePRINT_COMPLETE);
    EXPECT_STREQ(rows[1].fileName, "模型_テスト.vxm");
    EXPECT_EQ(rows[1].fileState, ePRINT_CANCEL);
    EXPECT_STREQ(rows[2].fileName, "O'Brien 100%.vxm");
    // begin_time is back-filled with the id; the added columns hold their defaults.
    for (int i = 0; i < n; ++i) {
        // An id used as begin time is far below the 1000000000 from which history_date_display
        // takes the begin time for a real date, so these rows go on showing their stored fileDate.
        EXPECT_EQ(rows[i].begin_time, rows[i].id);
        EXPECT_EQ(rows[i].end_time, 0);
        EXPECT_STREQ(rows[i].thumbnail_path, "");
        EXPECT_EQ(rows[i].total_weight_g, 0.0);
    }
    // The listing is a heap array owned by the caller and released with free(), as after the other
    // listing calls here.
    free(rows);
    // The migrated table takes a new print's row.
    FileRecord r = record("new.vxm", 1767225600);
    // Three rows are listed, yet the new id must be above 5: ids are not derived from the row
    // count, which would give 4 here.
    EXPECT_GT(insert_file(&r), 5);
    EXPECT_EQ(count_rows(), 4);
}

// One state in which an upgrade may find the table: the six old columns plus the first keep_added
// of the ten new ones, under a version mark that need not agree with them.
struct PartialCase {
    const char *name;
    int keep_added;    // how many of the ten added columns the table already has
    int user_version;  // what the table is marked
};

class HistoryMigration : public HistoryRoot, public ::testing::WithParamInterface<PartialCase> {};

// Builds the table by hand in the state of the case, with one row of id 7, runs the start-up
// migration and checks columns, mark and row. Then it inserts a new row and starts again, since a
// migrated table must pass a further start unchanged.
TEST_P(HistoryMigration, AddsOnlyTheMissingColumnsAndMarksVersionTwoOnceAllSixteenExist) {
    const PartialCase &c = GetParam();
    // The order counts, since a case keeps a prefix of this list: keep_added 9 leaves out only
    // total_volume_ml. The defaults count too: the INSERT below names just the six old columns and
    // would fail on a NOT NULL column without one.
    const char *added[] = {"md5 TEXT NOT NULL DEFAULT ''",
                           "begin_time INTEGER NOT NULL DEFAULT 0",
                           "end_time INTEGER NOT NULL DEFAULT 0",
                           "already_layer INTEGER NOT NULL DEFAULT 0",
                           "error_reason INTEGER NOT NULL DEFAULT 0",
                           "timelapse_url TEXT NOT NULL DEFAULT ''",
                           "slice_info TEXT NOT NULL DEFAULT ''",
                           "thumbnail_path TEXT NOT NULL DEFAULT ''",
                           "total_weight_g REAL NOT NULL DEFAULT 0",
                           "total_volume_ml REAL NOT NULL DEFAULT 0"};
    // The column list is left open here; the loop appends the kept columns, and the text after it
    // starts with the closing bracket.
    std::string create =
        "CREATE TABLE fileList(id INTEGER PRIMARY KEY,fileName TEXT NOT NULL,filePath TEXT NOT "
        "NULL,fileDate TEXT NOT NULL,fileTime TEXT NOT NULL,fileState INTEGER";
    for (int i = 0; i < c.keep_added; ++i) create += std::string(",") + added[i];
    create +=
        ");INSERT INTO fileList (id, fileName, filePath, fileDate, fileTime, fileState) "
        "VALUES (7, 'kept.vxm', '/mnt/path/kept.vxm', '2025/05/06', '00:01:02', 2);";
    // SQLite does not tie user_version to the table's real shape, so a case can claim version 2
    // for a table that still lacks columns.
    create += "PRAGMA user_version = " + std::to_string(c.user_version) + ";";
    ASSERT_TRUE(sql(create));

    ASSERT_EQ(init_sq_hisory(), 0);
    std::set<std::string> cols = as_set(column("SELECT name FROM pragma_table_info('fileList');"));
    for (const char *col : kAllColumns) EXPECT_TRUE(cols.count(col)) << col;
    // Together with the loop over the sixteen names this makes the two sets equal: nothing is
    // missing and nothing else was added.
    EXPECT_EQ(cols.size(), 16u);
    EXPECT_EQ(column("PRAGMA user_version;"), std::vector<std::string>{"2"});
    // The row that was there before the migration must keep its id and its texts; the columns are
    // added around it.
    FileRecord kept = row(7);
    EXPECT_STREQ(kept.fileName, "kept.vxm");
    EXPECT_STREQ(kept.fileTime, "00:01:02");
    FileRecord r = record("after.vxm", 1767225600);
    int id = insert_file(&r);
    ASSERT_GT(id, 7);
    EXPECT_STREQ(row(id).fileName, "after.vxm");
    // A second start finds nothing to do.
    ASSERT_EQ(init_sq_hisory(), 0);
    EXPECT_EQ(column("PRAGMA user_version;"), std::vector<std::string>{"2"});
}

// MarkedDoneButHalfMigrated has 6 + 5 = 11 columns but is marked 2, so a migration that trusted
// the mark would leave five columns out. CompleteButUnmarked is the reverse: all sixteen exist,
// adding one again would be an error in SQLite, and only the mark is due.
INSTANTIATE_TEST_SUITE_P(Tables, HistoryMigration,
                         ::testing::Values(PartialCase{"SixColumns", 0, 0},
                                           PartialCase{"FirstThreeAdded", 3, 0},
                                           PartialCase{"OnlyTheVolumeMissing", 9, 0},
                                           PartialCase{"MarkedDoneButHalfMigrated", 5, 2},
                                           PartialCase{"CompleteButUnmarked", 10, 0}),
                         CaseName());

// No database file is prepared and init_sq_hisory is not called, so the listing itself has to
// create the table.
TEST_F(HistoryDb, AFreshDatabaseIsCreatedWithEveryColumnOnFirstUse) {
    int n = -1;
    FileRecord *rows = get_all_files(&n);
    // On an empty table get_all_files gives a non-null array with a count of 0, while
    // get_recent_files_extended below gives null. Callers have to go by the count, not by the
    // pointer.
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(n, 0);
    free(rows);
    EXPECT_EQ(column("SELECT COUNT(*) FROM pragma_table_info('fileList');"),
              std::vector<std::string>{"16"});
    EXPECT_EQ(get_recent_files_extended(0, &n), nullptr);
    EXPECT_EQ(n, 0);
}

// ---- cap ----

struct CapCase {
    const char *name;
    int rows;        // rows already there (foreign: no cap ran)
    int first_time;  // their begin times: first_time, first_time + step, ...
    // With 0 all begin times are equal; with -1 they fall as the ids rise, so the oldest row is
    // the last one.
    int step;
    int new_time;    // begin time of the inserted row
    int removed_id;  // the id that must go (0: not checked)
};

class HistoryCap : public HistoryRoot, public ::testing::WithParamInterface<CapCase> {};

// Starts with a full table of 100 rows, so the insert makes 101 and exactly one has to go: the one
// with the smallest begin time, then the smallest id, with the new row left out of the choice. The
// picture of the removed row must go with it.
TEST_P(HistoryCap, TheInsertKeepsAHundredRowsAndNeverTheNewOne) {
    const CapCase &c = GetParam();
    // The count pointer may be null when the caller wants only the side effect. The table has to
    // exist before the foreign rows are added.
    free(get_all_files(nullptr));  // creates the table
    add_foreign_rows(c.rows, c.first_time, c.step);
    root_.write("/mnt/thumbnails/thumb_" + std::to_string(c.removed_id) + ".png", "png");
    // The row stores its picture relative to /mnt, which is why the file above is written below
    // /mnt/thumbnails. This UPDATE needs the foreign rows to be in already, or it would match
    // nothing.
    sql("UPDATE fileList SET thumbnail_path = 'thumbnails/thumb_" + std::to_string(c.removed_id) +
        ".png' WHERE id = " + std::to_string(c.removed_id) + ";");

    FileRecord r = record("new.vxm", c.new_time);
    int id = insert_file(&r);
    ASSERT_GT(id, 0);
    EXPECT_EQ(count_rows(), HISTORY_MAX_ROWS);
    EXPECT_STREQ(row(id).fileName, "new.vxm");
    // For an id that is not in the table, row() gives a record whose id is 0.
    EXPECT_EQ(row(c.removed_id).id, 0);
    EXPECT_FALSE(root_.exists("/mnt/thumbnails/thumb_" + std::to_string(c.removed_id) + ".png"));
}

// In EqualBeginTimes the new row shares the time 1000, so the id decides and row 1 goes. In
// OldestIsTheLastId row 100 holds 2000000000 - 99 = 1999999901, the smallest time, so a cap that
// went by id would remove the wrong row.
INSTANTIATE_TEST_SUITE_P(Tables, HistoryCap,
                         ::testing::Values(
                             // The 101st row removes the row with the smallest begin time (id 1).
                             CapCase{"HundredAndFirstRow", 100, 1000, 1, 5000, 1},
                             // Equal begin times: the smallest id goes.
                             CapCase{"EqualBeginTimes", 100, 1000, 0, 1000, 1},
                             // A clock set back: the new row is older than all, yet it stays.
                             CapCase{"NewRowOlderThanEveryOther", 100, 1800000000, 1, 5, 1},
                             // Begin times that run backwards: the last foreign row is the oldest.
                             CapCase{"OldestIsTheLastId", 100, 2000000000, -1, 2100000000, 100}),
                         CaseName());

// A table far over the cap is not cut back in one step: a single insert removes a bounded number
// of rows, and later inserts do the rest.
TEST_F(HistoryDb, ThreeHundredForeignRowsAreTrimmedOverSeveralInserts) {
    free(get_all_files(nullptr));
    add_foreign_rows(300, 1000, 1);
    FileRecord r = record("a.vxm", 9000);
    ASSERT_GT(insert_file(&r), 0);
    // 300 rows and the new one make 301; this insert removes the 116 oldest, with times 1000 to
    // 1115, and leaves 185. The next insert makes 186 and removes the remaining 86 to reach 100.
    EXPECT_EQ(count_rows(), 301 - 116);
    // The oldest went first.
    EXPECT_EQ(column("SELECT MIN(begin_time) FROM fileList;"), std::vector<std::string>{"1116"});
    r = record("b.vxm", 9001);
    ASSERT_GT(insert_file(&r), 0);
    EXPECT_EQ(count_rows(), HISTORY_MAX_ROWS);
    r = record("c.vxm", 9002);
    ASSERT_GT(insert_file(&r), 0);
    EXPECT_EQ(count_rows(), HISTORY_MAX_ROWS);
    // The rows inserted between the trims must all have survived them, not only the last one.
    std::vector<std::string> newest =
        column("SELECT fileName FROM fileList ORDER BY begin_time DESC LIMIT 3;");
    EXPECT_EQ(newest, (std::vector<std::string>{"c.vxm", "b.vxm", "a.vxm"}));
}

// ---- values that look like SQL ----

struct NameCase {
    const char *name;
    const char *file_name;
};

class HistoryNames : public HistoryRoot, public ::testing::WithParamInterface<NameCase> {};

// Stores a record whose name would break or change a statement built by pasting text, then reads
// it back by id. The same name goes through the insert and the update, as each has a statement of
// its own.
TEST_P(HistoryNames, ANameIsStoredAndReadBackUnchangedAndRunsNoSql) {
    const NameCase &c = GetParam();
    FileRecord r = record(c.file_name, 1767225600);
    snprintf(r.md5, sizeof r.md5, "%s", "0123456789abcdef0123456789abcdef");
    // The quote inside the JSON text tests a second text column, not only the name.
    snprintf(r.slice_info, sizeof r.slice_info, "{\"note\":\"%s\"}", "x'y");
    r.total_weight_g = 13.5;
    r.total_volume_ml = 12.345;
    int id = insert_file(&r);
    ASSERT_GT(id, 0);
    FileRecord back = row(id);
    EXPECT_EQ(back.id, id);
    EXPECT_STREQ(back.fileName, c.file_name);
    EXPECT_STREQ(back.filePath, r.filePath);
    EXPECT_STREQ(back.md5, r.md5);
    EXPECT_STREQ(back.slice_info, r.slice_info);
    EXPECT_EQ(back.total_weight_g, 13.5);
    // An exact comparison is right here although 12.345 has no exact binary form: SQLite keeps a
    // REAL as an 8-byte double, so the same bits come back.
    EXPECT_EQ(back.total_volume_ml, 12.345);
    // The update binds the same way.
    r.fileState = ePRINT_COMPLETE;
    // The row is chosen by the id argument; r was filled before the insert and is not relied on to
    // carry the new id.
    EXPECT_EQ(update_file_record(id, r), 0);
    EXPECT_STREQ(row(id).fileName, c.file_name);
    EXPECT_EQ(row(id).fileState, ePRINT_COMPLETE);
    // Still one row: the update changed it in place instead of adding another, and the table
    // outlived the name that contains DROP TABLE.
    EXPECT_EQ(count_rows(), 1);
}

// The percent signs would be taken as conversions if a name were ever used as a format string; the
// quotes and the semicolon would end an SQL literal; the backslashes must be neither doubled nor
// dropped.
INSTANTIATE_TEST_SUITE_P(Tables, HistoryNames,
                         ::testing::Values(NameCase{"Quotes", "it's a \"part\".vxm"},
                                           NameCase{"Percent", "100%_%s%n.vxm"},
                                           NameCase{"DropTable", "'; DROP TABLE fileList;--"},
                                           NameCase{"Utf8", "模型_テスト_모델_🙂.vxm"},
                                           NameCase{"Backslashes", "a\\b\\\\c.vxm"}),
                         CaseName());

TEST_F(HistoryDb, TextsLongerThanTheirFieldAreCutWhenRead) {
    free(get_all_files(nullptr));
    // Raw SQL is used because a FileRecord has fixed-size fields and cannot carry a text longer
    // than they are; such a row can only come from outside.
    sql("INSERT INTO fileList (id, fileName, filePath, fileDate, fileTime, fileState) VALUES (4, "
        "'" +
        std::string(300, 'n') + "', '" + std::string(1500, 'p') + "', '2025/01/01', '', 2);");
    FileRecord r = row(4);
    // One byte less than the field means that the text was cut and still ends in its terminator.
    // SQLite itself does not enforce a text length, so the limit has to be kept when reading.
    EXPECT_EQ(strlen(r.fileName), sizeof r.fileName - 1);
    EXPECT_EQ(strlen(r.filePath), sizeof r.filePath - 1);
}

// ---- a database another connection holds ----

TEST_F(HistoryDb, AnUpdateWaitsForAWriteLockHeldHalfASecondAndLands) {
    FileRecord r = record("locked.vxm", 1767225600);
    int id = insert_file(&r);
    ASSERT_GT(id, 0);
    // The second connection takes its lock before the update starts. The update runs on this
    // thread and ahead of holder.release(), so it can succeed only by waiting until the holder
    // lets go by itself, not by failing at the first busy answer.
    DbLockHolder holder(db_file());
    ASSERT_TRUE(holder.held()) << "the second connection could not lock the database";
    r.fileState = ePRINT_COMPLETE;
    r.already_layer = 42;
    int rc = update_file_record(id, r);
    // Released before the checks, so that row() does not read against a lock that is still held.
    holder.release();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(row(id).fileState, ePRINT_COMPLETE);
    EXPECT_EQ(row(id).already_layer, 42);
}

// ---- a damaged database ----

struct DamageCase {
    const char *name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*damage)(const std::string &file);
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DamageCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const DamageCase &c, std::ostream *os) {
    *os << c.name;
}

// Shortens the file. A size above the present one would extend it with zeros instead, so the test
// first makes sure that the file is larger than 16384 bytes.
void cut_to(const std::string &file, uintmax_t size) {
    fs::resize_file(file, size);
}

class HistoryDamaged : public HistoryRoot, public ::testing::WithParamInterface<DamageCase> {
  public:
    // The path of the n-th set-aside copy, counted from 1 beside the database file.
    std::string aside(int n) const { return db_file() + ".damaged-" + std::to_string(n); }
    // Reads the whole file in binary. A missing file also gives an empty string, so the test
    // checks that the copy exists before it compares the bytes.
    static std::string bytes(const std::string &file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Cut short or overwritten, the database is set aside whole under another name at the start
// (its bytes kept for a look), a new one is made, and the next print has its row.
TEST_P(HistoryDamaged, IsSetAsideAndANewOneTakesThePrints) {
    // The table already has all sixteen columns, so an empty table after the start can come only
    // from the damage and not from a migration.
    ASSERT_TRUE(sql(
        "CREATE TABLE fileList(id INTEGER PRIMARY KEY,fileName TEXT NOT NULL,filePath TEXT NOT "
        "NULL,fileDate TEXT NOT NULL,fileTime TEXT NOT NULL,fileState INTEGER,md5 TEXT NOT NULL "
        "DEFAULT '',begin_time INTEGER NOT NULL DEFAULT 0,end_time INTEGER NOT NULL DEFAULT 0,"
        "already_layer INTEGER NOT NULL DEFAULT 0,error_reason INTEGER NOT NULL DEFAULT 0,"
        "timelapse_url TEXT NOT NULL DEFAULT '',slice_info TEXT NOT NULL DEFAULT '',"
        "thumbnail_path TEXT NOT NULL DEFAULT '',total_weight_g REAL NOT NULL DEFAULT 0,"
        "total_volume_ml REAL NOT NULL DEFAULT 0);"));
    add_foreign_rows(300, 1700000000, 60);
    // More than four pages of 4096 bytes are needed: the page overwritten at 3 * 4096 covers bytes
    // 12288 to 16383 and has to lie inside the file, and a cut to 4096 has to lose something.
    ASSERT_GT(fs::file_size(db_file()), 16384u);
    GetParam().damage(db_file());
    // Taken after the damage and before the start, since the copy set aside must match the file as
    // it was found, byte for byte.
    const std::string damaged = bytes(db_file());

    EXPECT_EQ(init_sq_hisory(), 0);
    ASSERT_TRUE(fs::exists(aside(1)));
    EXPECT_EQ(bytes(aside(1)), damaged);
    EXPECT_EQ(count_rows(), 0);
    FileRecord r = record("after.vxm", 1767225600);
    int id = insert_file(&r);
    ASSERT_GT(id, 0);
    EXPECT_STREQ(row(id).fileName, "after.vxm");
    // A second start must accept the new database; if it took that for damaged too, the print just
    // stored would be lost to a second copy.
    EXPECT_EQ(init_sq_hisory(), 0);
    EXPECT_FALSE(fs::exists(aside(2))) << "the new database is sound";
}

// The cases differ in how soon the damage shows. SQLite's header is 100 bytes long, so a cut to 50
// or a write over it spoils the file at once. A cut to 4096 keeps the header intact but loses the
// pages behind it.
INSTANTIATE_TEST_SUITE_P(
    Table, HistoryDamaged,
    ::testing::Values(
        DamageCase{"CutToHalf", [](const std::string &f) { cut_to(f, fs::file_size(f) / 2); }},
        DamageCase{"CutInsideItsHeader", [](const std::string &f) { cut_to(f, 50); }},
        DamageCase{"CutAfterItsFirstPage", [](const std::string &f) { cut_to(f, 4096); }},
        DamageCase{"HeaderOverwritten",
                   [](const std::string &f) {
                       // Opening for both reading and writing keeps the contents; with out alone
                       // the stream would empty the file first, and the case would no longer test
                       // an overwritten header.
                       std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
                       io << std::string(100, 'x');
                   }},
        DamageCase{"APageOverwritten",
                   [](const std::string &f) {
                       std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
                       // Skips the first three pages, so the header still looks valid and the
                       // damage is found only by a check that goes on to the later pages.
                       io.seekp(3 * 4096);
                       io << std::string(4096, '\xff');
                   }},
        DamageCase{"NotADatabase",
                   [](const std::string &f) {
                       std::ofstream(f, std::ios::binary | std::ios::trunc)
                           << std::string(9000, 'z');
                   }}),
    CaseName());

// Not only the start: the first operation of the run (a print's row) finds the damage, and so
// does one that meets it later in the run.
TEST_F(HistoryDb, AnyOperationSetsADamagedDatabaseAsideAndGoesOn) {
    // The damaged file is there before any call, and init_sq_hisory is left out on purpose of this
    // case: insert_file has to notice the damage, set the file aside and store its row in the new
    // database.
    root_.write("/mnt/file_history.db", std::string(9000, 'z'));
    FileRecord r = record("first.vxm", 1767225600);
    EXPECT_GT(insert_file(&r), 0);
    EXPECT_TRUE(fs::exists(db_file() + ".damaged-1"));
    EXPECT_EQ(count_rows(), 1);
    // Damaged while the program runs: the next write sets it aside and lands.
    root_.write("/mnt/file_history.db", std::string(9000, 'y'));
    r = record("second.vxm", 1767225700);
    int id = insert_file(&r);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(fs::exists(db_file() + ".damaged-2"));
    EXPECT_STREQ(row(id).fileName, "second.vxm");
    root_.write("/mnt/file_history.db", std::string(9000, 'x'));
    r.fileState = ePRINT_COMPLETE;
    // The id belongs to the database that was just set aside. The new one is empty, so the UPDATE
    // matches no row, which SQL counts as success.
    EXPECT_EQ(update_file_record(id, r), 0) << "no row to update in the new one, and no failure";
    EXPECT_TRUE(fs::exists(db_file() + ".damaged-3"));
}

// However often it happens, the set-aside copies cannot fill the disk: the newest three stay.
TEST_F(HistoryDb, AtMostThreeSetAsideCopiesAreKept) {
    // Each round puts a damaged file in place of the database the round before had made, so five
    // copies are set aside in turn. The fill letter is 'a' + i, 'b' to 'f', and tells the copies
    // apart.
    for (int i = 1; i <= 5; ++i) {
        root_.write("/mnt/file_history.db", std::string(9000, char('a' + i)));
        FileRecord r = record("x.vxm", 1767225600 + i);
        ASSERT_GT(insert_file(&r), 0) << i;
    }
    // A directory is listed in no fixed order, hence the set.
    std::set<std::string> left;
    for (const auto &e : fs::directory_iterator(root_.at("/mnt")))
        left.insert(e.path().filename().string());
    // The numbers go on rising and are not used again: after five rounds 1 and 2 are gone and 3 to
    // 5 remain. Comparing the whole folder also shows that nothing else was left in it.
    EXPECT_EQ(left,
              (std::set<std::string>{"file_history.db", "file_history.db.damaged-3",
                                     "file_history.db.damaged-4", "file_history.db.damaged-5"}));
    // Round 5 wrote 'a' + 5 = 'f', so the highest number holds the latest damage and the oldest
    // copies were the ones dropped.
    EXPECT_EQ(root_.read("/mnt/file_history.db.damaged-5"), std::string(9000, 'f'));
}

// The set-aside rows' pictures go (the new rows' numbers start again at 1 and would meet
// them); the cloud's cached pictures and anything else in the folder stay. SQLite's companion
// files go with their database (or SQLite itself deals with them as it opens it): none is left
// to the new one.
TEST_F(HistoryDb, TheSetAsideRowsPicturesGoAndItsCompanionsGoWithIt) {
    root_.write("/mnt/file_history.db", std::string(9000, 'z'));
    root_.write("/mnt/file_history.db-journal", "journal");
    root_.write("/mnt/file_history.db-wal", "write-ahead log");
    for (const char *f :
         {"thumb_1.png", "thumb_27.png", "fl_0123abcd.png", "notes.txt", "thumb_x.png"})
        root_.write(std::string("/mnt/thumbnails/") + f, "p");
    EXPECT_EQ(init_sq_hisory(), 0);
    // Only names made of thumb_, a number and .png belong to history rows; thumb_x.png has no
    // number and stays.
    EXPECT_FALSE(root_.exists("/mnt/thumbnails/thumb_1.png"));
    EXPECT_FALSE(root_.exists("/mnt/thumbnails/thumb_27.png"));
    EXPECT_TRUE(root_.exists("/mnt/thumbnails/fl_0123abcd.png"));
    EXPECT_TRUE(root_.exists("/mnt/thumbnails/notes.txt"));
    EXPECT_TRUE(root_.exists("/mnt/thumbnails/thumb_x.png"));
    // A file of this name may exist, since the new database can make its own; what must not
    // survive is the old content, which SQLite could otherwise try to apply to the new database.
    for (const char *companion : {"/mnt/file_history.db-wal", "/mnt/file_history.db-journal"})
        EXPECT_FALSE(root_.exists(companion) && (root_.read(companion) == "write-ahead log" ||
                                                 root_.read(companion) == "journal"))
            << companion;
}

// Only damage sets a database aside: an empty file is an empty database, and a sound one with
// its rows stays as it is.
TEST_F(HistoryDb, AnEmptyOrSoundDatabaseStays) {
    // To SQLite a file of zero bytes is a valid database without tables, so it must be filled in
    // place and not set aside.
    root_.write("/mnt/file_history.db", "");
    EXPECT_EQ(init_sq_hisory(), 0);
    FileRecord r = record("x.vxm", 1767225600);
    EXPECT_GT(insert_file(&r), 0);
    EXPECT_EQ(init_sq_hisory(), 0);
    EXPECT_EQ(count_rows(), 1);
    EXPECT_FALSE(fs::exists(db_file() + ".damaged-1"));
}

// ---- update and delete ----

TEST_F(HistoryDb, AnUpdateOfIdZeroIsRefusedWithTwentyOneAndChangesNothing) {
    FileRecord r = record("x.vxm", 1767225600);
    int id = insert_file(&r);
    r.fileState = ePRINT_COMPLETE;
    // Ids of 0 and below are refused before a row is looked for, with a code of their own; a
    // positive id without a row, further down, counts as success with nothing changed.
    EXPECT_EQ(update_file_record(0, r), 21);
    EXPECT_EQ(update_file_record(-3, r), 21);
    // The state is still the one record() gave it, so neither refused call reached this row.
    EXPECT_EQ(row(id).fileState, ePRINT_ERROR);
    EXPECT_EQ(update_file_record(id + 100, r), 0);  // no such row
    EXPECT_EQ(count_rows(), 1);
}

TEST_F(HistoryDb, ADeleteRemovesTheRowAndItsPictureButNothingOutsideTheFolder) {
    FileRecord r = record("x.vxm", 1767225600);
    // The picture is found through the path stored in the row, not through a name built from the
    // id, so the file written below has to match this text.
    snprintf(r.thumbnail_path, sizeof r.thumbnail_path, "thumbnails/thumb_1.png");
    int id = insert_file(&r);
    root_.write("/mnt/thumbnails/thumb_1.png", "png");
    EXPECT_EQ(delete_file_by_id(id), 0);
    EXPECT_EQ(count_rows(), 0);
    EXPECT_FALSE(root_.exists("/mnt/thumbnails/thumb_1.png"));

    // This path begins with the right folder but resolves to /mnt/keep.txt, so a check of the
    // prefix alone would let the delete remove a file outside the folder.
    snprintf(r.thumbnail_path, sizeof r.thumbnail_path, "thumbnails/../keep.txt");
    id = insert_file(&r);
    root_.write("/mnt/keep.txt", "keep");
    // The row goes and the call succeeds even though the file its path names is left alone.
    EXPECT_EQ(delete_file_by_id(id), 0);
    EXPECT_EQ(count_rows(), 0);
    EXPECT_TRUE(root_.exists("/mnt/keep.txt"));
    // A row without a picture, and a missing row.
    r.thumbnail_path[0] = '\0';
    id = insert_file(&r);
    EXPECT_EQ(delete_file_by_id(id), 0);
    // Deleting the same id again finds no row and still gives 0, so a caller cannot tell from the
    // result whether there was one.
    EXPECT_EQ(delete_file_by_id(id), 0);
}

// A folder where the file should be is no damage of a database: nothing is set aside.
TEST_F(HistoryDb, AnUnopenableDatabaseFailsEveryOperation) {
    root_.mkdir("/mnt/file_history.db");  // a folder where the file should be
    FileRecord r = record("x.vxm", 1767225600);
    // The capture has to start before the calls, as their messages go to stderr; GetCapturedStderr
    // ends it again.
    testing::internal::CaptureStderr();
    // The failure values differ between the calls: -1 from the insert and the start, 1 from the
    // update and the delete, and null with a count of 0 from the listing.
    EXPECT_EQ(insert_file(&r), -1);
    EXPECT_EQ(update_file_record(1, r), 1);
    EXPECT_EQ(delete_file_by_id(1), 1);
    // Starts at 5 so that the check for 0 shows that the listing itself reset the count.
    int n = 5;
    EXPECT_EQ(get_all_files(&n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(init_sq_hisory(), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[错误] 无法打开数据库"), std::string::npos) << err;
    EXPECT_NE(err.find("[错误] init_sq_hisory 無法開啟 DB"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(db_file() + ".damaged-1"));
}

// ---- listings ----

TEST_F(HistoryDb, RecentRowsComeNewestFirstWithTiesByIdAndAtMostTheCap) {
    int ids[8];
    // Entries 1 and 3 share the time 900, which makes the tie; the other times are shuffled so
    // that insertion order cannot pass for time order.
    const int times[8] = {500, 900, 700, 900, 100, 800, 300, 600};
    for (int i = 0; i < 8; ++i) {
        FileRecord r = record(("r" + std::to_string(i) + ".vxm").c_str(), times[i]);
        ids[i] = insert_file(&r);
    }
    int n = 0;
    FileRecord *rows = get_recent_files_extended(5, &n);
    ASSERT_EQ(n, 5);
    std::vector<int> got;
    for (int i = 0; i < n; ++i) got.push_back(rows[i].id);
    free(rows);
    // By time 900, 900, 800, 700, 600, and of the two rows at 900 the one with the larger id,
    // ids[3], comes first.
    EXPECT_EQ(got, (std::vector<int>{ids[3], ids[1], ids[5], ids[2], ids[7]}));
    // A limit of 0 asks for no limit of its own: all eight rows come back.
    rows = get_recent_files_extended(0, &n);
    EXPECT_EQ(n, 8);
    free(rows);
    rows = get_all_files(&n);
    ASSERT_EQ(n, 8);
    // get_all_files goes by rising id instead, which is the order of insertion here, whatever the
    // begin times are.
    for (int i = 0; i < n; ++i) EXPECT_EQ(rows[i].id, ids[i]);
    free(rows);
}

TEST_F(HistoryDb, RowsByIdsAndByBeginTimesUseOnlyTheListedValues) {
    int ids[4];
    for (int i = 0; i < 4; ++i) {
        FileRecord r = record("x.vxm", 1000 + i);
        ids[i] = insert_file(&r);
    }
    int n = 0;
    // 9999 matches no row and is passed over without an error, so the count returned can be
    // smaller than the count asked for.
    const int want[] = {ids[3], 9999, ids[1]};
    FileRecord *rows = get_files_by_ids(want, 3, &n);
    ASSERT_EQ(n, 2);
    // Collected in a set because the order of the rows does not have to follow the order of the
    // ids asked for.
    std::set<int> got = {rows[0].id, rows[1].id};
    free(rows);
    EXPECT_EQ(got, (std::set<int>{ids[1], ids[3]}));
    const int times[] = {1002};
    rows = get_files_by_begin_times(times, 1, &n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(rows[0].id, ids[2]);
    free(rows);

    // A null list or a count of 0 gives no result at all and does not fall back to listing every
    // row.
    EXPECT_EQ(get_files_by_ids(nullptr, 3, &n), nullptr);
    EXPECT_EQ(get_files_by_ids(want, 0, &n), nullptr);
    const int none[] = {12345};
    EXPECT_EQ(get_files_by_ids(none, 1, &n), nullptr);
    EXPECT_EQ(n, 0);
    // More placeholders than the statement's buffer holds: no result rather than a cut list.
    std::vector<int> many(600, ids[0]);
    EXPECT_EQ(get_files_by_ids(many.data(), int(many.size()), &n), nullptr);
    // 400 placeholders still fit. They all name the same id, and an IN list gives a matching row
    // once however often its value is repeated.
    std::vector<int> fits(400, ids[0]);
    rows = get_files_by_ids(fits.data(), int(fits.size()), &n);
    EXPECT_EQ(n, 1);
    free(rows);
}

// ---- dates ----

struct DateCase {
    const char *name;
    int begin_time;
    const char *file_date;
    // The size passed to the function, not that of the real array, which always has 64 bytes; a
    // smaller value tests the bounds check without risking the stack.
    size_t buffer;
    int rc;
    const char *shown;
    // Compared only when rc is 0, so the 0 in the failing cases is a filler.
    int year;
};

class HistoryDate : public HistoryRoot, public ::testing::WithParamInterface<DateCase> {};

// Begin times from 1000000000 on are turned into a date and win over the stored one; below that
// the stored text is shown and its year read from it. Without either the call fails.
TEST_P(HistoryDate, ShowsTheBeginDateOfNewRowsAndTheStoredDateOfOldOnes) {
    const DateCase &c = GetParam();
    FileRecord r = record("x.vxm", c.begin_time);
    snprintf(r.fileDate, sizeof r.fileDate, "%s", c.file_date);
    // Starts with junk so that a failing call is seen to empty the buffer: the failing cases
    // expect an empty text, not the old one.
    char buf[64] = "junk";
    int year = -1;
    EXPECT_EQ(history_date_display(&r, buf, c.buffer, &year), c.rc);
    EXPECT_STREQ(buf, c.shown);
    if (c.rc == 0) {
        EXPECT_EQ(year, c.year);
    }
}

// 1748736000 and 1767225600 are midnight UTC on 2025/06/01 and 2026/01/01, so a conversion in a
// zone behind UTC would show the day before. A date takes 10 characters and a terminator, so 11
// bytes suffice and 10 fail. The stored dates contradict the begin times on purpose, to show which
// of the two was used.
INSTANTIATE_TEST_SUITE_P(
    Tables, HistoryDate,
    ::testing::Values(DateCase{"BoundaryKeepsTheStoredDate", 999999999, "2019/04/05", 64, 0,
                               "2019/04/05", 2019},
                      DateCase{"FirstBeginTimeAfterTheBoundary", 1000000000, "1999/01/01", 64, 0,
                               "2001/09/09", 2001},
                      DateCase{"ARowOf2025", 1748736000, "2026/12/31", 64, 0, "2025/06/01", 2025},
                      DateCase{"ARowOf2026", 1767225600, "", 64, 0, "2026/01/01", 2026},
                      DateCase{"BackFilledId", 17, "2025/02/03", 64, 0, "2025/02/03", 2025},
                      DateCase{"ElevenBytesAreEnough", 1767225600, "", 11, 0, "2026/01/01", 2026},
                      DateCase{"TenBytesAreTooFew", 1767225600, "", 10, -1, "", 0},
                      DateCase{"NoDateAtAll", 5, "", 64, -1, "", 0}),
    CaseName());

TEST_F(HistoryDb, DateArgumentsThatCannotHoldADateFail) {
    char buf[16];
    EXPECT_EQ(history_date_display(nullptr, buf, sizeof buf, nullptr), -1);
    // Today's date is not known to the test, so only its form is checked: ten characters with
    // slashes at positions 4 and 7.
    EXPECT_EQ(get_date(buf, sizeof buf), 0);
    EXPECT_EQ(strlen(buf), 10u);
    EXPECT_EQ(buf[4], '/');
    EXPECT_EQ(buf[7], '/');
    EXPECT_EQ(get_date(buf, 10), -1);  // no room for the terminator
    EXPECT_EQ(get_date(nullptr, 16), -1);
}

}  // namespace
