// Stand-in until the hardware-testing screen reads it: only the flag.
#include "settings/hardware_test.h"

int goto_camera_test;
