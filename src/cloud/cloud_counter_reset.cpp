// The cloud's maintenance-counter reset (see the header).
#include "cloud/cloud_counter_reset.h"

#include "base/clock.h"
#include "base/log.h"
#include "cloud/cloud_link.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/board/record_reset.h"
#include "printing/home_reminders.h"
#include "printing/ui_mainpage.h"

namespace {
// The board answers a reset before it is asked for the record; 30 ms leaves it room.
constexpr int RESET_SETTLE_MS = 30;

// The counters of the board's record as devInfo carries them, published by the library thread:
// a publish on the MQTT callback thread waits for acknowledgements that only this thread
// would read, and the client hangs.
void devinfo_push(ota_ctx_t *ctx) {
    if (!ctx) return;
    mqtt_devinfo_options(ctx);
    flags_update(&ctx->lock, ctx, FLAGS_MQTT_DEVINFO_QUERY, 0);
}
}  // namespace

void cloud_counter_reset(ota_ctx_t *ctx, cloud_counter_t which) {
    bool lcd = which == CLOUD_COUNTER_LCD;
    log_printf_lvl(LOG_LEVEL_INFO, "[ MQTT ] remote reset %s used count (MCU 记录归零)\n",
                   lcd ? "LCD" : "release film");
    // Kept until the board's record shows it, should the board not answer now.
    device_record_reset_request(lcd ? 1 : 0);
    (lcd ? lcd_cnt : release_film_cnt).store(0);
    sleep_ms(RESET_SETTLE_MS);
    drel_ota_wait_device_record();
    devinfo_push(ctx);
    ui_async_maintenance_warn_hide(lcd ? 1 : 0);
}
