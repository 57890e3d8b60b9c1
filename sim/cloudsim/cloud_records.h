// What the simulated cloud keeps in its folder for the phone app: each photo the printer posts
// (DIR/photos/photo_0001.jpg, photo_0002.jpg ... in order) and the printer's last report about a
// print (DIR/last-print.json). Each file is written aside and renamed, so a reader that sees it
// sees it whole.
#pragma once
#include <string>
#include <vector>

#include "cloudsim/cloud_server.h"

// Keeps the picture of a photo post (the form's "file" part); its path, or "" when the request
// carries none or the file cannot be written.
std::string cloud_keep_photo(const std::string &dir, const cloud_request_t &request);
// The photos kept so far, oldest first.
std::vector<std::string> cloud_photos(const std::string &dir);

// Whether a message the printer published is a state report (printInfo) that names a print's
// file.
bool cloud_is_print_report(const std::string &message);
// Keeps a message the printer published when it is such a report; true when kept. The idle report
// that follows a finished print names none, so the report of that print stays.
bool cloud_keep_print_report(const std::string &dir, const std::string &message);
// The last report kept, "" when none.
std::string cloud_last_print_report(const std::string &dir);
