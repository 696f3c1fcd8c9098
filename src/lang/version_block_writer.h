#pragma once
// Composes version blocks in the layout the version reader walks. The build
// uses it to write the program's own block; tests use it to compose damaged
// and unusual ones.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lang/version_block_header.h"

namespace tallowin {

using VersionNumbers = std::array<uint16_t, 4>;

struct VersionBlock {
    std::string key;
    uint16_t type = version_block::kTextValue;
    uint16_t value_length = 0;  // as the header states it
    std::vector<std::byte> value;
    std::vector<VersionBlock> children;
};

// A String block: the text in UTF-16 with its zero, its length counted in
// characters; an empty text has no value at all.
VersionBlock text_block(std::string key, std::string_view text);

// A block with a binary value, its length counted in bytes.
VersionBlock binary_block(std::string key, std::vector<std::byte> value, uint16_t type = version_block::kBinaryValue);

// A block that only holds children: "StringFileInfo", a string table, "VarFileInfo".
VersionBlock parent_block(std::string key, std::vector<VersionBlock> children);

// The fixed file information with this file and product version.
std::vector<std::byte> fixed_file_info_bytes(const VersionNumbers& version);

// The bytes of a block and its children; std::length_error when a block
// exceeds the 16-bit length field.
std::vector<std::byte> write_version_block(const VersionBlock& block);

// The program's own block: the fixed part and one string table (U.S. English,
// Unicode) with ProductName, FileVersion and ProductVersion, and its
// translation in VarFileInfo.
VersionBlock program_version_block(std::string_view product_name, const VersionNumbers& version);

// "0.1.0.0" or "2.3": up to four decimal numbers of 0 to 65535, missing ones 0.
std::optional<VersionNumbers> parse_version_numbers(std::string_view text);

// Four numbers separated by dots.
std::string version_text(const VersionNumbers& version);

}  // namespace tallowin
