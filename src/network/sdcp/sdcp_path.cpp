// URL forms, the segment and device rules, and the component walk below a storage root.
#include "network/sdcp/sdcp_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/dev_path.h"
#include "platform/usb_stick.h"

namespace {
// Splits `rel` (a trailing "/" allowed) into segments; false when one fails or there are too
// many (`bad` names the failing one, `too_deep` says which).
bool split_segments(std::string_view rel, std::string_view *segs, size_t *n, std::string_view *bad,
                    bool *too_deep) {
    *n = 0;
    *too_deep = false;
    // Only one trailing slash goes: "a/b/" gives a and b, while "a//" leaves "a/", whose empty
    // second segment fails the rule.
    if (!rel.empty() && rel.back() == '/') rel.remove_suffix(1);
    if (rel.empty()) return true;
    for (;;) {
        size_t slash = rel.find('/');
        std::string_view seg = rel.substr(0, slash);
        // Tested before the segment is stored or judged, so `segs` is not written past its end and
        // a ninth segment counts as too deep even when it is also malformed.
        if (*n == SDCP_SEGMENTS_MAX) {
            *too_deep = true;
            return false;
        }
        if (!sdcp_segment_ok(seg)) {
            *bad = seg;
            return false;
        }
        segs[(*n)++] = seg;
        if (slash == std::string_view::npos) return true;
        rel = rel.substr(slash + 1);
    }
}
}  // namespace

sdcp_fd::~sdcp_fd() {
    if (fd_ >= 0) close(fd_);
}

// Closes the held descriptor first, so `fd` must not be the one already held.
void sdcp_fd::reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
}

std::string sdcp_place_t::logical() const {
    return rel.empty() ? root : root + "/" + rel;
}

// Bytes from 0x80 up pass, so UTF-8 names are accepted, and the limit counts bytes, not
// characters. The loop reads unsigned char because a signed one would make those bytes negative
// and fail them as control characters.
bool sdcp_segment_ok(std::string_view seg) {
    if (seg.empty() || seg.size() > SDCP_SEGMENT_MAX || seg == "." || seg == "..") return false;
    for (unsigned char c : seg)
        if (c < 0x20 || c == 0x7F || c == '\\' || c == '/') return false;
    return true;
}

