// The printer information screen: model, serial number, masking-LCD resolution, the four
// firmware versions and the maker's help addresses, read-only and filled once when built.
// Owns `g_ui_printer_info`. UI thread.
#pragma once
#include <cstddef>

#include "lvgl.h"

struct ui_printer_info_t {
    lv_obj_t *screen_Printer_Info;
    lv_obj_t *screen_Printer_Info_cont_1;
    lv_obj_t *screen_Printer_Info_cont_5;
    lv_obj_t *screen_Printer_Info_imgbtn_2;
    lv_obj_t *screen_Printer_main_icon;
    lv_obj_t *screen_Printer_Info_cont_3;
    lv_obj_t *screen_Printer_Info_cont_4;
    lv_obj_t *screen_Printer_Info_label_5;
    lv_obj_t *screen_Printer_Info_label_4;
    lv_obj_t *screen_Printer_Info_table;
    lv_obj_t *screen_Printer_Info_label_7;
    lv_obj_t *screen_Printer_Info_label_8;
    lv_obj_t *screen_Printer_Info_label_9;
    lv_obj_t *screen_Printer_Info_label_10;
    lv_obj_t *screen_Printer_Info_label_Printer_Model;
    lv_obj_t *screen_Printer_Info_label_SN_Code;
    lv_obj_t *screen_Printer_Info_label_Resolution;
    lv_obj_t *screen_Printer_Info_label_Firmware_Version;
    lv_obj_t *screen_Printer_Info_label_14;
    lv_obj_t *screen_Printer_Info_label_15;
    lv_obj_t *screen_Printer_Info_label_16;
    lv_obj_t *screen_Printer_Info_label_17;
};
extern ui_printer_info_t g_ui_printer_info;

// The version line: the program's version from its seventh character (empty when it is
// shorter), then the main board's, the heater board's and the FPGA's, joined by "/"; a version
// not yet known is an empty field.
void printer_info_version_text(char *out, size_t size);
// "0000" and the Wi-Fi interface's hardware address in lower-case hexadecimal; "0000" alone
// when the address cannot be read.
void printer_info_sn_text(char *out, size_t size);

void setup_scr_screen_Printer_Info();
void events_init_screen_Printer_Info();
void screen_printer_info_destroy();
// On delete: the destroy step; on load: redraw, page and side bar not scrollable.
void screen_Printer_Info_event_handler(lv_event_t *e);
// On click: the home page; this screen is deleted.
void screen_Printer_Info_imgbtn_2_event_handler(lv_event_t *e);
