// The live stream's credential files (see the header). Nothing here logs a credential's value.
#include "cloud/stream/stream_credentials.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/dev_path.h"
#include "base/log.h"

namespace {
// Keeps the live stream's credentials and small state files on disk and draws new secrets at
// random. A stored file comes in through read_private_file, next_line cuts its text into lines,
// and disposable_params_parse or psk_lookup picks the values out; a new value comes from
// getRandomStr and is written at once. The credential files are opened through open_private, which
// sets the symlink and close-on-exec rules in one place. Paths in the private folder come from
// stream_private_dir, and an empty path means the folder was refused, so a caller has to test for
// it before use.
const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr const char *kDisposableParams = "disposable_params";           // working directory
constexpr const char *kPrivateDir = "/tmp/tutk";                         // logical path
constexpr const char *kDefaultUdidFile = "/customer/tutk_default_udid";  // logical path
// A longer file is cut at this size and still counts as read, so an identity pair that lies past
// 256 KiB is not found.
constexpr size_t kMaxCredentialFile = 256 * 1024;
// The key and the colon count towards this limit: after "nebula_psk:" (11 characters) at most 1012
// characters of value are left, which fits the 1024 that copy_value allows there.
constexpr size_t kParamLine = 1023;
constexpr size_t kPskLine = 1144;
// The identity the kit is given when the cloud sent none (the setting's default).
constexpr const char *kBuiltinUdid =
    "GLINTPANELDEFAULTUDID00000000000000000000000000000000000000000000000000000000000"
    "00000000000000000000000000";

// Random bytes for the credentials; the C library's generator only if getrandom is missing.
void random_bytes(uint8_t *out, size_t n) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
    // counts what has arrived and asks for the rest.
    size_t got = 0;
    while (got < n) {
        ssize_t r = getrandom(out + got, n - got, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += size_t(r);
    }
    // The fallback reads /dev/urandom and goes on at `got`, so bytes already drawn are kept.
    if (got < n) {
        int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            while (got < n) {
                ssize_t r = read(fd, out + got, n - got);
                if (r <= 0) break;
                got += size_t(r);
            }
            close(fd);
        }
    }
    if (got < n) log_printf_lvl(LOG_LEVEL_ERROR, "[ STREAM ] no random source for credentials\n");
}

// One line of at most `max` characters starting at `*pos`; the rest of a longer line is skipped.
bool next_line(const char *text, size_t len, size_t *pos, std::string *line, size_t max) {
    // For "a:1\r\nb:2" the first call yields "a:1" and moves `*pos` to 5, the second yields "b:2"
    // without needing a newline, and the third returns false. A blank line returns true with an
    // empty string; both parsers drop it because it has no colon.
    if (*pos >= len) return false;
    const char *start = text + *pos;
    const void *nl = memchr(start, '\n', len - *pos);
    size_t n = nl ? size_t(static_cast<const char *>(nl) - start) : len - *pos;
    *pos += n + (nl ? 1 : 0);
    // `*pos` has already moved past the whole line, so cutting here cannot make the tail of a long
    // line look like a line of its own.
    line->assign(start, n < max ? n : max);
    while (!line->empty() && (line->back() == '\r')) line->pop_back();
    return true;
}

// `cap` counts characters without the terminator, so `dst` must hold cap + 1 bytes: the pin's
// limit of 9 needs a 10-byte buffer.
void copy_value(char *dst, size_t cap, const std::string &value) {
    size_t n = value.size() < cap ? value.size() : cap;
    memcpy(dst, value.data(), n);
    dst[n] = '\0';
}

// O_NOFOLLOW makes the open fail with ELOOP when the last part of the path is a symlink;
// loadDisposableParams tests for that code. The mode 0600 counts only when the file is created,
// which is why the writers call fchmod as well.
int open_private(const std::string &path, int flags) {
    return open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Makes `dir` (mode 0700) when missing; a symlink or a folder of another user is refused.
bool private_dir_ready(const std::string &dir) {
    // EEXIST is let through because whatever stands at that path is judged by the lstat checks
    // below.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        // The parent (the root's /tmp) may be missing on a fresh desktop root.
        std::string parent = dir.substr(0, dir.rfind('/'));
        // Only one missing parent level is made; if the folder above that is absent too, the call
        // fails.
        if (mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) return false;
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // lstat looks at the link itself, so a symlink to a directory fails the S_ISDIR test; stat
    // would follow it and pass.
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ STREAM ] %s is not a private folder, refused\n",
                       kPrivateDir);
        return false;
    }
    // A folder of ours that was left wider, say 0755, is narrowed to 0700 and then accepted.
    if ((st.st_mode & 0777) != 0700 && chmod(dir.c_str(), 0700) != 0) return false;
    return true;
}
}  // namespace

