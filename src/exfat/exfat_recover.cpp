#include "exfat/exfat_recover.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "core/copy_finish.h"
#include "core/services.h"
#include "exfat/exfat_clusters.h"
#include "exfat/exfat_finding.h"
#include "exfat/exfat_volume.h"

namespace tallowin {
namespace {

// Content is copied this many bytes at a time at most, so that Stop is
// looked at often whatever the cluster size.
constexpr int64_t kPieceBytes = int64_t{1} << 20;
// With full pieces of 1 MiB, progress is shown once for every 16 MiB copied.
constexpr int64_t kProgressEveryPieces = 16;

// A drive's opened volume, kept while a run of recoveries goes through its
// findings: nothing is written to the volume meanwhile, so its bitmap holds.
struct OpenExfatVolume : DriveState {
    explicit OpenExfatVolume(ExfatVolume opened) : volume(std::move(opened)) {}
    ExfatVolume volume;
};

// The volume returned belongs to the session's batch states or, outside a batch, to `own`, which
// the caller must keep alive as long as it uses the pointer. Null means the volume could not be
// opened.
ExfatVolume* open_volume(Session& session, const FileInfo& file, std::unique_ptr<OpenExfatVolume>& own,
                         std::string& why) {
    if (auto* kept = dynamic_cast<OpenExfatVolume*>(session.batch_states.find(file.drive_index))) return &kept->volume;
    const DriveInfo& drive = session.DriveList.at(static_cast<std::size_t>(file.drive_index));
    auto volume = ExfatVolume::open(session.platform, drive.letter, drive.total_bytes, why);
    if (!volume) return nullptr;
    own = std::make_unique<OpenExfatVolume>(std::move(*volume));
    // Taken before the move below, after which `own` can no longer be relied on; the object itself
    // stays at its place on the heap.
    ExfatVolume* opened = &own->volume;
    if (session.batch_states.active()) session.batch_states.keep(file.drive_index, std::move(own));
    return opened;
}

class ContentCopy {
public:
    ContentCopy(Session& session, ExfatVolume& volume, BufferedOutput& sink, int64_t size, int64_t valid)
        : session_(session), volume_(volume), sink_(sink), size_(size), valid_(valid) {}

    void run(const ClusterPlan& plan) {
        const int64_t cluster_bytes = volume_.layout().cluster_bytes();
        std::vector<std::byte> piece(static_cast<std::size_t>(std::min(kPieceBytes, std::max(cluster_bytes, size_))));
        int64_t pieces = 0;
        for (const ClusterRun& run : plan.runs) {
            int64_t at = volume_.layout().cluster_offset(run.first);
            int64_t left = int64_t{run.count} * cluster_bytes;
            while (left > 0 && tally.written < size_) {
                session_.pump();
                if (session_.StopRequested) return;
                // The nearest limit wins: the run's end, the buffer's size or the content's end. A
                // 5000-byte file in two separate 4096-byte clusters is copied as 4096 bytes and
                // then 904, without the rest of the last cluster.
                const int64_t chunk = std::min({left, static_cast<int64_t>(piece.size()), size_ - tally.written});
                if (!copy_chunk(piece, at, chunk)) return;
                at += chunk;
                left -= chunk;
                if (++pieces % kProgressEveryPieces == 0) show_batch_progress(session_);
            }
        }
    }

    bool finish() {
        // No flush after a failed write, so the first error stays in the tally.
        if (!tally.write_error.empty()) return false;
        if (!sink_.flush()) {
            lose();
            return false;
        }
        return true;
    }

    CopyTally tally;

private:
    // Bytes past the valid data length are zeros, whatever the clusters hold
    // there: they are left as a hole.
    bool copy_chunk(std::vector<std::byte>& piece, int64_t at, int64_t chunk) {
        // With 1000 valid bytes, a first chunk of 4096 reads 1000 and skips 3096; later chunks
        // clamp to 0 and read nothing.
        const int64_t real = std::clamp<int64_t>(valid_ - tally.written, 0, chunk);
        if (real > 0) {
            const int64_t got = volume_.read(piece.data(), static_cast<std::size_t>(real), at);
            if (got < real) {
                const int64_t cluster_bytes = volume_.layout().cluster_bytes();
                // Rounded up to whole clusters: 5000 missing bytes at 4096 a cluster count as 2.
                tally.unreadable_clusters += (real - got + cluster_bytes - 1) / cluster_bytes;
            }
            if (!sink_.append(piece.data(), static_cast<std::size_t>(real))) {
                lose();
                tally.written += real;
                return false;
            }
        }
        if (chunk > real && !sink_.skip(chunk - real)) {
            lose();
            return false;
        }
        tally.written += chunk;
        session_.BatchDone += chunk;
        return true;
    }

    void lose() {
        tally.write_errno = errno;
        tally.write_error = std::strerror(errno);
        tally.written -= std::min(tally.written, sink_.lost());
        session_.BatchDone -= sink_.lost();
    }

    Session& session_;
    ExfatVolume& volume_;
    BufferedOutput& sink_;
    int64_t size_;
    int64_t valid_;
};

FileOutcome recover(Session& session, const FileInfo& file, const OutputPlace& place) {
    OutputFile output = create_output_file(place);
    if (!output.ok()) return not_done(FileAction::recovery, output.path, output.error, output.error_number);
    std::unique_ptr<OpenExfatVolume> own;
    std::string why;
    ExfatVolume* volume = open_volume(session, file, own, why);
    if (volume == nullptr) return give_up_copy(output, why);
    const ExfatLayout& layout = volume->layout();
    // The valid data length comes from the set as it is now, if it is still
    // the one the scan found; else every byte counts as valid.
    const FoundSet found = read_found_set(*volume, file);
    const int64_t heap_bytes = int64_t{layout.cluster_count} * layout.cluster_bytes();
    int64_t valid = file.size;
    if (found.same_as(file, heap_bytes))
        valid = static_cast<int64_t>(std::min<uint64_t>(found.set->valid_length, static_cast<uint64_t>(file.size)));
    // A file of an earlier volume's tree lies in one run from its first
    // cluster: its chain was in the FAT that the current one replaced.
    const bool one_run = file.origin == FindingOrigin::old_folder || fingerprint_no_fat_chain(file.short_name_tail);
    const ClusterPlan plan =
        plan_clusters(*volume, static_cast<uint32_t>(file.first_cluster), file.size, one_run, true);
    BufferedOutput sink(output.fd);
    ContentCopy copy(session, *volume, sink, file.size, valid);
    copy.tally.shortfall_kind = Shortfall::volume_ended;
    copy.run(plan);
    copy.finish();
    return finish_copy(session, file, output, copy.tally, file.size);
}

}  // namespace

FileOutcome recover_exfat_file(Session& session, const FileInfo& file, const OutputPlace& place) {
    // Lives until the return, so it spans opening the volume, the copy and the logging.
    const SourceHold hold(session.platform, session.DriveList.at(static_cast<std::size_t>(file.drive_index)).letter);
    FileOutcome outcome = recover(session, file, place);
    log_outcome(session, outcome);
    return outcome;
}

}  // namespace tallowin
