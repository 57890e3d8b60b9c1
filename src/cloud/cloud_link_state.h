// What the cloud's request handlers read of the cloud link's own record: whether it reports a
// print as running (its printing flag) and the file it reports. Until the link thread lands,
// these follow the print engine.
#pragma once
#include <string>

// The link's printing flag.
bool cloud_link_printing();
// The print file name the link reports ("" while none).
std::string cloud_link_printing_file();
