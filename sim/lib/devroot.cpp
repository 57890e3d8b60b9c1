/*
 * Lays out a directory tree below a root so that plain files, FIFOs and shell scripts take the
 * place of device nodes, sysfs entries and system tools. The full layout makes the directories
 * first, since the later steps write into them, then the GPIO, PWM, tool, grid and font files, and
 * ends with the display part, which can also be called alone. It can be repeated on an existing
 * root: some files are rewritten, others kept so that their state survives. Apart from the font
 * links, a failing step returns false and puts a message in `error` when that is not null.
 */
#include "lib/devroot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "lib/fb_page.h"  // kSimFbBytes
#include "lib/gpio_files.h"
#include "lib/vxm_writer.h"  // vxm_grid_records

namespace fs = std::filesystem;

// devroot_layout writes the third value of each entry as that line's starting level, for the
// entries marked true as well.
const SimGpioLine kSimGpioLines[] = {
    {12, false, 1},  // FPGA TE_OK: healthy
    {14, false, 1},  // FPGA ERROR: 1 = no error
    {87, false, 0},  // FPGA BUSY: idle
    {88, true, 1},   // FPGA chip select
    {89, true, 1},   // FPGA reset
    {17, true, 1},   // panel power
    {41, true, 0},   // panel power-down
    {40, true, 0},   // backlight
    {43, true, 1},   // motion board reset
};
const int kSimGpioLineCount = int(sizeof kSimGpioLines / sizeof kSimGpioLines[0]);

namespace {

// With `keep_existing` a file already there is left untouched, its permissions included; otherwise
// it is truncated and rewritten.
bool write_file(const fs::path &p, const std::string &content, bool keep_existing, fs::perms mode,
                std::string *error) {
    if (keep_existing && fs::exists(p)) return true;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        if (error) *error = "cannot write " + p.string();
        return false;
    }
    out.close();
    // A stream creates files without execute bits, so the scripts could not be run without this
    // step.
    fs::permissions(p, mode);
    return true;
}

// A stand-in tool logs its arguments below the root and answers like the real one would on
// a quiet network.
std::string tool_script(const std::string &root, const std::string &name, const std::string &body) {
    // Root and name are fixed when the script is made, while `$*` is expanded when it runs:
    // calling udhcpc with "-i wlan0" logs "udhcpc -i wlan0". The body comes last so that it
    // decides the exit status.
    return "#!/bin/sh\n# stand-in " + name + " of the simulated printer\necho \"" + name +
           " $*\" >> '" + root + "/tmp/tools.log'\n" + body;
}

// The Wi-Fi simulator writes its networks to tmp/wifi_scan.txt; without it the air is empty.
std::string iwlist_body(const std::string &root) {
    // The fallback runs only when cat fails, so an existing but empty scan file prints nothing.
    // `$1` is the caller's first argument: "iwlist wlan0 scan" answers for wlan0.
    return "cat '" + root + "/tmp/wifi_scan.txt' 2>/dev/null || echo \"$1     No scan results\"\n";
}
}  // namespace

namespace {
// A new run starts black: the picture an earlier run left is overwritten in place (a viewer
// may still have the file mapped, so it keeps its size throughout).
bool clear_in_place(const fs::path &fb, std::string *error) {
    // No O_TRUNC here: shrinking the file would make a viewer's access to its mapping fail with
    // SIGBUS.
    int fd = open(fb.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open " + fb.string();
        return false;
    }
    static const std::vector<char> zeros(1 << 20, 0);
    bool ok = true;
    for (size_t at = 0; ok && at < kSimFbBytes; at += zeros.size()) {
        // The last piece is cut to what remains, so the file never grows: 2.5 MiB would be written
        // as 1, 1 and 0.5 MiB. A short write counts as failure.
        size_t n = std::min(zeros.size(), kSimFbBytes - at);
        ok = pwrite(fd, zeros.data(), n, off_t(at)) == ssize_t(n);
    }
    close(fd);
    if (!ok && error) *error = "cannot clear " + fb.string();
    return ok;
}
}  // namespace

bool devroot_display_layout(const std::string &root, std::string *error) {
    fs::path r(root);
    std::error_code ec;
    fs::create_directories(r / "dev/input", ec);
    fs::path fb = r / "dev/fb0";
    // A file of another size or type is removed and made anew rather than resized, so a process
    // that still maps the old one keeps it unchanged.
    if (!fs::is_regular_file(fb, ec) || fs::file_size(fb, ec) != kSimFbBytes) {
        fs::remove(fb, ec);
        std::ofstream(fb, std::ios::binary).close();
        // Extending an empty file makes it read as zeros, so a new framebuffer is black without
        // being cleared.
        fs::resize_file(fb, kSimFbBytes, ec);
        if (ec) {
            if (error) *error = "cannot size " + fb.string() + ": " + ec.message();
            return false;
        }
    } else if (!clear_in_place(fb, error)) {
        return false;
    }
    const auto plain = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                       fs::perms::others_read;
    if (!write_file(r / "dev/fb0.yoffset", "0", false, plain, error)) return false;
    fs::path ev = r / "dev/input/event0";
    // symlink_status judges the entry itself, so even a dangling link is found and replaced. An
    // existing FIFO stays, and processes holding it open remain connected. If the removal fails,
    // mkfifo below fails too and reports it.
    if (fs::exists(fs::symlink_status(ev, ec)) && !fs::is_fifo(fs::symlink_status(ev, ec)))
        fs::remove(ev, ec);
    if (!fs::is_fifo(fs::symlink_status(ev, ec)) && mkfifo(ev.c_str(), 0644) != 0) {
        if (error) *error = "mkfifo " + ev.string() + " failed";
        return false;
    }
    return true;
}

