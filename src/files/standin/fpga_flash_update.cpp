// Stand-in: nothing is written to the configuration flash.
#include "files/fpga_flash_update.h"

#include "base/log.h"
#include "machine/board/board_update.h"

// Ends flash requests without writing: a failed one gets UPDATE_FLAG_ERROR or-ed atomically into
// update_flags, so the other bits survive.
void *FPGA_Update_pthread(void *) {
    log_printf_lvl(LOG_LEVEL_WARN, "[ FPGA UPDATE ] bitstream writer not built yet\n");
    update_flags.fetch_or(UPDATE_FLAG_ERROR);
    return nullptr;
}

void send_fpga_1m(const char *path) {
    log_printf_lvl(LOG_LEVEL_WARN, "[ FPGA MASK ] mask update of %s not written yet\n", path);
    // Only a mask update requested through update_flags reports an error; otherwise it is marked
    // done.
    if (update_flags.load() & UPDATE_REQ_FPGA_MASK)
        update_flags.fetch_or(UPDATE_FLAG_ERROR);
    else
        fpga_mask_update_done();
}
