// The beeper as a device: the script that sounds one beep ("/customer/beep.sh", optionally
// given a duration in microseconds) and the PWM period file that sets its tone.
#pragma once

// Starts one beep in the background (the script's default length when `beep_us` <= 0).
void beeper_output_sound(int beep_us);
// Writes the PWM period (the tone); logs when the file cannot be written.
void beeper_output_set_period(int period);
