// The buffer side of an in-process V4L2 camera for the capture tests: mappings are heap blocks
// remembered with their offsets so a test can check what was mapped and that all were unmapped;
// waiting always finds a frame and closing always succeeds.
#pragma once
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

class FakeV4l2Buffers {
  public:
    static void *map(void *, size_t length, int, int, int, long offset) {
        std::lock_guard<std::mutex> lk(m());
        offsets().insert(offset);
        void *p = calloc(1, length);
        blocks().push_back(p);
        return p;
    }
    static int unmap(void *addr, size_t) {
        std::lock_guard<std::mutex> lk(m());
        for (auto &p : blocks())
            if (p == addr) {
                free(p);
                p = nullptr;
            }
        return 0;
    }
    static int wait(int, int) { return 1; }
    static int close(int) { return 0; }
    static std::set<long> mapped_offsets() {
        std::lock_guard<std::mutex> lk(m());
        return offsets();
    }
    // Blocks still mapped.
    static int left_mapped() {
        std::lock_guard<std::mutex> lk(m());
        int n = 0;
        for (void *p : blocks()) n += p ? 1 : 0;
        return n;
    }

  private:
    static std::mutex &m() {
        static std::mutex mu;
        return mu;
    }
    static std::set<long> &offsets() {
        static std::set<long> s;
        return s;
    }
    static std::vector<void *> &blocks() {
        static std::vector<void *> b;
        return b;
    }
};
