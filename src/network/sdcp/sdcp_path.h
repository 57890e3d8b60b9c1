// The one path resolver of the LAN link: a URL of the slicer ("/local/...", "/usb/...", a bare
// name) becomes a place below local storage "/mnt/path" or the mounted stick
// "/vendor/udisk_<dev>", by the segment rule; the place is then opened one component at a time
// with openat(O_NOFOLLOW), so no symbolic link is followed anywhere below the root and ".." never
// appears. The print start, the file list, the deletion and the upload use it.
#pragma once
#include <string>
#include <string_view>

enum sdcp_storage_t {
    SDCP_STORAGE_LOCAL = 0,
    SDCP_STORAGE_USB = 1,
};

inline constexpr const char *SDCP_LOCAL_ROOT = "/mnt/path";            // logical path
inline constexpr const char *SDCP_USB_ROOT_PREFIX = "/vendor/udisk_";  // logical path
inline constexpr size_t SDCP_SEGMENT_MAX = 64;
inline constexpr size_t SDCP_SEGMENTS_MAX = 8;
// A resolved path must fit printFilePath.
inline constexpr size_t SDCP_PATH_MAX = 255;

// A place below a storage root; `rel` is "" for the root itself.
struct sdcp_place_t {
    int storage = SDCP_STORAGE_LOCAL;
    std::string root;     // logical root path
    std::string rel;      // segments joined by "/"
    std::string devname;  // the stick's device name for USB places
    // The logical path (root, "/", rel).
    std::string logical() const;
};

enum class sdcp_url_fault {
    None,
    DotDot,      // ".." anywhere
    TooDeep,     // more than 8 segments
    BadSegment,  // a segment fails the rule
    TooLong,     // the path does not fit
    NoUsb,       // no stick mounted
    BadUsbDev,   // the stick's device name fails the device rule
    EmptyRest,   // "/local/" or "/usb/" with nothing after it where a file or folder is needed
    BadBare,     // a bare name that fails the rule
    Unknown,     // no known form
};

struct sdcp_url_result {
    sdcp_url_fault fault = sdcp_url_fault::None;
    std::string_view bad;  // the failing segment for BadSegment
};

// One segment: 1 to 64 bytes, not "." or "..", no backslash, no byte below 0x20 or 0x7F.
bool sdcp_segment_ok(std::string_view seg);
// The stick's device name: 1 to 31 of A-Z a-z 0-9 - _.
bool sdcp_usb_dev_ok(const char *dev);
// The base, "/" and each segment of `rel` into `out` (of `size` bytes); 1, or 0 when a segment
// fails, there are more than 8 or the result does not fit. An empty `rel` gives the base.
int join_and_validate_path(char *out, size_t size, const char *base, std::string_view rel);

// Maps "/local/<rel>", "/usb/<rel>" (slashes after the prefix skipped) and, with `allow_bare`,
// a bare name to a place. `allow_root`: an empty rest names the storage root (listing).
sdcp_url_result sdcp_url_to_place(std::string_view url, bool allow_root, bool allow_bare,
                                  sdcp_place_t *out);

// Opens a storage root folder (a logical path the system owns); -1 with errno.
int sdcp_open_root(const std::string &root);
// Opens the folder `name` in `dir` without following a link: -1 with errno ELOOP for a
// symbolic link, ENOTDIR for anything else that is not a folder.
int sdcp_open_dir_at(int dir, const char *name);
// Opens the folder of a place (the root itself for rel ""); -1 with errno.
int sdcp_place_open_dir(const sdcp_place_t &place);
// Opens the folder that holds a place that is not the root and gives its last segment; -1
// with errno.
int sdcp_place_open_parent(const sdcp_place_t &place, std::string *leaf);

// A descriptor closed when it goes.
class sdcp_fd {
  public:
    explicit sdcp_fd(int fd = -1) : fd_(fd) {}
    ~sdcp_fd();
    sdcp_fd(const sdcp_fd &) = delete;
    sdcp_fd &operator=(const sdcp_fd &) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    void reset(int fd = -1);
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

  private:
    int fd_;
};
