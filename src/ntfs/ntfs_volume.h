#pragma once
// The record layer of the NTFS engine: one open volume, its boot-sector
// geometry, MFT record 0 and the map from record numbers to clusters. An
// operation (a scan, a recovery, a wipe) owns one for its duration.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "disk/le.h"
#include "disk/tbuffer.h"
#include "ntfs/ntfs_boot_sector.h"
#include "ntfs/ntfs_record.h"
#include "ntfs/ntfs_runs.h"
#include "core/session.h"

namespace tallowin {

// Where a record lies on the volume: its first byte is at
// lcn * cluster size + offset.
struct RecordLocation {
    int64_t lcn = 0;
    int32_t offset = 0;
};

// The record size that byte 0x40 of a boot sector declares, when it is a
// power of two from 256 bytes to 64 KiB and the cluster size is not 0.
std::optional<int32_t> record_size_from_boot(Bytes boot_sector);

class NtfsVolume {
public:
    explicit NtfsVolume(Session& session) : session_(session) {}
    NtfsVolume(const NtfsVolume&) = delete;
    NtfsVolume& operator=(const NtfsVolume&) = delete;

    // Opens the volume of a drive letter and keeps its first sector. False
    // when the volume cannot be read (the volume layer has said why).
    bool open_ntfs_volume(char letter);
    void close_ntfs_volume();
    // Reads through a window of `sectors` from now on, when that is larger
    // than the one it has: for a sequential pass over the MFT.
    void use_window(uint16_t sectors);
    // A second view of a volume that `loaded` has opened and whose MFT it has
    // loaded: the same geometry and MFT map, its own window on the disk, so
    // that reads of another region do not evict the first view's clusters.
    // `sectors` sizes its window (0: as large as the first view's).
    bool open_view_of(const NtfsVolume& loaded, uint16_t sectors = 0);

    // Loads record 0 and the map of the MFT's clusters, following the MFT's
    // own attribute list to the extents kept in other records. Sets
    // RecordSize and RecordCount. False when the volume's geometry is
    // unusable, record 0 is not a sound "FILE" record or has no unnamed $DATA.
    bool load_mft();
    void release_mft();

    // Reads record `number` into `record` (RecordSize bytes), fixed up. False
    // when the record is absent: out of range, unreadable, or not a sound
    // "FILE" record. `where` is set whenever the MFT clusters were looked up.
    bool ReadFileRecord(int32_t number, MutableBytes record, RecordLocation& where);
    // Whether the last ReadFileRecord met a torn record (its fix-up words
    // differ from the update sequence number), and how many it met in all.
    bool last_record_torn() const { return last_record_torn_; }
    // The flags of record `number` from its header alone: the header lies
    // in the record's first 512 bytes before their last word, which fix-ups
    // never touch, so they are the flags ReadFileRecord would find.
    // nullopt when the header cannot be read or is not a record's.
    std::optional<uint16_t> peek_record_flags(int32_t number);
    int64_t torn_records() const { return torn_records_; }

    // From now on, bytes the window does not hold are read alone, not with
    // a whole window around them: for a view that reads only content.
    void read_content_only() { content_only_ = true; }

    // Reads the bytes at volume byte `offset` into `destination`, whatever
    // the cluster size; false when any could not be read.
    bool read_at(MutableBytes destination, int64_t offset) { return read_volume_bytes(destination, offset); }
    // Reads `count` clusters at `lcn` into the start of `destination`.
    bool read_clusters(int64_t count, MutableBytes destination, int64_t lcn);
    // Reads `clusters` clusters of an attribute from `vcn` on into
    // `destination`, never past its end: sparse clusters and clusters no run
    // covers read as zeros. False when a cluster could not be read (it reads
    // as zeros too).
    bool read_runs(const RunMap& runs, int64_t clusters, MutableBytes destination, int64_t vcn);
    bool read_runs(const Attribute& attribute, int64_t clusters, MutableBytes destination, int64_t vcn);
    // The whole content of an attribute, as far as `destination` holds it.
    bool read_attribute(const Attribute& attribute, MutableBytes destination);
    // Clusters of the MFT from `vcn` on; `lcn` gets the LCN of that VCN
    // (0 when sparse or not covered).
    bool read_mft_vcn(int64_t clusters, int64_t& lcn, MutableBytes destination, int64_t vcn);

    uint32_t bytes_per_sector() const { return u16le(BootSector, ntfs_boot::kBytesPerSector); }
    uint32_t sectors_per_cluster() const {
        return static_cast<uint32_t>(decode_sectors_per_cluster(u8(BootSector, ntfs_boot::kSectorsPerCluster)));
    }
    int64_t cluster_size() const { return static_cast<int64_t>(bytes_per_sector()) * sectors_per_cluster(); }
    // Total sectors div sectors per cluster.
    int64_t cluster_count() const;
    bool is_open() const { return buffer_ != nullptr; }
    const RunMap& mft_runs() const { return mft_runs_; }

    Session& session() { return session_; }
    // Whole clusters that one record read takes.
    int64_t clusters_per_record_read() const;

    std::array<std::byte, ntfs_boot::kSize> BootSector{};
    int32_t RecordSize = 0;
    std::vector<std::byte> MftRecord0;
    int32_t RecordCount = 0;

private:
    bool read_volume_bytes(MutableBytes destination, int64_t offset);
    void follow_mft_attribute_list();

    Session& session_;
    std::unique_ptr<TBuffer> buffer_;
    char letter_ = 0;
    bool content_only_ = false;
    bool last_record_torn_ = false;
    int64_t torn_records_ = 0;
    RunMap mft_runs_;
    std::vector<std::byte> scratch_;  // the clusters that hold a record
    std::vector<std::byte> cluster_;  // one cluster, for reads that end inside one
};

}  // namespace tallowin