std::string devroot_tools_dir(const std::string &root) {
    return root + "/tools";
}

// The UI fonts under the names the program reads, linked to the Debian files when installed
// (the four Noto names share one collection; the program picks each script's face in it).
void devroot_link_fonts(const std::string &root) {
    const std::pair<const char *, const char *> fonts[] = {
        {"Roboto-Medium.ttf",
         "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf"},
        {"NotoSansSC-Medium.ttf", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"},
        {"NotoSansTC-Medium.ttf", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"},
        {"NotoSansJP-Medium.ttf", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"},
        {"NotoSansKR-Medium.ttf", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"},
    };
    std::error_code ec;
    for (const auto &[name, system_file] : fonts) {
        fs::path link = fs::path(root) / "mnt/firstprint/fonts" / name;
        // An existing link is kept even if its target is gone, and a font that is not installed is
        // skipped. Failures are not reported, as fonts are optional to the layout.
        if (fs::exists(fs::symlink_status(link, ec)) || !fs::exists(system_file, ec)) continue;
        fs::create_symlink(system_file, link, ec);
    }
}

// Empties var/run but keeps the directory itself. The wpa_supplicant directory goes too, so
// devroot_layout has to run afterwards to bring it back.
bool devroot_clear_run(const std::string &root, std::string *error) {
    std::error_code ec;
    const fs::path run = fs::path(root) / "var/run";
    for (fs::directory_iterator it(run, ec), end; !ec && it != end; it.increment(ec)) {
        fs::remove_all(it->path(), ec);
        if (ec) break;
    }
    // A root laid out for the first time has no var/run yet.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        if (error) *error = "cannot empty " + run.string() + ": " + ec.message();
        return false;
    }
    return true;
}

bool devroot_layout(const std::string &root, std::string *error) {
    std::error_code ec;
    const char *dirs[] = {"customer/logs",
                          "tmp/logs",
                          "mnt/path",
                          "mnt/firstprint/fonts",
                          "mnt/thumbnails",
                          "dev/input",
                          "sys/class/pwm/pwmchip0/pwm1",
                          "var/run/wpa_supplicant",
                          "vendor",
                          "etc",
                          "tools"};
    for (const char *d : dirs) {
        fs::create_directories(fs::path(root) / d, ec);
        // create_directories reports no error for a directory that already exists, so a repeated
        // layout passes.
        if (ec) {
            if (error) *error = "mkdir " + (fs::path(root) / d).string() + ": " + ec.message();
            return false;
        }
    }
    std::vector<int> lines;
    for (int i = 0; i < kSimGpioLineCount; ++i) lines.push_back(kSimGpioLines[i].number);
    if (gpio_files_layout(root, lines) != 0) {
        if (error) *error = "cannot lay out the GPIO files below " + root;
        return false;
    }
    for (int i = 0; i < kSimGpioLineCount; ++i)
        gpio_file_set_input(root, kSimGpioLines[i].number, kSimGpioLines[i].initial);

    const auto exec = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec;
    const auto plain = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                       fs::perms::others_read;
    fs::path r(root);
    // The one write that keeps an existing file: a period set in an earlier run stays.
    if (!write_file(r / "sys/class/pwm/pwmchip0/pwm1/period", "2000\n", true, plain, error))
        return false;
    if (!write_file(r / "customer/beep.sh", tool_script(root, "beep.sh", "exit 0\n"), false, exec,
                    error))
        return false;
    // Each body gives the answer a caller gets: killall exits with 1, as the real one does when no
    // process matched.
    struct Tool {
        const char *name;
        const char *body;
    } tools[] = {
        {"udhcpc", "exit 0\n"},  {"ifconfig", "exit 0\n"}, {"route", "exit 0\n"},
        {"ip", "exit 0\n"},      {"wpa_cli", "echo OK\n"}, {"ntpd", "exit 0\n"},
        {"killall", "exit 1\n"}, {"reboot", "exit 0\n"},
    };
    for (const auto &t : tools) {
        if (!write_file(r / "tools" / t.name, tool_script(root, t.name, t.body), false, exec,
                        error))
            return false;
    }
    if (!write_file(r / "tools/iwlist", tool_script(root, "iwlist", iwlist_body(root)), false, exec,
                    error))
        return false;
    // The factory's grid picture, which the LCD test and the FPGA reset test show.
    if (const fs::path grid_file = r / "mnt/firstprint/Grid_image.bin"; !fs::exists(grid_file)) {
        const std::vector<uint8_t> grid = vxm_grid_records();
        if (!write_file(grid_file, std::string(grid.begin(), grid.end()), false, plain, error))
            return false;
    }
    devroot_link_fonts(root);
    return devroot_display_layout(root, error);
}
