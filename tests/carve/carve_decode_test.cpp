// The check of a JPEG's entropy-coded data against its own Huffman tables,
// which decides a second piece: the data must decode, and end after as many
// MCUs as the frame holds.
#include <gtest/gtest.h>

#include <vector>

#include "carve/carve_jpeg_decode.h"
#include "carve_samples.h"

namespace tallowin::carve {
namespace {

using samples::Blob;

Blob bytes(std::initializer_list<unsigned> values) {
    Blob out;
    for (unsigned v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

// A 16x16 grey picture: four blocks, each coded as DC "0" and AC end of
// block "0" (one code of one bit in each table), so every block is two
// zero bits and the whole scan one zero byte.
Blob headers() {
    return bytes({0xFF, 0xD8,                                                        // SOI
                  0xFF, 0xC0, 0, 11, 8, 0, 16, 0, 16, 1, 1, 0x11, 0,                  // SOF0 16x16, one component
                  0xFF, 0xC4, 0, 20, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // DC table 0: symbol 0
                  0xFF, 0xC4, 0, 20, 0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // AC table 0: end of block
                  0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0});                            // SOS
}

TEST(CarveJpegDecode, TheDataMustDecodeAndFillTheFrame) {
    struct Case {
        const char* name;
        Blob data;
        bool decodes;
        bool complete;
    };
    const Case cases[] = {
        {"four blocks, then EOI", bytes({0x00, 0xFF, 0xD9}), true, true},
        {"eight blocks where the frame holds four", bytes({0x00, 0x00, 0xFF, 0xD9}), true, false},
        {"no EOI yet", bytes({0x00}), true, false},
        {"a code no table has", bytes({0xC0, 0x00, 0xFF, 0xD9}), false, false},
        {"random bytes", samples::noise(1, 64), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegScanDecoder decoder;
        ASSERT_TRUE(decoder.set_up(headers()));
        EXPECT_EQ(decoder.feed(c.data), c.decodes);
        if (c.decodes) {
            EXPECT_EQ(decoder.complete(), c.complete);
        }
    }
}

TEST(CarveJpegDecode, PiecesFedApartDecodeAsOne) {
    JpegScanDecoder decoder;
    ASSERT_TRUE(decoder.set_up(headers()));
    ASSERT_TRUE(decoder.feed(bytes({0x00})));
    JpegScanDecoder copy = decoder;  // as a second piece's trial starts from the first's state
    ASSERT_TRUE(copy.feed(bytes({0xFF})));
    ASSERT_TRUE(copy.feed(bytes({0xD9})));
    EXPECT_TRUE(copy.complete());
    EXPECT_FALSE(decoder.complete());
}

TEST(CarveJpegDecode, PicturesItCannotJudgeAreRefused) {
    Blob progressive = headers();
    progressive[3] = std::byte{0xC2};
    Blob restarts = headers();
    const Blob dri = bytes({0xFF, 0xDD, 0, 4, 0, 8});
    restarts.insert(restarts.begin() + 2, dri.begin(), dri.end());
    for (const Blob& h : {progressive, restarts}) {
        JpegScanDecoder decoder;
        EXPECT_FALSE(decoder.set_up(h));
    }
}

}  // namespace
}  // namespace tallowin::carve
