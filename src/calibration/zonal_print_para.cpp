// The zonal test's preset file: header, then the four records as they lie in memory.
#include "calibration/zonal_print_para.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "base/dev_path.h"
#include "base/fd_write.h"
#include "base/log.h"
#include "machine/print/print_file.h"  // VXM_MAX_*: the board's limits

// The records are stored raw: the layout below is the file format.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the file is little-endian memory");
// A changed record stops the build here instead of misreading files already stored. Reading checks
// the version and the payload size but not the field order, so a new layout of the same 108 bytes
// also needs a new version number.
static_assert(sizeof(PrintParaSt) == 108);
static_assert(offsetof(PrintParaSt, waitingModeDuringPrinting) == 0);
static_assert(offsetof(PrintParaSt, transitionType) == 1);
static_assert(offsetof(PrintParaSt, total_layer) == 2);
static_assert(offsetof(PrintParaSt, BottomLayerCount) == 4);
static_assert(offsetof(PrintParaSt, transitionLayerCount) == 8);
static_assert(offsetof(PrintParaSt, layerHeight) == 12);
static_assert(offsetof(PrintParaSt, exposureTime) == 16);
static_assert(offsetof(PrintParaSt, bottomExposureTime) == 20);
static_assert(offsetof(PrintParaSt, transitionLayerIntervalTimeDiffeence) == 24);
static_assert(offsetof(PrintParaSt, restTimeBeforeLift) == 28);
static_assert(offsetof(PrintParaSt, restTimeAfterLift) == 32);
static_assert(offsetof(PrintParaSt, restTimeAfterRetract) == 36);
// From here to retractSpeed each field takes 8 bytes, a pair of floats; only the first of each
// pair is held to a range in zonal_print_para_validate.
static_assert(offsetof(PrintParaSt, bottomLiftDistance) == 40);
static_assert(offsetof(PrintParaSt, liftingDistance) == 48);
static_assert(offsetof(PrintParaSt, bottomRetractDistance) == 56);
static_assert(offsetof(PrintParaSt, retractDistance) == 64);
static_assert(offsetof(PrintParaSt, bottomLiftSpeed) == 72);
static_assert(offsetof(PrintParaSt, liftingSpeed) == 80);
static_assert(offsetof(PrintParaSt, bottomRetractSpeed) == 88);
static_assert(offsetof(PrintParaSt, retractSpeed) == 96);
static_assert(offsetof(PrintParaSt, total_time) == 104);
static_assert(offsetof(zonal_print_para_file_t, magic) == 0);
static_assert(offsetof(zonal_print_para_file_t, version) == 4);
static_assert(offsetof(zonal_print_para_file_t, struct_size) == 8);
static_assert(offsetof(zonal_print_para_file_t, payload_size) == 12);
// The header struct has a resin_printPara of its own. Saving leaves it zero and reading ignores
// it: the records that count follow the whole header.
static_assert(offsetof(zonal_print_para_file_t, resin_printPara) == 16);
static_assert(sizeof(zonal_print_para_file_t) == ZONAL_PRINT_PARA_HEADER_SIZE);
static_assert(ZONAL_PRINT_PARA_PAYLOAD_SIZE == 432 && ZONAL_PRINT_PARA_FILE_SIZE == 880);

namespace {

// Fills all four records, each by its own index, because the third differs from the others.
void fill_defaults(PrintParaSt *para) {
    for (int i = 0; i < ZONAL_PRESET_COUNT; ++i) zonal_print_para_default(&para[i], i);
}

// Not a number or infinite: 0. True when changed.
bool finite_or_zero(float &v) {
    if (std::isfinite(v)) return false;
    v = 0.0f;
    return true;
}

// Outside [lo, hi] (or (lo, hi] when `open_low`): the default. True when changed.
bool within_or_default(float &v, float lo, bool open_low, float hi, float def) {
    // Zero fails when `open_low` is set, which is how a distance or speed of 0 gets its default. A
    // NaN fails both comparisons and would be replaced as well.
    bool ok = (open_low ? v > lo : v >= lo) && v <= hi;
    if (ok) return false;
    v = def;
    return true;
}

}  // namespace

void zonal_print_para_default(PrintParaSt *p, int index) {
    // Fields not set below stay 0, among them exposureTime, layerHeight, liftingSpeed and the
    // second value of each pair.
    memset(p, 0, sizeof *p);
    p->transitionLayerCount = 10;
    p->bottomExposureTime = index == 2 ? 18.0f : 15.0f;
    p->restTimeAfterRetract = 2.5f;
    p->bottomLiftDistance[0] = 12.0f;
    p->liftingDistance[0] = 8.0f;
    p->bottomRetractDistance[0] = 12.0f;
    p->retractDistance[0] = 8.0f;
    p->bottomLiftSpeed[0] = 60.0f;
    p->bottomRetractSpeed[0] = 150.0f;
}

