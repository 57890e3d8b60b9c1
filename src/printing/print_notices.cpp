// The notices' cross-thread entries: each runs its notice under the UI access rule.
#include "printing/print_notices.h"

#include "core/ui_thread.h"

void ui_async_show_foreign_notice() {
    ui_dispatch([] { foreign_notice_create(); });
}

void ui_async_close_foreign_notice() {
    ui_dispatch([] { foreign_notice_destroy(); });
}

void ui_async_show_high_fail_risk() {
    ui_dispatch([] { print_high_fail_risk_msgbox_create(); });
}

void ui_async_show_resin_dripping_notice() {
    ui_dispatch([] { resin_dripping_notice_create(); });
}
