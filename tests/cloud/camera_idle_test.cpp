// The capture thread's idle rule on a V4L2 camera answered in-process (frames as fast as the
// program's clock asks): a stream whose frames nobody uses is switched off after fps x 60 unused
// frames and stays silent; a frame asked for wakes it through a reopen, and the first six frames
// after the wake-up are dropped before one is handed on.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdlib>

#include "base/clock.h"
#include "cloud/camera/camera.h"
#include "cloud/fake_v4l2_buffers.h"
#include "platform/capture.h"
#include "support/child_process.h"  // wait_until
#include "support/stepped_clock.h"
#include "support/temp_root.h"

namespace {
constexpr uint32_t kBufLen = 4096;
constexpr int kFps = 30;

std::atomic<int> g_dqbuf{0}, g_stream_on{0}, g_stream_off{0}, g_opens{0};
std::atomic<int> g_delivered{0};
std::atomic<int> g_dqbuf_at_delivery{-1};  // dequeues when the first frame after a mark arrived
std::atomic<bool> g_use{false};

int f_open(const char *, int) {
    g_opens++;
    return 0;
}
int f_ioctl(int fd, unsigned long req, void *arg) {
    if (fd != 0) {
        errno = EBADF;
        return -1;
    }
    switch (req) {
        case VIDIOC_S_FMT:
        case VIDIOC_G_FMT: {
            auto *f = static_cast<v4l2_format *>(arg);
            f->fmt.pix.width = 640;
            f->fmt.pix.height = 480;
            f->fmt.pix.pixelformat = V4L2_PIX_FMT_MJPEG;
            return 0;
        }
        case VIDIOC_G_PARM: {
            auto *p = static_cast<v4l2_streamparm *>(arg);
            p->parm.capture.timeperframe.numerator = 1;
            p->parm.capture.timeperframe.denominator = kFps;
            return 0;
        }
        case VIDIOC_REQBUFS:
            static_cast<v4l2_requestbuffers *>(arg)->count = 4;
            return 0;
        case VIDIOC_QUERYBUF: {
            auto *b = static_cast<v4l2_buffer *>(arg);
            b->m.offset = b->index * kBufLen;
            b->length = kBufLen;
            return 0;
        }
        case VIDIOC_DQBUF: {
            auto *b = static_cast<v4l2_buffer *>(arg);
            const int n = g_dqbuf++;
            b->index = uint32_t(n % 4);
            b->bytesused = 100;
            return 0;
        }
        case VIDIOC_STREAMON:
            g_stream_on++;
            return 0;
        case VIDIOC_STREAMOFF:
            g_stream_off++;
            return 0;
        default:
            return 0;
    }
}
const capture_v4l2_sys k_fast = {f_open,
                                 f_ioctl,
                                 FakeV4l2Buffers::map,
                                 FakeV4l2Buffers::unmap,
                                 FakeV4l2Buffers::wait,
                                 FakeV4l2Buffers::close};

// Nobody wants the frames unless the test says so.
int frame(void *, int, CAM_DATATYPE) {
    g_delivered++;
    int expected = -1;
    g_dqbuf_at_delivery.compare_exchange_strong(expected, g_dqbuf.load());
    return g_use.load() ? 1 : 0;
}

TEST(CameraIdle, UnusedFramesSwitchTheStreamOffAndAnAskedFrameWakesItPastSixDropped) {
    for (auto *counter : {&g_dqbuf, &g_stream_on, &g_stream_off, &g_opens, &g_delivered})
        *counter = 0;
    g_dqbuf_at_delivery = -1;
    g_use = false;
    TempRoot root;
    root.write("/dev/video0", "");  // a device node, not the simulator's socket
    capture_v4l2_sys_install(&k_fast);
    {
        ClockStepper stepper(50);
        ASSERT_EQ(camera_thread_init(kFps, 640, 480, TYPE_MJPEG, frame, nullptr), 0);
        ASSERT_TRUE(wait_until([] { return g_stream_off.load() >= 1; }, 120000));
        // The start is a wake-up too (its six frames dropped), then fps x 60 unused frames and
        // the one that exceeds them.
        EXPECT_EQ(g_delivered.load(), kFps * 60 + 1);
        EXPECT_EQ(g_stream_on.load(), 1);

        // Idle: no frame is read or handed on while time passes.
        const int delivered = g_delivered.load(), dequeued = g_dqbuf.load();
        const uint64_t idle_from = mono_ms();
        ASSERT_TRUE(wait_until([&] { return mono_ms() - idle_from > 10000; }, 60000));
        EXPECT_EQ(g_delivered.load(), delivered);
        EXPECT_EQ(g_dqbuf.load(), dequeued);

        // A frame asked for: reopened, streaming again, six frames dropped before one arrives.
        g_use = true;
        const int opens = g_opens.load();
        g_dqbuf_at_delivery = -1;
        const int dequeued_at_wake = g_dqbuf.load();
        camera_ask_frame();
        ASSERT_TRUE(wait_until([] { return g_dqbuf_at_delivery.load() >= 0; }, 60000));
        EXPECT_EQ(g_dqbuf_at_delivery.load() - dequeued_at_wake, 7);
        EXPECT_EQ(g_opens.load(), opens + 1);
        EXPECT_EQ(g_stream_on.load(), 2);
        camera_thread_deinit();
    }
    capture_v4l2_sys_install(nullptr);
}
}  // namespace