bool sdcp_usb_dev_ok(const char *dev) {
    if (!dev) return false;
    // The bound keeps the read within 32 bytes when no terminator is found; a result of 32 is then
    // refused as too long.
    size_t n = strnlen(dev, 32);
    if (n == 0 || n > 31) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = dev[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Judges only `rel`; `base` is taken as it stands. The path is built aside first, so `out` is
// untouched when 0 is returned.
int join_and_validate_path(char *out, size_t size, const char *base, std::string_view rel) {
    if (!out || size == 0 || !base) return 0;
    std::string_view segs[SDCP_SEGMENTS_MAX];
    size_t n;
    std::string_view bad;
    bool deep;
    if (!split_segments(rel, segs, &n, &bad, &deep)) return 0;
    std::string path = base;
    for (size_t i = 0; i < n; ++i) {
        path += '/';
        path.append(segs[i]);
    }
    // The terminator needs a byte too: with a size of 10, a path of 9 bytes fits and one of 10
    // does not.
    if (path.size() >= size) return 0;
    memcpy(out, path.c_str(), path.size() + 1);
    return 1;
}

// Writes `out` only on success. On a bad segment the result's `bad` is a view into `url`, so it
// must not outlive that text.
sdcp_url_result sdcp_url_to_place(std::string_view url, bool allow_root, bool allow_bare,
                                  sdcp_place_t *out) {
    sdcp_url_result r;
    // Looks at the whole text before its form is known, so "/local/a..b" is refused here although
    // the segment rule alone would take "a..b".
    if (url.find("..") != std::string_view::npos) {
        r.fault = sdcp_url_fault::DotDot;
        return r;
    }
    sdcp_place_t place;
    std::string_view rest;
    if (url.substr(0, 7) == "/local/") {
        place.storage = SDCP_STORAGE_LOCAL;
        place.root = SDCP_LOCAL_ROOT;
        rest = url.substr(7);
    } else if (url.substr(0, 5) == "/usb/") {
        // A plain buffer written by the USB scan: copied once, then judged.
        std::string dev_name = usb_dev_name();
        const char *dev = dev_name.c_str();
        if (dev[0] == '\0') {
            r.fault = sdcp_url_fault::NoUsb;
            return r;
        }
        if (!sdcp_usb_dev_ok(dev)) {
            r.fault = sdcp_url_fault::BadUsbDev;
            return r;
        }
        place.storage = SDCP_STORAGE_USB;
        place.devname = dev;
        place.root = std::string(SDCP_USB_ROOT_PREFIX) + dev;
        rest = url.substr(5);
    } else if (allow_bare && !url.empty() && url.front() != '/') {
        // The segment rule refuses "/", so a bare name is a single file directly below the local
        // root. At most 64 bytes follow the root, which needs no length check.
        if (!sdcp_segment_ok(url)) {
            r.fault = sdcp_url_fault::BadBare;
            return r;
        }
        place.storage = SDCP_STORAGE_LOCAL;
        place.root = SDCP_LOCAL_ROOT;
        place.rel = std::string(url);
        *out = std::move(place);
        return r;
    } else {
        r.fault = sdcp_url_fault::Unknown;
        return r;
    }
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty() && !allow_root) {
        r.fault = sdcp_url_fault::EmptyRest;
        return r;
    }
    std::string_view segs[SDCP_SEGMENTS_MAX];
    size_t n;
    bool deep;
    if (!split_segments(rest, segs, &n, &r.bad, &deep)) {
        r.fault = deep ? sdcp_url_fault::TooDeep : sdcp_url_fault::BadSegment;
        return r;
    }
    // Joining the judged segments again drops a trailing slash, so `rel` holds no empty segment;
    // segment_count and walk rely on that.
    for (size_t i = 0; i < n; ++i) {
        if (i) place.rel += '/';
        place.rel.append(segs[i]);
    }
    // The segment limits alone do not ensure this: eight segments of 64 bytes and seven slashes
    // already make 519.
    if (place.logical().size() > SDCP_PATH_MAX) {
        r.fault = sdcp_url_fault::TooLong;
        return r;
    }
    *out = std::move(place);
    return r;
}

// Opened without O_NOFOLLOW: the ban on links starts with the first component below the root.
int sdcp_open_root(const std::string &root) {
    return open(dev_path(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int sdcp_open_dir_at(int dir, const char *name) {
    int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != ENOTDIR) return fd;
    // Linux answers a link to a folder with ENOTDIR here; tell the two apart.
    struct stat st;
    // Both branches set errno anew because fstatat may have changed it; when it fails, the answer
    // stays ENOTDIR.
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        errno = ELOOP;
    else
        errno = ENOTDIR;
    return -1;
}

namespace {
// Opens the first `count` segments of `rel` below the root.
int walk(const sdcp_place_t &place, size_t count) {
    // Holds the folder reached so far and closes it on an early return. A count of 0 gives the
    // root's own descriptor.
    sdcp_fd dir(sdcp_open_root(place.root));
    if (!dir.ok()) return -1;
    std::string_view rest = place.rel;
    for (size_t i = 0; i < count; ++i) {
        size_t slash = rest.find('/');
        // A copy, because openat needs a terminated string and a view into `rel` runs on into the
        // next segments.
        std::string seg(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        sdcp_fd next(sdcp_open_dir_at(dir.get(), seg.c_str()));
        if (!next.ok()) return -1;
        // The release comes first so that `next` does not close the descriptor that `dir` now
        // owns; the parent folder is closed in the same step.
        dir.reset(next.release());
    }
    return dir.release();
}

// Counts slashes plus one, so "a/b/c" gives 3; right only for a `rel` without leading, doubled or
// trailing slashes.
size_t segment_count(std::string_view rel) {
    if (rel.empty()) return 0;
    size_t n = 1;
    for (char c : rel)
        if (c == '/') ++n;
    return n;
}
}  // namespace

int sdcp_place_open_dir(const sdcp_place_t &place) {
    return walk(place, segment_count(place.rel));
}

// For "a/b/c" it opens a/b and gives "c". The leaf itself is not looked up, so it need not exist,
// and `leaf` is set even when opening the parent then fails. The caller closes the descriptor.
int sdcp_place_open_parent(const sdcp_place_t &place, std::string *leaf) {
    size_t n = segment_count(place.rel);
    if (n == 0) {
        errno = EINVAL;
        return -1;
    }
    size_t slash = place.rel.rfind('/');
    *leaf = slash == std::string::npos ? place.rel : place.rel.substr(slash + 1);
    return walk(place, n - 1);
}
