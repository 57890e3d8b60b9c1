// The capture thread's reopen after a format switch that found no camera (the camera test with
// the camera unplugged, its stream idle): plugged back, the camera opens in the format asked
// for last with that format's size and rate, and the idle count starts anew with the open.
// V4L2 answered in-process: a device that takes every format, size and rate it is asked for,
// and that is absent while the test says so.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "base/clock.h"
#include "cloud/camera/camera.h"
#include "cloud/fake_v4l2_buffers.h"
#include "platform/capture.h"
#include "support/child_process.h"  // wait_until
#include "support/stepped_clock.h"
#include "support/temp_root.h"

namespace {
constexpr uint32_t kBufLen = 4096;

struct Asked {
    uint32_t width = 0, height = 0, pixelformat = 0, fps = 0;
};
std::mutex g_m;
Asked g_asked;  // what the device was last asked for (under g_m)
std::atomic<bool> g_absent{false};
std::atomic<int> g_dqbuf{0}, g_stream_off{0}, g_delivered{0}, g_refused_opens{0};

Asked asked() {
    std::lock_guard<std::mutex> lk(g_m);
    return g_asked;
}

int f_open(const char *, int) {
    if (g_absent.load()) {
        g_refused_opens++;
        errno = ENODEV;
        return -1;
    }
    return 0;
}
int f_ioctl(int fd, unsigned long req, void *arg) {
    if (fd != 0) {
        errno = EBADF;
        return -1;
    }
    switch (req) {
        case VIDIOC_S_FMT: {
            auto *f = static_cast<v4l2_format *>(arg);
            std::lock_guard<std::mutex> lk(g_m);
            g_asked.width = f->fmt.pix.width;
            g_asked.height = f->fmt.pix.height;
            g_asked.pixelformat = f->fmt.pix.pixelformat;
            return 0;
        }
        case VIDIOC_G_FMT: {
            auto *f = static_cast<v4l2_format *>(arg);
            std::lock_guard<std::mutex> lk(g_m);
            f->fmt.pix.width = g_asked.width;
            f->fmt.pix.height = g_asked.height;
            f->fmt.pix.pixelformat = g_asked.pixelformat;
            return 0;
        }
        case VIDIOC_S_PARM: {
            auto *p = static_cast<v4l2_streamparm *>(arg);
            std::lock_guard<std::mutex> lk(g_m);
            g_asked.fps = p->parm.capture.timeperframe.denominator;
            return 0;
        }
        case VIDIOC_G_PARM: {
            auto *p = static_cast<v4l2_streamparm *>(arg);
            std::lock_guard<std::mutex> lk(g_m);
            p->parm.capture.timeperframe.numerator = 1;
            p->parm.capture.timeperframe.denominator = g_asked.fps;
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
            b->index = uint32_t(g_dqbuf++ % 4);
            b->bytesused = 100;
            return 0;
        }
        case VIDIOC_STREAMOFF:
            g_stream_off++;
            return 0;
        default:
            return 0;
    }
}
const capture_v4l2_sys k_device = {f_open,
                                   f_ioctl,
                                   FakeV4l2Buffers::map,
                                   FakeV4l2Buffers::unmap,
                                   FakeV4l2Buffers::wait,
                                   FakeV4l2Buffers::close};

// Nobody uses a frame: the stream idles after fps x 60 of them.
int unused(void *, int, CAM_DATATYPE) {
    g_delivered++;
    return 0;
}

TEST(CameraReopen, PluggedBackItOpensWithTheFormatsOwnSizeAndRateAndCountsIdleAnew) {
    g_absent = false;
    for (auto *counter : {&g_dqbuf, &g_stream_off, &g_delivered, &g_refused_opens}) *counter = 0;
    TempRoot root;
    root.write("/dev/video0", "");  // a device node, not the simulator's socket
    capture_v4l2_sys_install(&k_device);
    {
        ClockStepper stepper(50);
        // As the program starts it.
        ASSERT_EQ(camera_thread_init(30, 1080, 1920, TYPE_MJPEG, unused, nullptr), 0);
        ASSERT_TRUE(wait_until([] { return g_stream_off.load() >= 1; }, 120000));
        EXPECT_EQ(asked().fps, 30u);

        // Unplugged while idle; the camera test asks for its preview format, finds no camera
        // and asks for MJPEG again.
        g_absent = true;
        camera_thread_set_type(TYPE_YUYV);
        ASSERT_TRUE(wait_until([] { return g_refused_opens.load() >= 1; }, 60000));
        EXPECT_EQ(camera_is_valid(), 0);
        camera_thread_set_type(TYPE_MJPEG);

        // Plugged back.
        const int offs = g_stream_off.load();
        g_absent = false;
        ASSERT_TRUE(wait_until([] { return camera_is_valid() == 1; }, 60000));
        const Asked a = asked();
        EXPECT_EQ(a.pixelformat, uint32_t(V4L2_PIX_FMT_MJPEG));
        EXPECT_EQ(a.width, 1080u);
        EXPECT_EQ(a.height, 1920u);
        EXPECT_EQ(a.fps, 30u);
        // The idle count starts with the open: a second's frames go by with the stream on.
        const int delivered = g_delivered.load();
        ASSERT_TRUE(wait_until(
            [&] { return g_delivered.load() >= delivered + 30 || g_stream_off.load() > offs; },
            60000));
        EXPECT_EQ(g_stream_off.load(), offs)
            << "idle after " << g_delivered.load() - delivered << " frames of the reopened stream";
        camera_thread_deinit();
    }
    capture_v4l2_sys_install(nullptr);
}
}  // namespace
