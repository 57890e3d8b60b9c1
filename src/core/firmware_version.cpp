// Storage of the program's version text.
#include "core/firmware_version.h"

char lvgl_version[20];
