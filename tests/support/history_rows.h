// The print history as the program left it in its database below a device root, for the
// whole-program tests (read-only, its own connection).
#pragma once
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

// A history row as the program left it in its database.
struct HistoryRow {
    int id = 0, state = 0, begin = 0, end = 0, layer = 0, reason = 0;
    std::string name, thumb, time, path, video;  // video: its timelapse_url
};

inline std::vector<HistoryRow> history_rows(const std::filesystem::path &root) {
    std::vector<HistoryRow> rows;
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    std::string file = (root / "mnt/file_history.db").string();
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(
            db,
            "SELECT id, fileState, begin_time, end_time, already_layer, "
            "error_reason, fileName, thumbnail_path, fileTime, filePath, timelapse_url FROM "
            "fileList ORDER BY id;",
            -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            HistoryRow r;
            r.id = sqlite3_column_int(st, 0);
            r.state = sqlite3_column_int(st, 1);
            r.begin = sqlite3_column_int(st, 2);
            r.end = sqlite3_column_int(st, 3);
            r.layer = sqlite3_column_int(st, 4);
            r.reason = sqlite3_column_int(st, 5);
            auto text = [&](int c) {
                const unsigned char *t = sqlite3_column_text(st, c);
                return std::string(t ? reinterpret_cast<const char *>(t) : "");
            };
            r.name = text(6);
            r.thumb = text(7);
            r.time = text(8);
            r.path = text(9);
            r.video = text(10);
            rows.push_back(r);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}
