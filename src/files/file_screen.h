// The file screen: the USB stick, local storage and history lists, file details, the
// selection mode and the stick's presence. Owns `g_ui_file` and the rows of file_list.h.
#pragma once
#include <string>

#include "files/file_list.h"
#include "lvgl.h"

struct ui_file_t {
    lv_obj_t *screen_File;  // first: the screen registry keeps a pointer to it
    lv_obj_t *screen_File_cont_1;
    lv_obj_t *screen_File_cont_2;
    lv_obj_t *screen_File_imgbtn_Back;
    lv_obj_t *screen_File_imgbtn_USB;
    lv_obj_t *screen_File_Window_File_History;
    lv_obj_t *screen_File_Window_File_Local;
    lv_obj_t *screen_File_btn_1;
    lv_obj_t *screen_File_btn_1_label;
    lv_obj_t *screen_File_label_2;
    lv_obj_t *screen_File_label_1;
    lv_obj_t *screen_File_img_1;
    lv_obj_t *screen_File_btn_2;
    lv_obj_t *screen_File_label_7;
    lv_obj_t *screen_File_img_folder;
    lv_obj_t *screen_File_label_file_path;
    lv_obj_t *screen_File_label_6;
    lv_obj_t *screen_File_cont_usb_return;
    lv_obj_t *screen_File_imgbtn_path_return;
    lv_obj_t *screen_File_imgbtn_path_return_label;
    lv_obj_t *screen_File_imgbtn_5;
    lv_obj_t *screen_File_cont_3;
    lv_obj_t *screen_File_cont_4;
};
extern ui_file_t g_ui_file;

void setup_scr_screen_File();

// Between the units of the screen (file screen, rows, popups, stick presence). UI thread.

// Shows the "Loading…" panel (spinning) or the "Empty" panel, replacing one already shown.
void usb_init_loading(bool spinning);
// Removes the panel and shows the path label and folder icon again.
void usb_loading_remove();
// The root folder of the list kind `u_type`: the stick's mount folder ("" while no stick is
// mounted) or local storage; logical.
std::string usb_list_root();
// Enables or disables the selection-mode button (`usb_option`).
void usb_option_enable(bool on);
// The Back button of the side bar.
void usb_back_enable(bool on);
// Loads the home page (the list's source is gone or Back at the root).
void usb_go_home();
// True while the loading panel is shown; `spinning` gets whether it is "Loading…".
bool usb_loading_shown(bool *spinning);
// True in the selection mode.
bool usb_selection_mode();
// A row that acts only in the selection mode (a file that is neither printed, sent nor
// uploaded, or a history row whose file is missing).
bool usb_row_inactive(const usb_fileList *row);
// The detail popup of a print file (`history` false) or of a history row.
void usb_detail_popup_open(usb_fileList *row, bool history);
