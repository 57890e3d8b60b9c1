// The record walk of the file check and the layer skip: the bytes walked must be those of a
// walk from lead byte to lead byte, whatever the records, wherever the walk has to stop (the
// wanted count reached inside or at the end of a record, a record cut off by the bytes at hand),
// in every form the build has (whole chunks walked at once where the processor can), from any
// start, aligned or not.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "machine/fpga/fpga_image.h"
#include "machine/fpga/fpga_walk.h"
#include "support/case_name.h"

namespace {

// The walk as the format defines it, one record at a time.
size_t walk_one_by_one(const std::vector<uint8_t> &bytes, size_t avail, size_t want) {
    size_t i = 0;
    while (i < want && i < avail) {
        size_t size = rle_record_size(bytes[i]);
        if (i + size > avail) break;
        i += size;
    }
    return i;
}

// Records of random classes and lengths: lead bytes anywhere in 0..255, as many short records
// as a noise image has, with stretches of one-byte records (the longest chains in a chunk).
std::vector<uint8_t> random_records(size_t n, uint32_t seed, bool short_only) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    while (out.size() < n) {
        uint8_t lead = uint8_t(rng());
        if (short_only) lead = uint8_t(0x80 | (lead & 0x2F));  // class 10 without length byte
        out.push_back(lead);
        for (uint32_t k = 1; k < rle_record_size(lead); ++k) out.push_back(uint8_t(rng()));
    }
    out.resize(n);  // the last record may be cut off: the walk must not step into it
    return out;
}

struct WalkCase {
    const char *name;
    size_t bytes;
    bool short_only;
};

class RecordWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(RecordWalk, StopsWhereTheOneByOneWalkStops) {
    const WalkCase &c = GetParam();
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        const std::vector<uint8_t> bytes = random_records(c.bytes, seed, c.short_only);
        std::mt19937 rng(seed * 7919);
        for (int trial = 0; trial < 200; ++trial) {
            const size_t avail = trial == 0 ? bytes.size() : rng() % (bytes.size() + 1);
            const size_t want = trial == 1 ? bytes.size() + 10 : rng() % (bytes.size() + 10);
            ASSERT_EQ(rle_walk_records(bytes.data(), avail, want),
                      walk_one_by_one(bytes, avail, want))
                << "seed " << seed << " avail " << avail << " want " << want;
        }
    }
}

const RecordWalkForm kForms[] = {RecordWalkForm::OneByOne, RecordWalkForm::Lanes16,
                                 RecordWalkForm::Chunks64};

const char *form_name(RecordWalkForm form) {
    switch (form) {
        case RecordWalkForm::OneByOne:
            return "one by one";
        case RecordWalkForm::Lanes16:
            return "16-byte lanes";
        case RecordWalkForm::Chunks64:
            return "64-byte chunks";
    }
    return "?";
}

TEST_P(RecordWalk, EveryFormStopsWhereTheOneByOneWalkStopsFromAnyStart) {
    const WalkCase &c = GetParam();
    constexpr size_t kStarts = 64;  // every offset against the chunk and vector alignments
    const std::vector<uint8_t> bytes = random_records(c.bytes + kStarts, 11, c.short_only);
    std::mt19937 rng(104729);
    for (RecordWalkForm form : kForms) {
        if (!rle_walk_form_available(form)) continue;
        for (size_t start = 0; start < kStarts; ++start) {
            const std::vector<uint8_t> tail(bytes.begin() + long(start), bytes.end());
            for (int trial = 0; trial < 20; ++trial) {
                const size_t avail = trial == 0 ? c.bytes : rng() % (c.bytes + 1);
                const size_t want = trial == 1 ? c.bytes + 10 : rng() % (c.bytes + 10);
                ASSERT_EQ(rle_walk_records_in(form, bytes.data() + start, avail, want),
                          walk_one_by_one(tail, avail, want))
                    << form_name(form) << " start " << start << " avail " << avail << " want "
                    << want;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Records, RecordWalk,
                         ::testing::Values(WalkCase{"FewBytes", 9, false},
                                           WalkCase{"AboutOneChunk", 70, false},
                                           WalkCase{"ManyChunks", 70000, false},
                                           WalkCase{"OneByteRecordsOnly", 70000, true}),
                         CaseName());

// Each lead byte at each place of the first chunks, the rest one-byte records, for lengths
// around the chunk and batch sizes: every class seen entering, inside and leaving a chunk.
TEST(RecordWalk, EveryFormAgreesOnEachLeadByteAtEachPlace) {
    for (RecordWalkForm form : kForms) {
        if (!rle_walk_form_available(form)) continue;
        for (int lead = 0; lead < 256; ++lead) {
            for (size_t at = 0; at < 70; ++at) {
                std::vector<uint8_t> bytes(1100, 0x80);
                bytes[at] = uint8_t(lead);
                for (size_t avail : {15, 16, 20, 21, 63, 64, 68, 69, 255, 256, 260, 1023, 1100}) {
                    ASSERT_EQ(rle_walk_records_in(form, bytes.data(), avail, 1100),
                              walk_one_by_one(bytes, avail, 1100))
                        << form_name(form) << " lead " << lead << " at " << at << " avail "
                        << avail;
                }
            }
        }
    }
}

TEST(RecordWalk, WalksNothingWithoutBytesOrWithoutWant) {
    const std::vector<uint8_t> bytes(200, 0x00);
    EXPECT_EQ(rle_walk_records(bytes.data(), 0, 100), 0u);
    EXPECT_EQ(rle_walk_records(bytes.data(), bytes.size(), 0), 0u);
    // A five-byte record that the bytes at hand cut off is not entered.
    const uint8_t cut[4] = {0x70, 1, 2, 3};
    EXPECT_EQ(rle_walk_records(cut, sizeof cut, 100), 0u);
}

}  // namespace