// This text must stay valid JSON: tutk_init_once parses it after the trip through the profile file
// and gives up with BRINGUP_PROFILE when the parse fails.
const char *tutk_profile_info = R"({
    "functionSets": ["IOTCAV:audioStreaming", "IOTCAV:videoStreaming", "IOTCAV:speaker",
        "IOTCAV:playback", "cloudRecording", "pushNotification", "deviceInfo"],
    "functions": [
        {"func": "IOTCAV:startAudio", "args": {"value": "Boolean"}},
        {"func": "IOTCAV:startVideo", "args": {"value": "Boolean"}},
        {"func": "IOTCAV:startSpeaker", "args": {"value": "Boolean"}},
        {"func": "IOTCAV:playbackControl",
         "args": {"ctrl": "Int", "fileName": "String", "iotcChannel": "Int"}},
        {"func": "setCloudRecordingEndpoint", "args": {"header": "Dictionary", "url": "String"}},
        {"func": "addPushNotificationService",
         "args": {"header": "Dictionary", "service": "String", "url": "String"}},
        {"func": "getDeviceInfo", "args": {},
         "return": {"ip": "String", "mac": "String", "model": "String", "name": "String",
                    "serialNumber": "String", "skuNumber": "String", "type": "String"}}
    ],
    "fwVer": "V1.0.0",
    "manufacturer": "DeviceManufacturerName",
    "model": "ModelName",
    "name": "CameraName",
    "type": "camera",
    "version": "1.0"
})";

// Bytes are drawn 64 at a time and `i` advances only when one is accepted. Byte 247 gives 247 % 62
// = 61, the last letter 'z'; 248 to 255 would map to the first eight characters again and favour
// them, so they are skipped. The caller adds the terminator.
void getRandomStr(char *out, int length) {
    if (!out || length <= 0) return;
    for (int i = 0; i < length;) {
        uint8_t b[64];
        random_bytes(b, sizeof b);
        // 248 = 4 * 62: larger bytes are drawn again, so every character is equally likely.
        for (size_t k = 0; k < sizeof b && i < length; ++k)
            if (b[k] < 248) out[i++] = kAlphabet[b[k] % 62];
    }
}

// When the open fails, `out` is left untouched and errno still tells why; loadDisposableParams and
// GetPskFromFile choose their answer by it, so nothing that may change errno belongs before the
// return.
bool read_private_file(const std::string &path, std::string *out, size_t max) {
    int fd = open_private(path, O_RDONLY);
    if (fd < 0) return false;
    out->clear();
    char buf[4096];
    for (;;) {
        ssize_t r = read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        out->append(buf, size_t(r));
        // The last chunk can overshoot: with max 256 and a 300-byte file, one read appends 300
        // bytes and the resize cuts them back to 256.
        if (out->size() >= max) {
            out->resize(max);
            break;
        }
    }
    close(fd);
    return true;
}

// The file is truncated in place, so a write that fails midway leaves it short. The disposable
// parameters take the longer way through a temporary file and a rename for that reason.
bool write_private_file(const std::string &path, const std::string &text) {
    int fd = open_private(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) return false;
    // A file that already existed keeps its old mode through open, so the mode is set here, before
    // the first byte is written.
    bool ok = fchmod(fd, 0600) == 0;
    size_t off = 0;
    while (ok && off < text.size()) {
        ssize_t w = write(fd, text.data() + off, text.size() - off);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
            ok = false;
        else
            off += size_t(w);
    }
    // close stands first in the expression so that it runs even after a failed write, and its own
    // error also counts as a failure.
    ok = close(fd) == 0 && ok;
    return ok;
}

// A null buffer means the caller does not want that key. When a key occurs twice the later line
// overwrites the earlier one, the reverse of psk_lookup, where the first pair wins.
void disposable_params_parse(const char *text, size_t len, char *pin, char *secret, char *psk) {
    size_t pos = 0;
    std::string line;
    while (next_line(text, len, &pos, &line, kParamLine)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        std::string rest = line.substr(colon + 1);
        // The value ends at the first white space: "nebula_pin_code:Ab12 x" gives "Ab12". With no
        // white space `end` is npos and substr takes the rest of the line.
        size_t end = rest.find_first_of(" \t\r\n\v\f");
        std::string value = rest.substr(0, end);
        if (key == "nebula_pin_code" && pin)
            copy_value(pin, 9, value);
        else if (key == "nebula_secret_id" && secret)
            copy_value(secret, 128, value);
        else if (key == "nebula_psk" && psk)
            copy_value(psk, 1024, value);
    }
}

