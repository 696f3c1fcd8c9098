#include "ntfs/ntfs_scan.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "ntfs/ntfs_claims.h"
#include "ntfs/ntfs_file_record.h"
#include "ntfs/ntfs_names.h"
#include "ntfs/ntfs_path.h"
#include "ntfs/ntfs_rating.h"
#include "ntfs/ntfs_record_set.h"
#include "ntfs/ntfs_standard_information.h"
#include "ntfs/ntfs_time.h"
#include "ntfs/ntfs_volume.h"
#include "core/services.h"

namespace tallowin {
namespace {

// The finding's status when the record has no unnamed $DATA: without it
// nothing says where the content is (it was moved to an extension record,
// or the attribute is damaged), so nothing can be recovered. "Error" says
// so; "Overwritten" would claim a reuse nobody saw, and a rating would
// promise content that recovery cannot deliver.
constexpr int8_t kStatusWithoutData = status::kError;

// Progress is drawn at findings whose record number is a multiple of this.
constexpr int32_t kProgressStep = 100;

// The scan rates findings spread over the whole volume, so its slice of the
// cluster bitmap holds the whole bitmap when that is at most this large
// (the bits of 8 Mi clusters), and never less than SmallBufferSectors
// clusters: a small slice would be reloaded for nearly every finding.
constexpr int64_t kWholeBitmapBytes = int64_t{1} << 20;

// The scan's window over the MFT: 2 MiB.
constexpr int64_t kMftWindowSectors = 4096;

uint16_t record_read_sectors(const NtfsVolume& volume) {
    const int64_t bytes = volume.clusters_per_record_read() * volume.cluster_size();
    return static_cast<uint16_t>(std::clamp<int64_t>((bytes + kSectorBytes - 1) / kSectorBytes, 1, 0xFFFF));
}

int64_t bitmap_window_clusters(const NtfsVolume& volume, int64_t small_clusters) {
    const int64_t cluster = volume.cluster_size();
    if (cluster <= 0) return small_clusters;
    const int64_t bitmap_bytes = std::min(kWholeBitmapBytes, (volume.cluster_count() + 7) / 8);
    return std::max(small_clusters, (bitmap_bytes + cluster - 1) / cluster);
}

class NtfsScan {
public:
    // `candidates`: the records the MFT bitmap leaves as possible findings.
    NtfsScan(NtfsVolume& volume, const std::vector<std::byte>& mft_bitmap, int64_t candidates)
        : volume_(volume),
          session_(volume.session()),
          drive_(session_.current_drive()),
          mft_bitmap_(mft_bitmap),
          bitmap_window_(volume, bitmap_window_clusters(volume, session_.SmallBufferSectors)),
          record_(static_cast<std::size_t>(volume.RecordSize)),
          files_text_(text(session_, Text::files_counter_prefix)),
          volume_clusters_(volume.cluster_count()),
          first_finding_(session_.FoundCount) {
        // Mostly one run a finding: room made once, not grown by copies.
        claims_.reserve(static_cast<std::size_t>(std::max<int64_t>(candidates, 0)));
        // Clusters past the end of the source itself cannot hold anything.
        if (drive_.total_bytes > 0)
            volume_clusters_ = std::min(volume_clusters_, drive_.total_bytes / volume.cluster_size());
        // Folder records read for paths lie anywhere in the MFT; read through
        // a view of their own, they leave the scan's window where it is.
        // Its window is one record's clusters: folders lie far apart, and a
        // larger window would mostly read records nobody asked for.
        folder_view_ready_ = folder_view_.open_view_of(volume, record_read_sectors(volume));
    }

    void run() {
        for (int32_t n = 0; n < volume_.RecordCount; ++n) {
            session_.pump();
            if (session_.StopRequested) break;
            // A record the MFT bitmap marks in use is never read. Records past
            // the end of a short bitmap have no bit and are read; their own
            // flags still tell.
            if (bitmap_bit(mft_bitmap_, static_cast<uint32_t>(n))) {
                note_live_folder(n);
                continue;
            }
            RecordLocation where;
            if (!volume_.ReadFileRecord(n, record_, where)) continue;
            if (const uint16_t flags = record_flags(record_);
                flags & (ntfs_record::kFlagInUse | ntfs_record::kFlagDirectory)) {
                if (flags & ntfs_record::kFlagDirectory) note_folder(n);
                continue;
            }
            // An extension record is part of its base record's file, not a file.
            if (base_record_of(record_) != 0) continue;
            if (add_finding(n, where) && n % kProgressStep == 0) {
                session_.host.set_file_counter(files_text_ + std::to_string(session_.FoundCount));
                session_.host.set_progress(std::min<int64_t>(static_cast<int64_t>(n) * 100 / volume_.RecordCount, 100));
            }
        }
        // The paths, once every folder record has been passed: taken from
        // what the pass kept, in the order of the findings.
        for (int32_t index = first_finding_; index < session_.FoundCount; ++index) {
            FileInfo& file = session_.FoundFiles[static_cast<std::size_t>(index)];
            file.path = path_of_folder(file.folder_id);
        }
        rate_lost_claims();
    }

