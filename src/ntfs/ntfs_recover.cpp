#include "ntfs/ntfs_recover.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "ntfs/lznt1.h"
#include "ntfs/ntfs_deep.h"
#include "ntfs/ntfs_record_set.h"
#include "ntfs/ntfs_volume.h"
#include "core/copy_finish.h"
#include "core/english_details.h"
#include "core/file_outcome.h"
#include "core/output_file.h"
#include "core/services.h"

namespace tallowin {
namespace {

// Compression units are 16 clusters on every volume that compresses (NTFS
// compresses only with clusters of 4 KiB or less); the attribute's own field
// is not read.
constexpr int64_t kUnitClusters = 16;
// Uncompressed data is copied this many bytes at a time at most (and one
// cluster at least), so that Stop is looked at often and the buffer stays
// small whatever cluster size the boot sector claims.
constexpr int64_t kPieceBytes = int64_t{1} << 20;
constexpr int64_t kProgressEveryClusters = 500;



// The copy of one non-resident $DATA, and why it may fall short.
class DataCopy {
public:
    DataCopy(Session& session, NtfsVolume& volume, const FileInfo& file, const Attribute& data, const RunMap& runs,
             int64_t span, BufferedOutput& sink)
        : session_(session), volume_(volume), sink_(sink), runs_(runs), cluster_(volume.cluster_size()),
          size_(file.size), span_(span),
          compressed_((data.flags() & ntfs_attr::kFlagCompressed) != 0) {
        // Past the valid data length the file reads as zeros, whatever its
        // clusters still hold there.
        valid_ = std::clamp<int64_t>(s64le(data.bytes, ntfs_attr::kInitializedSize), 0, size_);
    }

    void run() {
        int64_t vcn = 0;
        while (written_ < size_ && write_error_.empty()) {
            session_.pump();
            if (session_.StopRequested) break;
            const int64_t next = compressed_ ? copy_unit(vcn) : copy_piece(vcn);
            if (next <= vcn) {
                uncovered_ = true;
                break;
            }
            if (next / kProgressEveryClusters != vcn / kProgressEveryClusters) show_batch_progress(session_);
            vcn = next;
        }
        if (write_error_.empty() && !sink_.flush()) lose_queued();
    }

    int64_t written() const { return written_; }
    int64_t unreadable_clusters() const { return unreadable_; }
    const std::string& write_error() const { return write_error_; }
    int write_errno() const { return write_errno_; }
    const std::string& unit_error() const { return unit_error_; }
    int64_t bad_units() const { return bad_units_; }
    bool uncovered() const { return uncovered_; }

private:
    // Clusters of one run from `vcn` on, as they are; a sparse run, or one
    // wholly past the valid data length, as a hole however long it is. The
    // VCN after them; `vcn` itself when no run covers it.
    int64_t copy_piece(int64_t vcn) {
        int64_t lcn = 0;
        int64_t left = 0;
        if (vcn >= span_ || !runs_.find(vcn, lcn, left)) return vcn;
        if (lcn == 0 || written_ >= valid_) {
            const int64_t clusters = std::min(left, span_ - vcn);
            hole_of_clusters(clusters);
            return vcn + clusters;
        }
        const int64_t needed = (size_ - written_) / cluster_ + 1;  // never overflows, one too many at most
        const int64_t n = std::min({left, span_ - vcn, std::max<int64_t>(1, kPieceBytes / cluster_), needed});
        MutableBytes piece = buffer(n);
        read_vcns(vcn, n, piece);
        emit(piece);
        return vcn + n;
    }

    // The compression unit that starts at `vcn`: stored clusters first, then
    // sparse clusters that complete it. All 16 stored: the unit is not
    // compressed; none stored: zeros; else the stored clusters, whole, are
    // LZNT1 data for the 16 clusters of the unit.
    int64_t copy_unit(int64_t vcn) {
        if (const int64_t sparse = sparse_units_from(vcn); sparse > 0) {
            hole_of_clusters(sparse);
            return vcn + sparse;
        }
        int64_t stored = 0;
        int64_t covered = 0;
        bool stored_after_sparse = false;
        while (covered < kUnitClusters && vcn + covered < span_) {
            int64_t lcn = 0;
            int64_t left = 0;
            if (!runs_.find(vcn + covered, lcn, left)) break;
            const int64_t n = std::min({left, kUnitClusters - covered, span_ - vcn - covered});
            if (lcn != 0) {
                if (stored != covered) stored_after_sparse = true;
                stored += n;
            }
            covered += n;
        }
        if (covered == 0) return vcn;
        if (stored == 0) {
            hole_of_clusters(covered);
            return vcn + covered;
        }
        if (stored == covered) {
            // Not compressed: as they are.
            MutableBytes unit = buffer(covered);
            read_vcns(vcn, covered, unit);
            emit(unit);
            return vcn + covered;
        }
        MutableBytes unit = buffer(kUnitClusters);
        std::string error;
        if (stored_after_sparse) {
            error = "stored clusters follow sparse ones inside the unit";
        } else {
            stored_.resize(static_cast<std::size_t>(stored * cluster_));
            read_vcns(vcn, stored, stored_);
            const Lznt1Result result = lznt1_decompress(stored_, unit);
            if (!result.ok) error = result.error;
        }
        if (!error.empty()) {
            // What a unit that cannot be decoded held is unknown: zeros, reported.
            std::fill(unit.begin(), unit.end(), std::byte{0});
            if (bad_units_++ == 0) unit_error_ = "the compression unit at VCN " + std::to_string(vcn) + ": " + error;
        }
        emit(unit);
        return vcn + kUnitClusters;
    }