// Only keys whose buffer is given are written, so a null `psk` leaves that line out of the new
// file. The buffers are filled before the write, so after -1 they may hold values that were never
// stored and must not be used.
int createDisposableParams(char *pin, char *secret, char *psk) {
    // Written whole beside the file, then renamed over it: a power cut leaves the old file or
    // the new one, never an empty or cut one that a restart would take for the credentials.
    const std::string tmp = std::string(kDisposableParams) + ".tmp";
    int fd = open_private(tmp, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0 || fchmod(fd, 0600) != 0) {
        if (fd >= 0) close(fd);
        log_printf_lvl(LOG_LEVEL_ERROR, "[%s] create file fail\n", __func__);
        return -1;
    }
    log_printf_lvl(LOG_LEVEL_DEBUG, "===== Create disposable params =====\n");
    std::string text;
    // `v` has 16 bytes, so `n` may be at most 15, and each caller's buffer needs n + 1 bytes for
    // the terminator.
    auto draw = [&text](const char *key, char *buf, int n) {
        if (!buf) return;
        char v[16];
        getRandomStr(v, n);
        v[n] = '\0';
        text += key;
        text += ':';
        text += v;
        text += '\n';
        memcpy(buf, v, size_t(n) + 1);
    };
    draw("nebula_pin_code", pin, 4);
    draw("nebula_secret_id", secret, 8);
    draw("nebula_psk", psk, 8);
    bool ok = true;
    size_t off = 0;
    while (ok && off < text.size()) {
        ssize_t w = write(fd, text.data() + off, text.size() - off);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
            ok = false;
        else
            off += size_t(w);
    }
    // The data must reach the disk before the rename; in the other order a power cut could leave
    // the final name on a file without its contents.
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp.c_str(), kDisposableParams) == 0;
    log_printf_lvl(LOG_LEVEL_DEBUG, "==========\n");
    if (!ok) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[%s] write file fail: %s\n", __func__, strerror(errno));
        unlink(tmp.c_str());
        return -1;
    }
    if (int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);  // the rename's own survival
        close(dir);
    }
    return 0;
}

// Apart from a symlink, a file that cannot be opened leads to a fresh set of credentials, so the
// old pin and secret are then replaced, not reported as an error.
int loadDisposableParams(char *pin, char *secret, char *psk) {
    std::string text;
    if (!read_private_file(kDisposableParams, &text, kMaxCredentialFile)) {
        // A symlink planted in its place is not followed, and creating over it fails too.
        if (errno == ELOOP) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[%s] %s is a symlink, refused\n", __func__,
                           kDisposableParams);
            return -1;
        }
        return createDisposableParams(pin, secret, psk);
    }
    log_printf_lvl(LOG_LEVEL_DEBUG, "===== Load disposable params =====\n");
    for (char *out : {pin, secret, psk})
        if (out) out[0] = '\0';  // a key the file lacks is no value
    disposable_params_parse(text.data(), text.size(), pin, secret, psk);
    log_printf_lvl(LOG_LEVEL_DEBUG, "==========\n");
    // A file cut short (a power cut while it was first written) holds no usable credentials.
    if ((pin && strlen(pin) != 4) || (secret && strlen(secret) != 8)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[%s] %s incomplete, made again\n", __func__,
                       kDisposableParams);
        return createDisposableParams(pin, secret, psk);
    }
    return 0;
}

// The key ends at the first colon, so an identity that contains a colon is never found, while a
// PSK may contain one. An 8-character PSK needs `size` of at least 9, because the terminator is
// copied too.
int psk_lookup(const char *text, size_t len, const char *identity, char *psk, unsigned size) {
    if (!identity || !psk) return PSK_BAD_REQUEST;
    size_t pos = 0;
    std::string line;
    while (next_line(text, len, &pos, &line, kPskLine)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos || line.compare(0, colon, identity) != 0 ||
            strlen(identity) != colon)
            continue;
        std::string value = line.substr(colon + 1);
        if (value.size() + 1 > size) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[%s] psk buf is too small, return 400(Bad Request)\n",
                           "GetPskFromFile");
            return PSK_BAD_REQUEST;
        }
        memcpy(psk, value.c_str(), value.size() + 1);
        return PSK_OK;
    }
    return PSK_NOT_FOUND;
}

