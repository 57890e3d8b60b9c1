// Stand-in: nothing is deleted and no video is removed.
#include "files/file_delete.h"

void usb_del_list(lv_event_t *) {}
void usb_event_print_del(lv_event_t *) {}
int is_file(const char *) {
    return -1;
}
void timelapse_file_number_limit() {}
