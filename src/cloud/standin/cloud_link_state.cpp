// Stand-in: the cloud link's record is not built yet; the printing flag is the print engine's
// active state and the reported file is the last component of `printFilePath`.
#include <cstring>

#include "cloud/cloud_link_state.h"
#include "machine/print/print_job.h"
#include "machine/print/print_status.h"

bool cloud_link_printing() {
    return zvq_dlp_print_is_active();
}

std::string cloud_link_printing_file() {
    char path[sizeof printFilePath];
    snprintf(path, sizeof path, "%s", printFilePath);
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}
