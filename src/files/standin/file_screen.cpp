// Stand-in: an empty titled screen; no lists.
#include "files/file_screen.h"

#include "files/file_list.h"
#include "ui/titled_screen.h"

// Keeps the file page's shared list state and builds a screen that shows only a title. Creating a
// row answers -1, and the clear and close calls leave that state untouched.
ui_file_t g_ui_file;
usb_fileList usbList_array[USB_LIST_ROWS];
uint16_t usb_num = 1;
int u_type = eUSB_usb;
char path_list_file[1024];
lv_obj_t *usb_fileList_home, *usb_option_panel, *usb_del, *usb_copy, *usb_close, *usb_option,
    *Popup_object;
int Popup_object_state;
int exit_later;

void setup_scr_screen_File() {
    ui_titled_screen(g_ui_file, "Local_Storage");
}

void usb_fileList_set_type(int kind) {
    u_type = kind;
}
int usb_fileList_new(const char *) {
    return -1;
}
void usb_fileList_clear() {}
void close_usb_fun() {}
// A row without a checkbox counts as unselected; testing the pointer first keeps null from LVGL.
bool usb_row_selected(const usb_fileList *row) {
    return row->checkbox && lv_obj_has_state(row->checkbox, LV_STATE_CHECKED);
}
void usb_popup_close() {}
