// The forms of the record walk this build can run, so each can be held to the one-by-one walk
// whatever processor the tests run on. `rle_walk_records` runs the fastest form at hand.
#pragma once
#include <cstddef>
#include <cstdint>

enum class RecordWalkForm {
    OneByOne,  // lead byte to lead byte
    Lanes16,   // 16-byte chunks through the compiler's vector types (NEON, SSSE3)
    Chunks64,  // 64-byte chunks through AVX-512 VBMI
};

// Whether this build and processor run `form`.
bool rle_walk_form_available(RecordWalkForm form);

// `rle_walk_records` in the given form, which must be available.
size_t rle_walk_records_in(RecordWalkForm form, const uint8_t *p, size_t avail, size_t want);