    // Torn records among those the bitmap marks in use, read only to see
    // whether they are folders: not the scan's own torn records.
    int64_t live_torn_records() const { return live_torn_; }

    // Torn records met by the folder lookups (the scan's own are counted by
    // its volume).
    int64_t folder_torn_records() const { return folder_view_.torn_records(); }

private:
    // The record's unnamed stream as one finding, and each named $DATA
    // stream as one more, "NAME:STREAM", with its own size and rating.
    bool add_finding(int32_t n, const RecordLocation& where) {
        const RecordSet records(volume_, n, record_);
        const RecordName chosen = records.name();
        const std::string name = wide_to_ansi(chosen.name);
        if (blank_name(name)) return false;
        const RecordTimes times = record_times(record_);
        const auto add = [&](const std::string& shown, uint16_t stream, const std::optional<DataStream>& data) {
            FileInfo& file = append_file(session_);
            file.drive_index = session_.CurrentDrive;
            file.file_system = drive_.file_system;
            file.letter = drive_.letter;
            file.entry_id = n;
            file.name = shown;
            file.folder_id = chosen.parent;
            file.checked = false;
            file.entry_cluster = where.lcn;
            file.entry_offset = where.offset;
            file.entry_sequence = u16le(record_, ntfs_record::kSequenceNumber);
            file.stream = stream;
            file.origin = stream == 0 ? FindingOrigin::folder : FindingOrigin::stream;
            file.created = times.created;
            file.modified = times.modified;
            rate(file, data);
        };
        add(name, 0, records.data());
        const auto streams = records.stream_names();
        for (std::size_t i = 0; i < streams.size() && i < UINT16_MAX; ++i)
            add(name + ":" + wide_to_ansi(streams[i]), static_cast<uint16_t>(i + 1), records.data(streams[i]));
        return true;
    }

    // A folder's record, kept for the paths as the pass meets it: folder
    // records lie all over the MFT, and read again one by one for the
    // paths they would cost a request (and on a disk a seek) each.
    void note_folder(int32_t n) {
        const RecordName chosen = RecordSet(record_view(), n, record_).name();
        folders_met_[n] = {wide_to_ansi(chosen.name), chosen.parent, record_flags(record_)};
    }

    // A record the bitmap marks in use is no finding, but it may be a
    // folder whose name a path needs.
    void note_live_folder(int32_t n) {
        // Most of them are files, which their header's flags tell without
        // reading and fixing up the whole record.
        if (const auto flags = volume_.peek_record_flags(n); flags && !(*flags & ntfs_record::kFlagDirectory)) return;
        const int64_t torn = volume_.torn_records();
        RecordLocation where;
        if (volume_.ReadFileRecord(n, record_, where) && (record_flags(record_) & ntfs_record::kFlagDirectory))
            note_folder(n);
        live_torn_ += volume_.torn_records() - torn;
    }

    // Single records read out of the pass's order go through a view with a
    // window of one record, which leaves the pass's window where it is.
    NtfsVolume& record_view() { return folder_view_ready_ ? folder_view_ : volume_; }

    // The path of the folder with record number `parent`. Neighbouring
    // records are mostly files of the same folder, and a folder's path
    // comes out the same each time within one scan, so each is built once.
    const PathText& path_of_folder(int32_t parent) {
        if (last_path_ != nullptr && last_parent_ == parent) return *last_path_;
        auto known = paths_.find(parent);
        if (known == paths_.end())
            known = paths_.emplace(parent, PathText(build_ntfs_path(record_view(), parent, &folders_met_))).first;
        last_parent_ = parent;
        last_path_ = &known->second;  // the map's nodes never move
        return *last_path_;
    }

    void rate(FileInfo& file, const std::optional<DataStream>& data) {
        if (!data) {
            file.status = kStatusWithoutData;
            file.size = 0;
            return;
        }
        if (!data->first.non_resident()) {
            file.status = status::kVeryGood;
        } else {
            file.status = data->first.encrypted() ? status::kEncrypted
                                                  : static_cast<int8_t>(rate_ntfs_runs(bitmap_window_, *data->runs,
                                                                                       data->span, volume_clusters_));
            claims_.add(session_.FoundCount - 1, *data->runs, data->span, volume_clusters_);
        }
        file.size = std::max<int64_t>(0, attribute_data_size(data->first));
    }

    // Clusters that a more recent deleted record claims too hold that
    // record's content now: they count as taken, as if the bitmap said so.
    // The few records whose clusters meet another's are read again for
    // their age and their counts.
    void rate_lost_claims() {
        if (claims_.runs() < 2) return;
        const auto lost = claims_.losses([this](int32_t index) { return claim_age(index); },
                                         [this](int64_t x) {
                                             const auto in_use = bitmap_window_.cluster_in_use(x);
                                             return in_use.has_value() && !*in_use;
                                         });
        for (const auto& [index, clusters] : lost) {
            FileInfo& file = session_.FoundFiles[static_cast<std::size_t>(index)];
            if (file.status == status::kEncrypted) continue;  // no rating to lower
            const auto count = cluster_count(file);
            if (!count) continue;
            const int64_t taken = std::min(clusters, count->free);
            file.status = static_cast<int8_t>(percent_rounded_half_even(count->free - taken, count->used + taken));
        }
    }

