#pragma once
// Raw access to one volume by drive letter: reads its boot sector when
// created, then serves byte-addressed reads from one cached window of whole
// 512-byte sectors, and writes whole sectors around the window.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "disk/platform.h"
#include "disk/message_sink.h"

namespace tallowin {

inline constexpr int64_t kSectorBytes = 512;

// Boot-sector bytes that give the volume's size to the window's range checks.
namespace volume_boot {
inline constexpr std::size_t kSectorsPerCluster = 0x0D;
inline constexpr std::size_t kMediaDescriptor = 0x15;
inline constexpr std::size_t kSectorsPerTrack = 0x18;
inline constexpr std::size_t kHeads = 0x1A;
// FAT volumes give their size at 0x13 (16-bit) or, when that is 0, at 0x20
// (32-bit). NTFS keeps both 0 and gives its size at 0x28, where FAT volumes
// hold the label or other fields.
inline constexpr std::size_t kTotalSectors16 = 0x13;
inline constexpr std::size_t kTotalSectors32 = 0x20;
inline constexpr std::size_t kTotalSectors64 = 0x28;
inline constexpr uint8_t kFloppyMedia = 0xF0;
inline constexpr int64_t kFloppyCylinders = 80;
}  // namespace volume_boot

// Byte 0x0D as a count of sectors. NTFS volumes with clusters of 128 KiB and
// more hold a negative power of two there (0xF8 = -8: 2^8 sectors), as byte
// 0x40 does for the record size; every other value is the count itself.
constexpr int64_t decode_sectors_per_cluster(uint8_t code) {
    if (code <= 0x80) return code;
    const int shift = 256 - code;
    return shift < 31 ? int64_t{1} << shift : 0;
}

class TBuffer {
public:
    enum ErrorState : int32_t { kReady = 0, kZeroSectorsPerCluster = 1, kBootSectorUnread = 2 };

    TBuffer(Platform& platform, MessageSink& host, std::string_view drive, uint16_t sectors);
    TBuffer(const TBuffer&) = delete;
    TBuffer& operator=(const TBuffer&) = delete;

    // Copies the bytes at volume byte `offset` into `destination` and returns
    // how many it read: `count`, fewer when the volume's end or a short fill
    // ends them (the rest of `destination` is zeroed, never taken from another
    // offset), 0 when the window could not be filled or the request does not
    // fit in one window.
    int64_t read_bytes(uint32_t count, void* destination, int64_t offset);
    // The same, but a request the window does not hold reads only the sectors
    // that hold it, and the window is left empty: for content read once,
    // where filling a whole window would read bytes nobody asked for.
    int64_t read_through(uint32_t count, void* destination, int64_t offset);
    // Reads sectors into `data`, bypassing the window bookkeeping; bytes read,
    // 0 or negative on failure.
    int64_t read_sectors(uint16_t count, int64_t first_sector);
    // Writes whole sectors from `source`; bytes written, 0 or negative on failure.
    int64_t write_sectors(uint16_t count, const void* source, int64_t first_sector);
    std::string windows_kind() const;

    int64_t volume_sectors() const { return cluster_count * sectors_per_cluster; }

    int32_t error_state = kReady;
    std::string drive;
    uint32_t capacity = 0;
    uint32_t valid_bytes = 0;
    int64_t first_sector = 0;
    int64_t end_sector = 0;
    int64_t sector_count = 0;
    int64_t cluster_count = 0;
    int64_t sectors_per_cluster = 0;
    std::vector<std::byte> data;

private:
    char letter() const { return drive.empty() ? '\0' : drive.front(); }
    int64_t read_sectors_nt(uint16_t count, int64_t first);
    int64_t read_sectors_9x(uint16_t count, int64_t first);
    int64_t write_sectors_nt(uint16_t count, const void* source, int64_t first);
    int64_t write_sectors_9x(uint16_t count, const void* source, int64_t first);
    bool check_window(int64_t offset);
    void log_range_error(std::string_view text, int64_t value, int64_t offset);

    Platform& platform_;
    MessageSink& host_;
};

}  // namespace tallowin
