// The cloud's maintenance-counter reset (see the header).
#include "cloud/cloud_counter_reset.h"

#include "base/clock.h"
#include "base/log.h"
#include "cloud/cloud_link.h"
#include "machine/board/board_commands.h"
#include "printing/home_reminders.h"
#include "printing/ui_mainpage.h"

namespace {
// The board answers a reset before it is asked for the record; 30 ms leaves it room.
constexpr int RESET_SETTLE_MS = 30;
}  // namespace

void cloud_counter_reset(ota_ctx_t *ctx, cloud_counter_t which) {
    bool lcd = which == CLOUD_COUNTER_LCD;
    log_printf_lvl(LOG_LEVEL_INFO, "[ MQTT ] remote reset %s used count (MCU 记录归零)\n",
                   lcd ? "LCD" : "release film");
    if (!Reset_Device_Record(lcd ? 1 : 0))
        log_printf_lvl(LOG_LEVEL_ERROR, "[ MQTT ] remote reset %s: board command not sent\n",
                       lcd ? "LCD" : "release film");
    (lcd ? lcd_cnt : release_film_cnt).store(0);
    sleep_ms(RESET_SETTLE_MS);
    drel_ota_wait_device_record();
    mqtt_report_devinfo(ctx);
    ui_async_maintenance_warn_hide(lcd ? 1 : 0);
}
