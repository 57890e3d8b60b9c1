// The boxes that the print engine's and the boards' reports open: a main board that stopped
// answering, a strain sensor that is not connected, a motor fault, a print ended by an error, a
// print that could not start, and the low chamber temperature before a print. Warnings light
// the alarm and their OK button restores the configured status light.
#pragma once

// Any thread.
void mcu_error_box();
// With `printing` the box offers Stop Printing beside Ignore.
void pressure_sensor_error_box(int printing);
void motor_error_box();
void low_temperature_box();
// UI thread or `mutex` held: the error that ended a print (alarm) and a plain notice.
void print_error_box(const char *title, const char *info);
void print_notice_box(const char *title, const char *info);
