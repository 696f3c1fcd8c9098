/*
 * Opens a drive's volume, derives its FAT geometry from the boot sector, and swaps in a larger
 * reader on demand, using the letter kept in the volume to reopen the same drive.
 */
#include "fat/fat_volume.h"

#include <array>

#include "fat/fat_boot_sector.h"

namespace tallowin {

std::optional<FatVolume> open_fat_volume(Session& session, const DriveInfo& drive, FatOpenFailure& failure) {
    FatVolume volume;
    volume.letter = std::string(1, drive.letter);
    volume.dir_reader = std::make_unique<TBuffer>(session.platform, session.host, volume.letter, session.BufferSectors);
    if (volume.dir_reader->error_state != TBuffer::kReady) {
        failure = FatOpenFailure::unreadable;
        return std::nullopt;
    }
    std::array<std::byte, fat_boot::kSize> boot{};
    // The reader did open, so a short read here counts as no_geometry, not unreadable.
    if (volume.dir_reader->read_bytes(fat_boot::kSize, boot.data(), 0) != static_cast<int64_t>(fat_boot::kSize)) {
        failure = FatOpenFailure::no_geometry;
        return std::nullopt;
    }
    const auto layout = read_fat_layout(boot, drive.file_system, drive.total_bytes);
    if (!layout) {
        failure = FatOpenFailure::no_geometry;
        return std::nullopt;
    }
    volume.layout = *layout;
    failure = FatOpenFailure::none;
    return volume;
}

void ensure_window(Session& session, FatVolume& volume, int64_t bytes) {
    if (bytes <= static_cast<int64_t>(volume.dir_reader->capacity)) return;
    // Rounds up: one byte past a sector boundary takes a whole further sector. The cap keeps the
    // count from wrapping in 16 bits.
    const auto sectors = static_cast<uint16_t>(std::min<int64_t>((bytes + kSectorBytes - 1) / kSectorBytes, 0xFFFF));
    // Destroys the old reader, so pointers to it taken earlier dangle.
    volume.dir_reader = std::make_unique<TBuffer>(session.platform, session.host, volume.letter, sectors);
}

}  // namespace tallowin
