// The program's firmware version text, set once at start-up and read by the screens, the update
// check and the cloud reports.
#pragma once

extern char lvgl_version[20];
