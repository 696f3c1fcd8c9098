/*
 * Reads and writes a drive by sectors and serves byte reads from one buffered window over it. The
 * constructor reads the boot sector to learn the cluster geometry and sets error_state when it
 * cannot. read_bytes answers from the window or refills it through read_sectors, which takes the
 * NT or the 9x path by platform, while read_through fetches just the sectors it needs. Both use
 * the same data buffer, so first_sector, end_sector and valid_bytes have to match its contents;
 * valid_bytes of 0 marks the window as empty.
 */
#include "disk/tbuffer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

#include "disk/device_access.h"
#include "disk/le.h"

namespace tallowin {

namespace {

// Drives are numbered from 1 for A: 'c' becomes 'C', 67, and gives 3.
int drive_number(char letter) { return std::toupper(static_cast<unsigned char>(letter)) - 64; }

}  // namespace

// Either failure returns before the cluster geometry is set, so check error_state before using
// cluster_count or sectors_per_cluster.
TBuffer::TBuffer(Platform& platform, MessageSink& host, std::string_view drive_letter, uint16_t sectors)
    : drive(drive_letter), platform_(platform), host_(host) {
    capacity = static_cast<uint32_t>(sectors) * kSectorBytes;
    // The buffer grows with the reads that fill it (see read_sectors_nt), so
    // a large window over a small source holds no more than the source.
    data.assign(std::min<std::size_t>(capacity, kSectorBytes), std::byte{0});

    // The result is 0 or -1 on failure, and 0 on a platform without a sector path, so all of these
    // end in kBootSectorUnread.
    if (read_sectors(1, 0) <= 0) {
        host_.out_text(" Unable to read drive. Administrator rights may be required.", MessageKind::error, true);
        error_state = kBootSectorUnread;
        return;
    }
    const Bytes boot(data.data(), std::min<std::size_t>(data.size(), kSectorBytes));
    using namespace volume_boot;
    // The 16-bit, 32-bit and 64-bit totals are tried in turn, each when those before it are zero.
    // Floppy media fall back on geometry last: 18 sectors per track and 2 heads give 36 sectors
    // for each cylinder.
    int64_t total = u16le(boot, kTotalSectors16);
    if (total == 0) total = u32le(boot, kTotalSectors32);
    if (total == 0) total = s64le(boot, kTotalSectors64);
    if (total == 0 && u8(boot, kMediaDescriptor) == kFloppyMedia)
        total = static_cast<int64_t>(u16le(boot, kSectorsPerTrack)) * u16le(boot, kHeads) * kFloppyCylinders;
    const int64_t spc = decode_sectors_per_cluster(u8(boot, kSectorsPerCluster));
    // Guards the division below.
    if (spc == 0) {
        host_.out_text(" Sector Per Cluster - Zero", MessageKind::error, true);
        error_state = kZeroSectorsPerCluster;
        return;
    }
    // Rounds down: 1003 sectors at 8 per cluster give 125 clusters, and the last 3 sectors are not
    // counted.
    cluster_count = total / spc;
    sectors_per_cluster = spc;
}

std::string TBuffer::windows_kind() const {
    switch (platform_.platform_id()) {
        case PlatformId::win32s: return "Win32S";
        case PlatformId::windows_9x: return "9x";
        case PlatformId::nt: return "NT";
        default: return "";
    }
}

// Fills data from its start and returns the bytes delivered, 0 or -1 when there are none. Win32S
// and unknown platforms have no path here and give 0.
int64_t TBuffer::read_sectors(uint16_t count, int64_t first) {
    const std::string kind = windows_kind();
    if (kind == "NT") return read_sectors_nt(count, first);
    if (kind == "9x") return read_sectors_9x(count, first);
    return 0;
}

int64_t TBuffer::write_sectors(uint16_t count, const void* source, int64_t first) {
    const std::string kind = windows_kind();
    if (kind == "NT") return write_sectors_nt(count, source, first);
    if (kind == "9x") return write_sectors_9x(count, source, first);
    return 0;
}

int64_t TBuffer::read_sectors_nt(uint16_t count, int64_t first) {
    auto volume = platform_.open_volume(letter(), false);
    say_device_notices(host_);  // what UDisks2 answered, when it was asked
    if (!volume) {
        host_.out_text("Open disk error - " + std::to_string(platform_.last_error()), MessageKind::error, true);
        return 0;
    }
    // A request larger than the window is cut to capacity without a message, so callers must go by
    // the returned count.
    std::size_t bytes = std::min<std::size_t>(static_cast<std::size_t>(count) * kSectorBytes, capacity);
    // Keeps first * kSectorBytes within 64 bits for the size check and the read below. That check
    // cuts the read to what is left: with 512-byte sectors, a source of 10000 bytes read from
    // sector 19, byte 9728, has 272.
    if (first < 0 || first > std::numeric_limits<int64_t>::max() / kSectorBytes) return -1;
    // No read delivers more than the source holds from `first` on.
    if (const int64_t size = volume->size(); size >= 0)
        bytes = static_cast<std::size_t>(std::clamp<int64_t>(size - first * kSectorBytes, 0, static_cast<int64_t>(bytes)));
    // The buffer grows but does not shrink, so bytes past the returned count may be left from an
    // earlier read. Growing can move it, so pointers into data do not survive a read.
    if (data.size() < bytes) data.resize(bytes);
    return volume->read_at(data.data(), bytes, first * kSectorBytes);
}

// A failed open shows no "Open disk error" box, unlike in read_sectors_nt; it returns 0 and leaves
// the code in the platform's last error. A sector number out of range gives -1.
int64_t TBuffer::write_sectors_nt(uint16_t count, const void* source, int64_t first) {
    auto volume = platform_.open_volume(letter(), true);
    say_device_notices(host_);
    if (!volume) return 0;
    if (first < 0 || first > std::numeric_limits<int64_t>::max() / kSectorBytes) return -1;
    return volume->write_at(static_cast<const std::byte*>(source), static_cast<std::size_t>(count) * kSectorBytes,
                            first * kSectorBytes);
}

namespace {

// Fills a register packet for one call of the VWIN32 device.
std::array<std::byte, vwin32::kRegisterPacketSize> registers(uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx,
                                                             uint32_t esi) {
    std::array<std::byte, vwin32::kRegisterPacketSize> packet{};
    write_le<uint32_t>(packet, vwin32::kRegEax, eax);
    write_le<uint32_t>(packet, vwin32::kRegEbx, ebx);
    write_le<uint32_t>(packet, vwin32::kRegEcx, ecx);
    write_le<uint32_t>(packet, vwin32::kRegEdx, edx);
    write_le<uint32_t>(packet, vwin32::kRegEsi, esi);
    // Flags start at zero, so a carry flag found after the call was not left over from the setup.
    write_le<uint32_t>(packet, vwin32::kRegFlags, 0);
    return packet;
}

bool call_succeeded(Vwin32Device& device, uint32_t code, std::array<std::byte, vwin32::kRegisterPacketSize>& packet) {
    // Two things must hold: the device accepted the request, and the operation itself came back
    // with the carry flag clear.
    return device.device_io_control(code, packet) && (u32le(packet, vwin32::kRegFlags) & vwin32::kCarryFlag) == 0;
}

// One extended absolute disk read or write of `count` sectors at `buffer`.
bool absolute_disk_io(Vwin32Device& device, int drive, uint32_t operation, std::span<std::byte> buffer,
                      uint16_t count, int64_t first) {
    std::array<std::byte, vwin32::kDiskIoPacketSize> disk_packet{};
    // The packets carry 32-bit addresses, so both regions are mapped first: the buffer's address
    // goes into the disk packet, and the disk packet's address into EBX.
    const uint32_t buffer_address = device.map_region(buffer);
    const uint32_t packet_address = device.map_region(disk_packet);
    write_le<uint32_t>(disk_packet, vwin32::kDioStartSector, static_cast<uint32_t>(first));
    write_le<uint16_t>(disk_packet, vwin32::kDioSectorCount, count);
    write_le<uint32_t>(disk_packet, vwin32::kDioBuffer, buffer_address);
    auto packet = registers(vwin32::kExtendedAbsoluteDiskIo, packet_address, 0xFFFFFFFF,
                            static_cast<uint32_t>(drive), operation);
    // The result is kept so that both regions are unmapped after a failure too. disk_packet is a
    // local array, so its mapping must not outlast this function.
    const bool ok = call_succeeded(device, vwin32::kDiocDosDriveInfo, packet);
    device.unmap_region(packet_address);
    device.unmap_region(buffer_address);
    return ok;
}

}  // namespace

// All or nothing: a request beyond capacity is refused rather than cut as on the NT path, and the
// result is the full byte count or 0.
int64_t TBuffer::read_sectors_9x(uint16_t count, int64_t first) {
    auto& device = platform_.vwin32();
    if (!device.open()) return 0;
    const std::size_t bytes = static_cast<std::size_t>(count) * kSectorBytes;
    if (bytes > capacity) return 0;
    if (data.size() < bytes) data.resize(bytes);
    return absolute_disk_io(device, drive_number(letter()), vwin32::kAbsoluteDiskRead,
                            std::span<std::byte>(data.data(), bytes), count, first)
               ? static_cast<int64_t>(bytes)
               : 0;
}

// The volume must be locked before the absolute write and unlocked after it; without the lock
// nothing is written and the result is 0.
int64_t TBuffer::write_sectors_9x(uint16_t count, const void* source, int64_t first) {
    auto& device = platform_.vwin32();
    if (!device.open()) return 0;
    const int drive_no = drive_number(letter());
    constexpr uint32_t kLockLevel = 1;
    constexpr uint32_t kPermission = 1;
    // EBX holds the lock level in its second byte and the drive number in the lowest, so drive C
    // gives 0x0103.
    auto lock = registers(vwin32::kGenericIoctl, (kLockLevel << 8) | static_cast<uint32_t>(drive_no),
                          vwin32::kLockLogicalVolume, kPermission & 0x7, 0);
    if (!call_succeeded(device, vwin32::kDiocDosIoctl, lock)) return 0;

    // The device writes from its own view of the caller's buffer.
    const std::size_t bytes = static_cast<std::size_t>(count) * kSectorBytes;
    // absolute_disk_io takes a writable span for both directions, while source is const, so the
    // bytes are copied.
    std::vector<std::byte> copy(static_cast<const std::byte*>(source), static_cast<const std::byte*>(source) + bytes);
    const bool ok = absolute_disk_io(device, drive_no, vwin32::kAbsoluteDiskWrite, copy, count, first);

    auto unlock = registers(vwin32::kGenericIoctl, static_cast<uint32_t>(drive_no), vwin32::kUnlockLogicalVolume, 0, 0);
    // Runs whether or not the write worked, or the volume would stay locked. Its own result is
    // ignored, since the caller is told about the write.
    call_succeeded(device, vwin32::kDiocDosIoctl, unlock);
    return ok ? static_cast<int64_t>(bytes) : 0;
}

// Goes to the log without a box. The fields are the bad value, the byte offset asked for, the
// cluster count and the sectors per cluster.
void TBuffer::log_range_error(std::string_view text, int64_t value, int64_t offset) {
    host_.out_text(std::string(text) + std::to_string(value) + "||" + std::to_string(offset) + "||" +
                       std::to_string(cluster_count) + "||" + std::to_string(sectors_per_cluster),
                   MessageKind::error, false);
}

// Returns the bytes delivered. A refused request or a failed refill gives 0 and leaves destination
// as it was; a partly served one has its remainder zeroed.
int64_t TBuffer::read_bytes(uint32_t count, void* destination, int64_t offset) {
    // A request that cannot fit in one window would overrun the buffer.
    const int64_t in_sector = offset >= 0 ? offset % kSectorBytes : 0;
    if (offset < 0 || offset > std::numeric_limits<int64_t>::max() - kSectorBytes - capacity ||
        static_cast<uint64_t>(in_sector) + count > capacity) {
        host_.out_text("Read request outside the window" + std::to_string(count) + "||" + std::to_string(offset) +
                           "||" + std::to_string(capacity),
                       MessageKind::error, false);
        return 0;
    }
    int64_t position = 0;
    // The sector holding the byte just after the request must lie in the window too. With 512-byte
    // sectors and a window over sectors 0 to 7, 100 bytes at 1000 are a hit, as 1100 / 512 + 1 is
    // 3, while a request ending exactly at 4096 gives 9 and refills.
    const bool hit = valid_bytes != 0 && (offset + count) / kSectorBytes + 1 <= end_sector &&
                     offset / kSectorBytes >= first_sector;
    if (hit) {
        position = (offset / kSectorBytes - first_sector) * kSectorBytes + in_sector;
    } else {
        const int64_t volume = volume_sectors();
        // The new window starts at the sector of the request, not around it, which suits reads
        // that move forward.
        first_sector = offset / kSectorBytes;
        end_sector = first_sector + capacity / kSectorBytes;
        if (end_sector > volume) end_sector = volume;
        sector_count = std::min<int64_t>(end_sector - first_sector, capacity / kSectorBytes);
        // Bad values are logged and set to 0, so no negative number reaches the uint16_t cast
        // below. For sector 120 of a volume of 100, the end is clamped to 100 and the count is
        // -20, so 0 sectors are read.
        if (sector_count > volume || sector_count < 0) {
            log_range_error("Sector count invalid", sector_count, offset);
            sector_count = 0;
        }
        if (first_sector > volume || first_sector < 0 || first_sector > end_sector) {
            log_range_error("Start Sector invalid", first_sector, offset);
            first_sector = 0;
        }
        if (end_sector > volume || end_sector < 0) {
            log_range_error("End Sector invalid", end_sector, offset);
            end_sector = 0;
        }
        const int64_t filled = read_sectors(static_cast<uint16_t>(sector_count), first_sector);
        valid_bytes = filled > 0 ? static_cast<uint32_t>(filled) : 0;
        if (valid_bytes == 0) return 0;
        position = in_sector;
    }
    // Only what the fill delivered is handed out; a request that starts past
    // it reads nothing, one that runs past it reads up to it.
    auto* out = static_cast<std::byte*>(destination);
    if (position >= static_cast<int64_t>(valid_bytes)) {
        std::fill(out, out + count, std::byte{0});
        return 0;
    }
    // With 1536 valid bytes and position 1500, a request for 100 gets 36 bytes followed by 64
    // zeros.
    const auto delivered = static_cast<uint32_t>(std::min<int64_t>(count, valid_bytes - position));
    std::memcpy(out, data.data() + position, delivered);
    std::fill(out + delivered, out + count, std::byte{0});
    return delivered;
}

// For scattered reads: a hit is served from the window, and a miss costs just the sectors the
// request touches, not a whole window. The price is that the buffered window is lost.
int64_t TBuffer::read_through(uint32_t count, void* destination, int64_t offset) {
    const int64_t in_sector = offset >= 0 ? offset % kSectorBytes : 0;
    const bool hit = valid_bytes != 0 && offset >= 0 && (offset + count) / kSectorBytes + 1 <= end_sector &&
                     offset / kSectorBytes >= first_sector;
    if (hit || offset < 0 || offset > std::numeric_limits<int64_t>::max() - kSectorBytes - capacity ||
        static_cast<uint64_t>(in_sector) + count > capacity)
        return read_bytes(count, destination, offset);  // served, or refused with its message, as ever
    const int64_t first = offset / kSectorBytes;
    // Rounds up to whole sectors: 100 bytes at offset 1000 start 488 bytes into sector 1 and need
    // (488 + 100 + 511) / 512 = 2 sectors.
    const int64_t wanted = (in_sector + count + kSectorBytes - 1) / kSectorBytes;
    const int64_t sectors = std::min(wanted, volume_sectors() - first);
    auto* out = static_cast<std::byte*>(destination);
    // Cleared before the read, so a failed read leaves the window marked empty as well.
    valid_bytes = 0;  // the window's buffer is about to hold other bytes
    const int64_t filled = sectors > 0 ? read_sectors(static_cast<uint16_t>(sectors), first) : 0;
    // Covers an error of -1, an empty read and one that stops before the first byte asked for.
    // Unlike a failed refill in read_bytes, it zeroes destination.
    if (filled <= in_sector) {
        std::fill(out, out + count, std::byte{0});
        return 0;
    }
    // If just one sector of 512 bytes arrives in the example above, 24 bytes are delivered and the
    // other 76 are zeroed.
    const auto delivered = static_cast<uint32_t>(std::min<int64_t>(count, filled - in_sector));
    std::memcpy(out, data.data() + in_sector, delivered);
    std::fill(out + delivered, out + count, std::byte{0});
    return delivered;
}

}  // namespace tallowin