// Corrects the record in place and returns true only when nothing had to change. An index outside
// the presets is judged as the last one.
bool zonal_print_para_validate(PrintParaSt *p, int index) {
    if (index < 0 || index >= ZONAL_PRESET_COUNT) index = ZONAL_PRESET_COUNT - 1;
    bool changed = false;
    // Non-finite values go to 0 first, and the range checks below then decide: an infinite
    // bottomLiftDistance[0] becomes 0, fails "above 0" and ends as 12, while a NaN
    // restTimeAfterRetract stays 0, which its range allows. The |= matters: with || the first
    // change would skip the remaining calls.
    for (float *v : {&p->layerHeight, &p->exposureTime, &p->bottomExposureTime,
                     &p->transitionLayerIntervalTimeDiffeence, &p->restTimeBeforeLift,
                     &p->restTimeAfterLift, &p->restTimeAfterRetract, &p->total_time})
        changed |= finite_or_zero(*v);
    for (float *pair :
         {p->bottomLiftDistance, p->liftingDistance, p->bottomRetractDistance, p->retractDistance,
          p->bottomLiftSpeed, p->liftingSpeed, p->bottomRetractSpeed, p->retractSpeed})
        for (int i = 0; i < 2; ++i) changed |= finite_or_zero(pair[i]);
    // Tested as signed, so stored bits 0xFFFFFFFF count as -1 and become 0; a positive count above
    // ZONAL_TRANSITION_MAX takes the default 10 further down.
    if (int32_t(p->transitionLayerCount) < 0) {
        p->transitionLayerCount = 0;
        changed = true;
    }

    // The fields the test print sends to the board.
    PrintParaSt def;
    // Defaults of this very index: a bottom exposure out of range becomes 18 s in record 2 and 15
    // s in the others.
    zonal_print_para_default(&def, index);
    if (p->transitionLayerCount > ZONAL_TRANSITION_MAX) {
        p->transitionLayerCount = def.transitionLayerCount;
        changed = true;
    }
    // Records 0 to 2 must stay within the preset limits, both ends included; the last may hold
    // anything above 0 up to VXM_MAX_TIME_S.
    if (index < ZONAL_PRESET_COUNT - 1)
        changed |= within_or_default(p->bottomExposureTime, ZONAL_PRESET_BOTTOM_MIN_S, false,
                                     ZONAL_PRESET_BOTTOM_MAX_S, def.bottomExposureTime);
    else
        changed |= within_or_default(p->bottomExposureTime, 0.0f, true, VXM_MAX_TIME_S,
                                     def.bottomExposureTime);
    changed |= within_or_default(p->restTimeAfterRetract, 0.0f, false, VXM_MAX_TIME_S,
                                 def.restTimeAfterRetract);
    changed |= within_or_default(p->bottomLiftDistance[0], 0.0f, true, VXM_MAX_DISTANCE_MM,
                                 def.bottomLiftDistance[0]);
    changed |= within_or_default(p->liftingDistance[0], 0.0f, true, VXM_MAX_DISTANCE_MM,
                                 def.liftingDistance[0]);
    changed |= within_or_default(p->bottomRetractDistance[0], 0.0f, true, VXM_MAX_DISTANCE_MM,
                                 def.bottomRetractDistance[0]);
    changed |= within_or_default(p->retractDistance[0], 0.0f, true, VXM_MAX_DISTANCE_MM,
                                 def.retractDistance[0]);
    changed |= within_or_default(p->bottomLiftSpeed[0], 0.0f, true, VXM_MAX_SPEED_MM_MIN,
                                 def.bottomLiftSpeed[0]);
    changed |= within_or_default(p->bottomRetractSpeed[0], 0.0f, true, VXM_MAX_SPEED_MM_MIN,
                                 def.bottomRetractSpeed[0]);
    return !changed;
}

// For a record whose place is not known: it gets the last preset's wider exposure range and its 15
// s default.
bool zonal_print_para_validate(PrintParaSt *p) {
    return zonal_print_para_validate(p, ZONAL_PRESET_COUNT - 1);
}

