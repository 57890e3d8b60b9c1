// The hand-off of a chosen file to the print engine (`printFilePath`, `g_print_type` and
// `timelapse_open` are set by the caller), with copying a stick file to local storage first.
#pragma once

// Starts the print of `printFilePath` (UI thread).
void print_start();
