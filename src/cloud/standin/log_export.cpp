// Stand-in: the tile only logs; no logs are exported.
#include "cloud/log_export.h"

#include "base/log.h"
#include "printing/ui_mainpage.h"

namespace {
void clicked(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED)
        log_printf_lvl(LOG_LEVEL_INFO, "[ log export ] not built yet\n");
}
}  // namespace

void ui_log_export_register() {
    if (g_ui_mainpage.screen_btn_7)
        lv_obj_add_event_cb(g_ui_mainpage.screen_btn_7, clicked, LV_EVENT_ALL, nullptr);
}
