// The running print's history row: its context when a print is started, the row inserted when
// the print really begins, and its final state when the print ends. Owns the active row id
// `s_active_history_id` (0 none, -1 being inserted, HISTORY_ROW_UNWRITTEN begun but not yet
// taken by the database, else the row), changed only by compare-and-swap, exchange and stores,
// so a begin and a finalize never act on one row twice. A row the database did not take when it
// was due (a lock held past the busy wait, a database that cannot be opened) is kept in memory
// with its picture and written by the next history write: the print's checkpoint or end, or for
// a print that ended meanwhile, whatever history write comes next (a few such rows at most), or
// a worker that tries them every second until the database takes them. The exit leaves the rows
// it could not write (a running print's too) in a file, without their pictures, for the next run.
#pragma once
#include <atomic>

#include "machine/print/print_record.h"  // ePRINT_ERROR, ePRINT_CANCEL

extern std::atomic<int> s_active_history_id;
constexpr int HISTORY_ROW_UNWRITTEN = -2;

// Clears `his_file` and fills its name, path, date, state 1 and "00:00:00" for the print of
// `path`. 0, or -1 for a missing or empty path.
int print_history_prepare_context(const char *path);
// Inserts the row of the prepared print starting at `start_layer`, then its thumbnail. A resume
// (`start_layer` above 0) goes on in the newest unfinished row of its file instead, when the
// power cut left one, and its time counts on from that row's. The row id; the active id when a
// row is already active; -1 when nothing was inserted now (a row the database did not take is
// written later, see above). Any thread; takes `mutex` itself, only for the copy of the preview.
int print_history_begin(int start_layer);
// Writes the active row as the print stands (its time, and `layer`, the layers it has printed),
// so a power cut loses little; 0 when no row is active, or the update's result. Any thread but
// the UI's (a disk write).
int print_history_checkpoint(int layer);
// A print the power cut left that will not be resumed (the offer declined, or the resume
// failed): its unfinished row of the file at `path` is closed as an error, with the time its
// last checkpoint wrote and the layers it reached: `reached` (the board's count of the layers
// done, 0 when unknown) when that is further than the checkpoint's, so no later resume attaches
// to it. 0 also when there is none, or the update's result.
// `state` ePRINT_CANCEL closes it as stopped instead (its resume was stopped before it printed).
// The row as closed into `closed` when given (its id 0 when there was none). `video`: the print's
// time-lapse video holds what it recorded before the cut, which the row then names.
int print_history_close_unfinished(const char *path, int state = ePRINT_ERROR, int reached = 0,
                                   FileRecord *closed = nullptr, bool video = false);
// The file of a print the power cut left was found at `to` instead of `from` (its stick back
// under another device name, a copy of the same name in local storage): its unfinished row
// names `to`, so the resume from there goes on in it. 0 also when there is none, or the
// update's result.
int print_history_follow_file(const char *from, const char *to);
// Writes the active row's outcome and clears it; the row names the time-lapse video when the
// print's recorder wrote a frame. 0 (also when no row is active), or the update's result; -1
// when the row the database did not take at the begin still is not taken (kept for later).
int print_history_finalize(int state, int layer, int reason);
// The active row id; 0 when none or while it is being inserted.
int print_history_active_id();
// The active row's begin time; 0 when no row is active.
int print_history_get_active_begin_time();
// At the start: the rows the last run's exit left are written (tried again until the database
// takes them). The rows still waiting. Any thread but the UI's.
int print_history_write_kept();
// At the exit, once the print has left: the rows waiting are written, and those the database
// still does not take (a running print's row among them) are left for the next run. The rows
// left.
int print_history_exit();
// Tests: forgets the active row and the rows not yet written (the kept file stays).
void print_history_reset();
