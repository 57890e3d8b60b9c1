// The UI's build at start and its tear-down at the end (see the header). UI thread.
#include "app/global_ui.h"

#include "machine/print/standby.h"
#include "printing/print_notices.h"
#include "printing/print_options.h"
#include "ui/font_manager.h"
#include "ui/lv_multilingual.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/theme.h"
#include "ui/topbar.h"
#include "ui/ui_async.h"
#include "ui/ui_record.h"

void global_ui_create() {
    Main_InitTheme();
    setup_ui();
    lv_multilingual_init();
    setup_top_bar();
    standby_showing_create();
    timer_create_standby();
    print_option_create();
    resin_dripping_notice_create();
}

void global_ui_destroy() {
    // The jobs handed to the UI thread that it never ran: the toolkit would drop them with
    // their data.
    ui_async_jobs_drop();
    // What uses a style or a font goes before it.
    lv_deinit();
    ui_styles_release();
    font_manager_deinit();
}
