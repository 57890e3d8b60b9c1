// Sysfs GPIO helpers on the simulated GPIO tree of a temporary device root.

#include <fcntl.h>
#include <cerrno>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

#include "base/clock.h"
#include "lib/gpio_files.h"
#include "platform/gpio.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace {

const int kLines[] = {12, 14, 17, 40, 41, 43, 87, 88, 89};

class GpioTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(gpio_files_layout(root_.path(), kLines), 0); }
    TempRoot root_;
};

struct WriteCase {
    const char *name;
    // The call is stored, not made, in the table: it must run in the test body, after SetUp has
    // laid out the files.
    std::function<int()> call;
    const char *file;
    std::string bytes;
};
// googletest finds this by name and prints the case name instead of the raw bytes of the struct.
void PrintTo(const WriteCase &c, std::ostream *os) {
    *os << c.name;
}

// GpioTest is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class GpioWrite : public GpioTest, public ::testing::WithParamInterface<WriteCase> {};

}  // namespace

TEST_P(GpioWrite, WritesExactlyTheseBytes) {
    const WriteCase &c = GetParam();
    root_.write(c.file, "");  // empty, so the file holds exactly what was written
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(root_.read(c.file), c.bytes);
}

// Direction and value are written with their closing NUL, export and unexport without one. The
// explicit lengths keep that NUL in the expected string: std::string("out\0", 4) has four bytes,
// while a plain literal would stop at three.
INSTANTIATE_TEST_SUITE_P(
    Files, GpioWrite,
    ::testing::Values(WriteCase{"Export", [] { return ss_gpio_export(87); },
                                "/sys/class/gpio/export", "87"},
                      WriteCase{"Unexport", [] { return ss_gpio_unexport(43); },
                                "/sys/class/gpio/unexport", "43"},
                      WriteCase{"DirectionOut", [] { return ss_gpio_set_dir(88, 1); },
                                "/sys/class/gpio/gpio88/direction", std::string("out\0", 4)},
                      WriteCase{"DirectionIn", [] { return ss_gpio_set_dir(87, 0); },
                                "/sys/class/gpio/gpio87/direction", std::string("in\0", 3)},
                      WriteCase{"ValueOne", [] { return ss_gpio_set_value(88, 1); },
                                "/sys/class/gpio/gpio88/value", std::string("1\0", 2)},
                      WriteCase{"ValueZero", [] { return ss_gpio_set_value(88, 0); },
                                "/sys/class/gpio/gpio88/value", std::string("0\0", 2)},
                      WriteCase{"NonzeroValueWritesOne", [] { return ss_gpio_set_value(89, 7); },
                                "/sys/class/gpio/gpio89/value", std::string("1\0", 2)}),
    CaseName());

TEST_F(GpioTest, ValueIsZeroOnlyForAFileStartingWithZero) {
    const struct {
        const char *content;
        int result, value;
    } cases[] = {{"0", 0, 0}, {"0\n", 0, 0}, {"1\n", 0, 1}, {"2", 0, 1}, {"", -1, 55}};
    for (const auto &c : cases) {
        root_.write("/sys/class/gpio/gpio14/value", c.content);
        // 55 is no level, so the empty file shows that a failed read leaves the caller's value
        // alone.
        int value = 55;
        EXPECT_EQ(ss_gpio_get_value(14, &value), c.result) << '"' << c.content << '"';
        EXPECT_EQ(value, c.value) << '"' << c.content << '"';
    }
}

TEST_F(GpioTest, AnOpenValueFileSeesTheSimulatorRewriteItInPlace) {
    int fd = ss_gpio_open(87);
    ASSERT_GE(fd, 0);
    int value = -1;
    EXPECT_EQ(ss_gpio_get_value_fd(fd, &value), 0);
    EXPECT_EQ(value, 0);
    // The file starts at 0, so each of these levels is a change; a descriptor still giving the
    // previous content would fail at once.
    for (int level : {1, 0, 1}) {
        ASSERT_EQ(gpio_file_set_input(root_.path(), 87, level), 0);
        EXPECT_EQ(ss_gpio_get_value_fd(fd, &value), 0);
        EXPECT_EQ(value, level);
    }
    EXPECT_EQ(ss_gpio_close(fd), 0);
    EXPECT_EQ(ss_gpio_get_value_fd(-1, &value), -1);
}

