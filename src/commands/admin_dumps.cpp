/*
 * Reads a small raw block from a drive and hands it back, or a log line saying why there is none.
 * Both dumps open their own TBuffer on the drive letter for the one call and treat a read shorter
 * than asked as a failure, so a block is returned whole or not at all. The record dump reads the
 * boot sector first, because a finding gives its record's place in clusters and that must be
 * turned into a byte position.
 */
#include "commands/admin_dumps.h"

#include "disk/le.h"
#include "disk/tbuffer.h"
#include "ntfs/ntfs_boot_sector.h"

namespace tallowin {
namespace {

DumpBlock nothing(std::string why) { return {{}, std::move(why)}; }

std::string drive_name(char letter) {
    return std::string(1, static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter)) + ":";
}

}  // namespace

DumpBlock dump_mft_record(Session& session, const FileInfo& file) {
    const std::string who = " " + file.path.str() + file.name.str() + ": ";
    if (file.file_system != FileSystem::ntfs) return nothing(who + "not on NTFS, there is no MFT record to save");
    if (file.entry_cluster <= 0) return nothing(who + "its MFT record has no known place, nothing saved");

    TBuffer volume(session.platform, session.host, std::string(1, file.letter), session.BufferSectors);
    if (volume.error_state != TBuffer::kReady) return nothing(who + "the drive " + drive_name(file.letter) + " cannot be read, nothing saved");
    std::vector<std::byte> boot(ntfs_boot::kSize);
    if (volume.read_bytes(static_cast<uint32_t>(boot.size()), boot.data(), 0) != static_cast<int64_t>(boot.size()))
        return nothing(who + "the boot sector of " + drive_name(file.letter) + " cannot be read, nothing saved");
    const int64_t sector_bytes = u16le(boot, ntfs_boot::kBytesPerSector);
    const int64_t cluster_sectors = decode_sectors_per_cluster(u8(boot, ntfs_boot::kSectorsPerCluster));
    if (sector_bytes <= 0 || cluster_sectors <= 0)
        return nothing(who + "the boot sector of " + drive_name(file.letter) + " gives no cluster size, nothing saved");

    // The record's exact byte: a record may start inside a sector when
    // sectors are larger than records.
    int64_t position = 0;
    // Cluster 786432 with 8 sectors of 512 bytes and an offset of 1024 gives 786432 * 4096 + 1024
    // = 3221226496. Damaged values could exceed 64 bits, so both steps are checked, and the sum is
    // made only when the product fitted.
    if (__builtin_mul_overflow(file.entry_cluster, cluster_sectors * sector_bytes, &position) ||
        __builtin_add_overflow(position, static_cast<int64_t>(file.entry_offset), &position) || file.entry_offset < 0)
        return nothing(who + "its MFT record lies beyond any volume, nothing saved");
    std::vector<std::byte> record(kMftDumpBytes);
    if (volume.read_bytes(static_cast<uint32_t>(record.size()), record.data(), position) !=
        static_cast<int64_t>(record.size()))
        return nothing(who + "its MFT record cannot be read, nothing saved");
    return {std::move(record), {}};
}

DumpBlock dump_first_sector(Session& session, char letter) {
    TBuffer volume(session.platform, session.host, std::string(1, letter), session.BufferSectors);
    // Only an unread boot sector stops here; in any other error state the read is still tried, so
    // a volume the record dump turns away may still give its first sector.
    if (volume.error_state == TBuffer::kBootSectorUnread)
        return nothing(" " + drive_name(letter) + " cannot be read, nothing saved");
    std::vector<std::byte> sector(kFirstSectorBytes);
    if (volume.read_bytes(static_cast<uint32_t>(sector.size()), sector.data(), 0) != static_cast<int64_t>(sector.size()))
        return nothing(" " + drive_name(letter) + ": its first sector cannot be read, nothing saved");
    return {std::move(sector), {}};
}

}  // namespace tallowin
