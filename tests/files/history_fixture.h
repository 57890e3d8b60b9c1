// A device root with /mnt for the history tests, and a raw connection to its database for what
// the tests set up or read behind the program's back.
#pragma once
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/history_db.h"
#include "support/temp_root.h"

class HistoryRoot : public ::testing::Test {
  protected:
    void SetUp() override {
        root_.mkdir("/mnt");
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    std::string db_file() const { return root_.at("/mnt/file_history.db"); }

    // Runs SQL on a connection of its own; false (with the message) when it fails.
    bool sql(const std::string &text) {
        sqlite3 *db = nullptr;
        bool ok = sqlite3_open(db_file().c_str(), &db) == SQLITE_OK;
        char *err = nullptr;
        if (ok) ok = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err) == SQLITE_OK;
        if (!ok) ADD_FAILURE() << text << ": " << (err ? err : sqlite3_errmsg(db));
        sqlite3_free(err);
        sqlite3_close(db);
        return ok;
    }
    // The first column of every row of a query, as text.
    std::vector<std::string> column(const std::string &query) {
        std::vector<std::string> out;
        sqlite3 *db = nullptr;
        sqlite3_stmt *st = nullptr;
        if (sqlite3_open(db_file().c_str(), &db) == SQLITE_OK &&
            sqlite3_prepare_v2(db, query.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                const unsigned char *t = sqlite3_column_text(st, 0);
                out.push_back(t ? reinterpret_cast<const char *>(t) : "");
            }
        } else {
            ADD_FAILURE() << query << ": " << sqlite3_errmsg(db);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
    int count_rows() {
        std::vector<std::string> c = column("SELECT COUNT(*) FROM fileList;");
        return c.empty() ? -1 : std::stoi(c[0]);
    }
    // Inserts `n` rows in one transaction, bypassing the cap; begin_time from `first_time`
    // (`step` apart).
    void add_foreign_rows(int n, int first_time, int step) {
        std::string text = "BEGIN;";
        for (int i = 0; i < n; ++i)
            text +=
                "INSERT INTO fileList (fileName, filePath, fileDate, fileTime, fileState, "
                "begin_time, end_time) VALUES ('f" +
                std::to_string(i) + ".vxm', '/mnt/path/f.vxm', '2025/01/01', '00:00:00', 2, " +
                std::to_string(first_time + i * step) + ", 0);";
        text += "COMMIT;";
        sql(text);
    }

    // A record named `name` beginning at `begin_time`.
    static FileRecord record(const char *name, int begin_time) {
        FileRecord r;
        memset(&r, 0, sizeof r);
        snprintf(r.fileName, sizeof r.fileName, "%s", name);
        snprintf(r.filePath, sizeof r.filePath, "/mnt/path/%s", name);
        snprintf(r.fileDate, sizeof r.fileDate, "2026/01/02");
        snprintf(r.fileTime, sizeof r.fileTime, "00:00:00");
        r.fileState = ePRINT_ERROR;
        r.begin_time = r.end_time = begin_time;
        snprintf(r.slice_info, sizeof r.slice_info, "{}");
        return r;
    }
    // The row `id` as the program reads it; a zeroed record when there is none.
    static FileRecord row(int id) {
        int n = 0;
        FileRecord *rows = get_files_by_ids(&id, 1, &n);
        FileRecord r;
        memset(&r, 0, sizeof r);
        if (rows && n == 1) r = rows[0];
        free(rows);
        return r;
    }

    TempRoot root_;
};
