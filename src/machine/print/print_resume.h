// The resume after a power loss, on the printing thread.
#pragma once

// Loads the record, skips the printed layers, hands the job to the board again and sends the
// layer to resume with; a failure cancels the print with the resume-failed box.
void start_resume_print();
