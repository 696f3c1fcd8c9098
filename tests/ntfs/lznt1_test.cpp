// The LZNT1 decoder on chunks made by hand: the published example, stored
// and compressed chunks, the split of a back reference as a chunk grows, and
// every inconsistency refused without reading or writing out of bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ntfs/lznt1.h"

namespace tallowin {
namespace {

std::vector<std::byte> bytes(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (const int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

std::string text_of(const std::vector<std::byte>& data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data.data()), size);
}

TEST(Lznt1, DecodesThePublishedExample) {
    // The example of Microsoft's description of the format: one 59-byte
    // chunk giving a 142-byte string with its NUL.
    const auto input = bytes({0x38, 0xb0, 0x88, 0x46, 0x23, 0x20, 0x00, 0x20, 0x47, 0x20, 0x41, 0x00, 0x10, 0xa2, 0x47,
                              0x01, 0xa0, 0x45, 0x20, 0x44, 0x00, 0x08, 0x45, 0x01, 0x50, 0x79, 0x00, 0xc0, 0x45, 0x20,
                              0x05, 0x24, 0x13, 0x88, 0x05, 0xb4, 0x02, 0x4a, 0x44, 0xef, 0x03, 0x58, 0x02, 0x8c, 0x09,
                              0x16, 0x01, 0x48, 0x45, 0x00, 0xbe, 0x00, 0x9e, 0x00, 0x04, 0x01, 0x18, 0x90, 0x00});
    std::vector<std::byte> output(4096, std::byte{0x55});
    const Lznt1Result result = lznt1_decompress(input, output);
    ASSERT_TRUE(result.ok) << result.error;
    const std::string expected =
        "F# F# G A A G F# E D D E F# F# E E F# F# G A A G F# E D D E F# E D D E E F# D E F# G F# D E F# G F# E D E A "
        "F# F# G A A G F# E D D E F# E D D";
    EXPECT_EQ(result.produced, 142u);
    EXPECT_EQ(text_of(output, 142), expected + std::string(1, '\0'));
}

TEST(Lznt1, ShortChunksLeaveZerosUpToTheNextChunkAndStoredChunksAreCopied) {
    // Chunk 1, compressed: 'a' then a reference of displacement 1 and length
    // 5 (token 2 at position 1: 12 length bits). Chunk 2, stored: "xyz".
    const auto input = bytes({0x03, 0xB0, 0x02, 'a', 0x02, 0x00, 0x02, 0x30, 'x', 'y', 'z', 0x00, 0x00});
    std::vector<std::byte> output(8192, std::byte{0x55});
    const Lznt1Result result = lznt1_decompress(input, output);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(text_of(output, 6), "aaaaaa");
    EXPECT_EQ(output[6], std::byte{0});
    EXPECT_EQ(output[4095], std::byte{0});
    EXPECT_EQ(text_of(output, 4099).substr(4096), "xyz");
    EXPECT_EQ(result.produced, 4099u);
}

TEST(Lznt1, TheDisplacementTakesMoreBitsAsTheChunkGrows) {
    // 17 literals, then a reference at position 17: (17 - 1) >= 16 gives a
    // 11-bit length and a 5-bit displacement. Token (16 << 11) | 0 copies 3
    // bytes from 17 back: "abc".
    std::vector<std::byte> body = bytes({0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',
                                         0x00, 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p',
                                         0x02, 'q', 0x00, 0x80});
    std::vector<std::byte> input = bytes({static_cast<int>((body.size() - 1) & 0xFF), 0xB0});
    input.insert(input.end(), body.begin(), body.end());
    std::vector<std::byte> output(4096);
    const Lznt1Result result = lznt1_decompress(input, output);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(text_of(output, result.produced), "abcdefghijklmnopqabc");
}

struct RefusedCase {
    const char* what;
    std::vector<std::byte> input;
    std::size_t output_size;
};

class Lznt1Refuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Lznt1Refuses, AnInconsistentStream) {
    const RefusedCase& c = GetParam();
    std::vector<std::byte> output(c.output_size);
    const Lznt1Result result = lznt1_decompress(c.input, output);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lznt1Refuses,
    ::testing::Values(
        RefusedCase{"bad signature", bytes({0x03, 0xA0, 0x02, 'a', 0x02, 0x00}), 4096},
        RefusedCase{"body past the input", bytes({0x09, 0xB0, 0x02, 'a', 0x02, 0x00}), 4096},
        RefusedCase{"reference cut by the body's end", bytes({0x02, 0xB0, 0x02, 'a', 0x02}), 4096},
        RefusedCase{"reference before any byte", bytes({0x02, 0xB0, 0x01, 0x00, 0x00}), 4096},
        RefusedCase{"reference before the chunk's start", bytes({0x03, 0xB0, 0x02, 'a', 0x00, 0x10}), 4096},
        // 'a' then a reference of length 4098: one byte past the chunk's 4096.
        RefusedCase{"chunk decodes past 4096 bytes", bytes({0x03, 0xB0, 0x02, 'a', 0xFF, 0x0F}), 8192},
        RefusedCase{"chunk decodes past the output", bytes({0x03, 0xB0, 0x02, 'a', 0x02, 0x00}), 4},
        RefusedCase{"stored chunk larger than the output", bytes({0x02, 0x30, 'x', 'y', 'z'}), 2},
        RefusedCase{"more chunks than the output holds",
                    bytes({0x00, 0x30, 'x', 0x00, 0x30, 'y'}), 4096}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(Lznt1, AnEmptyOrZeroHeaderedInputDecodesToNothing) {
    std::vector<std::byte> output(4096, std::byte{7});
    EXPECT_TRUE(lznt1_decompress({}, output).ok);
    const auto zero = bytes({0x00, 0x00, 0x41});
    const Lznt1Result result = lznt1_decompress(zero, output);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.produced, 0u);
    EXPECT_EQ(output[0], std::byte{7});
}

}  // namespace
}  // namespace tallowin
