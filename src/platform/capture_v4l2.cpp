// The V4L2 capture backend: each operation is one ioctl (or mmap, select) through the system
// calls in `capture_v4l2_sys`, which tests replace with recorded answers.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/capture.h"

namespace {
// Builds the `capture_v4l2_ops` table from small functions that fill a zeroed V4L2 structure for
// single-planar capture, make a call and reduce the answer to a plain return value, with -1 for a
// failed ioctl. The calls go through the table `s_sys` points at, so one pointer swap redirects
// the backend. Buffers follow the V4L2 memory-mapped order: request, query, map and queue, then
// stream on, and from there a cycle of wait, dequeue and queue again.
int sys_open(const char *path, int flags) {
    return ::open(path, flags);
}
// Repeats the request while a signal interrupts it, so callers never see EINTR and can treat a
// negative result as a real failure.
int sys_ioctl(int fd, unsigned long request, void *arg) {
    int r;
    do r = ::ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}
void *sys_mmap(void *addr, size_t length, int prot, int flags, int fd, long offset) {
    return ::mmap(addr, length, prot, flags, fd, off_t(offset));
}
int sys_munmap(void *addr, size_t length) {
    return ::munmap(addr, length);
}
int sys_wait(int fd, int timeout_ms) {
    // FD_SET on a descriptor outside 0 to FD_SETSIZE - 1 would write beyond the set, so such a
    // descriptor is refused before the set is touched.
    if (fd < 0 || fd >= FD_SETSIZE) {
        errno = EBADF;
        return -1;
    }
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(fd, &fds);
    // Splits milliseconds into seconds and microseconds: 1500 gives 1 s and 500 * 1000 = 500000
    // us.
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    int r = ::select(fd + 1, &fds, nullptr, nullptr, &tv);
    // The result is 1 when a frame can be dequeued, 0 on time-out and -1 on error. Unlike
    // sys_ioctl, a wait cut short by a signal is not restarted and comes back as -1.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
int sys_close(int fd) {
    return ::close(fd);
}

const capture_v4l2_sys k_system = {sys_open, sys_ioctl, sys_mmap, sys_munmap, sys_wait, sys_close};
// Atomic, so a swap is seen whole by a thread that is making calls; each call loads the pointer
// afresh.
std::atomic<const capture_v4l2_sys *> s_sys{&k_system};

const capture_v4l2_sys &sys() {
    return *s_sys.load();
}

int xioctl(int fd, unsigned long request, void *arg) {
    return sys().ioctl(fd, request, arg);
}

// The initialiser is positional, so its order must match the order of the fields in
// capture_format.
void from_v4l2(const v4l2_pix_format &p, capture_format *fmt) {
    *fmt = capture_format{p.width,        p.height,    p.pixelformat,  p.field,
                          p.bytesperline, p.sizeimage, p.colorspace,   p.priv,
                          p.flags,        p.ycbcr_enc, p.quantization, p.xfer_func};
}

// VIDIOC_S_FMT may adjust the size and pixel format instead of failing, so `fmt` is both request
// and answer: on success it holds what the driver really set, and on failure it is unchanged.
int v4l2_set_format(int fd, capture_format *fmt) {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.width = fmt->width;
    f.fmt.pix.height = fmt->height;
    f.fmt.pix.pixelformat = fmt->pixelformat;
    // Leaves the choice of field order to the driver; the chosen one comes back through from_v4l2.
    f.fmt.pix.field = V4L2_FIELD_ANY;
    if (xioctl(fd, VIDIOC_S_FMT, &f) < 0) return -1;
    from_v4l2(f.fmt.pix, fmt);
    return 0;
}

int v4l2_get_format(int fd, capture_format *fmt) {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd, VIDIOC_G_FMT, &f) < 0) return -1;
    from_v4l2(f.fmt.pix, fmt);
    return 0;
}

// V4L2 takes the time per frame, not a rate, so 30 fps is sent as 1/30 s. The driver may settle on
// another interval; v4l2_get_rate reads the one in force.
int v4l2_set_rate(int fd, uint32_t fps) {
    v4l2_streamparm p{};
    p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    p.parm.capture.timeperframe.numerator = 1;
    p.parm.capture.timeperframe.denominator = fps;
    return xioctl(fd, VIDIOC_S_PARM, &p) < 0 ? -1 : 0;
}

