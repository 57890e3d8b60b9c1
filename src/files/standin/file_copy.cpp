// Stand-in: nothing is copied.
#include "files/file_copy.h"

std::atomic<int> copy_active_index{-1};

void usb_event_copy(lv_event_t *) {}
void usb_event_copy_btn(lv_event_t *) {}
