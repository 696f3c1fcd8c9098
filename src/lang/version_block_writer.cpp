/*
 * Builds version blocks as trees of VersionBlock values and turns them into bytes. The block
 * helpers fill in the type and value length of a node, program_version_block joins such nodes into
 * the program's own tree, and write_version_block writes a tree depth first into one buffer.
 * Padding is measured from the start of that buffer, so the root has to begin at offset 0. Version
 * numbers are parsed from text and printed back by the last two functions.
 */
#include "lang/version_block_writer.h"

#include <charconv>
#include <stdexcept>

#include "disk/le.h"
#include "lang/fixed_file_info.h"

namespace tallowin {
namespace {

// U.S. English in the Unicode code page: the string table's key and the
// translation that VarFileInfo lists.
constexpr uint16_t kLanguageUsEnglish = 0x0409;
constexpr uint16_t kCodePageUnicode = 0x04B0;
// Spells kLanguageUsEnglish and kCodePageUnicode as four hexadecimal digits each, so the three
// must change together.
constexpr const char* kStringTableKey = "040904B0";

// Decodes UTF-8 into UTF-16; a malformed sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits tell how many bytes follow: 0xC3 gives 1, 0xE2 gives 2, 0xF0
        // gives 3. A stray continuation byte such as 0x82 gives -1 and is rejected below.
        const int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
        uint32_t code = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
        // Requires all the following bytes to be present, which keeps the loop's index inside the
        // text.
        bool valid = extra >= 0 && text.size() - i > static_cast<std::size_t>(extra);
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Only one byte is skipped, so decoding resumes at the very next one; a text ending in the
        // cut-off sequence E2 82 yields two U+FFFD.
        if (!valid || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        // Codes past 16 bits become a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give
        // 0xD83D and lower ten bits 0xDE00.
        if (code >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

void append_u16(std::vector<std::byte>& out, uint16_t value) {
    out.push_back(static_cast<std::byte>(value & 0xFF));
    out.push_back(static_cast<std::byte>(value >> 8));
}

void append_text(std::vector<std::byte>& out, std::string_view text) {
    for (const char16_t unit : utf8_to_utf16(text)) append_u16(out, unit);
    append_u16(out, 0);
}

void pad(std::vector<std::byte>& out) { out.resize(version_block::align(out.size())); }

void write_block(const VersionBlock& block, std::vector<std::byte>& out) {
    const std::size_t start = out.size();
    append_u16(out, 0);  // the total length, known once the children are written
    append_u16(out, block.value_length);
    append_u16(out, block.type);
    append_text(out, block.key);
    pad(out);
    out.insert(out.end(), block.value.begin(), block.value.end());
    for (const auto& child : block.children) {
        pad(out);
        write_block(child, out);
    }
    const std::size_t length = out.size() - start;
    // Checked before the cast below, which would otherwise cut the length to 16 bits.
    if (length > 0xFFFF) throw std::length_error("version block \"" + block.key + "\" is longer than 65535 bytes");
    write_le<uint16_t>(out, start + version_block::kLengthOffset, static_cast<uint16_t>(length));
}

}  // namespace

VersionBlock text_block(std::string key, std::string_view text) {
    VersionBlock block{std::move(key), version_block::kTextValue, 0, {}, {}};
    if (text.empty()) return block;
    append_text(block.value, text);
    block.value_length = static_cast<uint16_t>(block.value.size() / 2);
    return block;
}

VersionBlock binary_block(std::string key, std::vector<std::byte> value, uint16_t type) {
    // Taken before the value is moved away. A value over 65535 bytes would wrap here, but
    // write_block then throws for the whole block.
    const auto length = static_cast<uint16_t>(value.size());
    return VersionBlock{std::move(key), type, length, std::move(value), {}};
}

VersionBlock parent_block(std::string key, std::vector<VersionBlock> children) {
    return VersionBlock{std::move(key), version_block::kTextValue, 0, {}, std::move(children)};
}

std::vector<std::byte> fixed_file_info_bytes(const VersionNumbers& version) {
    namespace fixed = fixed_file_info;
    std::vector<std::byte> bytes(fixed::kSize);
    const uint32_t high = static_cast<uint32_t>(version[0]) << 16 | version[1];
    const uint32_t low = static_cast<uint32_t>(version[2]) << 16 | version[3];
    write_le(bytes, fixed::kSignatureOffset, fixed::kSignature);
    write_le(bytes, fixed::kStructureVersionOffset, fixed::kStructureVersion);
    write_le(bytes, fixed::kFileVersionHighOffset, high);
    write_le(bytes, fixed::kFileVersionLowOffset, low);
    write_le(bytes, fixed::kProductVersionHighOffset, high);
    write_le(bytes, fixed::kProductVersionLowOffset, low);
    write_le(bytes, fixed::kFlagsMaskOffset, fixed::kFlagsMask);
    write_le(bytes, fixed::kFileTypeOffset, fixed::kFileTypeApplication);
    // Flags, operating system (unknown: this is not a Windows file), subtype
    // and date stay 0.
    return bytes;
}

std::vector<std::byte> write_version_block(const VersionBlock& block) {
    std::vector<std::byte> out;
    write_block(block, out);
    return out;
}

VersionBlock program_version_block(std::string_view product_name, const VersionNumbers& version) {
    const std::string file_version = version_text(version);
    VersionBlock strings = parent_block(
        version_block::kStringFileInfoKey,
        {parent_block(kStringTableKey, {text_block("ProductName", product_name), text_block("FileVersion", file_version),
                                        text_block("ProductVersion", file_version)})});
    // Language first, then code page, the same order as in kStringTableKey.
    std::vector<std::byte> translation;
    append_u16(translation, kLanguageUsEnglish);
    append_u16(translation, kCodePageUnicode);
    VersionBlock translations =
        parent_block(version_block::kVarFileInfoKey, {binary_block(version_block::kTranslationKey, translation)});
    VersionBlock root = binary_block(version_block::kRootKey, fixed_file_info_bytes(version));
    root.children = {std::move(strings), std::move(translations)};
    return root;
}

std::optional<VersionNumbers> parse_version_numbers(std::string_view text) {
    VersionNumbers numbers{};
    std::size_t count = 0;
    while (true) {
        const auto dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        uint16_t number = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
        // The count is tested before the store below, so a fifth number is refused instead of
        // written past the array.
        if (part.empty() || error != std::errc{} || end != part.data() + part.size() || count == numbers.size())
            return std::nullopt;
        numbers[count++] = number;
        if (dot == std::string_view::npos) return numbers;
        text.remove_prefix(dot + 1);
    }
}

std::string version_text(const VersionNumbers& version) {
    return std::to_string(version[0]) + '.' + std::to_string(version[1]) + '.' + std::to_string(version[2]) + '.' +
           std::to_string(version[3]);
}

}  // namespace tallowin
