// The one way the print's layer cycle hands the board a command that lights or moves (the next
// layer, the exposure's restart): once the print's stop is accepted nothing passes. The look at
// the stop and the send are one step under the lock a stop from outside is accepted under
// (`his_file_mutex`, see print_stop_request): a stop is accepted either before the command, which
// is then not sent, or after it is on the line, where the stop's terminate follows it.
#pragma once
#include <cstdint>

#include "machine/board/board_protocol.h"
#include "machine/board/board_replies.h"  // BoardSent

// Sends `id` as board_command_send does unless the print's stop was accepted or the program is
// exiting (Refused, logged). Printing thread.
BoardSent print_gate_send(BoardCmdId id, const BYTE *payload = nullptr, int len = 0);
