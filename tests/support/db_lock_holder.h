// Another connection that holds the history database's write lock, as a LAN read or the file
// screen may: for half a second, so a test can show that the busy wait outlasts it, or until the
// test lets it go, so a test can show what outlasts the busy wait.
#pragma once
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class DbLockHolder {
  public:
    enum Hold { HalfASecond, UntilReleased };
    // Returns once the lock is held, or known not to be (`held()` false).
    explicit DbLockHolder(const std::string &db_file, Hold hold = HalfASecond) {
        thread_ = std::thread([this, db_file, hold] {
            sqlite3 *db = nullptr;
            if (sqlite3_open(db_file.c_str(), &db) != SQLITE_OK ||
                sqlite3_exec(db, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
                state_ = -1;
                sqlite3_close(db);
                return;
            }
            state_ = 1;
            if (hold == HalfASecond) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            } else {
                std::unique_lock<std::mutex> lk(m_);
                cv_.wait(lk, [this] { return let_go_; });
            }
            sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        });
        while (state_ == 0) std::this_thread::yield();
    }
    ~DbLockHolder() { release(); }
    DbLockHolder(const DbLockHolder &) = delete;
    DbLockHolder &operator=(const DbLockHolder &) = delete;

    bool held() const { return state_ > 0; }
    // Lets go (at once when held until released) and waits until it has.
    void release() {
        {
            std::lock_guard<std::mutex> lk(m_);
            let_go_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::atomic<int> state_{0};  // 1 held, -1 could not be taken
    std::mutex m_;
    std::condition_variable cv_;
    bool let_go_ = false;
    std::thread thread_;
};
