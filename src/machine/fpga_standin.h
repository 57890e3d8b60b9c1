// The FPGA and panel lines the start-up and shutdown drive, until the exposure link lands.
#pragma once

extern char fpga_version[32];

void RequestedVersion();
void exposure_lcd_control(int on);
void fpga_teok_monitor_start();
// Backlight line 40: 1 on, 0 off.
void backlight_control(int on);
// Panel power down: line 17 low, line 41 high.
void panel_exit();