    // The record header's $LogFile sequence number and $STANDARD_INFORMATION's
    // record change time of the finding at `index`; the oldest age when the
    // record can no longer be read.
    ClaimAge claim_age(int32_t index) {
        const int32_t n = session_.FoundFiles[static_cast<std::size_t>(index)].entry_id;
        RecordLocation where;
        if (!record_view().ReadFileRecord(n, record_, where)) return {};
        ClaimAge age{u64le(record_, ntfs_record::kLogSequenceNumber), 0};
        if (const auto info = find_attribute(record_, ntfs_attr::kStandardInformation, 0)) {
            const Bytes value = info->value();
            if (fits(value, ntfs_std_info::kMftChangedTime, 8)) age.record_changed = s64le(value, ntfs_std_info::kMftChangedTime);
        }
        return age;
    }

    std::optional<ClusterCount> cluster_count(const FileInfo& file) {
        RecordLocation where;
        if (!record_view().ReadFileRecord(file.entry_id, record_, where)) return std::nullopt;
        const RecordSet records(record_view(), file.entry_id, record_);
        const auto data = stream_of(records, file.stream);
        if (!data || !data->first.non_resident()) return std::nullopt;
        return count_ntfs_runs(bitmap_window_, *data->runs, data->span, volume_clusters_);
    }

    NtfsVolume& volume_;
    Session& session_;
    DriveInfo& drive_;
    const std::vector<std::byte>& mft_bitmap_;
    ClusterBitmapWindow bitmap_window_;
    NtfsVolume folder_view_{session_};
    bool folder_view_ready_ = false;
    std::unordered_map<int32_t, PathText> paths_;  // shared by the findings
    FolderRecords folders_met_;
    int64_t live_torn_ = 0;
    int32_t last_parent_ = 0;
    const PathText* last_path_ = nullptr;
    std::vector<std::byte> record_;
    std::string files_text_;
    int64_t volume_clusters_;
    int32_t first_finding_;  // this and every later finding wait for their path until the pass ends
    NtfsClusterClaims claims_;
};

// Step through the MFT's records. The whole unnamed $BITMAP of record 0 says
// which are in use.
void scan_mft(NtfsVolume& volume) {
    Session& session = volume.session();
    const auto bitmap_attribute = find_attribute(volume.MftRecord0, ntfs_attr::kBitmap, 0);
    if (!bitmap_attribute) {
        out_text(session, "error in MFT AttributeBitmap", MessageKind::error, true);
        return;
    }
    // Bits past the last record are never consulted, so a bitmap that claims
    // more room than the MFT has records is not read beyond them.
    const uint64_t needed = (static_cast<uint64_t>(volume.RecordCount) + 7) / 8;
    std::vector<std::byte> mft_bitmap(std::min<uint64_t>(attribute_allocated_size(*bitmap_attribute), needed));
    volume.read_attribute(*bitmap_attribute, mft_bitmap);

    // Every record the bitmap does not mark in use may become a finding.
    int64_t candidates = volume.RecordCount;
    for (int32_t n = 0; n < volume.RecordCount && static_cast<std::size_t>(n / 8) < mft_bitmap.size(); ++n)
        if (bitmap_bit(mft_bitmap, static_cast<uint32_t>(n))) --candidates;
    expect_findings(session, candidates);

    session.host.set_progress_max(100);
    session.host.set_progress(0);
    const int64_t torn_before = volume.torn_records();
    NtfsScan scan(volume, mft_bitmap, candidates);
    scan.run();
    session.host.set_progress(100);
    if (const int64_t torn =
            volume.torn_records() - torn_before - scan.live_torn_records() + scan.folder_torn_records();
        torn > 0)
        out_text(session,
                 " " + std::to_string(torn) +
                     " MFT record(s) were torn by an interrupted write (their fix-ups do not match) and were skipped",
                 MessageKind::error, false);
}

}  // namespace

int32_t scan_ntfs(Session& session) {
    const SourceHold hold(session.platform, session.current_drive().letter);
    NtfsVolume volume(session);
    if (!volume.open_ntfs_volume(session.current_drive().letter)) {
        volume.close_ntfs_volume();
        return 0;
    }
    if (volume.load_mft()) {
        // The records are read in order: large requests, as many as a
        // window holds, never more than the MFT or the source.
        const int64_t source_sectors = session.platform.source_bytes(session.current_drive().letter) / kSectorBytes;
        const int64_t mft_sectors = int64_t{volume.RecordCount} * volume.RecordSize / kSectorBytes;
        volume.use_window(
            static_cast<uint16_t>(std::clamp<int64_t>(std::min(source_sectors, mft_sectors), 1, kMftWindowSectors)));
        scan_mft(volume);
    }
    else
        out_text(session, "Cannot load MFT", MessageKind::error, true);
    volume.release_mft();
    volume.close_ntfs_volume();
    return 1;
}

}  // namespace tallowin
