// Backlight and panel lines are real GPIO writes; the FPGA queries are logged only.
#include "machine/fpga_standin.h"

#include "core/log.h"
#include "platform/gpio.h"

char fpga_version[32];

void RequestedVersion() { log_printf_lvl(LOG_LEVEL_DEBUG, "[ FPGA ] version query\n"); }
void exposure_lcd_control(int on) { log_printf_lvl(LOG_LEVEL_DEBUG, "[ FPGA ] exposure lcd %d\n", on); }
void fpga_teok_monitor_start() {}

void backlight_control(int on) {
    if (ss_gpio_set_value(40, on ? 1 : 0) < 0) log_printf_lvl(LOG_LEVEL_ERROR, "[ LCD ] backlight %d failed\n", on);
}

void panel_exit() {
    if (ss_gpio_set_value(17, 0) < 0 || ss_gpio_set_value(41, 1) < 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ LCD ] panel power down failed\n");
}