int v4l2_get_rate(int fd, uint32_t *numerator, uint32_t *denominator) {
    v4l2_streamparm p{};
    p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd, VIDIOC_G_PARM, &p) < 0) return -1;
    *numerator = p.parm.capture.timeperframe.numerator;
    *denominator = p.parm.capture.timeperframe.denominator;
    return 0;
}

int v4l2_set_control(int fd, uint32_t id, int32_t value) {
    v4l2_control c{};
    c.id = id;
    c.value = value;
    return xioctl(fd, VIDIOC_S_CTRL, &c) < 0 ? -1 : 0;
}

// Returns the number of buffers the driver granted, which can differ from `count`; indexes for the
// query and queue calls must stay below the returned number. A count of 0 frees the buffers.
int v4l2_request_buffers(int fd, uint32_t count) {
    v4l2_requestbuffers r{};
    r.count = count;
    r.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    r.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd, VIDIOC_REQBUFS, &r) < 0) return -1;
    return int(r.count);
}

// The offset is a token that identifies the buffer to mmap on this same descriptor, not a position
// in a file.
int v4l2_query_buffer(int fd, uint32_t index, uint32_t *offset, uint32_t *length) {
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    b.index = index;
    if (xioctl(fd, VIDIOC_QUERYBUF, &b) < 0) return -1;
    *offset = b.m.offset;
    *length = b.length;
    return 0;
}

void *v4l2_map(int fd, uint32_t offset, uint32_t length) {
    void *p = sys().mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, long(offset));
    // mmap reports failure as MAP_FAILED, which is not null, so it is translated to let callers
    // test for null.
    return p == MAP_FAILED ? nullptr : p;
}

void v4l2_unmap(int, void *addr, uint32_t length) {
    sys().munmap(addr, length);
}

int v4l2_queue(int fd, uint32_t index) {
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    b.index = index;
    return xioctl(fd, VIDIOC_QBUF, &b) < 0 ? -1 : 0;
}

// The driver picks the buffer, so the index is an output here. The buffer belongs to the caller
// until v4l2_queue hands it back.
int v4l2_dequeue(int fd, uint32_t *index, uint32_t *bytesused) {
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd, VIDIOC_DQBUF, &b) < 0) return -1;
    *index = b.index;
    *bytesused = b.bytesused;
    return 0;
}

int v4l2_stream(int fd, unsigned long request) {
    // Both stream requests take a pointer to the buffer type itself, not a structure.
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    return xioctl(fd, request, &type) < 0 ? -1 : 0;
}
int v4l2_stream_on(int fd) {
    return v4l2_stream(fd, VIDIOC_STREAMON);
}
int v4l2_stream_off(int fd) {
    // Stopping also takes every buffer off the driver's queues, so they must be queued again
    // before the next start.
    return v4l2_stream(fd, VIDIOC_STREAMOFF);
}

int v4l2_wait(int fd, int timeout_ms) {
    return sys().wait(fd, timeout_ms);
}

int v4l2_close(int fd) {
    return sys().close(fd);
}
// The driver's memory: written over, as the stream's stale frames must not show again.
void v4l2_clear(int, void *addr, uint32_t length) {
    memset(addr, 0, length);
}

}  // namespace

// Filled by position: an entry added or moved in capture_ops must be added or moved here too.
const capture_ops capture_v4l2_ops = {
    "v4l2",           v4l2_set_format,      v4l2_get_format,   v4l2_set_rate,   v4l2_get_rate,
    v4l2_set_control, v4l2_request_buffers, v4l2_query_buffer, v4l2_map,        v4l2_unmap,
    v4l2_queue,       v4l2_dequeue,         v4l2_stream_on,    v4l2_stream_off, v4l2_wait,
    v4l2_close,       v4l2_clear,
};

void capture_v4l2_sys_install(const capture_v4l2_sys *s) {
    // Only the pointer is kept, so an installed table must live until it is replaced.
    s_sys.store(s ? s : &k_system);
}

int capture_v4l2_open(const char *path) {
    // Close-on-exec keeps the device from staying open in programs this process starts.
    return sys().open(path, O_RDWR | O_CLOEXEC);
}
