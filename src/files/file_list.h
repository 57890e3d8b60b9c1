// The rows of the file screen: one record per listed entry, the row array, the list kind and
// the shared widgets of the screen that copying, deleting and the upload queue act on. The
// screen builds and owns them; other units change rows only under `mutex`.
#pragma once
#include <cstdint>

#include "lvgl.h"

// The list the file screen shows (`u_type`).
enum usb_tpye {
    eUSB_usb = 1,
    eUSB_local = 2,
    eUSB_history = 3,
};

// One row. Text fields are terminated strings.
struct usb_fileList {
    lv_obj_t *obj;       // the row button
    lv_obj_t *slider;    // progress bar over the row: children inner row, type label, cancel
    lv_obj_t *checkbox;  // checked: the row is selected
    lv_obj_t *icon;      // checked: the row is being copied or uploaded
    lv_obj_t *name_lbl;
    lv_obj_t *type_lbl;
    lv_obj_t *close_btn;  // cancel of a copy or an upload
    int id;               // history row id, as the database keeps it
    char fileName[1024];
    char fileTpye[1024];  // "vxm", "bin", a video's extension, "word", or the "folder" phrase
    char filePath[1024];
    char fileExit[1024];  // folder holding the entry; row 0: the parent of the shown folder
    char fileDate[1024];
    char fileTime[1024];
};
typedef usb_fileList usb_fileList_t;

// Row 0 describes the shown folder; rows 1 to 49 are its entries.
constexpr int USB_LIST_ROWS = 50;
extern usb_fileList usbList_array[USB_LIST_ROWS];
// One more than the number of entries shown.
extern uint16_t usb_num;
// The list kind, initially eUSB_usb.
extern int u_type;
// The folder shown, so a delete can rebuild it.
extern char path_list_file[1024];

// Local storage as the lists show it.
constexpr const char FILE_LOCAL_ROOT[] = "/mnt/path";  // logical path

// Widgets of the file screen; null while it is not built.
extern lv_obj_t *usb_fileList_home;
extern lv_obj_t *usb_option_panel;
extern lv_obj_t *usb_del, *usb_copy, *usb_close, *usb_option;
extern lv_obj_t *Popup_object;  // the open detail popup
extern int Popup_object_state;

// Set while leaving the screen waits for the answer about running uploads.
extern int exit_later;

// Chooses the list shown by the next load of the file screen.
void usb_fileList_set_type(int kind);
// Rebuilds the list for `path` (a logical folder), or the history when `u_type` is
// eUSB_history. 0, or -1 when the folder cannot be opened.
int usb_fileList_new(const char *path);
// Deletes every row's widgets and empties the list (row 0 kept).
void usb_fileList_clear();
// Leaves the selection mode.
void close_usb_fun();
// True when the row's check box is checked (the row is selected).
bool usb_row_selected(const usb_fileList *row);
// Closes the detail popup if one is open.
void usb_popup_close();
