#include "ntfs/ntfs_deep.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/services.h"
#include "core/session.h"
#include "lang/window_text.h"
#include "ntfs/ntfs_claims.h"
#include "ntfs/ntfs_file_record.h"
#include "ntfs/ntfs_names.h"
#include "ntfs/ntfs_path.h"
#include "ntfs/ntfs_rating.h"
#include "ntfs/ntfs_record_set.h"
#include "ntfs/ntfs_standard_information.h"
#include "ntfs/ntfs_time.h"
#include "ntfs/ntfs_volume.h"

namespace tallowin {
namespace {

// The record size of nearly every volume, whatever its boot sector says.
constexpr int32_t kCommonRecordSize = 1024;
// Records below this number are the old volume's own metadata files and
// the reserved records after them, never a user's file.
constexpr int32_t kFirstUserRecord = 16;
// The window the found records are read back through in position order.
constexpr uint16_t kReadBackSectors = 4096;
// Findings between two looks at Stop and the file counter.
constexpr int32_t kPumpEvery = 256;
// The largest cluster-bitmap slice the ratings keep (the bits of 8 Mi
// clusters), as the normal scan.
constexpr int64_t kWholeBitmapBytes = int64_t{1} << 20;

int64_t volume_bytes_of(const NtfsVolume& volume) {
    int64_t bytes = 0;
    if (__builtin_mul_overflow(volume.cluster_count(), volume.cluster_size(), &bytes)) return INT64_MAX;
    return bytes;
}

std::string numbered_text(const Session& session, WindowText id, int64_t number) {
    std::string text = window_text(session.LanguageBase, id);
    const std::string value = std::to_string(number);
    if (const auto at = text.find("%1"); at != std::string::npos) text.replace(at, 2, value);
    else text += " " + value;
    return text;
}

// $STANDARD_INFORMATION's record change time; 0 when the record has none.
int64_t record_changed(Bytes record) {
    if (const auto info = find_attribute(record, ntfs_attr::kStandardInformation, 0)) {
        const Bytes value = info->value();
        if (fits(value, ntfs_std_info::kMftChangedTime, 8)) return s64le(value, ntfs_std_info::kMftChangedTime);
    }
    return 0;
}

struct Candidate {
    int64_t offset = 0;
    // How recent the copy is: its $LogFile sequence number, then the time
    // its record last changed (drivers that keep no log write 0 there).
    ClaimAge age;
    int32_t number = 0;
    int32_t size = 0;
    uint16_t sequence = 0;
    uint16_t flags = 0;
};

class NtfsDeepSearcher final : public DeepSearcher {
public:
    explicit NtfsDeepSearcher(Session& session) : session_(session), volume_(session) {}