TEST_F(GpioTest, SimulatorReadsTheOutputLevelTheProgramWrote) {
    ASSERT_EQ(ss_gpio_set_value(88, 0), 0);
    EXPECT_EQ(gpio_file_read_output(root_.path(), 88), 0);
    ASSERT_EQ(ss_gpio_set_value(88, 1), 0);
    EXPECT_EQ(gpio_file_read_output(root_.path(), 88), 1);
    EXPECT_EQ(gpio_file_read_output(root_.path(), 5), -1);
}

TEST_F(GpioTest, StartUpSetsDirectionsAndIdleLevelsAndWaits) {
    TestClock clock;
    // The waits run on the test clock, so their exact sum can be checked: 100,000 + 1,000,000 ns.
    ScopedClock installed(clock);
    const uint64_t t0 = clock.monotonic_ns();
    ASSERT_EQ(gpio_lines_setup(), 0);
    EXPECT_EQ(clock.monotonic_ns() - t0, 1'100'000u);  // 100 us after the exports, 1 ms at the end
    for (int out : {88, 89, 17, 40, 41})
        EXPECT_EQ(root_.read("/sys/class/gpio/gpio" + std::to_string(out) + "/direction"),
                  std::string("out\0", 4))
            << out;
    // Only the first three bytes are compared, as the file was not emptied beforehand and longer
    // old content may remain after them.
    for (int in : {87, 14, 12})
        EXPECT_EQ(
            root_.read("/sys/class/gpio/gpio" + std::to_string(in) + "/direction").substr(0, 3),
            std::string("in\0", 3))
            << in;
    const struct { int line, level; } levels[] = {{88, 1}, {89, 1}, {41, 0}, {17, 1}};
    for (auto l : levels) EXPECT_EQ(gpio_file_read_output(root_.path(), l.line), l.level) << l.line;
}

TEST(GpioMissing, EveryHelperFailsNegativeWhenItsFileIsMissing) {
    TempRoot root;
    int value = 0;
    EXPECT_LT(ss_gpio_export(87), 0);
    EXPECT_LT(ss_gpio_unexport(87), 0);
    EXPECT_LT(ss_gpio_set_dir(87, 1), 0);
    EXPECT_LT(ss_gpio_set_value(87, 1), 0);
    EXPECT_LT(ss_gpio_get_value(87, &value), 0);
    EXPECT_LT(ss_gpio_open(87), 0);
}

TEST(GpioRefused, AWriteTheDeviceRefusesIsAFailure) {
    TempRoot root;
    root.mkdir("/sys/class/gpio/gpio88");
    // /dev/full can be opened but fails each write with ENOSPC, so the error comes from the write
    // and not from the open.
    std::filesystem::create_symlink("/dev/full", root.at("/sys/class/gpio/gpio88/value"));
    EXPECT_EQ(ss_gpio_set_value(88, 1), -1);
}

TEST_F(GpioTest, AKeptOutputFileMovesTheLineInPlace) {
    int fd = ss_gpio_open_out(88);
    ASSERT_GE(fd, 0);
    for (int level : {0, 1, 0}) {
        ASSERT_EQ(ss_gpio_set_value_fd(fd, level), 0);
        EXPECT_EQ(gpio_file_read_output(root_.path(), 88), level);
    }
    ASSERT_EQ(ss_gpio_set_value_fd(fd, 7), 0);
    // Exactly two bytes after four writes: each write starts again at the beginning of the file
    // and does not append.
    EXPECT_EQ(root_.read("/sys/class/gpio/gpio88/value"), std::string("1\0", 2));
    EXPECT_EQ(ss_gpio_close(fd), 0);
    EXPECT_EQ(ss_gpio_set_value_fd(-1, 1), -1);
}

namespace {
// The system calls with every open refused as in a process out of descriptors.
const gpio_sys kNoDescriptors = {[](const char *, int) {
                                     // Fails as open() does when the process has used up its
                                     // descriptors. The other entries are the real calls, so files
                                     // opened earlier keep working.
                                     errno = EMFILE;
                                     return -1;
                                 },
                                 pread,
                                 pwrite,
                                 close,
                                 fstat,
                                 fstatfs,
                                 poll};
}  // namespace

