// Accepting or declining the power-loss resume offer: the record is loaded, the print file is
// found again (the stick under its current name, else the same name in local storage) and the
// print is started as a resume, or the board is told not to resume. The offer box itself is a
// stand-in until the home page lands. Runs on the UI thread or under `mutex`.
#pragma once
#include "lvgl.h"

// Loads the record, resolves the file, starts the print or reports the failure.
void previous_print_resume_start_impl();
// The cloud's resume command (any thread): closes an open offer, then resumes.
void previous_print_resume_start_remote();
// The offer's buttons.
void previous_print_resume_cancel_event_handle(lv_event_t *e);
void previous_print_resume_confirm_event_handle(lv_event_t *e);
