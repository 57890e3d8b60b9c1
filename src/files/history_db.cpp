// The print-history table (see the header). Rows are read by column name, so a table that
// still lacks some columns reads what it has; every value from outside is bound. A database
// SQLite cannot read as one is set aside and made anew (the check's state under its own lock).
#include "files/history_db.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "base/dev_path.h"
#include "base/log.h"
#include "files/thumbnail.h"  // thumbnail_unlink_relative, thumbnail_remove_history_pictures

namespace {

constexpr const char *kDbPath = "/mnt/file_history.db";

constexpr const char *kCreateTable =
    "CREATE TABLE IF NOT EXISTS fileList(id INTEGER PRIMARY KEY,fileName TEXT NOT NULL,filePath "
    "TEXT NOT NULL,fileDate TEXT NOT NULL,fileTime TEXT NOT NULL,fileState INTEGER,md5 TEXT NOT "
    "NULL DEFAULT '',begin_time INTEGER NOT NULL DEFAULT 0,end_time INTEGER NOT NULL DEFAULT "
    "0,already_layer INTEGER NOT NULL DEFAULT 0,error_reason INTEGER NOT NULL DEFAULT "
    "0,timelapse_url TEXT NOT NULL DEFAULT '',slice_info TEXT NOT NULL DEFAULT '',thumbnail_path "
    "TEXT NOT NULL DEFAULT '',total_weight_g REAL NOT NULL DEFAULT 0,total_volume_ml REAL NOT "
    "NULL DEFAULT 0);";
constexpr const char *kCreateIndex =
    "CREATE INDEX IF NOT EXISTS fileList_begin_time_idx ON fileList(begin_time DESC);";

// The columns after the first six, each with the statement that adds it to an older table.
struct AddedColumn {
    const char *name;
    const char *alter;
};
constexpr AddedColumn kAdded[] = {
    {"md5", "ALTER TABLE fileList ADD COLUMN md5 TEXT NOT NULL DEFAULT '';"},
    {"begin_time", "ALTER TABLE fileList ADD COLUMN begin_time INTEGER NOT NULL DEFAULT 0;"},
    {"end_time", "ALTER TABLE fileList ADD COLUMN end_time INTEGER NOT NULL DEFAULT 0;"},
    {"already_layer", "ALTER TABLE fileList ADD COLUMN already_layer INTEGER NOT NULL DEFAULT 0;"},
    {"error_reason", "ALTER TABLE fileList ADD COLUMN error_reason INTEGER NOT NULL DEFAULT 0;"},
    {"timelapse_url", "ALTER TABLE fileList ADD COLUMN timelapse_url TEXT NOT NULL DEFAULT '';"},
    {"slice_info", "ALTER TABLE fileList ADD COLUMN slice_info TEXT NOT NULL DEFAULT '';"},
    {"thumbnail_path", "ALTER TABLE fileList ADD COLUMN thumbnail_path TEXT NOT NULL DEFAULT '';"},
    {"total_weight_g", "ALTER TABLE fileList ADD COLUMN total_weight_g REAL NOT NULL DEFAULT 0;"},
    {"total_volume_ml", "ALTER TABLE fileList ADD COLUMN total_volume_ml REAL NOT NULL DEFAULT 0;"},
};
constexpr const char *kFirstColumns[] = {"id",       "fileName", "filePath",
                                         "fileDate", "fileTime", "fileState"};
constexpr int kSchemaVersion = 2;
// Ids one pass of the cap removes; a larger surplus goes over the next inserts.
constexpr int kCapPass = 116;
// Rows a listing of the whole table expects: the cap and one more pass of foreign rows.
constexpr int kWholeTable = HISTORY_MAX_ROWS + kCapPass;

// One field of `FileRecord`, by its column name.
struct Field {
    const char *name;
    enum Kind { Int, Text, Real } kind;
    size_t offset, size;
};
#define GLINT_FIELD(f, k) \
    { #f, Field::k, offsetof(FileRecord, f), sizeof(FileRecord::f) }
constexpr Field kFields[] = {
    GLINT_FIELD(id, Int),
    GLINT_FIELD(fileName, Text),
    GLINT_FIELD(filePath, Text),
    GLINT_FIELD(fileDate, Text),
    GLINT_FIELD(fileTime, Text),
    GLINT_FIELD(fileState, Int),
    GLINT_FIELD(md5, Text),
    GLINT_FIELD(begin_time, Int),
    GLINT_FIELD(end_time, Int),
    GLINT_FIELD(already_layer, Int),
    GLINT_FIELD(error_reason, Int),
    GLINT_FIELD(timelapse_url, Text),
    GLINT_FIELD(slice_info, Text),
    GLINT_FIELD(thumbnail_path, Text),
    GLINT_FIELD(total_weight_g, Real),
    GLINT_FIELD(total_volume_ml, Real),
};
#undef GLINT_FIELD
constexpr int kFieldCount = int(sizeof kFields / sizeof kFields[0]);

struct Connection {
    sqlite3 *db = nullptr;
    Connection() = default;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection() { sqlite3_close(db); }
    explicit operator bool() const { return db != nullptr; }
};

struct Statement {
    sqlite3_stmt *st = nullptr;
    Statement() = default;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement() { sqlite3_finalize(st); }
    int prepare(sqlite3 *db, const char *sql) {
        return sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    }
};

const char *errmsg(sqlite3 *db) {
    const char *m = db ? sqlite3_errmsg(db) : nullptr;
    return m ? m : "(null)";
}

std::string db_path() {
    return dev_path(kDbPath);
}

// ---- a damaged database ----

// SQLite's own companions of a database file, which belong to it wherever it goes.
constexpr const char *kCompanions[] = {"", "-journal", "-wal", "-shm"};
constexpr const char *kAsideInfix = ".damaged-";

// The code of a file SQLite cannot read as a database: cut short, overwritten, not one at all.
bool damage_code(int rc) {
    rc &= 0xff;
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

// The database file checked sound (or made anew) in this run; "" until then, and again once an
// operation meets damage.
struct Soundness {
    std::mutex m;
    std::string checked;
    bool damage_met = false;  // since an operation last asked
};
Soundness &soundness() {
    static Soundness *s = new Soundness;  // never destroyed: any thread may open at the exit
    return *s;
}

// An operation met damage: the next connection checks the file again.
void note(int rc) {
    if (!damage_code(rc)) return;
    Soundness &s = soundness();
    std::lock_guard<std::mutex> lk(s.m);
    s.checked.clear();
    s.damage_met = true;
}

// Whether damage was met since the last ask: the operation then goes once more, on the file the
// next connection's check leaves (the new one).
bool damage_met() {
    Soundness &s = soundness();
    std::lock_guard<std::mutex> lk(s.m);
    bool met = s.damage_met;
    s.damage_met = false;
    return met;
}

enum class Verdict { Sound, Damaged, Unknown };

// The quick look of SQLite at every page and the table's kind; `why` says what it found.
Verdict inspect(const std::string &path, std::string *why) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Verdict::Sound : Verdict::Unknown;
    // A folder or a link where the file should be is no database's damage: left as it is.
    if (!S_ISREG(st.st_mode)) return Verdict::Unknown;
    if (st.st_size == 0) return Verdict::Sound;  // an empty database
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    Verdict v = Verdict::Unknown;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, HISTORY_BUSY_MS);
        sqlite3_stmt *st_check = nullptr;
        rc = sqlite3_prepare_v2(db,
                                "SELECT (SELECT quick_check FROM pragma_quick_check(1)), "
                                "(SELECT type FROM sqlite_master WHERE name = 'fileList');",
                                -1, &st_check, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(st_check);
        if (rc == SQLITE_ROW) {
            const unsigned char *check = sqlite3_column_text(st_check, 0);
            const unsigned char *type = sqlite3_column_text(st_check, 1);
            bool ok = check && strcmp(reinterpret_cast<const char *>(check), "ok") == 0;
            bool table = !type || strcmp(reinterpret_cast<const char *>(type), "table") == 0;
            v = ok && table ? Verdict::Sound : Verdict::Damaged;
            *why = !ok ? (check ? reinterpret_cast<const char *>(check) : "no answer")
                       : "fileList is no table";
        } else {
            v = damage_code(rc) ? Verdict::Damaged : Verdict::Unknown;
            *why = sqlite3_errmsg(db);
        }
        sqlite3_finalize(st_check);
    } else {
        v = damage_code(rc) ? Verdict::Damaged : Verdict::Unknown;
        *why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    }
    sqlite3_close(db);
    return v;
}

// The numbers of the set-aside copies beside `path`, ascending.
std::vector<long> aside_numbers(const std::string &path) {
    std::vector<long> out;
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string stem = path.substr(slash + 1) + kAsideInfix;
    DIR *d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent *e = readdir(d)) {
        const char *name = e->d_name;
        if (strncmp(name, stem.c_str(), stem.size()) != 0) continue;
        const char *digits = name + stem.size();
        char *end = nullptr;
        long n = strtol(digits, &end, 10);
        if (end != digits && *end == '\0' && *digits >= '1' && *digits <= '9' && n > 0)
            out.push_back(n);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

void sync_folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    int dir = open(slash == std::string::npos ? "." : path.substr(0, slash).c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

// Renames the damaged database (with its journal) aside, keeps the newest copies only and
// removes its rows' pictures. False when it could not be moved.
bool set_aside(const std::string &path, const std::string &why) {
    std::vector<long> kept = aside_numbers(path);
    long n = kept.empty() ? 1 : kept.back() + 1;
    std::string to = path + kAsideInfix + std::to_string(n);
    if (rename(path.c_str(), to.c_str()) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[sq_history] %s is damaged (%s) and could not be set aside: %s\n", kDbPath,
                       why.c_str(), strerror(errno));
        return false;
    }
    for (const char *c : kCompanions)
        if (c[0] && rename((path + c).c_str(), (to + c).c_str()) != 0 && errno != ENOENT)
            log_printf_lvl(LOG_LEVEL_WARN, "[sq_history] %s%s not moved aside: %s\n", kDbPath, c,
                           strerror(errno));
    kept.push_back(n);
    for (size_t i = 0; i + HISTORY_DAMAGED_KEPT < kept.size(); ++i)
        for (const char *c : kCompanions)
            remove((path + kAsideInfix + std::to_string(kept[i]) + c).c_str());
    sync_folder_of(path);
    int pictures = thumbnail_remove_history_pictures();
    log_printf_lvl(LOG_LEVEL_ERROR,
                   "[sq_history] %s is damaged (%s): set aside as file_history.db%s%ld, a new one "
                   "is made (%d pictures of its rows removed)\n",
                   kDbPath, why.c_str(), kAsideInfix, n, pictures);
    return true;
}

// Once a run (and again after an operation met damage): a database SQLite cannot read is set
// aside, so the next connection makes a new one. One that cannot be told now (locked, not a
// file) is looked at again by the next connection.
void ensure_sound() {
    Soundness &s = soundness();
    std::lock_guard<std::mutex> lk(s.m);
    std::string path = db_path();
    if (s.checked == path) return;
    std::string why;
    switch (inspect(path, &why)) {
        case Verdict::Sound:
            s.checked = path;
            break;
        case Verdict::Damaged:
            if (set_aside(path, why)) s.checked = path;
            break;
        case Verdict::Unknown:
            break;
    }
}

// Creates the table (failure: the operation fails) and its index (failure: the migration makes
// it later).
bool ensure_table(sqlite3 *db) {
    char *err = nullptr;
    if (int rc = sqlite3_exec(db, kCreateTable, nullptr, nullptr, &err); rc != SQLITE_OK) {
        fprintf(stderr, "[错误] 创建表失败: %s\n", err ? err : "(null)");
        sqlite3_free(err);
        note(rc);
        return false;
    }
    if (sqlite3_exec(db, kCreateIndex, nullptr, nullptr, &err) != SQLITE_OK) {
        fprintf(stderr, "[warn] CREATE INDEX 失敗 (將由 init_sq_hisioy() migrate 後補建): %s\n",
                err ? err : "(null)");
        sqlite3_free(err);
    }
    return true;
}

bool open_once(Connection &c, const char *open_failed) {
    ensure_sound();
    std::string path = db_path();
    int rc =
        sqlite3_open_v2(path.c_str(), &c.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        if (open_failed)
            fputs(open_failed, stderr);
        else
            fprintf(stderr, "[错误] 无法打开数据库: %s\n",
                    c.db ? errmsg(c.db) : sqlite3_errstr(rc));
        note(rc);
        sqlite3_close(c.db);
        c.db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(c.db, HISTORY_BUSY_MS);
    if (!ensure_table(c.db)) {
        sqlite3_close(c.db);
        c.db = nullptr;
        return false;
    }
    return true;
}

// An open connection with its busy wait and the table ensured; empty on failure (logged with
// `open_failed` when the file cannot be opened). A database found damaged on the way is set
// aside and the new one opened.
bool open_db(Connection &c, const char *open_failed = nullptr) {
    if (open_once(c, open_failed)) return true;
    return damage_met() && open_once(c, open_failed);
}

// Binds a text field, never reading past its array.
void bind_text(sqlite3_stmt *st, int at, const char *s, size_t cap) {
    sqlite3_bind_text(st, at, s, int(strnlen(s, cap)), SQLITE_TRANSIENT);
}

// Binds the fifteen fields after `id`, in table order, from parameter 1.
void bind_fields(sqlite3_stmt *st, const FileRecord &r) {
    int at = 1;
    for (int f = 1; f < kFieldCount; ++f, ++at) {
        const Field &fd = kFields[f];
        const char *p = reinterpret_cast<const char *>(&r) + fd.offset;
        switch (fd.kind) {
            case Field::Int: {
                int v;
                memcpy(&v, p, sizeof v);
                sqlite3_bind_int(st, at, v);
                break;
            }
            case Field::Real: {
                double v;
                memcpy(&v, p, sizeof v);
                sqlite3_bind_double(st, at, v);
                break;
            }
            case Field::Text:
                bind_text(st, at, p, fd.size);
                break;
        }
    }
}

// For each result column, the field it fills (-1 for a column the record does not have).
struct ColumnMap {
    int n = 0;
    int field[64];
    explicit ColumnMap(sqlite3_stmt *st) {
        n = std::min(sqlite3_column_count(st), int(sizeof field / sizeof field[0]));
        for (int c = 0; c < n; ++c) {
            field[c] = -1;
            const char *name = sqlite3_column_name(st, c);
            for (int f = 0; name && f < kFieldCount; ++f)
                if (strcmp(name, kFields[f].name) == 0) field[c] = f;
        }
    }
};

// The current row into `r`, which must be zeroed: texts cut to their array, NULL as "".
void read_row(sqlite3_stmt *st, const ColumnMap &map, FileRecord *r) {
    for (int c = 0; c < map.n; ++c) {
        if (map.field[c] < 0) continue;
        const Field &fd = kFields[map.field[c]];
        char *p = reinterpret_cast<char *>(r) + fd.offset;
        switch (fd.kind) {
            case Field::Int: {
                int v = sqlite3_column_int(st, c);
                memcpy(p, &v, sizeof v);
                break;
            }
            case Field::Real: {
                double v = sqlite3_column_double(st, c);
                memcpy(p, &v, sizeof v);
                break;
            }
            case Field::Text: {
                const unsigned char *t = sqlite3_column_text(st, c);
                size_t len = t ? size_t(sqlite3_column_bytes(st, c)) : 0;
                len = std::min(len, fd.size - 1);
                if (len) memcpy(p, t, len);
                p[len] = '\0';
                break;
            }
        }
    }
}

// Every row of a prepared statement, in one pass into a growing array sized first for
// `expected` rows. Listings of the whole table start at `kWholeTable` rows: a smaller first
// array (2 KB a row) left the allocator handing the freed heap back to the kernel after every
// listing, and faulting it in again cost several times the query. NULL (count 0) when a step
// fails or memory runs out; `empty_ok` gives an array of no rows instead of NULL.
FileRecord *read_rows(sqlite3 *db, sqlite3_stmt *st, int *count, bool empty_ok, int expected) {
    *count = 0;
    ColumnMap map(st);
    FileRecord *rows = nullptr;
    int n = 0, cap = 0, rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (n == cap) {
            int grown = cap ? cap * 2 : std::max(expected, 1);
            auto *more = static_cast<FileRecord *>(realloc(rows, size_t(grown) * sizeof *rows));
            if (!more) {
                log_printf_lvl(LOG_LEVEL_ERROR, "[sq_history] out of memory at %d rows\n", n);
                free(rows);
                return nullptr;
            }
            rows = more;
            cap = grown;
        }
        memset(&rows[n], 0, sizeof rows[n]);
        read_row(st, map, &rows[n]);
        ++n;
    }
    if (rc != SQLITE_DONE) {
        fprintf(stderr, "[错误] 查询失败: %s\n", errmsg(db));
        note(rc);
        free(rows);
        return nullptr;
    }
    if (n == 0) {
        free(rows);
        rows = empty_ok ? static_cast<FileRecord *>(calloc(1, sizeof(FileRecord))) : nullptr;
    }
    *count = n;
    return rows;
}

// A single integer of a query, or `fallback` when there is no row.
bool query_int(sqlite3 *db, const char *sql, int *out, int fallback) {
    Statement s;
    if (s.prepare(db, sql) != SQLITE_OK) return false;
    int rc = sqlite3_step(s.st);
    if (rc == SQLITE_ROW) {
        *out = sqlite3_column_int(s.st, 0);
        return true;
    }
    *out = fallback;
    return rc == SQLITE_DONE;
}

// Names of the table's columns, or false when they cannot be read.
bool table_columns(sqlite3 *db, std::vector<std::string> *names) {
    Statement s;
    if (s.prepare(db, "PRAGMA table_info(fileList);") != SQLITE_OK) return false;
    names->clear();
    int name_col = -1;
    for (int c = 0; c < sqlite3_column_count(s.st); ++c)
        if (strcmp(sqlite3_column_name(s.st, c), "name") == 0) name_col = c;
    if (name_col < 0) return false;
    int rc;
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
        const unsigned char *t = sqlite3_column_text(s.st, name_col);
        names->push_back(t ? reinterpret_cast<const char *>(t) : "");
    }
    return rc == SQLITE_DONE;
}

bool has(const std::vector<std::string> &names, const char *name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool exec(sqlite3 *db, const char *sql, std::string *err) {
    char *e = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &e);
    if (err) *err = e ? e : "(null)";
    sqlite3_free(e);
    return rc == SQLITE_OK;
}

// Adds what the table lacks; the version is raised only once all sixteen columns exist, so a
// half-migrated table is tried again at the next start instead of failing every insert.
void migrate(sqlite3 *db) {
    int version = 0;
    {
        Statement s;
        if (s.prepare(db, "PRAGMA user_version;") != SQLITE_OK) {
            fprintf(stderr, "[错误] 讀 PRAGMA user_version 失敗: %s\n", errmsg(db));
            fprintf(stderr, "[sq_history] migration 失敗, 將繼續用既有 6 欄\n");
            return;
        }
        if (sqlite3_step(s.st) == SQLITE_ROW) version = sqlite3_column_int(s.st, 0);
    }
    std::vector<std::string> cols;
    if (!table_columns(db, &cols)) {
        fprintf(stderr, "[错误] 讀 table_info 失敗: %s\n", errmsg(db));
        fprintf(stderr, "[sq_history] migration 失敗, 將繼續用既有 6 欄\n");
        return;
    }
    int attempts = 0, successes = 0;
    for (const AddedColumn &a : kAdded) {
        if (has(cols, a.name)) continue;
        ++attempts;
        std::string err;
        if (exec(db, a.alter, &err))
            ++successes;
        else
            fprintf(stderr, "[warn] ALTER TABLE 失敗: %s\n%s\n", err.c_str(), a.alter);
    }
    int missing = 0;
    if (!table_columns(db, &cols)) {
        missing = -1;
    } else {
        for (const char *c : kFirstColumns) missing += has(cols, c) ? 0 : 1;
        for (const AddedColumn &a : kAdded) missing += has(cols, a.name) ? 0 : 1;
    }
    if (missing != 0) {
        if (attempts > 0 && successes == 0)
            fprintf(stderr, "[sq_history] 所有 ALTER 失敗, 不升 user_version\n");
        fprintf(stderr,
                "[sq_history] schema incomplete (%d columns missing, %d/%d ALTER 成功), "
                "user_version stays %d\n",
                missing, successes, attempts, version);
        return;
    }
    if (version >= kSchemaVersion) return;
    char sql[64];
    snprintf(sql, sizeof sql, "PRAGMA user_version = %d;", kSchemaVersion);
    std::string err;
    if (!exec(db, sql, &err)) {
        fprintf(stderr, "[warn] PRAGMA user_version 失敗: %s\n", err.c_str());
        return;
    }
    fprintf(stderr, "[sq_history] schema migrated: user_version %d -> %d (%d/%d ALTER 成功)\n",
            version, kSchemaVersion, successes, attempts);
}

// Rows of `sql` (a statement whose parameters `bind` fills); `what` names it in the prepare
// failure. The array, or NULL.
template <class Bind>
FileRecord *list(const char *sql, const char *what, Bind &&bind, int *count, bool empty_ok,
                 int expected = kWholeTable) {
    *count = 0;
    Connection c;
    if (!open_db(c)) return nullptr;
    Statement s;
    if (int rc = s.prepare(c.db, sql); rc != SQLITE_OK) {
        fprintf(stderr, "[错误] 准备%s失败: %s\n", what, errmsg(c.db));
        note(rc);
        return nullptr;
    }
    bind(s.st);
    return read_rows(c.db, s.st, count, empty_ok, expected);
}

// "SELECT * FROM fileList WHERE <column> IN (?,...,?);" for `n` values, only placeholders.
bool in_list_sql(const char *column, int n, char *buf, size_t size) {
    int len = snprintf(buf, size, "SELECT * FROM fileList WHERE %s IN (", column);
    if (len < 0 || size_t(len) >= size) return false;
    size_t at = size_t(len);
    for (int i = 0; i < n; ++i) {
        const char *piece = i ? ",?" : "?";
        size_t plen = strlen(piece);
        if (at + plen >= size) return false;
        memcpy(buf + at, piece, plen);
        at += plen;
    }
    if (at + 3 > size) return false;
    memcpy(buf + at, ");", 3);
    return true;
}

FileRecord *by_values(const char *column, const int *values, int n, int *count, const char *what) {
    *count = 0;
    if (!values || n <= 0) return nullptr;
    char sql[1024];
    if (!in_list_sql(column, n, sql, sizeof sql)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[sq_history] %d values do not fit one IN list\n", n);
        return nullptr;
    }
    return list(
        sql, what,
        [&](sqlite3_stmt *st) {
            for (int i = 0; i < n; ++i) sqlite3_bind_int(st, i + 1, values[i]);
        },
        count, false, std::min(n, kWholeTable));
}

// Removes the oldest rows beyond the cap, never `keep_id` (the row just inserted: a clock set
// back must not take the new print's row).
void enforce_cap(sqlite3 *db, int keep_id) {
    int total = 0;
    if (!query_int(db, "SELECT COUNT(*) FROM fileList;", &total, 0) || total <= HISTORY_MAX_ROWS)
        return;
    int ids[kCapPass];
    int n = 0;
    {
        Statement s;
        if (s.prepare(db,
                      "SELECT id FROM fileList WHERE id <> ? ORDER BY begin_time ASC, id ASC "
                      "LIMIT ?;") != SQLITE_OK) {
            fprintf(stderr, "[错误] 准备 cap 查询失败: %s\n", errmsg(db));
            return;
        }
        sqlite3_bind_int(s.st, 1, keep_id);
        sqlite3_bind_int(s.st, 2, std::min(total - HISTORY_MAX_ROWS, kCapPass));
        while (n < kCapPass && sqlite3_step(s.st) == SQLITE_ROW)
            ids[n++] = sqlite3_column_int(s.st, 0);
    }
    for (int i = 0; i < n; ++i) {
        int rc = delete_file_by_id(ids[i]);
        if (rc != 0)
            log_printf_lvl(LOG_LEVEL_WARN, "[sq_history] cap: delete id=%d failed rc=%d\n", ids[i],
                           rc);
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[sq_history] cap enforced: removed %d oldest rows\n", n);
}

void log_result(const char *what, int requested, const FileRecord *rows, int n) {
    if (n == 0 || !rows) {
        if (requested >= 0)
            log_printf_lvl(LOG_LEVEL_DEBUG, "[sq_history] %s requested=%d found=0\n", what,
                           requested);
        else
            log_printf_lvl(LOG_LEVEL_DEBUG,
                           "[sq_history] %s count=0 first_id=- first_name=- last_id=- "
                           "last_name=-\n",
                           what);
        return;
    }
    if (requested >= 0)
        log_printf_lvl(LOG_LEVEL_DEBUG,
                       "[sq_history] %s requested=%d found=%d first_id=%d first_name=%s "
                       "last_id=%d last_name=%s\n",
                       what, requested, n, rows[0].id, rows[0].fileName, rows[n - 1].id,
                       rows[n - 1].fileName);
    else
        log_printf_lvl(LOG_LEVEL_DEBUG,
                       "[sq_history] %s count=%d first_id=%d first_name=%s last_id=%d "
                       "last_name=%s\n",
                       what, n, rows[0].id, rows[0].fileName, rows[n - 1].id, rows[n - 1].fileName);
}

}  // namespace

int init_sq_hisory() {
    {
        Connection c;
        if (!open_db(c, "[错误] init_sq_hisory 無法開啟 DB\n")) return -1;
        migrate(c.db);
        std::string err;
        if (!exec(c.db, "UPDATE fileList SET begin_time = id WHERE begin_time = 0;", &err)) {
            fprintf(stderr, "[warn] back-fill begin_time 失敗: %s\n", err.c_str());
        } else if (int changed = sqlite3_changes(c.db); changed > 0) {
            fprintf(stderr, "[sq_history] back-fill begin_time=id: %d rows updated\n", changed);
            log_printf_lvl(LOG_LEVEL_INFO,
                           "[sq_history] back-fill begin_time=id: %d rows updated\n", changed);
        }
        if (!exec(c.db, kCreateIndex, &err))
            fprintf(stderr, "[warn] 補建 index 失敗: %s\n", err.c_str());
    }
    int n = 0;
    FileRecord *rows = get_all_files(&n);
    log_printf("找到 %d 条记录:\n", n);
    for (int i = 0; rows && i < n; ++i) log_printf("[ID:%d] %s\n", rows[i].id, rows[i].fileName);
    free(rows);
    return 0;
}

namespace {
int insert_once(const FileRecord &rec) {
    Connection c;
    if (!open_db(c)) return -1;
    int id;
    {
        Statement s;
        if (int rc = s.prepare(c.db,
                               "INSERT INTO fileList (fileName, filePath, fileDate, fileTime, "
                               "fileState, md5, begin_time, end_time, already_layer, error_reason, "
                               "timelapse_url, slice_info, thumbnail_path, total_weight_g, "
                               "total_volume_ml) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                               "?);");
            rc != SQLITE_OK) {
            fprintf(stderr, "[错误] 准备插入语句失败: %s\n", errmsg(c.db));
            note(rc);
            return -1;
        }
        bind_fields(s.st, rec);
        if (int rc = sqlite3_step(s.st); rc != SQLITE_DONE) {
            fprintf(stderr, "[错误] 插入失败: %s\n", errmsg(c.db));
            note(rc);
            return -1;
        }
        id = int(sqlite3_last_insert_rowid(c.db));
    }
    enforce_cap(c.db, id);
    return id;
}

int update_once(int id, const FileRecord &rec) {
    Connection c;
    if (!open_db(c)) return 1;
    Statement s;
    int rc = s.prepare(c.db,
                       "UPDATE fileList SET fileName = ?, filePath = ?, fileDate = ?, fileTime = "
                       "?, fileState = ?, md5 = ?, begin_time = ?, end_time = ?, already_layer = "
                       "?, error_reason = ?, timelapse_url = ?, slice_info = ?, thumbnail_path = "
                       "?, total_weight_g = ?, total_volume_ml = ? WHERE id = ?;");
    if (rc != SQLITE_OK) {
        fprintf(stderr, "[错误] 准备更新语句失败: %s\n", errmsg(c.db));
        note(rc);
        return rc;
    }
    bind_fields(s.st, rec);
    sqlite3_bind_int(s.st, kFieldCount, id);
    rc = sqlite3_step(s.st);
    if (rc != SQLITE_DONE) {
        fprintf(stderr, "[错误] 更新失败: %s\n", errmsg(c.db));
        note(rc);
        return rc;
    }
    return 0;
}
}  // namespace

int insert_file(const FileRecord *rec) {
    if (!rec) return -1;
    int id = insert_once(*rec);
    // Damage met on the way: the next connection sets the file aside, the row goes to the new.
    if (id <= 0 && damage_met()) id = insert_once(*rec);
    return id;
}

int update_file_record(int id, FileRecord rec) {
    if (id <= 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[sq_history] reject update: invalid id=%d\n", id);
        return SQLITE_MISUSE;
    }
    int rc = update_once(id, rec);
    if (rc != 0 && damage_met()) rc = update_once(id, rec);
    return rc;
}

int delete_file_by_id(int id) {
    Connection c;
    if (!open_db(c)) return 1;
    char thumb[128] = "";
    {
        Statement s;
        if (s.prepare(c.db, "SELECT thumbnail_path FROM fileList WHERE id = ?;") == SQLITE_OK) {
            sqlite3_bind_int(s.st, 1, id);
            if (sqlite3_step(s.st) == SQLITE_ROW && sqlite3_column_type(s.st, 0) == SQLITE_TEXT) {
                const unsigned char *t = sqlite3_column_text(s.st, 0);
                size_t len = t ? size_t(sqlite3_column_bytes(s.st, 0)) : 0;
                // A cut path would name another file: such a picture stays.
                if (len < sizeof thumb) {
                    if (len) memcpy(thumb, t, len);
                    thumb[len] = '\0';
                } else {
                    log_printf_lvl(LOG_LEVEL_WARN,
                                   "[sq_history] id=%d thumbnail path of %zu bytes left alone\n",
                                   id, len);
                }
            }
        }
    }
    Statement s;
    int rc = s.prepare(c.db, "DELETE FROM fileList WHERE id = ?;");
    if (rc != SQLITE_OK) {
        fprintf(stderr, "[错误] 准备删除语句失败: %s\n", errmsg(c.db));
        return rc;
    }
    sqlite3_bind_int(s.st, 1, id);
    rc = sqlite3_step(s.st);
    if (rc != SQLITE_DONE) {
        fprintf(stderr, "[错误] 删除失败: %s\n", errmsg(c.db));
        return rc;
    }
    if (thumb[0]) thumbnail_unlink_relative(thumb);
    return 0;
}

FileRecord *get_all_files(int *count) {
    int dummy;
    if (!count) count = &dummy;
    return list(
        "SELECT * FROM fileList;", "查询语句", [](sqlite3_stmt *) {}, count, true);
}

FileRecord *get_recent_files_extended(int cap, int *count) {
    int dummy;
    if (!count) count = &dummy;
    std::string path = db_path();
    log_printf_lvl(LOG_LEVEL_DEBUG,
                   "[sq_history] recent history db=%s existed_before_open=%d cap=%d\n",
                   path.c_str(), access(path.c_str(), F_OK) == 0 ? 1 : 0, cap);
    FileRecord *rows;
    if (cap > 0)
        rows = list(
            "SELECT * FROM fileList ORDER BY begin_time DESC, id DESC LIMIT ?;", " recent 查询",
            [cap](sqlite3_stmt *st) { sqlite3_bind_int(st, 1, cap); }, count, false,
            cap < HISTORY_MAX_ROWS ? cap : kWholeTable);
    else
        rows = list(
            "SELECT * FROM fileList ORDER BY begin_time DESC, id DESC;", " recent 查询",
            [](sqlite3_stmt *) {}, count, false);
    log_result("recent history result", -1, rows, *count);
    return rows;
}

FileRecord *get_files_by_ids(const int *ids, int n, int *count) {
    int dummy;
    if (!count) count = &dummy;
    FileRecord *rows = by_values("id", ids, n, count, " by_ids 查询");
    log_result("history detail result", n, rows, *count);
    return rows;
}

FileRecord *get_files_by_begin_times(const int *times, int n, int *count) {
    int dummy;
    if (!count) count = &dummy;
    return by_values("begin_time", times, n, count, " by_begin_times 查询");
}

int get_date(char *buf, size_t size) {
    if (!buf || size == 0) return -1;
    time_t now = time(nullptr);
    struct tm tm;
    if (now == time_t(-1) || !localtime_r(&now, &tm)) return -1;
    int n = snprintf(buf, size, "%04d/%02d/%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return n < 0 || size_t(n) >= size ? -1 : 0;
}

int history_date_display(const FileRecord *rec, char *buf, size_t size, int *year) {
    if (buf && size > 0) buf[0] = '\0';
    if (!rec || !buf || size <= 10) return -1;
    int y = 0;
    if (rec->begin_time > 999999999) {
        time_t t = rec->begin_time;
        struct tm tm;
        if (localtime_r(&t, &tm)) {
            y = tm.tm_year + 1900;
            snprintf(buf, size, "%04d/%02d/%02d", y, tm.tm_mon + 1, tm.tm_mday);
        }
    } else {
        snprintf(buf, size, "%.*s", int(sizeof rec->fileDate), rec->fileDate);
        char digits[5] = {};
        memcpy(digits, rec->fileDate, 4);
        y = atoi(digits);
    }
    if (year) *year = y;
    return buf[0] ? 0 : -1;
}
