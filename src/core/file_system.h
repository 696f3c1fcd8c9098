#pragma once
// The file systems the engines read, and the names the views show for them.
#include <cstdint>
#include <string_view>

namespace tallowin {

// FAT12 and FAT16 are one kind, told apart by their cluster count.
enum class FileSystem : uint8_t { none, fat, fat32, ntfs, exfat };

// "FAT", "FAT32", "NTFS", "exFAT", or empty for none.
constexpr std::string_view file_system_name(FileSystem file_system) {
    switch (file_system) {
        case FileSystem::fat: return "FAT";
        case FileSystem::fat32: return "FAT32";
        case FileSystem::ntfs: return "NTFS";
        case FileSystem::exfat: return "exFAT";
        case FileSystem::none: break;
    }
    return {};
}

constexpr bool is_fat(FileSystem file_system) {
    return file_system == FileSystem::fat || file_system == FileSystem::fat32;
}

}  // namespace tallowin
