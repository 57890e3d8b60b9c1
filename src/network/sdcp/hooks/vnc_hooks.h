// The remote-view and UI-automation hooks as one optional module: off unless the setting
// PRINTER_UI_HOOKS enables it (sdcp_settings.h); then the LAN link's start brings up the
// private folder, the pointer device, the remote view, the status monitor and a toolkit timer
// that reads the command file, and its stop takes them down again.
#pragma once

inline constexpr unsigned VNC_POLL_MS = 250;

// 0, or -1 when the private folder cannot be had (nothing started then).
int vnc_hooks_start();
void vnc_hooks_stop();
