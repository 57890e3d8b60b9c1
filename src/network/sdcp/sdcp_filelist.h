// Listing and deletion for the slicer (commands 258 and 259): URLs of local storage ("/local/")
// and of the USB stick ("/usb/") resolved by the one path resolver, the listing's entries and
// filter, and the deletion with its guards (files being uploaded or printed stay) and one cap of
// 5000 entries for a whole delete command. Runs on the LAN server thread.
#pragma once
#include <string>

#include <cjson/cJSON.h>

enum filelist_kind_t {
    FILELIST_KIND_LOCAL = 0,
    FILELIST_KIND_USB_LIST = 1,
    FILELIST_KIND_USB_FILES = 2,
    FILELIST_KIND_ROOT = 3,
    FILELIST_KIND_REJECTED = 4,
};

// Entries removed by one delete command at most.
inline constexpr int SDCP_DELETE_CAP = 5000;

// The JSON array of the entries of the folder `url` names ("[]" when refused or unreadable).
std::string sdcp_filelist_handle_url(const char *url);
// The logical path of a file or folder URL for deletion into `out`: 0 and the storage kind
// (0 local, 1 USB), or -1 when refused.
int sdcp_url_to_abs_path(const char *url, char *out, size_t size, int *kind);
// Deletes the request's "FileList" and "FolderList": 0 all gone, 1 some failed (`err_json` gets
// the failed URLs as a JSON array), -1 without a "Data" object.
int sdcp_delete_handle(const cJSON *request, std::string *err_json);
// Removes the content of the open folder `dir_fd` (taken over), counting removed entries in
// `*counter` against `cap`: 0, -1 a failure, -2 a symbolic link met, -3 the cap reached.
int rmtree_recursive(int dir_fd, const char *path, int *counter, int cap = SDCP_DELETE_CAP);
