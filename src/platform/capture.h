// The camera's capture device behind one set of operations: Video4Linux2 with memory-mapped
// buffers on the printer, the simulator's camera socket on a desktop (told apart from the device
// file itself, as the SPI link does). Owns no device state of the caller's: descriptors and
// mapped buffers belong to the camera thread; the socket backend keeps its per-descriptor
// buffers here.
#pragma once
#include <linux/videodev2.h>  // pixel formats and control ids, shared by both backends

#include <cstdint>

// What a device was asked for and what it answered (the fields of a V4L2 pixel format).
struct capture_format {
    uint32_t width, height, pixelformat, field, bytesperline, sizeimage, colorspace, priv, flags,
        ycbcr_enc, quantization, xfer_func;
};

// The operations on an open device. Unless noted: 0 on success, -1 with errno on failure.
// `stream_off` and `close` take no lock and allocate nothing: the crash path uses them.
struct capture_ops {
    const char *name;
    // In: width, height, pixelformat. Out: what the driver took.
    int (*set_format)(int fd, capture_format *fmt);
    int (*get_format)(int fd, capture_format *fmt);
    // Asks for 1/fps seconds per frame; reads back the time per frame.
    int (*set_rate)(int fd, uint32_t fps);
    int (*get_rate)(int fd, uint32_t *numerator, uint32_t *denominator);
    int (*set_control)(int fd, uint32_t id, int32_t value);
    // Asks for `count` capture buffers; the number granted (may differ), or -1.
    int (*request_buffers)(int fd, uint32_t count);
    int (*query_buffer)(int fd, uint32_t index, uint32_t *offset, uint32_t *length);
    // Maps a buffer read-write and shared; null on failure.
    void *(*map)(int fd, uint32_t offset, uint32_t length);
    void (*unmap)(int fd, void *addr, uint32_t length);
    int (*queue)(int fd, uint32_t index);
    // The buffer index of the next filled frame and the bytes it holds.
    int (*dequeue)(int fd, uint32_t *index, uint32_t *bytesused);
    int (*stream_on)(int fd);
    int (*stream_off)(int fd);
    // Waits for a frame: 1 ready (or the device has news such as a hang-up), 0 time-out, -1
    // error.
    int (*wait)(int fd, int timeout_ms);
    int (*close)(int fd);
    // Fills a mapped buffer with zeros. The socket backend's buffers are the process's own
    // memory: their pages are given back instead (they read as zeros afterwards).
    void (*clear)(int fd, void *addr, uint32_t length);
};

// Zeros `length` bytes of private anonymous memory at `addr` (page aligned) by giving its
// pages back to the system; plain zeroing when that is refused.
void capture_clear_anonymous(void *addr, size_t length);

extern const capture_ops capture_v4l2_ops;
extern const capture_ops capture_socket_ops;

// Opens the capture device at the logical path `path` (put below the device root here)
// read-write and close-on-exec. A Unix socket there is the simulator's camera, anything else
// a V4L2 node. Returns the descriptor (any value >= 0) and its operations in *ops, or -1 with
// errno set.
int capture_open(const char *path, const capture_ops **ops);

// The system calls under the V4L2 backend, replaceable so that tests answer the ioctls from a
// recording. `wait` is a select for reading with a time-out (1, 0 or -1).
struct capture_v4l2_sys {
    int (*open)(const char *path, int flags);
    int (*ioctl)(int fd, unsigned long request, void *arg);
    void *(*mmap)(void *addr, size_t length, int prot, int flags, int fd, long offset);
    int (*munmap)(void *addr, size_t length);
    int (*wait)(int fd, int timeout_ms);
    int (*close)(int fd);
};

// Installs `sys` (nullptr restores the system calls); before any camera thread runs.
void capture_v4l2_sys_install(const capture_v4l2_sys *sys);
// The V4L2 open as capture_open does it for a path that is no socket (the seam's open).
int capture_v4l2_open(const char *path);
