// libFuzzer target: camera frames through the H264 key-frame test, which walks start codes
// to the end of the buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/log.h"
#include "cloud/camera/camera.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    g_log_level = -1;
    cam.type = TYPE_H264;
    // An exact-size copy, so reading one byte past the frame is caught.
    std::vector<uint8_t> frame(data, data + size);
    is_i_frame(frame.data(), int(frame.size()));
    h264_has_idr(frame.data(), int(frame.size()));
    return 0;
}
