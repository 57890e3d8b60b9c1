// Board link as the core sees it until the serial link lands: reset, open, close, the
// queries the start-up and the heater supervision send, and the values they read back.
#pragma once
#include <atomic>

extern std::atomic<bool> mcu_alive;
extern char mcu_version[32];
extern char heater_version[32];
extern int G_StartUpdateMCUFlag;
extern int G_StartUpdateHEATERFlag;
extern int heater_air_working;

void mcu_reset(int wait);
// Opens "/dev/ttyS1" at 115200 baud; 0 or -1.
int UartContext_open_board_link();
void UartContext_Close();
void Read_Device_Record();
void fan_en(int fan1, int light, int fan2);
void Read_Heat_Temperature();
void read_mcu_version();
void PresetLights(int preset);
void mcu_log_flush();
// Resin temperature in °C from the last heater report.
float resin_temperature();