    bool open() {
        const char letter = session_.current_drive().letter;
        if (!volume_.open_ntfs_volume(letter) || !volume_.load_mft()) return false;
        cluster_ = volume_.cluster_size();
        if (cluster_ <= 0) return false;
        volume_bytes_ = volume_bytes_of(volume_);
        max_record_ = std::max(kCommonRecordSize, volume_.RecordSize);
        step_ = static_cast<std::size_t>(std::clamp<int64_t>(cluster_, 256, 512));
        // The current MFT's own clusters hold its records, which the normal
        // scan has read: none of them is an old one.
        for (const Run& run : volume_.mft_runs().runs()) {
            if (run.sparse) continue;
            int64_t offset = 0;
            int64_t length = 0;
            if (__builtin_mul_overflow(run.lcn, cluster_, &offset) || __builtin_mul_overflow(run.count, cluster_, &length))
                continue;
            mft_ranges_.push_back({offset, length});
        }
        std::sort(mft_ranges_.begin(), mft_ranges_.end(),
                  [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
        // Folder ids of the old volume lie past the current MFT's record
        // numbers, so that no id names two folders.
        id_base_ = std::max<int64_t>(volume_.RecordCount, ntfs_record::kRootRecord + 1);
        number_limit_ = (std::numeric_limits<int32_t>::max() - id_base_) / 2;
        return true;
    }

    void search(int64_t offset, std::span<const std::byte> block) override {
        // Records that began in the last bytes of the block before and run
        // into this one.
        if (!seam_.empty() && seam_end_ == offset) {
            const std::size_t seam = seam_.size();
            const std::size_t extra = std::min(block.size(), static_cast<std::size_t>(max_record_));
            seam_.insert(seam_.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(extra));
            for (std::size_t at = 0; at < seam; at += step_)
                look(Bytes(seam_).subspan(at), offset - static_cast<int64_t>(seam - at), seam - at);
        }
        for (std::size_t at = 0; at < block.size(); at += step_)
            look(block.subspan(at), offset + static_cast<int64_t>(at), 0);
        const std::size_t keep = std::min(block.size(), static_cast<std::size_t>(max_record_) - step_);
        seam_.assign(block.end() - static_cast<std::ptrdiff_t>(keep), block.end());
        seam_end_ = offset + static_cast<int64_t>(block.size());
    }

    void finish(Session& session, DeepClaims& claims) override;

private:
    // `bytes` start at volume byte `offset`. In the seam, only records longer
    // than the `crossing` bytes left of the block before are new.
    void look(Bytes bytes, int64_t offset, std::size_t crossing) {
        if (bytes.size() < 4 || std::memcmp(bytes.data(), "FILE", 4) != 0) return;
        const auto found = check_found_record(bytes, volume_.RecordSize, volume_bytes_, scratch_);
        if (!found || static_cast<std::size_t>(found->size) <= crossing) return;
        if (found->base != 0 || found->number < kFirstUserRecord || found->number >= number_limit_) return;
        if (in_current_mft(offset)) return;
        if (!find_attribute(scratch_, ntfs_attr::kFileName)) return;
        candidates_.push_back({offset, {found->log_sequence, record_changed(scratch_)}, found->number, found->size,
                               found->sequence, found->flags});
    }

    bool in_current_mft(int64_t offset) const {
        auto after = std::upper_bound(mft_ranges_.begin(), mft_ranges_.end(), offset,
                                      [](int64_t at, const ByteRange& range) { return at < range.offset; });
        if (after == mft_ranges_.begin()) return false;
        --after;
        return offset < after->end();
    }

    struct Placed {
        int32_t id = 0;
        PathText path;  // shared by the folder's findings
        int depth = 0;
    };

    const Placed& place(int32_t folder);
    Placed lost_folder();
    void read_back(const Candidate& candidate);
    void add_findings(const Candidate& candidate, const RecordSet& records, const RecordName& chosen);
    void rate(FileInfo& file, const std::optional<DataStream>& data);
    void rate_lost_claims();
    void claim_current(DeepClaims& claims);
    void claim_runs(DeepClaims& claims, const RunMap& runs, int64_t span);

    Session& session_;
    NtfsVolume volume_;
    int64_t cluster_ = 0;
    int64_t volume_bytes_ = 0;
    int64_t volume_clusters_ = 0;
    int32_t max_record_ = kCommonRecordSize;
    std::size_t step_ = 512;
    std::vector<ByteRange> mft_ranges_;
    std::vector<std::byte> seam_;
    int64_t seam_end_ = -1;
    std::vector<std::byte> scratch_;
    std::vector<Candidate> candidates_;

    // What finish builds.
    int64_t id_base_ = 0;
    int64_t number_limit_ = 0;
    int64_t next_lost_id_ = 0;
    int32_t lost_count_ = 0;
    std::unordered_map<int32_t, FolderRecord> folders_;
    std::unordered_map<int32_t, Placed> placed_;
    Placed old_root_;
    std::unique_ptr<ClusterBitmapWindow> bitmap_;
    NtfsClusterClaims own_claims_;
    int32_t first_own_ = 0;
    // Per own finding (index - first_own_): its record's age and place.
    std::vector<ClaimAge> ages_;
    std::vector<int32_t> parents_;
};

void NtfsDeepSearcher::finish(Session& session, DeepClaims& claims) {
    const SourceHold hold(session.platform, session.current_drive().letter);
    // Clusters past the end of the source hold nothing, whatever the boot
    // sector claims.
    volume_clusters_ = volume_.cluster_count();
    int64_t source = session.current_drive().total_bytes;
    if (source <= 0) source = session.platform.source_bytes(session.current_drive().letter);
    volume_clusters_ = std::min(volume_clusters_, std::max<int64_t>(source, 0) / cluster_);
    const int64_t small = session.SmallBufferSectors;
    const int64_t bitmap_bytes = std::min(kWholeBitmapBytes, (volume_.cluster_count() + 7) / 8);
    bitmap_ = std::make_unique<ClusterBitmapWindow>(volume_, std::max(small, (bitmap_bytes + cluster_ - 1) / cluster_));
    claim_current(claims);

    // Copies of one record: the one changed last, by its $LogFile sequence
    // number, then its record change time, wins; among equals the first on
    // the volume.
    std::sort(candidates_.begin(), candidates_.end(), [](const Candidate& a, const Candidate& b) {
        if (a.number != b.number) return a.number < b.number;
        if (a.age != b.age) return a.age > b.age;
        return a.offset < b.offset;
    });
    candidates_.erase(std::unique(candidates_.begin(), candidates_.end(),
                                  [](const Candidate& a, const Candidate& b) { return a.number == b.number; }),
                      candidates_.end());
    if (candidates_.empty()) return;
    next_lost_id_ = id_base_ + candidates_.back().number + 1;
    std::sort(candidates_.begin(), candidates_.end(),
              [](const Candidate& a, const Candidate& b) { return a.offset < b.offset; });

    volume_.use_window(kReadBackSectors);
    first_own_ = session.FoundCount;
    int32_t done = 0;
    for (const Candidate& candidate : candidates_) {
        if (++done % kPumpEvery == 0) {
            session.pump();
            if (session.StopRequested) break;
        }
        read_back(candidate);
    }
    candidates_.clear();
    candidates_.shrink_to_fit();
    if (session.FoundCount == first_own_) return;

    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(session.current_drive().letter)));
    const std::string old_name = window_text(session.LanguageBase, WindowText::old_volume);
    old_root_ = {static_cast<int32_t>(id_base_ + ntfs_record::kRootRecord), std::string(1, letter) + ":\\" + old_name + "\\", 0};
    append_folder(session, old_root_.id, kRootFolderId, old_name, true);
    for (int32_t index = first_own_; index < session.FoundCount; ++index) {
        FileInfo& file = session.FoundFiles[static_cast<std::size_t>(index)];
        const Placed& folder = place(parents_[static_cast<std::size_t>(index - first_own_)]);
        file.folder_id = folder.id;
        file.path = folder.path;
    }
    rate_lost_claims();
    for (int32_t index = first_own_; index < session.FoundCount; ++index) {
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(index)];
        const auto records = read_found_record(volume_, file);
        if (!records) continue;
        const auto data = stream_of(*records, file.stream);
        if (data && data->runs) claim_runs(claims, *data->runs, data->span);
    }
    session.host.set_file_counter(text(session, Text::files_counter_prefix) + std::to_string(session.FoundCount));
}

void NtfsDeepSearcher::read_back(const Candidate& candidate) {
    std::vector<std::byte> bytes(static_cast<std::size_t>(candidate.size));
    if (!volume_.read_at(bytes, candidate.offset)) return;
    const auto found = check_found_record(bytes, volume_.RecordSize, volume_bytes_, scratch_);
    if (!found || found->number != candidate.number || found->sequence != candidate.sequence) return;
    const RecordSet records = found_record_set(volume_, candidate.offset, *found, scratch_);
    const RecordName chosen = records.name();
    if (found->flags & ntfs_record::kFlagDirectory) {
        folders_[found->number] = {wide_to_ansi(chosen.name), chosen.parent, found->flags};
        return;
    }
    // The old volume's metadata ($Extend's files) is no user's file.
    if (chosen.parent != ntfs_record::kRootRecord && chosen.parent >= 0 && chosen.parent < kFirstUserRecord) return;
    add_findings(candidate, records, chosen);
}

void NtfsDeepSearcher::add_findings(const Candidate& candidate, const RecordSet& records, const RecordName& chosen) {
    const std::string name = wide_to_ansi(chosen.name);
    if (blank_name(name)) return;
    const DriveInfo& drive = session_.current_drive();
    const Bytes record = records.records().front();
    const RecordTimes times = record_times(record);
    const ClaimAge age = candidate.age;
    const auto add = [&](const std::string& shown, uint16_t stream, const std::optional<DataStream>& data) {
        FileInfo& file = append_file(session_);
        file.drive_index = session_.CurrentDrive;
        file.file_system = drive.file_system;
        file.letter = drive.letter;
        file.entry_id = candidate.number;
        file.name = shown;
        file.checked = false;
        file.entry_cluster = candidate.offset / cluster_;
        file.entry_offset = static_cast<int32_t>(candidate.offset % cluster_);
        file.entry_sequence = candidate.sequence;
        file.stream = stream;
        file.origin = FindingOrigin::old_record;
        file.created = times.created;
        file.modified = times.modified;
        ages_.push_back(age);
        parents_.push_back(chosen.parent);
        rate(file, data);
    };
    add(name, 0, records.data());
    const auto streams = records.stream_names();
    for (std::size_t i = 0; i < streams.size() && i < UINT16_MAX; ++i)
        add(name + ":" + wide_to_ansi(streams[i]), static_cast<uint16_t>(i + 1), records.data(streams[i]));
}

void NtfsDeepSearcher::rate(FileInfo& file, const std::optional<DataStream>& data) {
    if (!data) {
        // Nothing says where the content is: nothing can be recovered.
        file.status = status::kError;
        file.size = 0;
        return;
    }
    if (!data->first.non_resident()) {
        file.status = status::kVeryGood;
    } else {
        file.status = data->first.encrypted()
                          ? status::kEncrypted
                          : static_cast<int8_t>(rate_ntfs_runs(*bitmap_, *data->runs, data->span, volume_clusters_));
        own_claims_.add(session_.FoundCount - 1, *data->runs, data->span, volume_clusters_);
    }
    file.size = std::max<int64_t>(0, attribute_data_size(data->first));
}

// Two old records that name the same free clusters: the one changed last
// holds them, as in the normal scan.
void NtfsDeepSearcher::rate_lost_claims() {
    if (own_claims_.runs() < 2) return;
    const auto lost = own_claims_.losses(
        [this](int32_t index) { return ages_[static_cast<std::size_t>(index - first_own_)]; },
        [this](int64_t x) {
            const auto in_use = bitmap_->cluster_in_use(x);
            return in_use.has_value() && !*in_use;
        });
    for (const auto& [index, clusters] : lost) {
        FileInfo& file = session_.FoundFiles[static_cast<std::size_t>(index)];
        if (file.status == status::kEncrypted) continue;
        const auto records = read_found_record(volume_, file);
        if (!records) continue;
        const auto data = stream_of(*records, file.stream);
        if (!data || !data->runs) continue;
        const ClusterCount count = count_ntfs_runs(*bitmap_, *data->runs, data->span, volume_clusters_);
        const int64_t taken = std::min(clusters, count.free);
        file.status = static_cast<int8_t>(percent_rounded_half_even(count.free - taken, count.used + taken));
    }
}

NtfsDeepSearcher::Placed NtfsDeepSearcher::lost_folder() {
    const int32_t id = next_lost_id_ < std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(next_lost_id_++)
                                                                           : std::numeric_limits<int32_t>::max();
    const std::string name = numbered_text(session_, WindowText::lost_folder, ++lost_count_);
    append_folder(session_, id, old_root_.id, name, true);
    return {id, old_root_.path.str() + name + "\\", 1};
}

// Where folder `n` of the old volume lies: climbed through the parent
// references up to the old root, a parent no record was found for (a "Lost
// folder N" in its place), a loop, or the path depth limit (the folder then
// starts a "Lost folder N" of its own).
const NtfsDeepSearcher::Placed& NtfsDeepSearcher::place(int32_t n) {
    if (n == ntfs_record::kRootRecord) return old_root_;
    if (const auto known = placed_.find(n); known != placed_.end()) return known->second;
    std::vector<int32_t> chain;
    std::unordered_set<int32_t> on_chain;
    Placed top;
    int32_t p = n;
    while (true) {
        if (p == ntfs_record::kRootRecord) {
            top = old_root_;
            break;
        }
        if (const auto known = placed_.find(p); known != placed_.end()) {
            top = known->second;
            break;
        }
        const auto folder = folders_.find(p);
        if (folder == folders_.end() || on_chain.contains(p)) {
            // A missing parent keeps one lost folder for all its children.
            top = lost_folder();
            if (folder == folders_.end()) placed_[p] = top;
            break;
        }
        chain.push_back(p);
        on_chain.insert(p);
        p = folder->second.parent;
    }
    for (std::size_t i = chain.size(); i-- > 0;) {
        const int32_t f = chain[i];
        if (top.depth >= kNtfsPathDepthLimit) top = lost_folder();
        const std::string& name = folders_[f].name;
        const std::string shown = blank_name(name) ? numbered_text(session_, WindowText::lost_folder, ++lost_count_) : name;
        Placed here{static_cast<int32_t>(id_base_ + f), top.path.str() + shown + "\\", top.depth + 1};
        append_folder(session_, here.id, top.id, shown, true);
        top = placed_[f] = std::move(here);
    }
    return placed_[n];
}

void NtfsDeepSearcher::claim_runs(DeepClaims& claims, const RunMap& runs, int64_t span) {
    for (const Run& run : runs.runs()) {
        if (run.sparse || run.lcn <= 0 || run.first_vcn >= span || run.lcn >= volume_clusters_) continue;
        const int64_t count = std::min({run.count, span - run.first_vcn, volume_clusters_ - run.lcn});
        claims.claim(run.lcn * cluster_, count * cluster_);
    }
}

// The clusters the current file system allocates, and the content of the
// normal scan's findings of this drive.
void NtfsDeepSearcher::claim_current(DeepClaims& claims) {
    int64_t start = -1;
    for (int64_t x = 0; x <= volume_clusters_; ++x) {
        const bool used = x < volume_clusters_ && bitmap_->cluster_in_use(x).value_or(false);
        if (used && start < 0) start = x;
        if (!used && start >= 0) {
            claims.claim(start * cluster_, (x - start) * cluster_);
            start = -1;
        }
    }
    std::vector<std::byte> record(static_cast<std::size_t>(volume_.RecordSize));
    for (const FileInfo& file : session_.findings()) {
        if (file.drive_index != session_.CurrentDrive ||
            (file.origin != FindingOrigin::folder && file.origin != FindingOrigin::stream))
            continue;
        RecordLocation where;
        if (!volume_.ReadFileRecord(file.entry_id, record, where)) continue;
        const RecordSet records(volume_, file.entry_id, record);
        const auto data = stream_of(records, file.stream);
        if (data && data->runs) claim_runs(claims, *data->runs, data->span);
    }
}

}  // namespace

