// Start and stop of the UI hooks.
#include "network/sdcp/hooks/vnc_hooks.h"

#include "base/log.h"
#include "core/ui_thread.h"
#include "lvgl.h"
#include "network/sdcp/hooks/vnc_fb.h"
#include "network/sdcp/hooks/vnc_input.h"
#include "network/sdcp/hooks/vnc_recorder.h"
#include "network/sdcp/hooks/vnc_screenshot.h"
#include "network/sdcp/hooks/vnc_status_monitor.h"
#include "network/sdcp/hooks/vnc_ui_dump.h"
#include "network/sdcp/hooks/vnc_util.h"

namespace {
// Brings the UI hooks up and takes them down around one LVGL timer that polls the command file.
// The recorder's init comes first because it alone can refuse the start. The timer and the view
// buffer are handled through ui_dispatch, as both belong to the UI thread.
lv_timer_t *s_poll_timer;
}

int vnc_hooks_start() {
    if (vnc_recorder_init() != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ vnc ] UI hooks not started\n");
        return -1;
    }
    vnc_screenshot_init();
    vnc_ui_dump_init();
    vnc_init_input();
    ui_dispatch([] {
        vnc_init_framebuffer();
        if (!s_poll_timer)
            s_poll_timer =
                lv_timer_create([](lv_timer_t *) { vnc_recorder_poll(); }, VNC_POLL_MS, nullptr);
    });
    vnc_status_monitor_init();
    log_printf_lvl(LOG_LEVEL_WARN, "[ vnc ] UI hooks on: command file %s/%s\n", VNC_HOOKS_DIR,
                   VNC_CMD_FILE);
    return 0;
}

void vnc_hooks_stop() {
    ui_dispatch([] {
        // Goes first, so no later poll can start a recording or gesture during the teardown.
        if (s_poll_timer) lv_timer_del(s_poll_timer);
        s_poll_timer = nullptr;
        vnc_deinit_framebuffer();
    });
    vnc_status_monitor_deinit();
    // Joins the threads that inject touches before vnc_deinit_input clears the press, so none can
    // set it again.
    vnc_recorder_deinit();
    vnc_deinit_input();
    vnc_screenshot_deinit();
    vnc_ui_dump_deinit();
    vnc_private_dir_close();
    log_printf_lvl(LOG_LEVEL_INFO, "[ vnc ] UI hooks off\n");
}
