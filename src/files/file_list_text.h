// The file screen's decisions that need no widget: the folder scan and its sort order, the
// kind and type tag of an entry, the texts of row names and of the path label, and where a
// history row's stick file lives now. Plain functions; the scan reads the file system.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

// One scanned entry.
struct usb_scan_entry_t {
    char name[256];
    time_t mtime;
};

enum usb_sort_mode_t {
    eUSBSort_TimeAsc = 0,  // oldest first
};

// qsort order of `usb_scan_entry_t` for eUSBSort_TimeAsc: ascending modification time,
// compared as signed numbers; equal times in no defined order.
int usb_scan_entry_cmp(const void *a, const void *b);

struct usb_scan_result {
    std::vector<usb_scan_entry_t> folders;
    std::vector<usb_scan_entry_t> files;
};

// Entries a list never shows: ".", "..", hidden names and "System Volume Information".
bool usb_scan_skips(const char *name);
// Reads the logical folder `path` into folders and files (regular files and links to them),
// each sorted oldest first. FIFOs, sockets, devices and entries that vanish before their lstat
// are left out. 0, or -1 when the folder cannot be opened (logged, `out` empty).
int usb_scan_folder(const char *path, usb_scan_result *out);

// What a row does with an entry.
enum usb_entry_kind {
    eEntry_folder,
    eEntry_vxm,    // a print file
    eEntry_fpga,   // a gray-mask file for the FPGA
    eEntry_video,  // a time-lapse video
    eEntry_other,  // shown greyed; acts only in the selection mode
};
usb_entry_kind usb_entry_kind_of(const char *name, bool is_dir);
// A name the time-lapse recorder writes: "timelapse_", 8 digits, "_", 6 digits, "_", the print
// id (as "%d" prints it) and ".mjpeg" or ".h264", nothing else. Only such files are videos to
// list, upload or trim.
bool timelapse_recorder_name(const char *name);
// The type tag of a row: `folder_text` for folders, "vxm", "bin", else the extension without
// its dot, or "word" when there is none.
std::string usb_entry_type_tag(const char *name, usb_entry_kind kind, const char *folder_text);

// Width in pixels of one character (a code point) in the font a label uses.
using glyph_width_fn = std::function<int(uint32_t cp)>;

// A row's name as shown: at most the first 255 characters; a name of 26 characters or more
// ends with the character at which the summed widths first pass 500 px, followed by "…" when
// more of it follows. Nothing is ever inserted into the name, and a character is never split;
// invalid bytes count as one character each.
std::string usb_row_name_text(const char *name, const glyph_width_fn &width);

// `text` made safe for a label with colour markup: every "#" drawn as itself. `coloured`
// when the text sits inside a coloured span (there a "#" would end the span).
std::string recolor_escape(const std::string &text, bool coloured, const char *colour_hex);

constexpr const char FILE_PATH_COLOUR[] = "FF7C3F";

// The path label with colour markup: `root_title`, then each folder of `below_root` (the path
// below the list's root, "/"-separated) after " > ", the last one coloured. When `below_root`
// is longer than 40 characters, or the text's summed widths pass 650 px, its leading folders
// are dropped until it fits (the last one is always kept) and "…" stands for the title. At
// most 253 bytes of visible text, cut on a character boundary; a last folder too wide on its
// own ends with "…" in place of the character that passes 650 px. No name is ever changed.
// The coloured span closes right after the folder's name.
std::string usb_path_label_text(const char *root_title, const char *below_root,
                                const glyph_width_fn &width);

// A stick path recorded in the history, mapped onto the stick mounted now: `stick_root`
// ("/vendor/udisk_<dev>") + "/" + the path after its second component. Paths that are not
// stick paths, and any path while no stick is mounted (`stick_root` empty), stay as they are.
// False when the result would not fit in `size` bytes (then `out` holds the path unchanged).
bool history_path_remap(const char *path, const std::string &stick_root, char *out, size_t size);

// The phrase id of a history row's end state: "Error" (1), "Complete" (2), "Cancelled" (any
// other state, a print the user stopped).
const char *history_state_phrase(int file_state);

// Number of characters of a UTF-8 text (an invalid byte counts as one).
size_t utf8_char_count(const char *s);
