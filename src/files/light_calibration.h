// The light-uniformity calibration from a service stick: the gray mask written into the FPGA's
// configuration flash, the light power stored, then a white exposure of the given length for
// the measurement. Holds the printer's hardware (HW_LIGHT_TEST) for its run and is refused
// while another holds it; the flash is claimed like the update's writers claim it.
#pragma once
#include <cstddef>
#include <cstdio>

// Files in the stick's root.
constexpr const char *LIGHT_MASK_FILE = "Q9XVorn_GrayAdjustFlie.bin";
constexpr const char *LIGHT_ENERGY_FILE = "Q9XVorn_EnergyCalibrateFlie.txt";

// Values of the energy file; a missing key leaves 0 (and no light power).
struct energy_calibration_t {
    int gray_update_s;  // settling time after the mask is written
    int exposure_s;     // length of the white exposure
    int pwm;            // light power, 0..100
    bool has_pwm;
};

// Reads the energy file: per line (255 characters, the rest of a longer line dropped) the first
// of "grayUpdateTime:", "exposureTime:", "pwm:" found anywhere in it takes the decimal number
// after the line's first ":". False, with the reason in `why`, for a value that is not a whole
// number, a negative time or a light power outside 0..100.
bool energy_file_read(FILE *f, energy_calibration_t *out, char *why, size_t why_cap);

// Looks for both files in the stick's root and starts the calibration thread.
void Light_uniformity_test();
// The calibration itself (its thread's body; tests call it on their own thread).
void *Light_uniformity_test_pthread(void *arg);
// The failure report: logs `info` and shows it in an "error" box with an "OK" button.
void Light_uniformity_test_pthread_exit(const char *info);
