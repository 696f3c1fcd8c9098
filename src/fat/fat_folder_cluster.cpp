#include "fat/fat_folder_cluster.h"

#include <algorithm>

#include "fat/fat_dir_entry.h"
#include "fat/fat_names.h"

namespace tallowin {
namespace {

// Bytes a FAT driver never writes into an 8.3 name: control characters,
// lower-case letters (the case lives in the case flags) and the characters
// the name rules forbid. 0x05 stands for 0xE5 in a name's first byte.
bool short_name_byte_ok(uint8_t b, std::size_t position) {
    if (b == 0x05 && position == 0) return true;
    if (b < 0x20 || (b >= 'a' && b <= 'z') || b == 0x7F) return false;
    switch (b) {
        case '"': case '*': case '+': case ',': case '/': case ':': case ';':
        case '<': case '=': case '>': case '?': case '[': case '\\': case ']': case '|':
            return false;
        default:
            return true;
    }
}

bool dot_name(Bytes entry, std::string_view dots) {
    const Bytes name = slice(entry, fat_dir::kName, fat_dir::kNameLength + fat_dir::kExtensionLength);
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto b = static_cast<char>(name[i]);
        if (b != (i < dots.size() ? '.' : ' ')) return false;
    }
    return !name.empty();
}

bool plausible_short_entry(Bytes entry) {
    const uint8_t attributes = u8(entry, fat_dir::kAttributes);
    if (attributes & (fat_dir::kAttrReserved40 | fat_dir::kAttrReserved80)) return false;
    if (dot_name(entry, ".") || dot_name(entry, "..")) return (attributes & fat_dir::kAttrDirectory) != 0;
    const Bytes name = slice(entry, fat_dir::kName, fat_dir::kNameLength + fat_dir::kExtensionLength);
    for (std::size_t i = 0; i < name.size(); ++i)
        if (!short_name_byte_ok(static_cast<uint8_t>(name[i]), i)) return false;
    return true;
}

uint32_t first_cluster_of(Bytes entry) {
    return static_cast<uint32_t>(u16le(entry, fat_dir::kFirstClusterHigh)) << 16 |
           u16le(entry, fat_dir::kFirstClusterLow);
}

constexpr uint8_t kOrdinalMask = 0x3F;
constexpr uint8_t kLastPiece = 0x40;
constexpr uint8_t kMostPieces = 20;  // 255 characters, 13 a piece
constexpr std::size_t kPieceType = 12;

bool piece_in_use(Bytes entry) {
    const uint8_t first = u8(entry, fat_dir::kName);
    return first != 0 && first != fat_dir::kDeletedMark && u8(entry, fat_dir::kAttributes) == fat_dir::kAttrLongName;
}

uint8_t ordinal_of(Bytes entry) { return u8(entry, fat_dir::kName) & kOrdinalMask; }

// A long-name piece's own fields: no type, no first cluster, an ordinal a
// name can have when it is in use.
bool piece_fields_ok(Bytes entry) {
    if (u8(entry, kPieceType) != 0 || u16le(entry, fat_dir::kFirstClusterLow) != 0) return false;
    if (u8(entry, fat_dir::kName) == fat_dir::kDeletedMark) return true;
    const uint8_t first = u8(entry, fat_dir::kName);
    return (first & 0x80) == 0 && ordinal_of(entry) >= 1 && ordinal_of(entry) <= kMostPieces;
}

}  // namespace

uint8_t short_name_checksum(Bytes entry) {
    uint8_t sum = 0;
    for (std::size_t i = 0; i < fat_dir::kNameLength + fat_dir::kExtensionLength; ++i)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + u8(entry, fat_dir::kName + i));
    return sum;
}

std::optional<LongNameEdge> long_name_left_open(Bytes cluster) {
    const std::size_t count = cluster.size() / fat_dir::kSize;
    if (count == 0) return std::nullopt;
    const Bytes last = slice(cluster, (count - 1) * fat_dir::kSize, fat_dir::kSize);
    if (!piece_in_use(last) || !piece_fields_ok(last)) return std::nullopt;
    const uint8_t checksum = u8(last, fat_lfn::kChecksum);
    uint8_t expected = ordinal_of(last);
    for (std::size_t i = count - 1;; --i) {
        const Bytes entry = slice(cluster, i * fat_dir::kSize, fat_dir::kSize);
        if (!piece_in_use(entry) || !piece_fields_ok(entry) || ordinal_of(entry) != expected ||
            u8(entry, fat_lfn::kChecksum) != checksum)
            return std::nullopt;
        if (u8(entry, fat_dir::kName) & kLastPiece) break;
        if (i == 0) break;
        ++expected;
    }
    return LongNameEdge{checksum, static_cast<uint8_t>(ordinal_of(last) - 1)};
}