std::optional<FoundRecord> check_found_record(Bytes bytes, int32_t record_size, int64_t volume_bytes,
                                              std::vector<std::byte>& record) {
    using namespace ntfs_record;
    if (!has_file_signature(bytes) || !fits(bytes, 0, kRecordNumber + 4)) return std::nullopt;
    const std::size_t usa_offset = u16le(bytes, kUsaOffset);
    const std::size_t usa_count = u16le(bytes, kUsaCount);
    if (usa_count < 2) return std::nullopt;
    // The array names one word per 512-byte block: the record's size.
    const std::size_t size = (usa_count - 1) * kFixupBlock;
    if ((size != kCommonRecordSize && size != static_cast<std::size_t>(record_size)) || size > bytes.size())
        return std::nullopt;
    const std::size_t first = u16le(bytes, kFirstAttribute);
    if (usa_offset < kMinUsaOffsetWithNumber || usa_offset % 2 != 0 || usa_offset + 2 * usa_count > first ||
        first % 8 != 0 || first >= size)
        return std::nullopt;
    if (u32le(bytes, kBytesAllocated) != size) return std::nullopt;
    const std::size_t in_use = u32le(bytes, kBytesInUse);
    if (in_use > size || in_use < first + 4) return std::nullopt;
    const uint32_t number = u32le(bytes, kRecordNumber);
    if (number > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
        static_cast<int64_t>(number) >= volume_bytes / static_cast<int64_t>(size))
        return std::nullopt;
    record.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    if (!apply_fixups(record)) return std::nullopt;
    std::size_t offset = first;
    while (const auto attribute = detail::next_attribute(record, offset))
        if (!detail::well_formed(*attribute)) return std::nullopt;
    if (!fits(record, offset, 4) || (u32le(record, offset) & 0xFFFF) != ntfs_attr::kEndMarker || offset + 4 > in_use)
        return std::nullopt;
    FoundRecord found;
    found.number = static_cast<int32_t>(number);
    found.size = static_cast<int32_t>(size);
    found.sequence = u16le(record, kSequenceNumber);
    found.flags = record_flags(record);
    found.log_sequence = u64le(record, kLogSequenceNumber);
    found.base = base_record_of(record);
    return found;
}