    // The clusters of the whole units of zeros that a sparse run holds from
    // `vcn` on; 0 when it holds none.
    int64_t sparse_units_from(int64_t vcn) const {
        int64_t lcn = 0;
        int64_t left = 0;
        if (vcn >= span_ || !runs_.find(vcn, lcn, left) || lcn != 0) return 0;
        return std::min(left, span_ - vcn) / kUnitClusters * kUnitClusters;
    }

    // Leaves the bytes of `clusters` clusters that the file still needs as
    // a hole.
    void hole_of_clusters(int64_t clusters) {
        const int64_t remaining = size_ - written_;
        leave_hole(clusters > remaining / cluster_ ? remaining : clusters * cluster_);
    }

    // Zeros that cost the target nothing: the position moves on, and the
    // file's size is set at the end.
    void leave_hole(int64_t bytes) {
        if (bytes <= 0) return;
        if (!sink_.flush()) {
            lose_queued();
            return;
        }
        if (!sink_.skip(bytes)) {
            write_errno_ = errno;
            write_error_ = std::strerror(errno);
            return;
        }
        written_ += bytes;
        add_done(bytes);
    }

    void add_done(int64_t bytes) {
        if (__builtin_add_overflow(session_.BatchDone, bytes, &session_.BatchDone)) session_.BatchDone = INT64_MAX;
    }

    MutableBytes buffer(int64_t clusters) {
        buffer_.resize(static_cast<std::size_t>(clusters * cluster_));
        return buffer_;
    }

    // Reads clusters by VCN; a cluster that cannot be read is zeros and counted.
    void read_vcns(int64_t vcn, int64_t count, MutableBytes destination) {
        if (volume_.read_runs(runs_, count, destination, vcn)) return;
        for (int64_t i = 0; i < count; ++i) {
            const auto one = destination.subspan(static_cast<std::size_t>(i * cluster_), static_cast<std::size_t>(cluster_));
            if (!volume_.read_runs(runs_, 1, one, vcn + i)) ++unreadable_;
        }
    }

    // Writes the bytes of `data` that the file still needs, past its valid
    // data length as a hole.
    void emit(MutableBytes data) {
        const int64_t n = std::min(static_cast<int64_t>(data.size()), size_ - written_);
        if (n <= 0) return;
        const int64_t real = std::clamp<int64_t>(valid_ - written_, 0, n);
        if (real > 0) {
            written_ += real;
            add_done(real);
            if (!sink_.append(data.data(), static_cast<std::size_t>(real))) {
                lose_queued();
                return;
            }
        }
        leave_hole(n - real);
    }

    void lose_queued() {
        write_errno_ = errno;
        write_error_ = std::strerror(errno);
        written_ -= sink_.lost();
        session_.BatchDone -= sink_.lost();
    }

