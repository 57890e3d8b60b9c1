// The boxes that the print engine's and the boards' reports open: a main board that stopped
// answering, a strain sensor that is not connected, a motor fault, a heater board that stopped
// answering, a print ended by an error, a print that could not start, and the low chamber
// temperature before a print. Warnings light the alarm and their OK button restores the
// configured status light. The boards' faults ask the user to act on the printer: each holds
// every new print start until it is answered.
#pragma once

// Any thread.
void mcu_error_box();
// With `printing`, and while a print is under way when the box is built, the box offers Stop
// Printing beside Ignore; else only OK.
void pressure_sensor_error_box(int printing);
// The end of a print: a pressure-sensor box that still offers Stop Printing keeps only its OK
// (opened again in that form, without a new alarm). UI thread or `mutex` held.
void pressure_sensor_error_box_print_ended();
void motor_error_box();
// Any thread: the FPGA, the masking LCD's controller, stopped answering.
void lcd_link_error_box();
// The heater board stopped answering while the heater is switched on (alarm).
void heater_error_box();
void low_temperature_box();
// UI thread or `mutex` held: the error that ended a print (alarm; it belongs to the home page,
// where the print's end leads) and a plain notice.
void print_error_box(const char *title, const char *info);
void print_notice_box(const char *title, const char *info);
