/*
 * Carries out DOS-style disk calls by decoding a register packet, following its addresses to
 * caller memory and moving sectors through the platform's volumes. A caller opens the device, maps
 * its buffers, issues the control call and unmaps them. Writes also need an earlier lock call for
 * the same drive. Locks and mappings persist between calls until they are released.
 */
#include "disk/vwin32.h"

#include "disk/le.h"
#include "disk/platform.h"

namespace tallowin {

using namespace vwin32;

// The handle is tested first, so making the device unavailable after it was opened does not close
// it.
bool Vwin32Device::open() {
    if (handle_ != 0) return true;
    if (!available_) return false;
    handle_ = 1;
    return true;
}

// Stores a view, not a copy: the caller keeps the memory alive until it unmaps the address. A
// 0x200-byte region advances the next address by 0x10000, one of 0x12000 bytes by 0x20000.
uint32_t Vwin32Device::map_region(std::span<std::byte> region) {
    const uint32_t address = next_address_;
    // Regions are spaced apart so that an address never points into another.
    next_address_ += 0x00010000 + static_cast<uint32_t>(region.size() & ~0xFFFFu);
    regions_[address] = region;
    return address;
}

void Vwin32Device::unmap_region(uint32_t address) { regions_.erase(address); }

// Matches the start address of a region, not one inside it. An empty span means unknown or too
// small, but also a request for size 0.
std::span<std::byte> Vwin32Device::resolve(uint32_t address, std::size_t size) const {
    const auto found = regions_.find(address);
    if (found == regions_.end() || found->second.size() < size) return {};
    return found->second.first(size);
}

bool Vwin32Device::volume_locked(int drive_number) const { return lock_levels_.contains(drive_number); }

// False means a closed device or an unknown code. The handlers return true even for a refused
// request and report the refusal in the carry flag.
bool Vwin32Device::device_io_control(uint32_t code, std::span<std::byte, kRegisterPacketSize> registers) {
    if (handle_ == 0) return false;
    switch (code) {
        case kDiocDosDriveInfo: return disk_io(registers);
        case kDiocDosIoctl: return ioctl(registers);
        default: return false;
    }
}

// Interrupt 21h function 7305h: extended absolute disk read or write. A write
// is only carried out on a locked volume, as on the real system.
bool Vwin32Device::disk_io(std::span<std::byte, kRegisterPacketSize> registers) {
    // This view shares the packet's bytes, so set_carry changes the carry bit and keeps the other
    // flags.
    const Bytes in(registers);
    auto set_carry = [&](bool carry) {
        const uint32_t flags = u32le(in, kRegFlags);
        write_le<uint32_t>(registers, kRegFlags, carry ? (flags | kCarryFlag) : (flags & ~kCarryFlag));
        return true;
    };
    if (u32le(in, kRegEax) != kExtendedAbsoluteDiskIo || u32le(in, kRegEcx) != 0xFFFFFFFF) return set_carry(true);
    const auto packet = resolve(u32le(in, kRegEbx), kDiskIoPacketSize);
    if (packet.empty()) return set_carry(true);
    const uint32_t start = u32le(packet, kDioStartSector);
    const uint16_t count = u16le(packet, kDioSectorCount);
    const std::size_t bytes = static_cast<std::size_t>(count) * 512;
    const auto buffer = resolve(u32le(packet, kDioBuffer), bytes);
    // Compares sizes rather than testing for empty, so a zero-sector request is not mistaken for a
    // bad address.
    if (buffer.size() != bytes) return set_carry(true);

    const int drive_number = static_cast<int>(u32le(in, kRegEdx));
    if (drive_number < 1 || drive_number > 26) return set_carry(true);
    const char letter = static_cast<char>('a' + drive_number - 1);
    // Any ESI value other than the write code is handled as a read.
    const bool write = u32le(in, kRegEsi) == kAbsoluteDiskWrite;
    if (write && !volume_locked(drive_number)) return set_carry(true);

    auto volume = platform_.open_volume(letter, write);
    if (!volume) return set_carry(true);
    // Widened before multiplying: sector 8388608 starts at byte 4294967296, which 32 bits cannot
    // hold.
    const int64_t offset = static_cast<int64_t>(start) * 512;
    const int64_t moved = write ? volume->write_at(buffer.data(), bytes, offset)
                                : volume->read_at(buffer.data(), bytes, offset);
    // A short transfer sets carry just as a failed one does.
    return set_carry(moved != static_cast<int64_t>(bytes));
}

// Interrupt 21h function 440Dh: lock and unlock of a logical volume.
bool Vwin32Device::ioctl(std::span<std::byte, kRegisterPacketSize> registers) {
    const Bytes in(registers);
    auto set_carry = [&](bool carry) {
        const uint32_t flags = u32le(in, kRegFlags);
        write_le<uint32_t>(registers, kRegFlags, carry ? (flags | kCarryFlag) : (flags & ~kCarryFlag));
        return true;
    };
    if (u32le(in, kRegEax) != kGenericIoctl) return set_carry(true);
    const uint32_t ebx = u32le(in, kRegEbx);
    const int drive_number = static_cast<int>(ebx & 0xFF);
    const int lock_level = static_cast<int>((ebx >> 8) & 0xFF);
    switch (u32le(in, kRegEcx)) {
        case kLockLogicalVolume:
            if (lock_refused_ || drive_number < 1 || drive_number > 26) return set_carry(true);
            // Locking again replaces the recorded level. Writes check that an entry exists, not
            // its level.
            lock_levels_[drive_number] = lock_level;
            return set_carry(false);
        case kUnlockLogicalVolume:
            // Unlocking a drive that holds no lock also succeeds.
            lock_levels_.erase(drive_number);
            return set_carry(false);
        default: return set_carry(true);
    }
}

}  // namespace tallowin