// A missing file answers 500, not 404; 404 means that the file was read and holds no such
// identity. The missing file is logged at debug level because the first bring-up creates it
// through AppendPskToFile.
int GetPskFromFile(const char *identity, const char *file, char *psk, unsigned size) {
    if (!file) return PSK_SERVER_ERROR;
    std::string text;
    if (!read_private_file(file, &text, kMaxCredentialFile)) {
        if (errno == ENOENT)
            log_printf_lvl(LOG_LEVEL_DEBUG, "[%s] %s not present yet, caller will create it\n",
                           __func__, file);
        else
            log_printf_lvl(LOG_LEVEL_ERROR, "[%s] open %s failed: %s\n", __func__, file,
                           strerror(errno));
        return PSK_SERVER_ERROR;
    }
    return psk_lookup(text.data(), text.size(), identity, psk, size);
}

// Does not check whether the identity is already there. Since psk_lookup takes the first match, a
// second pair for one identity would have no effect, so call this only after a lookup has failed.
int AppendPskToFile(const char *identity, const char *file, char *psk, unsigned size) {
    int fd = file ? open_private(file, O_WRONLY | O_CREAT | O_APPEND) : -1;
    if (fd < 0 || fchmod(fd, 0600) != 0) {
        if (fd >= 0) close(fd);
        log_printf_lvl(LOG_LEVEL_ERROR, "[%s] open %s error, return 500(Internal Server Error)\n",
                       __func__, file ? file : "(null)");
        return PSK_SERVER_ERROR;
    }
    if (size < 9 || !psk || !identity) {
        close(fd);
        log_printf_lvl(LOG_LEVEL_ERROR, "[%s] psk buf is too small, return 400(Bad Request)\n",
                       __func__);
        return PSK_BAD_REQUEST;
    }
    getRandomStr(psk, 8);
    psk[8] = '\0';
    // The newline comes first, so the pair starts on its own line even when the file's last line
    // has no end. A new file therefore begins with a blank line, which the lookup skips.
    std::string pair = std::string("\n") + identity + ":" + psk;
    // The pair goes out in a single write on an O_APPEND descriptor; a short write is reported as
    // a failure and is not continued.
    bool ok = write(fd, pair.data(), pair.size()) == ssize_t(pair.size());
    ok = close(fd) == 0 && ok;
    if (!ok) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[%s] write %s failed: %s\n", __func__, file,
                       strerror(errno));
        return PSK_SERVER_ERROR;
    }
    return PSK_OK;
}

// The folder is checked, and made if need be, on each call, so a folder that vanished while the
// program runs is made again before the next use.
std::string stream_private_dir() {
    std::string dir = dev_path(kPrivateDir);
    return private_dir_ready(dir) ? dir : std::string();
}

std::string stream_identities_file() {
    std::string d = stream_private_dir();
    return d.empty() ? d : d + "/identities_list.txt";
}
std::string stream_profile_file() {
    std::string d = stream_private_dir();
    return d.empty() ? d : d + "/profile.txt";
}
std::string stream_settings_file() {
    std::string d = stream_private_dir();
    return d.empty() ? d : d + "/device_settings.txt";
}

// The file is rewritten from the built-in text each time, so edits made to it on the device do not
// last.
std::string tutk_profile_write_and_read() {
    std::string path = stream_profile_file();
    std::string back;
    if (path.empty() || !write_private_file(path, tutk_profile_info) ||
        !read_private_file(path, &back, kMaxCredentialFile)) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ STREAM ] profile file %s: %s\n", "profile.txt",
                       strerror(errno));
        return {};
    }
    return back;
}

int tutk_settings_save(const char *settings) {
    std::string path = stream_settings_file();
    if (path.empty() || !write_private_file(path, settings ? settings : "")) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[%s] get new settings, save to %s fail\n",
                       "SettingsChangeHandle", "device_settings.txt");
        return -1;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[%s] get new settings, save to %s success\n",
                   "SettingsChangeHandle", "device_settings.txt");
    return 0;
}

// Only the first line counts, within the first 256 bytes. A file that is empty or starts with a
// line break falls through to the built-in identity.
std::string tutk_default_udid() {
    std::string text;
    if (read_private_file(dev_path(kDefaultUdidFile), &text, 256)) {
        size_t end = text.find_first_of("\r\n");
        text = text.substr(0, end);
        if (!text.empty()) return text;
    }
    return kBuiltinUdid;
}
