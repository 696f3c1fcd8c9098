#include "fat/fat_recover.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "fat/fat_volume.h"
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
    } while (fat_entry(reader_, layout_, static_cast<uint32_t>(c)) != 0);
    searched_from_ = cluster;
    found_ = c < limit_ ? c : 0;
    return static_cast<uint32_t>(found_);
}

namespace {

constexpr int64_t kProgressEveryClusters = 500;



// Why a copy is not whole, for its result line.
struct CopyProblems {
    int64_t unreadable_clusters = 0;
    std::string write_error;
};

}  // namespace

bool recover_fat_file(Session& session, const FileInfo& file, const std::string& path) {
    OutputFile output = create_unique_file(path);
    if (!output.ok()) {
        out_text(session, text(session, 72) + output.error + ": " + output.path);
        ++session.BatchFailures;
        return false;
    }
    const DriveInfo& drive = session.DriveList.at(static_cast<std::size_t>(file.drive_index));
    FatOpenFailure failure = FatOpenFailure::none;
    auto volume = open_fat_volume(session, drive, failure);
    if (!volume) {
        // Nothing could be copied: an empty output file would only mislead.
        ::close(output.fd);
        ::unlink(output.path.c_str());
        if (failure == FatOpenFailure::no_geometry)
            out_text(session, text(session, 72) + "the volume's boot sector gives no usable geometry: " + output.path);
        ++session.BatchFailures;
        return false;
    }
    const FatLayout& layout = volume->layout;
    const int64_t cluster_bytes = layout.cluster_bytes();
    ensure_window(session, *volume, cluster_bytes);
    TBuffer fat_reader(session.platform, session.host, volume->letter, session.SmallBufferSectors);

    std::vector<std::byte> cluster(static_cast<std::size_t>(cluster_bytes));
    const int64_t limit64 = drive.total_bytes / layout.spc / layout.bps;
    const auto limit = static_cast<uint32_t>(std::min<int64_t>(limit64, 0xFFFFFFFF));
    const uint32_t end_mark = layout.end_of_chain();
    FreeClusterSearch free_clusters(fat_reader, layout, limit);
    uint32_t current = static_cast<uint32_t>(file.first_cluster & 0xFFFFFFFF);
    int64_t written = 0;
    int64_t clusters_copied = 0;
    CopyProblems problems;
    BufferedOutput sink(output.fd);

    while (true) {
        session.pump();
        if (volume->dir_reader->read_bytes(static_cast<uint32_t>(cluster_bytes), cluster.data(),
                                           layout.cluster_offset(current)) == 0) {
            // An unreadable cluster is written as zeros, never as the bytes of another.
            std::fill(cluster.begin(), cluster.end(), std::byte{0});
            ++problems.unreadable_clusters;
        }
        const int64_t chunk = std::min(cluster_bytes, file.size - written);
        if (!sink.append(cluster.data(), static_cast<std::size_t>(chunk))) {
            problems.write_error = std::strerror(errno);
            written += chunk - sink.lost();
            session.BatchDone += chunk - sink.lost();
            break;
        }
        session.BatchDone += chunk;
        if (clusters_copied % kProgressEveryClusters == 0) show_batch_progress(session);
        written += chunk;
        uint32_t next = free_clusters.next_after(current);
        if (next < 2 && static_cast<int64_t>(current) + 1 < limit64) next = current + 1;
        ++clusters_copied;
        if (next >= end_mark || written >= file.size || next < 2 || session.StopRequested) break;
        current = next;
    }
    if (problems.write_error.empty() && !sink.flush()) {
        problems.write_error = std::strerror(errno);
        written -= sink.lost();
        session.BatchDone -= sink.lost();
    }
    ::close(output.fd);

    const bool whole = problems.write_error.empty() && problems.unreadable_clusters == 0 && written >= file.size;
    if (!whole && !session.StopRequested) ++session.BatchFailures;
    if (!problems.write_error.empty())
        out_text(session, text(session, 72) + problems.write_error + ": " + output.path);
    else if (session.StopRequested)
        out_text(session, text(session, 73) + output.path);
    else if (problems.unreadable_clusters > 0)
        out_text(session, text(session, 72) + "incomplete, " + std::to_string(problems.unreadable_clusters) +
                              " cluster(s) could not be read and were written as zeros: " + output.path);
    else if (written < file.size)
        out_text(session, text(session, 72) + "incomplete, the volume ended after " + std::to_string(written) +
                              " of " + std::to_string(file.size) + " bytes: " + output.path);
    else
        out_text(session, text(session, 74) + output.path);
    return true;
}

}  // namespace tallowin
