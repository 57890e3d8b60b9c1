// File-screen rows as the screen builds them, for the units that act on rows without the
// screen: row button, progress bar holding the inner row (name, icon), the type label and the
// hidden cancel button, and a check box.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>

#include "files/file_list.h"
#include "lvgl.h"
#include "ui/ui_record.h"  // guider_ui.msgbox

inline usb_fileList *add_row(lv_obj_t *parent, const std::string &path, int id = 0) {
    usb_fileList &r = usbList_array[usb_num++];
    r = usb_fileList{};
    std::string dir = path.substr(0, path.rfind('/'));
    snprintf(r.filePath, sizeof r.filePath, "%s", path.c_str());
    snprintf(r.fileName, sizeof r.fileName, "%s", path.substr(dir.size() + 1).c_str());
    snprintf(r.fileExit, sizeof r.fileExit, "%s", dir.c_str());
    r.id = id;
    r.obj = lv_btn_create(parent);
    r.slider = lv_slider_create(r.obj);
    lv_obj_t *inner = lv_obj_create(r.slider);
    r.name_lbl = lv_label_create(inner);
    r.icon = lv_img_create(inner);
    r.type_lbl = lv_label_create(r.slider);
    r.close_btn = lv_btn_create(r.slider);
    lv_obj_add_flag(r.close_btn, LV_OBJ_FLAG_HIDDEN);
    r.checkbox = lv_checkbox_create(r.obj);
    return &r;
}

inline void mark_row(usb_fileList *row) {
    lv_obj_add_state(row->checkbox, LV_STATE_CHECKED);
}

// Forgets every row (their widgets go with the toolkit).
inline void clear_rows() {
    for (usb_fileList &r : usbList_array) r = usb_fileList{};
    usb_num = 1;
}

// A click on a button bound to `cb` with `data`.
inline void click(lv_event_cb_t cb, void *data) {
    lv_obj_t *btn = lv_btn_create(lv_scr_act());
    lv_obj_add_event_cb(btn, cb, LV_EVENT_CLICKED, data);
    lv_event_send(btn, LV_EVENT_CLICKED, nullptr);
    if (lv_obj_is_valid(btn)) lv_obj_del(btn);
}

// Open boxes whose info text is `info`.
inline int boxes_with_info(const char *info) {
    int n = 0;
    for (const ui_msgbox_t &m : guider_ui.msgbox)
        if (m.box_shade && lv_obj_is_valid(m.box_shade) && m.info && lv_obj_is_valid(m.info) &&
            strcmp(lv_label_get_text(m.info), info) == 0)
            n++;
    return n;
}

// The slot of the open box whose info text is `info`, or -1.
inline int box_slot(const char *info) {
    for (int i = 0; i < UI_MSGBOX_SLOTS; i++) {
        const ui_msgbox_t &m = guider_ui.msgbox[i];
        if (m.box_shade && lv_obj_is_valid(m.box_shade) && m.info && lv_obj_is_valid(m.info) &&
            strcmp(lv_label_get_text(m.info), info) == 0)
            return i;
    }
    return -1;
}