std::optional<LaterFolderCluster> later_folder_cluster(Bytes cluster, uint32_t cluster_limit, int64_t volume_bytes) {
    if (cluster.size() < 2 * fat_dir::kSize || u8(cluster, fat_dir::kName) == 0) return std::nullopt;
    LaterFolderCluster found;
    bool names_a_cluster = false;
    std::size_t offset = 0;
    for (; fits(cluster, offset, fat_dir::kSize); offset += fat_dir::kSize) {
        const Bytes entry = slice(cluster, offset, fat_dir::kSize);
        const uint8_t first = u8(entry, fat_dir::kName);
        if (first == 0) break;
        const uint8_t attributes = u8(entry, fat_dir::kAttributes);
        if (attributes == fat_dir::kAttrLongName) {
            if (!piece_fields_ok(entry)) return std::nullopt;
            continue;
        }
        if (dot_name(entry, ".") || dot_name(entry, "..")) return std::nullopt;
        const bool deleted = first == fat_dir::kDeletedMark;
        if (!plausible_short_entry(entry)) return std::nullopt;
        if (attributes & fat_dir::kAttrVolumeLabel) continue;
        const uint32_t named = first_cluster_of(entry);
        const uint32_t size = u32le(entry, fat_dir::kFileSize);
        if (named == 1 || named >= cluster_limit) return std::nullopt;
        if ((attributes & fat_dir::kAttrDirectory) ? size != 0 : int64_t{size} > volume_bytes) return std::nullopt;
        if (named >= 2) names_a_cluster = true;
        if (!deleted) found.in_use = true;
    }
    if (!names_a_cluster) return std::nullopt;
    for (; offset < cluster.size(); ++offset)
        if (u8(cluster, offset) != 0) return std::nullopt;
    // The pieces that open the cluster, ordinals falling to 1, then the short
    // entry they name.
    std::size_t at = 0;
    const Bytes opening = slice(cluster, 0, fat_dir::kSize);
    if (piece_in_use(opening) && !(u8(opening, fat_dir::kName) & kLastPiece)) {
        const uint8_t checksum = u8(opening, fat_lfn::kChecksum);
        uint8_t expected = ordinal_of(opening);
        while (fits(cluster, at, fat_dir::kSize) && expected >= 1) {
            const Bytes entry = slice(cluster, at, fat_dir::kSize);
            if (!piece_in_use(entry) || ordinal_of(entry) != expected || u8(entry, fat_lfn::kChecksum) != checksum) break;
            at += fat_dir::kSize;
            --expected;
        }
        if (expected == 0 && fits(cluster, at, fat_dir::kSize)) {
            const Bytes entry = slice(cluster, at, fat_dir::kSize);
            const uint8_t first = u8(entry, fat_dir::kName);
            if (first != 0 && first != fat_dir::kDeletedMark && u8(entry, fat_dir::kAttributes) != fat_dir::kAttrLongName &&
                short_name_checksum(entry) == checksum)
                found.head = LongNameEdge{checksum, ordinal_of(opening)};
        }
    } else if (u8(opening, fat_dir::kName) != fat_dir::kDeletedMark &&
               u8(opening, fat_dir::kAttributes) != fat_dir::kAttrLongName) {
        found.head = LongNameEdge{short_name_checksum(opening), 0};
    }
    found.tail = long_name_left_open(cluster);
    return found;
}

bool looks_like_folder_cluster(Bytes cluster) {
    for (std::size_t offset = 0; fits(cluster, offset, fat_dir::kSize); offset += fat_dir::kSize) {
        const Bytes entry = slice(cluster, offset, fat_dir::kSize);
        const uint8_t first = u8(entry, fat_dir::kName);
        if (first == 0) return true;
        if (first == fat_dir::kDeletedMark) continue;
        if (u8(entry, fat_dir::kAttributes) == fat_dir::kAttrLongName) continue;
        if (!plausible_short_entry(entry)) return false;
    }
    return true;
}

void find_folder_clusters(Bytes block, uint32_t first_cluster, int64_t cluster_bytes,
                          std::vector<FolderCluster>& found) {
    if (cluster_bytes < static_cast<int64_t>(2 * fat_dir::kSize)) return;
    const auto step = static_cast<std::size_t>(cluster_bytes);
    uint64_t number = first_cluster;
    for (std::size_t offset = 0; fits(block, offset, step) && number <= UINT32_MAX; offset += step, ++number) {
        const Bytes dot = slice(block, offset, fat_dir::kSize);
        if (!own_dot_entry_of(dot, static_cast<uint32_t>(number))) continue;
        const Bytes dot_dot = slice(block, offset + fat_dir::kSize, fat_dir::kSize);
        if (!dot_name(dot_dot, "..") || !(u8(dot_dot, fat_dir::kAttributes) & fat_dir::kAttrDirectory)) continue;
        found.push_back({static_cast<uint32_t>(number), first_cluster_of(dot_dot)});
    }
}

}  // namespace tallowin
