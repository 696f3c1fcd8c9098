#include "lang/version_info.h"

#include <algorithm>
#include <charconv>

#include "lang/fixed_file_info.h"
#include "lang/version_block_header.h"
#include "lang/wide_text.h"

// The program's version block, written by tallowin_version_block at build time.
extern const std::string_view embedded_version_block_bin;

namespace tallowin {
namespace {

namespace layout = version_block;

// Every length and offset of the block is checked before it is used; one
// that points outside its parent or the data makes the block damaged.
[[noreturn]] void damaged() { throw VersionInfoError(kInvalidVersionResource); }

struct BlockHeader {
    std::size_t end = 0;           // offset just past the block
    std::size_t value_length = 0;  // as stated: bytes, or characters of a text
    std::size_t value_start = 0;   // after the key and its padding
    std::string key;
};

// The UTF-16 text from `offset` up to its zero, which must lie before `end`;
// `after` is set just past the zero.
std::u16string read_text(Bytes data, std::size_t offset, std::size_t end, std::size_t& after) {
    std::u16string text;
    for (std::size_t at = offset; fits(end, at, 2); at += 2) {
        const char16_t unit = u16le(data, at);
        if (unit == 0) {
            after = at + 2;
            return text;
        }
        text.push_back(unit);
    }
    damaged();
}

// Reads the header of the block at `position`, which must lie wholly before
// `limit` (its parent's end). Padding is measured from the start of the
// data, where a loaded resource begins on a multiple of 4 in memory, so the
// two measures agree.
BlockHeader read_header(Bytes data, std::size_t position, std::size_t limit) {
    if (!fits(limit, position, layout::kKeyOffset)) damaged();
    const std::size_t length = u16le(data, position + layout::kLengthOffset);
    if (length > limit - position) damaged();
    BlockHeader header;
    header.end = position + length;
    header.value_length = u16le(data, position + layout::kValueLengthOffset);
    std::size_t key_end = 0;
    header.key = wide_to_ansi(read_text(data, position + layout::kKeyOffset, header.end, key_end));
    // A block that ends right after its key may leave out the padding.
    header.value_start = std::min(layout::align(key_end), header.end);
    return header;
}

// Where the children of a block that holds no text begin: past its value.
std::size_t first_child(const BlockHeader& block) {
    if (block.value_length > block.end - block.value_start) damaged();
    return layout::align(block.value_start + block.value_length);
}

// Four hexadecimal digits of a string table's key.
uint32_t hex_field(std::string_view digits) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) damaged();
    return value;
}

bool same_key(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

Bytes program_version_resource() {
    return as_bytes_of(embedded_version_block_bin.data(), embedded_version_block_bin.size());
}

TVersionInfo::TVersionInfo() : TVersionInfo(program_version_resource()) {}

TVersionInfo::TVersionInfo(Bytes resource) : Data(resource) {
    if (Data.empty()) throw VersionInfoError(kUnableToLoadVersionInfo);
}

std::string TVersionInfo::GetValue(std::string_view key) { return GetStringValue(key).Value; }

const TVersionStringValue& TVersionInfo::GetStringValue(std::string_view key) {
    if (Parse())
        for (const auto& [name, value] : Strings)
            if (same_key(name, key)) return value;
    throw VersionInfoError(kKeyNotFound);
}

std::optional<std::array<uint16_t, 4>> TVersionInfo::fixed_file_version() {
    namespace fixed = fixed_file_info;
    if (!Parse() || !FixedInfo || !fits(*FixedInfo, fixed::kFileVersionHighOffset, 8)) return std::nullopt;
    const uint32_t high = u32le(*FixedInfo, fixed::kFileVersionHighOffset);
    const uint32_t low = u32le(*FixedInfo, fixed::kFileVersionLowOffset);
    return std::array<uint16_t, 4>{static_cast<uint16_t>(high >> 16), static_cast<uint16_t>(high),
                                   static_cast<uint16_t>(low >> 16), static_cast<uint16_t>(low)};
}

// A block with a fixed part is walked once; one without is walked at each
// look-up, with the same result.
bool TVersionInfo::Parse() {
    if (FixedInfo) return true;
    try {
        walk();
        return true;
    } catch (const VersionInfoError&) {
        // Nothing of a damaged block is kept, so every later look-up fails
        // the same way instead of finding what was read before the damage.
        FixedInfo.reset();
        Strings.clear();
        return false;
    }
}

void TVersionInfo::walk() {
    Strings.clear();
    const BlockHeader root = read_header(Data, 0, Data.size());
    std::size_t position = root.value_start;
    if (root.value_length != 0) {
        if (root.value_length > root.end - root.value_start) damaged();
        FixedInfo = Data.subspan(root.value_start, root.value_length);
        if (!fits(*FixedInfo, fixed_file_info::kSignatureOffset, 4) ||
            u32le(*FixedInfo, fixed_file_info::kSignatureOffset) != fixed_file_info::kSignature)
            throw VersionInfoError(kInvalidVersionResource);
        position = layout::align(root.value_start + root.value_length);
    }
    while (position < root.end) {
        const BlockHeader child = read_header(Data, position, root.end);
        if (child.key == layout::kStringFileInfoKey) {
            read_string_tables(first_child(child), child.end);
        } else if (child.key == layout::kVarFileInfoKey) {
            // The Var blocks only list translations; their headers are still
            // checked so that a damaged one is noticed.
            for (std::size_t var = first_child(child); var < child.end;)
                var = layout::align(read_header(Data, var, child.end).end);
        } else {
            break;  // an unknown block ends the walk
        }
        position = layout::align(child.end);
    }
}

void TVersionInfo::read_string_tables(std::size_t first_table, std::size_t end) {
    for (std::size_t position = first_table; position < end;) {
        const BlockHeader table = read_header(Data, position, end);
        const std::string_view key = table.key;
        const uint32_t language = hex_field(key.substr(0, 4));
        const uint32_t code_page = hex_field(key.substr(std::min<std::size_t>(4, key.size()), 4));
        // Only the last string table of the block survives.
        Strings.clear();
        for (std::size_t string = first_child(table); string < table.end;) {
            const BlockHeader entry = read_header(Data, string, table.end);
            std::size_t value_end = 0;
            const std::string value =
                entry.value_length == 0 ? std::string{} : wide_to_ansi(read_text(Data, entry.value_start, entry.end, value_end));
            Strings.emplace_back(entry.key, TVersionStringValue{value, code_page, language});
            string = layout::align(entry.end);
        }
        position = layout::align(table.end);
    }
}

}  // namespace tallowin
