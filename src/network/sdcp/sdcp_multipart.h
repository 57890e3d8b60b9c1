// A small multipart/form-data reader for the upload route: it finds the parts of a body in
// place (views into the body, nothing copied) and reads each part's field name and file name.
// Every length is checked before it is read; a malformed body ends the walk and keeps the parts
// found before the fault.
#pragma once
#include <string_view>
#include <vector>

struct sdcp_multipart_part {
    std::string_view name;      // the form field's name ("" when none)
    std::string_view filename;  // the file name ("" when none)
    bool has_filename;
    std::string_view body;
};

// At most this many parts are read from one body.
inline constexpr size_t SDCP_MULTIPART_MAX_PARTS = 128;

// The boundary named by a Content-Type value ("" when there is none or it is over 200 bytes).
std::string_view sdcp_multipart_boundary(std::string_view content_type);
// Appends the parts of `body` to `parts`; true when the body ended with its closing delimiter.
bool sdcp_multipart_parse(std::string_view body, std::string_view boundary,
                          std::vector<sdcp_multipart_part> *parts);
// ASCII comparison ignoring letter case.
bool sdcp_iequals(std::string_view a, std::string_view b);
