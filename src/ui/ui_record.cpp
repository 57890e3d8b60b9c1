// The UI record and the title layout values (see the header).
#include "ui/ui_record.h"

lv_ui guider_ui;

int orange_block_w, orange_block_h, orange_block_x, orange_block_y, title_x, title_y;

void ui_title_layout_init() {
    orange_block_w = 13;
    orange_block_h = 47;
    orange_block_x = 207;
    orange_block_y = 80;
    title_x = 229;
    title_y = 65;
}