std::optional<RecordSet> read_found_record(NtfsVolume& volume, const FileInfo& file) {
    const int64_t cluster = volume.cluster_size();
    int64_t offset = 0;
    if (cluster <= 0 || file.entry_cluster < 0 || file.entry_offset < 0 ||
        __builtin_mul_overflow(file.entry_cluster, cluster, &offset) ||
        __builtin_add_overflow(offset, int64_t{file.entry_offset}, &offset))
        return std::nullopt;
    // The record's own header gives its size; a record of the common size
    // may lie where a larger read would run past the volume's end.
    std::vector<std::byte> bytes(static_cast<std::size_t>(std::max(kCommonRecordSize, volume.RecordSize)));
    bool read = volume.read_at(bytes, offset);
    if (!read && bytes.size() > kCommonRecordSize) {
        bytes.resize(kCommonRecordSize);
        read = volume.read_at(bytes, offset);
    }
    if (!read) return std::nullopt;
    std::vector<std::byte> record;
    const auto found = check_found_record(bytes, volume.RecordSize, volume_bytes_of(volume), record);
    if (!found || found->number != file.entry_id || found->sequence != file.entry_sequence || found->base != 0)
        return std::nullopt;
    return found_record_set(volume, offset, *found, std::move(record));
}

RecordSet found_record_set(NtfsVolume& volume, int64_t offset, const FoundRecord& found, std::vector<std::byte> base) {
    std::vector<std::vector<std::byte>> records;
    const auto list = read_attribute_list(volume, base);
    records.push_back(std::move(base));
    if (!list) return RecordSet(std::move(records));
    const int64_t volume_bytes = volume_bytes_of(volume);
    std::vector<int64_t> wanted;
    for (const AttributeListEntry& entry : attribute_list_entries(*list))
        if (entry.record != found.number && std::find(wanted.begin(), wanted.end(), entry.record) == wanted.end())
            wanted.push_back(entry.record);
    std::vector<std::byte> bytes(static_cast<std::size_t>(found.size));
    std::vector<std::byte> record;
    for (const int64_t extension : wanted) {
        if (extension < 0 || extension > std::numeric_limits<int32_t>::max()) continue;
        // In 64 bits: both numbers are below 2^31, the size at most 64 KiB.
        const int64_t at = offset + (extension - found.number) * found.size;
        if (at < 0) continue;
        if (!volume.read_at(bytes, at)) continue;
        const auto other = check_found_record(bytes, volume.RecordSize, volume_bytes, record);
        if (!other || other->number != extension || other->base != found.number) continue;
        records.push_back(record);
    }
    return RecordSet(std::move(records));
}

std::unique_ptr<DeepSearcher> make_ntfs_deep_searcher(Session& session) {
    auto searcher = std::make_unique<NtfsDeepSearcher>(session);
    if (!searcher->open()) return nullptr;
    return searcher;
}

}  // namespace tallowin
