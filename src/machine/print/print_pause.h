// The resume of a paused print, one rule for every source (the printing screen, the LAN, the
// cloud): at once from PAUSED; while a pause is on its way (PAUSEING) the resume is kept and the
// print loop carries it out as soon as the pause has landed, unless a pause asked for after it
// (or the next print's pause) drops it. Owns the kept resume, under a lock of its own taken
// before nothing else.
#pragma once

enum class print_resume_t { Resumed, Kept, Refused };

// Any thread. PAUSED -> RESUMING, the pause button back to "pause" and disabled, `pause_flag`
// cleared, the board's resume command; PAUSEING: the resume is kept; any other status: nothing.
print_resume_t print_resume_request();
// Any thread: a pause asked for, or begun: a kept resume is dropped. True when there was one.
bool print_resume_kept_drop();
// The print loop, once it has landed a pause (PAUSEING -> PAUSED): carries out a kept resume.
void print_resume_kept_run();
