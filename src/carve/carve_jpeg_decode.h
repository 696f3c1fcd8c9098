#pragma once
// A check of a baseline JPEG's entropy-coded data by decoding it with the
// file's own Huffman tables: every code must be one of the tables' and no
// block may hold more than 64 coefficients. Random bytes fail within a few
// blocks, where the marker rules alone let them pass for hundreds of bytes
// and may even meet an EOI; so a second piece is taken only where the
// decoding of the first goes on through it.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "carve/carve_walker.h"

namespace tallowin::carve {

class JpegScanDecoder {
public:
    // The file's bytes before its last scan's data (SOI up to the end of
    // that SOS header); false when that is no baseline or extended
    // sequential picture with Huffman tables, or it uses restart markers.
    bool set_up(Bytes headers);
    // The entropy-coded bytes that follow, in order (0xFF 0x00 pairs as they
    // lie). False once they cannot be decoded; a marker other than a
    // stuffed zero ends the data (`ended` then says so).
    bool feed(Bytes data);
    bool ended() const { return ended_; }
    // Whether the data ended after as many MCUs as the frame holds (the last
    // one may stay undecoded: its padding bits are cut short).
    bool complete() const { return ended_ && (mcus_ == expected_mcus_ || mcus_ + 1 == expected_mcus_); }

private:
    struct Table {
        std::array<int32_t, 18> max_code{};
        std::array<int32_t, 17> value_at{};
        std::array<int32_t, 17> min_code{};
        std::vector<uint8_t> values;
        bool present = false;
    };
    struct Component {
        int blocks_per_mcu = 1;
        int dc = 0, ac = 0;
    };
    bool table(Bytes segment);
    bool bit(int& out);
    bool decode(const Table& t, int& symbol);
    bool skip_bits(int count);
    bool block(const Component& c);

    struct Tables {
        std::array<Table, 4> dc{}, ac{};
    };
    // Shared by the copies a search for a second piece makes of a decoder.
    std::shared_ptr<Tables> tables_ = std::make_shared<Tables>();
    std::vector<Component> scan_;
    std::vector<uint8_t> bytes_;  // unstuffed, not yet decoded
    std::size_t byte_at_ = 0;
    int bit_at_ = 0;
    bool pending_ff_ = false;
    bool ended_ = false;
    int64_t mcus_ = 0;
    int64_t expected_mcus_ = -1;
};

}  // namespace tallowin::carve
