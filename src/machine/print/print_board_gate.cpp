// The layer cycle's gate to the board (see the header).
#include "machine/print/print_board_gate.h"

#include <mutex>

#include "base/log.h"
#include "machine/print/print_job.h"     // G_PrintingCancel, print_exit_requested
#include "machine/print/print_record.h"  // his_file_mutex

namespace {
bool closed() {
    return G_PrintingCancel.load() == 1 || print_exit_requested();
}
}  // namespace

BoardSent print_gate_send(BoardCmdId id, const BYTE *payload, int len) {
    std::lock_guard<std::mutex> lock(his_file_mutex);
    if (closed()) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ print ] %s not sent: the print is stopping\n",
                       board_command_def(id).name);
        return BoardSent::Refused;
    }
    return board_send_ungated(id, payload, len);
}
