#include "fat/fat_recover.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <memory>
#include <vector>

#include "fat/fat_names.h"
#include "fat/fat_volume.h"
#include "core/copy_finish.h"
#include "core/english_details.h"
#include "core/output_file.h"
#include "core/services.h"

namespace tallowin {

uint32_t next_free_cluster(TBuffer& fat_reader, const FatLayout& layout, uint32_t cluster, uint32_t limit) {
    uint64_t c = cluster;
    do {
        ++c;
    } while (c < limit && fat_entry(fat_reader, layout, static_cast<uint32_t>(c)) != 0);
    return c < limit ? static_cast<uint32_t>(c) : 0;
}

uint32_t FreeClusterSearch::next_after(uint32_t cluster) {
    // Every entry after `searched_from_` and before `found_` (or the limit
    // when none was found) is known to be taken.
    const bool known = searched_from_ != UINT64_MAX && cluster >= searched_from_ &&
                       (found_ == 0 || cluster < found_);
    if (known) return static_cast<uint32_t>(found_);
    uint64_t c = cluster;
    do {
        ++c;
        if (c >= limit_) break;
        ++entries_read_;
    } while (fat_entry(reader_, layout_, static_cast<uint32_t>(c)) != 0 ||
             std::binary_search(claimed_.begin(), claimed_.end(), static_cast<uint32_t>(c)));
    searched_from_ = cluster;
    found_ = c < limit_ ? c : 0;
    return static_cast<uint32_t>(found_);
}

void FreeClusterSearch::restart_below(uint32_t end) {
    limit_ = std::min<uint64_t>(limit_, end);
    searched_from_ = UINT64_MAX;
    found_ = 0;
}

namespace {

constexpr int64_t kProgressEveryClusters = 500;

// A drive's opened volume and FAT reader, kept while a run of recoveries
// goes through the drive's findings: nothing is written to the volume
// meanwhile, so what their windows hold stays true.
struct OpenFatVolume : DriveState {
    OpenFatVolume(Session& session, FatVolume opened)
        : volume(std::move(opened)),
          fat_reader(session.platform, session.host, volume.letter, session.SmallBufferSectors) {}
    FatVolume volume;
    TBuffer fat_reader;
};

// The finding's drive opened: the one the run keeps, or a new one (kept for
// the rest of the run, if one is going on). nullptr with `failure` set when
// the volume cannot be opened, for every finding that asks.
OpenFatVolume* open_volume(Session& session, const FileInfo& file, std::unique_ptr<OpenFatVolume>& own,
                           FatOpenFailure& failure) {
    if (auto* kept = dynamic_cast<OpenFatVolume*>(session.batch_states.find(file.drive_index))) return kept;
    const DriveInfo& drive = session.DriveList.at(static_cast<std::size_t>(file.drive_index));
    auto volume = open_fat_volume(session, drive, failure);
    if (!volume) return nullptr;
    ensure_window(session, *volume, volume->layout.cluster_bytes());
    own = std::make_unique<OpenFatVolume>(session, std::move(*volume));
    OpenFatVolume* opened = own.get();
    if (session.batch_states.active()) session.batch_states.keep(file.drive_index, std::move(own));
    return opened;
}

FileOutcome recover(Session& session, const FileInfo& file, const OutputPlace& place) {
    OutputFile output = create_output_file(place);
    if (!output.ok()) return not_done(FileAction::recovery, output.path, output.error, output.error_number);
    const DriveInfo& drive = session.DriveList.at(static_cast<std::size_t>(file.drive_index));
    FatOpenFailure failure = FatOpenFailure::none;
    std::unique_ptr<OpenFatVolume> own;
    OpenFatVolume* opened = open_volume(session, file, own, failure);
    if (opened == nullptr) {
        return give_up_copy(output, failure == FatOpenFailure::no_geometry ? english::kNoUsableGeometry : "");
    }
    FatVolume* volume = &opened->volume;
    TBuffer& fat_reader = opened->fat_reader;
    const FatLayout& layout = volume->layout;
    const int64_t cluster_bytes = layout.cluster_bytes();

    std::vector<std::byte> cluster(static_cast<std::size_t>(cluster_bytes));
    const uint32_t limit = layout.cluster_limit(drive.total_bytes);
    const uint32_t end_mark = layout.end_of_chain();
    // Free clusters where another finding or a deleted folder begins are
    // theirs, not a part of this file.
    FreeClusterSearch free_clusters(fat_reader, layout, limit, drive.claimed_clusters);
    const uint32_t first = static_cast<uint32_t>(file.first_cluster & 0xFFFFFFFF);
    uint32_t current = first;
    bool wrapped = false;
    // The cluster after `from`: the next free one. The free clusters of a
    // fragmented file may go on at the volume's start: past the last cluster
    // the walk wraps round once, as far as the file's own first cluster.
    // With no free cluster left, the next one, taken or not.
    // A file of an earlier file system's folder has no chain in the FAT
    // that holds now: its content is taken as one run from its first
    // cluster, as most files a driver writes lie.
    const bool contiguous = file.origin == FindingOrigin::old_folder;
    const auto next_in_walk = [&](uint32_t from) {
        if (contiguous) return static_cast<int64_t>(from) + 1 < limit ? from + 1 : 0u;
        uint32_t next = free_clusters.next_after(from);
        if (next < 2 && !wrapped && first > 2) {
            wrapped = true;
            free_clusters.restart_below(first);
            next = free_clusters.next_after(1);
        }
        if (next < 2 && static_cast<int64_t>(from) + 1 < limit) next = from + 1;
        return next;
    };
    int64_t clusters_copied = 0;
    CopyTally tally;
    tally.shortfall_kind = Shortfall::volume_ended;
    BufferedOutput sink(output.fd, file.size);

    while (true) {
        session.pump();
        // A read that delivers fewer bytes than the cluster (past the source's
        // end, a failing medium) is an unreadable cluster.
        const bool readable = volume->dir_reader->read_bytes(static_cast<uint32_t>(cluster_bytes), cluster.data(),
                                                             layout.cluster_offset(current)) == cluster_bytes;
        if (!readable) {
            // An unreadable cluster is written as zeros, never as the bytes of another.
            std::fill(cluster.begin(), cluster.end(), std::byte{0});
            ++tally.unreadable_clusters;
        }
        // A free cluster that begins with its own "." entry is a folder's
        // first cluster (one the scan did not walk): the walk passes over it.
        if (readable && current != first && own_dot_entry_of(cluster, current)) {
            const uint32_t next = next_in_walk(current);
            if (next < 2 || next >= end_mark || session.StopRequested) break;
            current = next;
            continue;
        }
        const int64_t chunk = std::min(cluster_bytes, file.size - tally.written);
        if (!sink.append(cluster.data(), static_cast<std::size_t>(chunk))) {
            tally.write_errno = errno;
            tally.write_error = std::strerror(errno);
            tally.written += chunk - sink.lost();
            session.BatchDone += chunk - sink.lost();
            break;
        }
        session.BatchDone += chunk;
        if (clusters_copied % kProgressEveryClusters == 0) show_batch_progress(session);
        tally.written += chunk;
        const uint32_t next = next_in_walk(current);
        ++clusters_copied;
        if (next >= end_mark || tally.written >= file.size || next < 2 || session.StopRequested) break;
        current = next;
    }
    if (tally.write_error.empty() && !sink.flush()) {
        tally.write_errno = errno;
        tally.write_error = std::strerror(errno);
        tally.written -= sink.lost();
        session.BatchDone -= sink.lost();
    }
    return finish_copy(session, file, output, tally, file.size);
}

}  // namespace

FileOutcome recover_fat_file(Session& session, const FileInfo& file, const OutputPlace& place) {
    const SourceHold hold(session.platform, session.DriveList.at(static_cast<std::size_t>(file.drive_index)).letter);
    FileOutcome outcome = recover(session, file, place);
    log_outcome(session, outcome);
    return outcome;
}

}  // namespace tallowin
