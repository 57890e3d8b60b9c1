// Another connection that holds the history database's write lock for half a second, as a LAN
// read or the file screen may, so a test can show that the busy wait outlasts it.
#pragma once
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class DbLockHolder {
  public:
    // Returns once the lock is held, or known not to be (`held()` false).
    explicit DbLockHolder(const std::string &db_file) {
        thread_ = std::thread([this, db_file] {
            sqlite3 *db = nullptr;
            if (sqlite3_open(db_file.c_str(), &db) != SQLITE_OK ||
                sqlite3_exec(db, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
                state_ = -1;
                sqlite3_close(db);
                return;
            }
            state_ = 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        });
        while (state_ == 0) std::this_thread::yield();
    }
    ~DbLockHolder() { release(); }
    DbLockHolder(const DbLockHolder &) = delete;
    DbLockHolder &operator=(const DbLockHolder &) = delete;

    bool held() const { return state_ > 0; }
    // Waits for the holder to let go.
    void release() {
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::atomic<int> state_{0};  // 1 held, -1 could not be taken
    std::thread thread_;
};
