// Fuzz target of the one path resolver: any URL either is refused or names a place below one of
// the two storage roots, with no ".." and no empty or over-long segment.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "network/sdcp/sdcp_path.h"
#include "platform/usb_stick.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the flags and whether a stick is mounted.
    uint8_t mode = data[0];
    snprintf(g_usb_dev, sizeof g_usb_dev, "%s", (mode & 4) ? "sda1" : "");
    std::string_view url(reinterpret_cast<const char *>(data + 1), size - 1);
    sdcp_place_t place;
    if (sdcp_url_to_place(url, mode & 1, mode & 2, &place).fault != sdcp_url_fault::None) return 0;
    std::string logical = place.logical();
    if (logical.find("..") != std::string::npos || logical.size() > SDCP_PATH_MAX) __builtin_trap();
    if (logical.rfind(SDCP_LOCAL_ROOT, 0) != 0 && logical.rfind(SDCP_USB_ROOT_PREFIX, 0) != 0)
        __builtin_trap();
    if (place.rel.find("//") != std::string::npos) __builtin_trap();
    return 0;
}