// Expects `f` at the start of the file and leaves closing it to the caller. `para` must have room
// for four records and is completely filled on every path. Returns 1 when the records came from
// the file, even if some were corrected, and 0 when they are the defaults.
int zonal_print_para_read(FILE *f, PrintParaSt *para) {
    zonal_print_para_file_t head;
    size_t n = fread(&head, 1, sizeof head, f);
    if (n != sizeof head) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ zonal_para_load ] short header read (%zu/%zu), use defaults\n", n,
                       sizeof head);
        fill_defaults(para);
        return 0;
    }
    // Checked before the other header fields, which mean nothing in a file of another kind.
    if (head.magic != ZONAL_PRINT_PARA_MAGIC) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ zonal_para_load ] magic mismatch (got 0x%08X, expect 0x%08X), use "
                       "defaults\n",
                       head.magic, ZONAL_PRINT_PARA_MAGIC);
        fill_defaults(para);
        return 0;
    }
    if (head.version != ZONAL_PRINT_PARA_VERSION) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ zonal_para_load ] version mismatch (got %u, expect %u), use defaults\n",
                       head.version, ZONAL_PRINT_PARA_VERSION);
        fill_defaults(para);
        return 0;
    }
    if (head.payload_size != ZONAL_PRINT_PARA_PAYLOAD_SIZE) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ zonal_para_load ] payload_size mismatch (file=%u, expect=%u), use "
                       "defaults\n",
                       head.payload_size, unsigned(ZONAL_PRINT_PARA_PAYLOAD_SIZE));
        fill_defaults(para);
        return 0;
    }
    // Reads straight into the caller's array, so a short read leaves it partly overwritten;
    // fill_defaults then replaces all four records, not just the missing ones.
    n = fread(para, 1, ZONAL_PRINT_PARA_PAYLOAD_SIZE, f);
    if (n != ZONAL_PRINT_PARA_PAYLOAD_SIZE) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ zonal_para_load ] short payload read (%zu/%zu), use defaults\n", n,
                       ZONAL_PRINT_PARA_PAYLOAD_SIZE);
        fill_defaults(para);
        return 0;
    }
    // The corrections are made in memory only; the file keeps its values until the next save.
    for (int i = 0; i < ZONAL_PRESET_COUNT; ++i)
        if (!zonal_print_para_validate(&para[i], i))
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ zonal_para_load ] record %d held values out of range, corrected\n",
                           i);
    return 1;
}

int zonal_print_para_load(PrintParaSt *para) {
    FILE *f = fopen(dev_path(ZONAL_PRINT_PARA_FILE).c_str(), "rb");
    if (!f) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ zonal_para_load ] file not found: %s, use defaults\n",
                       ZONAL_PRINT_PARA_FILE);
        fill_defaults(para);
        return 0;
    }
    int rc = zonal_print_para_read(f, para);
    fclose(f);
    return rc;
}

// Writes a temporary file, flushes it and renames it over the real one, so a power cut leaves
// either the old presets or the new ones, not a mixture. The records are stored as given, without
// validation; that happens on loading. Returns 1 on success, 0 on failure.
int zonal_print_para_save(const PrintParaSt *para) {
    std::string tmp = dev_path(ZONAL_PRINT_PARA_TMP);
    std::string path = dev_path(ZONAL_PRINT_PARA_FILE);
    // O_TRUNC drops whatever an interrupted save left in the temporary file.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ zonal_para_save ] cannot open %s for write: %s\n",
                       ZONAL_PRINT_PARA_TMP, strerror(errno));
        return 0;
    }
    zonal_print_para_file_t head;
    // Clears the header's unused record area too, so no leftover stack bytes reach the file.
    memset(&head, 0, sizeof head);
    head.magic = ZONAL_PRINT_PARA_MAGIC;
    head.version = ZONAL_PRINT_PARA_VERSION;
    head.struct_size = sizeof(PrintParaSt);
    head.payload_size = ZONAL_PRINT_PARA_PAYLOAD_SIZE;
    const char *failed = nullptr;
    // The chain stops at the first failure and keeps its name for the log. The fsync has to come
    // before the rename, or the new name could reach the flash ahead of the data.
    if (!fd_write_all(fd, &head, sizeof head))
        failed = "write header";
    else if (!fd_write_all(fd, para, ZONAL_PRINT_PARA_PAYLOAD_SIZE))
        failed = "write payload";
    else if (fsync(fd) != 0)
        failed = "fsync";
    // Taken before close, which can overwrite errno; it is only used when `failed` is set.
    int err = errno;
    // close runs in every case, so the descriptor is not leaked, but its error is reported only
    // when nothing failed earlier.
    if (close(fd) != 0 && !failed) {
        failed = "close";
        err = errno;
    }
    // Replaces the old file in one step, and only once the new one is completely written and
    // closed.
    if (!failed && rename(tmp.c_str(), path.c_str()) != 0) {
        failed = "rename";
        err = errno;
    }
    if (failed) {
        // The old file stays as it was; the stray temporary goes.
        log_printf_lvl(LOG_LEVEL_ERROR, "[ zonal_para_save ] %s failed: %s\n", failed,
                       strerror(err));
        remove(tmp.c_str());
        return 0;
    }
    // The rename reaches the flash only with its folder.
    int dir = open(dev_path("/customer").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Only a warning, and the save still returns 1: the new file is already in place under its
    // name, though a power cut might still undo the rename.
    if (dir < 0 || fsync(dir) != 0)
        log_printf_lvl(LOG_LEVEL_WARN, "[ zonal_para_save ] folder sync failed: %s\n",
                       strerror(errno));
    if (dir >= 0) close(dir);
    return 1;
}
