// The board frames a test sends, caught at the serial port: installed on construction, the
// port's own operations back on destruction.
#pragma once
#include <mutex>
#include <vector>

#include "machine/board/board_frames.h"
#include "machine/board/board_uart.h"

class SentFrames {
  public:
    SentFrames() {
        UartContext_init();
        sUC.UartContext_Send = capture;
        clear();
    }
    ~SentFrames() { UartContext_init(); }
    static void clear() {
        std::lock_guard<std::mutex> lock(m());
        frames().clear();
    }
    // Frames sent on `channel` with `group` and `sub`, oldest first.
    static std::vector<std::vector<BYTE>> of(int channel, int group, int sub) {
        std::lock_guard<std::mutex> lock(m());
        std::vector<std::vector<BYTE>> out;
        for (const auto &f : frames()) {
            FrameView v = FrameView::at(f.data(), 0);
            if (v.channel() == channel && v.group() == group && v.sub() == sub) out.push_back(f);
        }
        return out;
    }
    static float float_at(const std::vector<BYTE> &frame, int i) {
        return FrameView::at(frame.data(), 0).bef(i);
    }

  private:
    static std::mutex &m() {
        static std::mutex mu;
        return mu;
    }
    static std::vector<std::vector<BYTE>> &frames() {
        static std::vector<std::vector<BYTE>> f;
        return f;
    }
    static bool capture(const BYTE *data, UINT len) {
        std::lock_guard<std::mutex> lock(m());
        frames().emplace_back(data, data + len);
        return true;
    }
};
