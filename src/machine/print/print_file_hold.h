// The files no upload, delete or copy may replace or remove: the file a print reads, and the file
// the power-loss resume record names while the offer stands and while the print it resumes runs
// (the two are one holding of the printer, see `hw_owner_tenure`). Every writer of local storage
// and of the stick asks `print_file_held` before it writes over or removes a file. Owns the
// resume's held path under a lock of its own; any thread.
#pragma once

// Whether `logical` (a logical path) is a held file or, with `folder`, a folder holding one.
bool print_file_held(const char *logical, bool folder = false);
// Holds `logical`, the file the resume record names, for the current holding of the printer (the
// offer's, then the resumed print's); it lapses by itself once that holding ends. An empty path
// holds nothing. UI thread or `mutex` held.
void print_file_hold_resume(const char *logical);
