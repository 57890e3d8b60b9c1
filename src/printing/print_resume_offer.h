// Accepting or declining the power-loss resume offer: the record is loaded, the print file is
// found again (the stick under its current name, else the same name in local storage), checked to
// be the file the record was written for, and the print is started as a resume, or the board is
// told not to resume. The record's file is held (print_file_hold.h) from the offer's showing to
// the end of the print it resumes. A file on the stick is one whose path begins with
// "/vendor/udisk_". Runs on the UI thread or under `mutex`.
#pragma once
#include <cstddef>

#include "lvgl.h"

// The offer box after a restart (UI thread): Resume or Cancel. The offer holds the printer while
// it stands (the plate may still hold the cut part): it is shown only when nothing else holds it,
// and lets go when it closes, or hands it to the resumed print. False when it was not shown (the
// printer is held, or no slot is free): the resume stays pending.
bool previous_print_resume_message_box_create();
// The cannot-resume text, cut to `size`.
void resume_print_format_failure_info(char *buffer, size_t size, int layer, int total,
                                      float layer_height);
// Any thread: the resume-failed box for the layer, the file's layers and the layer height.
void resume_failed_box(int layer, int total, float layer_height);
// Loads the record, resolves the file, starts the print or reports the failure (a file changed
// or gone since the record: the "resume_file_changed" box); the printer is already the print's.
void previous_print_resume_start_impl();
// The cloud's resume command (any thread): only while IDLE with a resume pending and the printer
// the offer's or nobody's; closes the open offer, then resumes.
void previous_print_resume_start_remote();
// The offer's buttons.
void previous_print_resume_cancel_event_handle(lv_event_t *e);
void previous_print_resume_confirm_event_handle(lv_event_t *e);
