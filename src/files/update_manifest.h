// The version manifest of an update stick ("version_manifest.ini" in the update folder): the
// version text of each component in the package, compared with the running versions. The last
// parse is kept under its own lock for the getters (any thread).
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

constexpr const char *UPDATE_MANIFEST_NAME = "version_manifest.ini";
// Longest line piece read; the rest of a longer line is dropped.
constexpr size_t MANIFEST_LINE_MAX = 127;
// Capacity of a version text (a longer value keeps its first 31 characters).
constexpr size_t MANIFEST_TEXT_SIZE = 32;

struct usb_manifest_t {
    char lvgl[MANIFEST_TEXT_SIZE];
    char mcu[MANIFEST_TEXT_SIZE];
    char fpga[MANIFEST_TEXT_SIZE];
    char heater[MANIFEST_TEXT_SIZE];
    bool parsed;
};

// The logical path of the manifest on the stick of device `usb_dev`.
std::string usb_manifest_path(const std::string &usb_dev);
// Reads manifest lines from `f` (parsed is set; nothing is kept).
usb_manifest_t usb_version_manifest_read(FILE *f);

// Reads the stick's manifest for device `usb_dev` and keeps it for the getters: 1 parsed,
// 0 file missing (or not a readable file).
int usb_version_manifest_parse(const char *usb_dev);
// A copy of the manifest kept by the last parse.
usb_manifest_t usb_manifest_snapshot();
// The manifest's text for "lvgl", "mcu", "fpga" or "heater"; "" for another key or when no
// manifest is parsed.
std::string usb_manifest_get_version(const char *key);
// 1 when a manifest is parsed and one of its versions is newer than the running one.
int usb_version_has_newer();
// 1 when `manifest_ver` is newer than `current_ver` (dotted compare; the segments of "fpga" are
// hexadecimal, as the FPGA reports its version bytes).
int seg_has_newer(const char *name, const char *manifest_ver, const char *current_ver);
// Whitespace normalisation in place: blanks and tabs squeezed, ends trimmed.
void prune_white_block(char *s, size_t len);