    Session& session_;
    NtfsVolume& volume_;
    BufferedOutput& sink_;
    const RunMap& runs_;
    const int64_t cluster_;
    const int64_t size_;
    const int64_t span_;
    const bool compressed_;
    int64_t valid_ = 0;
    int64_t written_ = 0;
    int64_t unreadable_ = 0;
    int64_t bad_units_ = 0;
    bool uncovered_ = false;
    std::string write_error_;
    int write_errno_ = 0;
    std::string unit_error_;
    std::vector<std::byte> buffer_;
    std::vector<std::byte> stored_;  // a compressed unit's clusters, whole
};

}  // namespace

namespace {

FileOutcome give_up(OutputFile& output, const std::string& why) { return give_up_copy(output, why); }

FileOutcome outcome_of(const Session& session, const FileInfo& file, const DataCopy& copy, OutputFile& output) {
    CopyTally tally;
    tally.written = copy.written();
    tally.unreadable_clusters = copy.unreadable_clusters();
    tally.undecodable_units = copy.bad_units();
    tally.unit_error = copy.unit_error();
    tally.write_error = copy.write_error();
    tally.write_errno = copy.write_errno();
    tally.shortfall_kind = Shortfall::run_list_ended;
    return finish_copy(session, file, output, tally, file.size);
}

FileOutcome recover_resident(Session& session, const FileInfo& file, OutputFile& output, Bytes value) {
    CopyTally tally;
    tally.written = write_fully(output.fd, value.data(), value.size());
    if (tally.written != static_cast<int64_t>(value.size())) {
        tally.write_errno = errno;
        tally.write_error = std::strerror(errno);
    }
    session.BatchDone += tally.written;
    return finish_copy(session, file, output, tally, static_cast<int64_t>(value.size()));
}

// A drive's volume with its MFT loaded, kept while a run of recoveries goes
// through the drive's findings.
struct LoadedVolume : DriveState {
    explicit LoadedVolume(Session& session) : volume(session), records(session) {}
    // Records are read through a view of their own: the findings of a run
    // lie in MFT order, so one window of records serves many of them, while
    // the content's clusters pass through the volume's window.
    NtfsVolume& record_reader() { return records_ready ? records : volume; }
    NtfsVolume volume;
    NtfsVolume records;
    bool records_ready = false;
};

// The loaded volume of the finding's drive: the one the run keeps, or a new
// one (kept for the rest of the run, if one is going on). nullptr when the
// volume cannot be opened or its MFT loaded, which the log says, for every
// finding that asks.
LoadedVolume* loaded_volume(Session& session, const FileInfo& file, std::unique_ptr<LoadedVolume>& own) {
    if (auto* kept = dynamic_cast<LoadedVolume*>(session.batch_states.find(file.drive_index))) return kept;
    const DriveInfo& drive = session.DriveList.at(static_cast<std::size_t>(file.drive_index));
    own = std::make_unique<LoadedVolume>(session);
    if (!own->volume.open_ntfs_volume(drive.letter)) return nullptr;
    if (!own->volume.load_mft()) {
        out_text(session, "Cannot load MFT", MessageKind::error, true);
        return nullptr;
    }
    own->records_ready = own->records.open_view_of(own->volume);
    if (own->records_ready) own->volume.read_content_only();
    LoadedVolume* loaded = own.get();
    if (session.batch_states.active()) session.batch_states.keep(file.drive_index, std::move(own));
    return loaded;
}

FileOutcome recover(Session& session, const FileInfo& file, const OutputPlace& place) {
    OutputFile output = create_output_file(place);
    if (!output.ok()) return not_done(FileAction::recovery, output.path, output.error, output.error_number);
    std::unique_ptr<LoadedVolume> own;
    LoadedVolume* loaded = loaded_volume(session, file, own);
    if (loaded == nullptr) return give_up(output, "");
    NtfsVolume& volume = loaded->volume;
    NtfsVolume& reader = loaded->record_reader();
    std::optional<RecordSet> records;
    if (file.origin == FindingOrigin::old_record) {
        // A record of an earlier volume, read again where the deep scan found
        // it, and only while it is still the same record.
        records = read_found_record(reader, file);
        if (!records) return give_up(output, english::kRecordUnreadable);
    } else {
        std::vector<std::byte> record(static_cast<std::size_t>(volume.RecordSize));
        RecordLocation where;
        if (!reader.ReadFileRecord(file.entry_id, record, where))
            return give_up(output, reader.last_record_torn() ? english::kRecordTorn : english::kRecordUnreadable);
        // The content may continue in extension records that the record's
        // attribute list names.
        records.emplace(reader, file.entry_id, record);
    }
    const auto data = stream_of(*records, file.stream);
    if (!data) return give_up(output, english::kRecordWithoutContent);
    if (!data->first.non_resident()) return recover_resident(session, file, output, data->first.value());

    BufferedOutput sink(output.fd, file.size);
    DataCopy copy(session, volume, file, data->first, *data->runs, data->span, sink);
    copy.run();
    return outcome_of(session, file, copy, output);
}

}  // namespace

FileOutcome recover_ntfs_file(Session& session, const FileInfo& file, const OutputPlace& place) {
    const SourceHold hold(session.platform, session.DriveList.at(static_cast<std::size_t>(file.drive_index)).letter);
    FileOutcome outcome = recover(session, file, place);
    log_outcome(session, outcome);
    return outcome;
}

}  // namespace tallowin
