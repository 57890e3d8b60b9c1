// The capture thread on the V4L2 backend with the system calls answered from a recording of a
// camera that grants more buffers than asked and reports a buffer index it never had: four
// buffers are mapped, descriptor 0 is a valid device, and a frame from an unknown buffer is
// not read.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <set>

#include "cloud/camera/camera.h"
#include "cloud/fake_v4l2_buffers.h"
#include "platform/capture.h"
#include "support/child_process.h"  // wait_until
#include "support/stepped_clock.h"
#include "support/temp_root.h"

namespace {
constexpr uint32_t kBufLen = 4096;
std::atomic<int> g_dqbuf{0}, g_frames{0}, g_opens{0};

int f_open(const char *, int) {
    g_opens++;
    return 0;  // the first free descriptor can be 0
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
            p->parm.capture.timeperframe.denominator = 30;
            return 0;
        }
        case VIDIOC_REQBUFS:
            static_cast<v4l2_requestbuffers *>(arg)->count = 8;  // more than asked
            return 0;
        case VIDIOC_QUERYBUF: {
            auto *b = static_cast<v4l2_buffer *>(arg);
            b->m.offset = b->index * kBufLen;
            b->length = kBufLen;
            return 0;
        }
        case VIDIOC_DQBUF: {
            auto *b = static_cast<v4l2_buffer *>(arg);
            // Every other frame names a buffer beyond the four mapped ones.
            const int n = g_dqbuf++;
            b->index = n % 2 ? 6 : uint32_t(n / 2 % 4);
            b->bytesused = n % 2 ? 100000 : 100;
            return 0;
        }
        default:
            return 0;
    }
}
const capture_v4l2_sys k_recorded = {f_open,
                                     f_ioctl,
                                     FakeV4l2Buffers::map,
                                     FakeV4l2Buffers::unmap,
                                     FakeV4l2Buffers::wait,
                                     FakeV4l2Buffers::close};

int count_frame(void *, int len, CAM_DATATYPE) {
    EXPECT_LE(len, int(kBufLen));
    g_frames++;
    return 1;
}

TEST(CameraV4l2, FourBuffersAreMappedAndAnUnknownBufferIsNoFrame) {
    TempRoot root;
    root.write("/dev/video0", "");  // a device node, not the simulator's socket
    capture_v4l2_sys_install(&k_recorded);
    {
        ClockStepper stepper(5);
        ASSERT_EQ(camera_thread_init(30, 640, 480, TYPE_MJPEG, count_frame, nullptr), 0);
        ASSERT_TRUE(wait_until([] { return g_frames.load() >= 8; }, 60000));
        EXPECT_EQ(camera_is_valid(), 1);
        EXPECT_EQ(cam.cam_fd.load(), 0);
        camera_thread_deinit();
    }
    capture_v4l2_sys_install(nullptr);
    EXPECT_EQ(FakeV4l2Buffers::mapped_offsets(),
              (std::set<long>{0, kBufLen, 2 * kBufLen, 3 * kBufLen}));
    // The frames from buffer 6 were counted as failures, never handed on.
    EXPECT_LE(g_frames.load(), g_dqbuf.load() / 2 + 1);
    EXPECT_EQ(FakeV4l2Buffers::left_mapped(), 0);
}
}  // namespace
