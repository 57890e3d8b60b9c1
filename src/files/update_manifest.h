// The version manifest of an update stick ("version_manifest.ini" in the update folder): the
// version text of each component in the package, compared with the running versions.
#pragma once
#include <cstddef>
#include <string>

constexpr const char *UPDATE_MANIFEST_NAME = "version_manifest.ini";

// Reads the stick's manifest for device `usb_dev`: 1 parsed, 0 file missing.
int usb_version_manifest_parse(const char *usb_dev);
// The manifest's text for "lvgl", "mcu", "fpga" or "heater"; "" for another key or when no
// manifest is parsed.
std::string usb_manifest_get_version(const char *key);
// 1 when a manifest is parsed and one of its versions is newer than the running one.
int usb_version_has_newer();
// 1 when `manifest_ver` is newer than `current_ver` (dotted compare).
int seg_has_newer(const char *name, const char *manifest_ver, const char *current_ver);
// Whitespace normalisation in place: blanks and tabs squeezed, ends trimmed.
void prune_white_block(char *s, size_t len);