TEST_F(GpioTest, AKeptFileStillServesTheLineWhenNoDescriptorIsLeft) {
    // Both files must be opened before the refusing table is installed.
    int out = ss_gpio_open_out(88);
    int in = ss_gpio_open(87);
    ASSERT_GE(out, 0);
    ASSERT_GE(in, 0);
    gpio_sys_install(&kNoDescriptors);
    int value = -1;
    EXPECT_LT(ss_gpio_set_value(88, 0), 0);
    EXPECT_LT(ss_gpio_get_value(87, &value), 0);
    EXPECT_EQ(ss_gpio_set_value_fd(out, 0), 0);
    EXPECT_EQ(ss_gpio_get_value_fd(in, &value), 0);
    // The table outlives the test, so it has to be taken out here or later tests would find their
    // opens refused.
    gpio_sys_install(nullptr);
    EXPECT_EQ(gpio_file_read_output(root_.path(), 88), 0);
    EXPECT_EQ(value, 0);
    ss_gpio_close(out);
    ss_gpio_close(in);
}

TEST_F(GpioTest, AKeptFileIsInPlaceUntilItsFileIsRemovedOrReplaced) {
    int kept = ss_gpio_open_out(88);
    ASSERT_GE(kept, 0);
    EXPECT_TRUE(ss_gpio_fd_in_place(kept));
    // Removing and writing again puts a new file at the same path, while the kept descriptor still
    // refers to the old one. Its reads and writes would no longer reach the line.
    std::filesystem::remove(root_.at("/sys/class/gpio/gpio88/value"));
    root_.write("/sys/class/gpio/gpio88/value", "1\n");
    EXPECT_FALSE(ss_gpio_fd_in_place(kept));
    EXPECT_FALSE(ss_gpio_fd_in_place(-1));
    ss_gpio_close(kept);
}

TEST(GpioRefused, AWriteTheDeviceRefusesThroughAKeptFileIsAFailure) {
    TempRoot root;
    root.mkdir("/sys/class/gpio/gpio88");
    std::filesystem::create_symlink("/dev/full", root.at("/sys/class/gpio/gpio88/value"));
    int fd = ss_gpio_open_out(88);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ss_gpio_set_value_fd(fd, 0), -1);
    ss_gpio_close(fd);
}

TEST_F(GpioTest, TheEdgeGoesToTheLinesEdgeFileAndALineWithoutOneIsRefusedSilently) {
    root_.write("/sys/class/gpio/gpio87/edge", "none");
    EXPECT_EQ(ss_gpio_set_edge(87, "falling"), 0);
    EXPECT_EQ(root_.read("/sys/class/gpio/gpio87/edge"), "falling");
    testing::internal::CaptureStderr();
    EXPECT_EQ(ss_gpio_set_edge(14, "falling"), -1);  // the simulator lays out no edge files
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Only a sysfs file reports edges to poll(); the simulator's plain value file never does, so a
// wait on it must not sleep in poll().
TEST_F(GpioTest, OnlyASysfsFileReportsEdges) {
    int plain = ss_gpio_open(87);
    ASSERT_GE(plain, 0);
    EXPECT_FALSE(ss_gpio_fd_reports_edges(plain));
    // Returns 0, as for no edge, whereas the bad descriptor below gives -1.
    EXPECT_EQ(ss_gpio_wait_edge(plain, 0), 0);
    ss_gpio_close(plain);
    EXPECT_FALSE(ss_gpio_fd_reports_edges(-1));
    EXPECT_EQ(ss_gpio_wait_edge(-1, 0), -1);
    // A real sysfs file of the host, opened directly because the temporary root holds plain files
    // only.
    int sysfs = open("/sys/devices/system/cpu/online", O_RDONLY | O_CLOEXEC);
    if (sysfs < 0) GTEST_SKIP() << "no sysfs here";
    EXPECT_TRUE(ss_gpio_fd_reports_edges(sysfs));
    close(sysfs);
}
