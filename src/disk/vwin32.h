#pragma once
// An emulation of the Windows 9x VWIN32 device, so the 9x path of volume
// access runs here too. Requests arrive as the real device takes them: a
// 28-byte register packet (and, for disk I/O, a 10-byte disk I/O packet)
// whose 32-bit "addresses" name memory regions registered with the device.
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>

namespace tallowin {

class Platform;

namespace vwin32 {
// Device control codes.
inline constexpr uint32_t kDiocDosIoctl = 1;       // interrupt 21h function 44xxh
inline constexpr uint32_t kDiocDosDriveInfo = 6;   // interrupt 21h function 73xxh

// Register packet: seven 32-bit little-endian registers.
inline constexpr std::size_t kRegEbx = 0x00;
inline constexpr std::size_t kRegEdx = 0x04;
inline constexpr std::size_t kRegEcx = 0x08;
inline constexpr std::size_t kRegEax = 0x0C;
inline constexpr std::size_t kRegEdi = 0x10;
inline constexpr std::size_t kRegEsi = 0x14;
inline constexpr std::size_t kRegFlags = 0x18;
inline constexpr std::size_t kRegisterPacketSize = 28;
inline constexpr uint32_t kCarryFlag = 0x0001;

// Disk I/O packet, packed.
inline constexpr std::size_t kDioStartSector = 0;  // 32-bit
inline constexpr std::size_t kDioSectorCount = 4;  // 16-bit
inline constexpr std::size_t kDioBuffer = 6;       // 32-bit address
inline constexpr std::size_t kDiskIoPacketSize = 10;

inline constexpr uint32_t kExtendedAbsoluteDiskIo = 0x7305;
inline constexpr uint32_t kGenericIoctl = 0x440D;
inline constexpr uint32_t kLockLogicalVolume = 0x484A;
inline constexpr uint32_t kUnlockLogicalVolume = 0x486A;
inline constexpr uint32_t kAbsoluteDiskRead = 0;   // ESI of function 7305h
inline constexpr uint32_t kAbsoluteDiskWrite = 1;
}  // namespace vwin32

class Vwin32Device {
public:
    explicit Vwin32Device(Platform& platform) : platform_(platform) {}

    // The one shared handle: 0 while closed, opened on first use.
    bool is_open() const { return handle_ != 0; }
    bool open();
    void set_available(bool available) { available_ = available; }  // a 9x machine without VWIN32
    void set_lock_refused(bool refused) { lock_refused_ = refused; }

    // The 32-bit address space of the packets: a region registered here can be
    // named in a packet until it is released.
    uint32_t map_region(std::span<std::byte> region);
    void unmap_region(uint32_t address);

    // DeviceIoControl on the device: the register packet is both input and output.
    bool device_io_control(uint32_t code, std::span<std::byte, vwin32::kRegisterPacketSize> registers);

    bool volume_locked(int drive_number) const;

private:
    std::span<std::byte> resolve(uint32_t address, std::size_t size) const;
    bool disk_io(std::span<std::byte, vwin32::kRegisterPacketSize> registers);
    bool ioctl(std::span<std::byte, vwin32::kRegisterPacketSize> registers);

    Platform& platform_;
    uint32_t handle_ = 0;
    bool available_ = true;
    bool lock_refused_ = false;
    std::map<uint32_t, std::span<std::byte>> regions_;
    uint32_t next_address_ = 0x00010000;
    std::map<int, int> lock_levels_;  // drive number -> lock level held
};

}  // namespace tallowin
