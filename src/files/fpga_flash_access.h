// The FPGA's configuration flash held by one writer (the bitstream and mask writers, the light
// calibration): the claim on the flash, the software-SPI device, the FPGA's hold on the flash
// (let go and handed back over the FPGA link), the erase / page-program / verify loops that
// write a file into it, and the mark of a gray-mask write under way ("/customer/fpga_mask.part").
// Every end of a writer hands the flash back and frees it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// Start of the gray mask in the flash; the bitstream lies below it.
constexpr uint32_t FPGA_MASK_BASE = 0x100000;
// Present (synced) from the first erase of a gray-mask write until the whole mask is written
// and read back; it holds the mask file's path. Left behind, the mask in the flash is
// incomplete: a write was cut short (the program's exit, a power cut) or failed.
constexpr const char *FPGA_MASK_MARK_PATH = "/customer/fpga_mask.part";  // logical path

class FpgaFlashAccess {
  public:
    // Claims the flash for `who` (a literal: it is kept as the holder's name).
    explicit FpgaFlashAccess(const char *who);
    // Hands the flash back when it was let go, closes the device, frees the claim.
    ~FpgaFlashAccess();
    FpgaFlashAccess(const FpgaFlashAccess &) = delete;
    FpgaFlashAccess &operator=(const FpgaFlashAccess &) = delete;

    // False when another user holds the flash (refused with a log line).
    bool claimed() const { return claimed_; }
    // Opens "/dev/soft_spi" into `upfd`.
    bool open_device();
    // Flash release (F3 00 01 00 01) under the FPGA's chip select. False when not sent.
    bool release_fpga();
    // Flash return (F3 00 01 00 00), once, when the flash was let go.
    void hand_back();
    // Hands back and closes the device; the claim stays (the FPGA reset that follows a
    // bitstream must not meet another writer).
    void close();
    // The flash id into id[0..1]. False when it cannot be read, or reads as all ones or all
    // zeros (nobody answers: the FPGA still holds the flash), which would turn every busy poll
    // into a wait of many minutes.
    bool read_id(uint8_t id[2]);

  private:
    bool claimed_ = false;
    bool released_ = false;
};

// Why a write stopped.
enum class FlashWriteResult {
    ok,
    erase_failed,
    program_failed,
    read_failed,
    mismatch,
    short_file,
    stopped,  // `stop` held at a sector's end
};

// Erases units of `unit` bytes from `base` while the offset is below `size`; `after(erased)`
// runs after each unit with the bytes erased so far. `stop`, when given, is asked after each
// unit. On failure `*fail_addr` is the unit's (the next one's when stopped).
FlashWriteResult fpga_flash_erase(uint32_t base, uint64_t size, uint32_t unit,
                                  const std::function<void(uint64_t erased)> &after,
                                  uint32_t *fail_addr, const std::function<bool()> &stop = {});

// Programs `size` bytes of `f` (from its current position) in 256-byte pages at `base`; the
// last page holds what is left, possibly nothing (then it is not programmed). With
// `read_back` each page is read back and compared at once. `before(offset, last)` runs before
// each page, `after(offset, len, last)` after it was written (and compared). `stop`, when
// given, is asked at each 4 KiB sector's end. On failure `*fail_offset` is the page's offset in
// the file. A file shorter than `size` stops with short_file.
FlashWriteResult fpga_flash_program(
    FILE *f, uint32_t base, uint64_t size, bool read_back,
    const std::function<void(uint64_t offset, bool last)> &before,
    const std::function<void(uint64_t offset, uint32_t len, bool last)> &after,
    uint64_t *fail_offset, const std::function<bool()> &stop = {});

// A gray-mask write begins (`path` its file, for the log of a later start): the mark is made and
// synced before the first erase. False (logged) when it cannot be made: the write must not
// begin, since a cut would then go unnoticed.
bool fpga_mask_mark_begin(const char *path);
// The whole mask is in and read back: the mark goes.
void fpga_mask_mark_clear();
// Whether a mask write left the mask incomplete; `*path` (when given) the mask file it wrote.
bool fpga_mask_left_incomplete(std::string *path = nullptr);
// The mark of a mask write that left the mask incomplete, as the user is told of it: `id` names
// that write (a later write's mark has another), `told` once the user has read of it.
struct fpga_mask_mark_t {
    bool incomplete = false;
    bool told = false;
    std::string path;
    uint64_t id = 0;
};
fpga_mask_mark_t fpga_mask_mark_read();
// The user has read that the write `id` left the mask incomplete: the mark stays (the mask is
// still not whole) but is not told again. A mark of another write is left alone.
void fpga_mask_mark_told(uint64_t id);
// The program's exit: a mask write ends at its sector's end (the mark stays).
bool fpga_mask_write_stop_asked();

// Compares `size` bytes of `f` (from its current position) with the flash at `base`.
FlashWriteResult fpga_flash_verify(FILE *f, uint32_t base, uint64_t size, uint64_t *fail_offset);

// Size of an open file, -1 when it cannot be taken.
int64_t fpga_flash_file_size(FILE *f);
