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

}  // namespace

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
