// The print history on a table of 100 rows: the two listings the screens and the LAN link read
// (each opening, ensuring and closing its own connection) against a bare prepared SELECT of the
// same rows on an open connection; the part of a print's begin that holds the UI lock (insert,
// cap, preview copy); the whole begin; and the history picture.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/dev_path.h"
#include "core/ui_thread.h"
#include "files/history_db.h"
#include "files/preview_img.h"
#include "files/print_history.h"
#include "files/thumbnail.h"
#include "machine/print/print_record.h"

namespace {

FileRecord sample(int i) {
    FileRecord r;
    memset(&r, 0, sizeof r);
    snprintf(r.fileName, sizeof r.fileName, "part_%03d_with_a_longer_name.vxm", i);
    snprintf(r.filePath, sizeof r.filePath, "/mnt/path/%s", r.fileName);
    snprintf(r.fileDate, sizeof r.fileDate, "2026/01/02");
    snprintf(r.fileTime, sizeof r.fileTime, "01:02:03");
    r.fileState = ePRINT_COMPLETE;
    r.begin_time = 1767225600 + i * 3600;
    r.end_time = r.begin_time + 3000;
    r.already_layer = 400;
    snprintf(r.slice_info, sizeof r.slice_info, "{}");
    snprintf(r.thumbnail_path, sizeof r.thumbnail_path, "thumbnails/thumb_%d.png", i + 1);
    r.total_weight_g = 13.5;
    r.total_volume_ml = 12.25;
    return r;
}

// A device root whose history holds 100 rows, made once per program.
void history_of_100() {
    static bool made = false;
    if (made) return;
    made = true;
    std::string dir = std::filesystem::temp_directory_path() /
                      ("glint-bench-history-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir + "/mnt");
    dev_root_set(dir);
    for (int i = 0; i < HISTORY_MAX_ROWS; ++i) {
        FileRecord r = sample(i);
        insert_file(&r);
    }
    for (int i = 0; i < PREVIEW_IMG_W * PREVIEW_IMG_H * 4; ++i) argbb[i] = uint8_t(i * 7);
    atexit([] { std::filesystem::remove_all(dev_root()); });
}

void BM_RecentFiles100(benchmark::State &state) {
    history_of_100();
    for (auto _ : state) {
        int n = 0;
        FileRecord *rows = get_recent_files_extended(100, &n);
        if (n != 100) state.SkipWithError("not 100 rows");
        free(rows);
    }
}
BENCHMARK(BM_RecentFiles100)->Unit(benchmark::kMicrosecond);

void BM_AllFiles100(benchmark::State &state) {
    history_of_100();
    for (auto _ : state) {
        int n = 0;
        FileRecord *rows = get_all_files(&n);
        if (n != 100) state.SkipWithError("not 100 rows");
        free(rows);
    }
}
BENCHMARK(BM_AllFiles100)->Unit(benchmark::kMicrosecond);

// The floor: the same rows stepped on a connection and statement kept open, every column read.
void BM_BareSelect100(benchmark::State &state) {
    history_of_100();
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    std::string file = dev_path("/mnt/file_history.db");
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK ||
        sqlite3_prepare_v2(db,
                           "SELECT * FROM fileList ORDER BY begin_time DESC, id DESC LIMIT 100;",
                           -1, &st, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open");
        sqlite3_close(db);
        return;
    }
    for (auto _ : state) {
        sqlite3_reset(st);
        int n = 0;
        size_t bytes = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                if (sqlite3_column_type(st, c) == SQLITE_TEXT)
                    bytes += strlen(reinterpret_cast<const char *>(sqlite3_column_text(st, c)));
                else
                    bytes += size_t(sqlite3_column_int(st, c));
            }
            ++n;
        }
        benchmark::DoNotOptimize(bytes);
        if (n != 100) state.SkipWithError("not 100 rows");
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}
BENCHMARK(BM_BareSelect100)->Unit(benchmark::kMicrosecond);

// What the begin holds `mutex` for: the copy of the preview.
void BM_BeginUnderUiLock(benchmark::State &state) {
    history_of_100();
    for (auto _ : state) {
        pthread_mutex_lock(&mutex);
        auto px = thumbnail_copy_preview();
        pthread_mutex_unlock(&mutex);
        if (!px) state.SkipWithError("no copy");
    }
}
BENCHMARK(BM_BeginUnderUiLock)->Unit(benchmark::kMicrosecond);

// The row of a begin: the insert, whose cap removes the oldest row of a full table.
void BM_InsertWithCap(benchmark::State &state) {
    history_of_100();
    int i = 1000;
    for (auto _ : state) {
        FileRecord r = sample(i++);
        if (insert_file(&r) <= 0) state.SkipWithError("insert failed");
    }
}
BENCHMARK(BM_InsertWithCap)->Unit(benchmark::kMicrosecond);

// The whole begin: row, cap, picture and the row's picture path; the finalize is not timed.
void BM_PrintHistoryBegin(benchmark::State &state) {
    history_of_100();
    for (auto _ : state) {
        print_history_prepare_context("/mnt/path/part.vxm");
        if (print_history_begin(0) <= 0) state.SkipWithError("begin failed");
        state.PauseTiming();
        print_history_finalize(ePRINT_COMPLETE, 10, 0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PrintHistoryBegin)->Unit(benchmark::kMicrosecond);

// The history picture: copy, PNG encoding, synced write and rename.
void BM_ThumbnailSave(benchmark::State &state) {
    history_of_100();
    for (auto _ : state)
        if (thumbnail_save(1) != 0) state.SkipWithError("not saved");
}
BENCHMARK(BM_ThumbnailSave)->Unit(benchmark::kMillisecond);

}  // namespace
