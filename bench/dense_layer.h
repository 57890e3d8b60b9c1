// The dense full-size layer the layer benchmarks use: a noise field over the whole panel, the
// most records a byte.
#pragma once
#include <cstdint>
#include <vector>

#include "lib/vxm_writer.h"

inline const std::vector<uint8_t> &dense_layer_records() {
    static const std::vector<uint8_t> records = [] {
        VxmDescription d;
        d.lines = 6230;
        d.shapes.push_back({VxmShape::Noise, 0, 0, 15104, 6230, 0});
        std::vector<uint8_t> r;
        vxm_layer_records(d, 1, &r);
        return r;
    }();
    return records;
}
