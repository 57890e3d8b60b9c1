// The UI hooks' private folder: made 0700, tightened when found open, refused when it is a link,
// and only plain names are opened in it, never through a link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "network/sdcp/hooks/vnc_util.h"
#include "support/temp_root.h"

namespace {
// Uses lstat so that a link would report itself, not its target. The mask drops the file type
// bits, and a path that can't be read gives 0, which never equals 0700.
mode_t mode_of(const std::string &p) {
    struct stat st {};
    lstat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(SdcpHooksFolder, MadePrivateAndTightened) {
    TempRoot root;
    root.mkdir("/mnt");
    ASSERT_EQ(vnc_private_dir_open(), 0);
    EXPECT_EQ(mode_of(root.at(VNC_HOOKS_DIR)), 0700u);
    vnc_private_dir_close();
    // chmod ignores the umask, so the folder really stands at 0777 before the second open.
    chmod(root.at(VNC_HOOKS_DIR).c_str(), 0777);
    ASSERT_EQ(vnc_private_dir_open(), 0);
    EXPECT_EQ(mode_of(root.at(VNC_HOOKS_DIR)), 0700u);
    vnc_private_dir_close();
}

TEST(SdcpHooksFolder, ALinkInItsPlaceIsRefused) {
    TempRoot root;
    root.mkdir("/elsewhere");
    root.mkdir("/mnt");
    // The target exists, so the refusal can't come from a dangling link.
    std::filesystem::create_directory_symlink(root.at("/elsewhere"), root.at(VNC_HOOKS_DIR));
    EXPECT_EQ(vnc_private_dir_open(), -1);
}

TEST(SdcpHooksFolder, OnlyPlainNamesAndNoLinks) {
    TempRoot root;
    root.mkdir("/mnt");
    root.write("/secret", "s");
    ASSERT_EQ(vnc_private_dir_open(), 0);
    // "cmd" is a plain name, so only the link can make this open fail; had it been followed,
    // O_TRUNC would have emptied the secret.
    std::filesystem::create_symlink(root.at("/secret"),
                                    root.at(std::string(VNC_HOOKS_DIR) + "/cmd"));
    EXPECT_LT(vnc_private_open("cmd", O_WRONLY | O_TRUNC, 0600), 0);
    EXPECT_EQ(root.read("/secret"), "s");
    for (const char *bad : {"", ".", "..", "-x", "a/b", "a\\b", "a..b"})
        EXPECT_LT(vnc_private_open(bad, O_RDONLY, 0), 0) << bad;
    // A single dot inside a name is accepted, unlike "a..b".
    int fd = vnc_private_open("shot.bmp", O_WRONLY | O_CREAT, 0600);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    vnc_private_dir_close();
}
}  // namespace
