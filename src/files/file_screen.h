// The file screen: the USB stick, local storage and history lists, file details, the
// selection mode and the stick's presence. Owns `g_ui_file` and the rows of file_list.h.
#pragma once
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
