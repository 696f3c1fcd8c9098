#include "ntfs/ntfs_volume.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

#include "ntfs/ntfs_file_record.h"
#include "core/services.h"

namespace tallowin {
namespace {

bool power_of_two(int64_t value) { return value > 0 && (value & (value - 1)) == 0; }

bool checked_multiply(int64_t a, int64_t b, int64_t& product) { return !__builtin_mul_overflow(a, b, &product); }

void zero(MutableBytes bytes) { std::fill(bytes.begin(), bytes.end(), std::byte{0}); }

}  // namespace

std::optional<int32_t> record_size_from_boot(Bytes boot) {
    const int64_t cluster = static_cast<int64_t>(u16le(boot, ntfs_boot::kBytesPerSector)) *
                            decode_sectors_per_cluster(u8(boot, ntfs_boot::kSectorsPerCluster));
    if (cluster == 0) return std::nullopt;
    const int code = s8(boot, ntfs_boot::kRecordSizeCode);
    const int64_t size = code < 0 ? (-code < 31 ? int64_t{1} << -code : 0) : code * cluster;
    if (size < ntfs_boot::kMinRecordSize || size > ntfs_boot::kMaxRecordSize || !power_of_two(size))
        return std::nullopt;
    return static_cast<int32_t>(size);
}

int64_t NtfsVolume::cluster_count() const {
    const uint32_t spc = sectors_per_cluster();
    if (spc == 0) return 0;
    return std::max<int64_t>(0, s64le(BootSector, ntfs_boot::kTotalSectors) / spc);
}

bool NtfsVolume::open_ntfs_volume(char letter) {
    close_ntfs_volume();
    letter_ = letter;
    const std::string drive(1, letter);
    buffer_ = std::make_unique<TBuffer>(session_.platform, session_.host, drive, session_.BufferSectors);
    if (buffer_->error_state != TBuffer::kReady) return false;
    BootSector.fill(std::byte{0});
    buffer_->read_bytes(ntfs_boot::kSize, BootSector.data(), 0);
    // One whole cluster must fit in the window. Counted in the window's own
    // 512-byte sectors, so that volumes with larger sectors fit too.
    const int64_t cluster_sectors = (cluster_size() + kSectorBytes - 1) / kSectorBytes;
    if (cluster_sectors > session_.BufferSectors && cluster_sectors <= std::numeric_limits<uint16_t>::max()) {
        buffer_ = std::make_unique<TBuffer>(session_.platform, session_.host, drive,
                                            static_cast<uint16_t>(cluster_sectors));
        if (buffer_->error_state != TBuffer::kReady) return false;
    }
    return true;
}

void NtfsVolume::close_ntfs_volume() { buffer_.reset(); }

void NtfsVolume::use_window(uint16_t sectors) {
    if (!buffer_ || sectors <= buffer_->capacity / kSectorBytes) return;
    auto wider = std::make_unique<TBuffer>(session_.platform, session_.host, std::string(1, letter_), sectors);
    if (wider->error_state == TBuffer::kReady) buffer_ = std::move(wider);
}

bool NtfsVolume::open_view_of(const NtfsVolume& loaded, uint16_t sectors) {
    close_ntfs_volume();
    if (!loaded.buffer_) return false;
    if (sectors == 0) sectors = static_cast<uint16_t>(loaded.buffer_->capacity / kSectorBytes);
    buffer_ = std::make_unique<TBuffer>(session_.platform, session_.host, std::string(1, loaded.letter_), sectors);
    if (buffer_->error_state != TBuffer::kReady) return false;
    letter_ = loaded.letter_;
    BootSector = loaded.BootSector;
    RecordSize = loaded.RecordSize;
    RecordCount = loaded.RecordCount;
    mft_runs_ = loaded.mft_runs_;
    return true;
}

void NtfsVolume::release_mft() {
    MftRecord0.clear();
    MftRecord0.shrink_to_fit();
}

bool NtfsVolume::read_volume_bytes(MutableBytes destination, int64_t offset) {
    if (!buffer_ || offset < 0 ||
        offset > std::numeric_limits<int64_t>::max() - static_cast<int64_t>(destination.size()))
        return false;
    // A single window read cannot exceed the window, so long reads go in pieces.
    std::size_t done = 0;
    while (done < destination.size()) {
        const int64_t at = offset + static_cast<int64_t>(done);
        // Past the volume's end nothing can be read. Such a request comes only
        // from a corrupt run list, and asking the window for it would log a
        // range error for every record of a damaged MFT.
        if (at / kSectorBytes >= buffer_->volume_sectors()) return false;
        const std::size_t room = buffer_->capacity - static_cast<std::size_t>(at % kSectorBytes);
        const std::size_t piece = std::min(destination.size() - done, room);
        const auto count = static_cast<uint32_t>(piece);
        int64_t read = content_only_ ? buffer_->read_through(count, destination.data() + done, at)
                                     : buffer_->read_bytes(count, destination.data() + done, at);
        // A window that could not be filled (a bad sector somewhere in it)
        // costs only the bytes asked for: they are read on their own.
        if (read != static_cast<int64_t>(piece) && !content_only_ && buffer_->valid_bytes == 0)
            read = buffer_->read_through(count, destination.data() + done, at);
        if (read != static_cast<int64_t>(piece)) return false;
        done += piece;
    }
    return true;
}

bool NtfsVolume::read_clusters(int64_t count, MutableBytes destination, int64_t lcn) {
    int64_t bytes = 0;
    int64_t offset = 0;
    if (count < 0 || lcn < 0 || !checked_multiply(count, cluster_size(), bytes) ||
        !checked_multiply(lcn, cluster_size(), offset) || static_cast<uint64_t>(bytes) > destination.size())
        return false;
    return read_volume_bytes(destination.first(static_cast<std::size_t>(bytes)), offset);
}

bool NtfsVolume::read_runs(const RunMap& runs, int64_t clusters, MutableBytes destination, int64_t vcn) {
    const int64_t cluster = cluster_size();
    if (cluster <= 0) return false;
    bool all_read = true;
    std::size_t position = 0;
    while (clusters > 0 && position < destination.size()) {
        int64_t lcn = 0;
        int64_t left = 0;
        if (!runs.find(vcn, lcn, left)) break;
        const int64_t n = std::min(clusters, left);
        // The bytes of this piece that the destination still holds.
        const auto room = static_cast<int64_t>(destination.size() - position);
        const int64_t bytes = n > room / cluster ? room : n * cluster;
        MutableBytes piece = destination.subspan(position, static_cast<std::size_t>(bytes));
        if (lcn == 0) {
            zero(piece);
        } else {
            const int64_t whole = bytes / cluster;
            bool ok = read_clusters(whole, piece, lcn);
            if (ok && bytes % cluster != 0) {
                cluster_.resize(static_cast<std::size_t>(cluster));
                ok = read_clusters(1, cluster_, lcn + whole);
                std::memcpy(piece.data() + whole * cluster, cluster_.data(), static_cast<std::size_t>(bytes % cluster));
            }
            if (!ok) {
                zero(piece);
                all_read = false;
            }
        }
        position += static_cast<std::size_t>(bytes);
        vcn += n;
        clusters -= n;
    }
    zero(destination.subspan(position));
    return all_read;
}

bool NtfsVolume::read_runs(const Attribute& attribute, int64_t clusters, MutableBytes destination, int64_t vcn) {
    const auto runs = RunMap::decode(attribute);
    if (!runs) {
        zero(destination);
        return false;
    }
    return read_runs(*runs, clusters, destination, vcn);
}

bool NtfsVolume::read_attribute(const Attribute& attribute, MutableBytes destination) {
    if (!attribute.non_resident()) {
        const Bytes value = attribute.value();
        const std::size_t n = std::min(value.size(), destination.size());
        if (n > 0) std::memcpy(destination.data(), value.data(), n);
        zero(destination.subspan(n));
        return true;
    }
    return read_runs(attribute, attribute.cluster_span(), destination, 0);
}

bool NtfsVolume::read_mft_vcn(int64_t clusters, int64_t& lcn, MutableBytes destination, int64_t vcn) {
    int64_t left = 0;
    if (!mft_runs_.find(vcn, lcn, left)) lcn = 0;
    return read_runs(mft_runs_, clusters, destination, vcn);
}

int64_t NtfsVolume::clusters_per_record_read() const {
    // Whole clusters that hold one record. A record larger than a cluster
    // takes several even when byte 0x40 gives its size in bytes.
    const int64_t cluster = cluster_size();
    return std::max<int64_t>(1, (RecordSize + cluster - 1) / cluster);
}

bool NtfsVolume::ReadFileRecord(int32_t number, MutableBytes record, RecordLocation& where) {
    last_record_torn_ = false;
    if (number < 0 || number >= RecordCount || RecordSize <= 0 || record.size() < static_cast<std::size_t>(RecordSize))
        return false;
    const int64_t cluster = cluster_size();
    const int64_t clusters = clusters_per_record_read();
    scratch_.resize(static_cast<std::size_t>(clusters * cluster));
    const int64_t vcn = static_cast<int64_t>(number) * RecordSize / bytes_per_sector() / sectors_per_cluster();
    // A record no run of the MFT covers would read as zeros and fail the
    // "FILE" test; it is absent without reading.
    int64_t lcn = 0;
    int64_t left = 0;
    if (!mft_runs_.find(vcn, lcn, left)) {
        where.lcn = 0;
        return false;
    }
    if (!read_mft_vcn(clusters, where.lcn, scratch_, vcn)) return false;

    const int64_t per_cluster = cluster / RecordSize;
    const int64_t index = per_cluster >= 2 ? (number & (per_cluster - 1)) : 0;
    where.offset = static_cast<int32_t>(index * RecordSize);
    if (where.offset + static_cast<int64_t>(RecordSize) > clusters * cluster) {
        out_text(session_,
                 "ReadFileRecord Error" + std::to_string(index) + "||" + std::to_string(RecordSize) + "||" +
                     std::to_string(clusters) + "||" + std::to_string(bytes_per_sector()) + "||" +
                     std::to_string(sectors_per_cluster()),
                 MessageKind::error, true);
        return false;
    }
    MutableBytes target = record.first(static_cast<std::size_t>(RecordSize));
    std::memcpy(target.data(), scratch_.data() + where.offset, target.size());
    if (!has_file_signature(target)) return false;
    if (apply_fixups(target, &last_record_torn_)) return true;
    if (last_record_torn_) ++torn_records_;
    return false;
}

std::optional<uint16_t> NtfsVolume::peek_record_flags(int32_t number) {
    if (number < 0 || number >= RecordCount || RecordSize < static_cast<int64_t>(ntfs_record::kHeaderSize))
        return std::nullopt;
    const int64_t cluster = cluster_size();
    if (cluster <= 0) return std::nullopt;
    const int64_t vcn = static_cast<int64_t>(number) * RecordSize / bytes_per_sector() / sectors_per_cluster();
    int64_t lcn = 0;
    int64_t left = 0;
    if (!mft_runs_.find(vcn, lcn, left) || lcn == 0) return std::nullopt;
    const int64_t per_cluster = cluster / RecordSize;
    const int64_t index = per_cluster >= 2 ? (number & (per_cluster - 1)) : 0;
    int64_t offset = 0;
    if (!checked_multiply(lcn, cluster, offset) || offset > std::numeric_limits<int64_t>::max() - index * RecordSize)
        return std::nullopt;
    std::array<std::byte, ntfs_record::kHeaderSize> header{};
    if (!read_volume_bytes(header, offset + index * RecordSize) || !has_file_signature(header)) return std::nullopt;
    return record_flags(header);
}

bool NtfsVolume::load_mft() {
    release_mft();
    RecordCount = 0;
    mft_runs_ = RunMap{};
    // A sector or cluster size no NTFS volume has would size every window
    // the scan opens after it.
    if (const int64_t sector = bytes_per_sector(); sector < ntfs_boot::kMinSectorBytes ||
        sector > ntfs_boot::kMaxSectorBytes || cluster_size() <= 0 || cluster_size() > ntfs_boot::kMaxClusterBytes)
        return false;
    const auto size = record_size_from_boot(BootSector);
    if (!size) return false;
    RecordSize = *size;
    MftRecord0.assign(static_cast<std::size_t>(RecordSize), std::byte{0});
    int64_t offset = 0;
    const int64_t mft_lcn = s64le(BootSector, ntfs_boot::kMftLcn);
    if (mft_lcn < 0 || !checked_multiply(mft_lcn, cluster_size(), offset)) return false;
    if (!read_volume_bytes(MftRecord0, offset)) return false;
    if (!has_file_signature(MftRecord0) || !apply_fixups(MftRecord0)) return false;

    const auto data = find_attribute(MftRecord0, ntfs_attr::kData, 0);
    if (!data || !data->non_resident()) return false;
    mft_runs_ = *RunMap::decode(*data);  // find_attribute hands out only sound run lists
    // In 64 bits: an MFT of 4 GiB or more is a sound one.
    const int64_t mft_bytes = attribute_data_size(*data);
    int64_t records = mft_bytes > 0 ? mft_bytes / RecordSize : 0;
    // An MFT cannot hold more records than the source has room for; a
    // damaged one that claims more would be read record by record past the
    // source's end. The source's own size rules, whatever the boot sector
    // or the drive's record say.
    int64_t source_bytes = session_.platform.source_bytes(letter_);
    for (const DriveInfo& drive : session_.DriveList)
        if (drive.letter == std::tolower(static_cast<unsigned char>(letter_)) && drive.total_bytes > 0)
            source_bytes = source_bytes > 0 ? std::min(source_bytes, drive.total_bytes) : drive.total_bytes;
    if (source_bytes > 0) records = std::min(records, source_bytes / RecordSize);
    // Record numbers are 32-bit throughout; a larger MFT is read that far.
    RecordCount = static_cast<int32_t>(std::min<int64_t>(records, std::numeric_limits<int32_t>::max()));
    follow_mft_attribute_list();
    return true;
}

}  // namespace tallowin
