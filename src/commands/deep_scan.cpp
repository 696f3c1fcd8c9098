/*
 * Reads a volume once from start to end and shares every block among several searchers, so that
 * adding a searcher costs no second pass over the disk. `deep_scan_drive` picks the searchers by
 * file system, runs `run_deep_pass` over them and then calls their finish steps in the same order,
 * passing one claims object along. The pass survives read errors by handing on zeros, skips the
 * holes of sparse images and pumps the session after each block, which is where a stop request is
 * noticed. Searchers, progress and the stop flag meet in the session, whose current drive selects
 * the volume.
 */
#include "commands/deep_scan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "carve/carve_search.h"
#include "core/services.h"
#include "exfat/exfat_deep.h"
#include "fat/fat_deep.h"
#include "lang/window_text.h"
#include "ntfs/ntfs_deep.h"

namespace tallowin {
namespace {

// Replaces the first occurrence only, and leaves the text as it is when the mark is absent, so a
// translation may omit a mark.
void replace_mark(std::string& text, std::string_view mark, const std::string& value) {
    if (const auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), value);
}

std::string duration_text(double seconds) {
    const auto total = static_cast<int64_t>(std::max(0.0, seconds) + 0.5);
    const int64_t hours = total / 3600, minutes = total / 60 % 60, rest = total % 60;
    char text[32];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(rest));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(rest));
    return text;
}

// Reads [offset, offset + count) into `block`; a failed read is read again
// in pieces, and the pieces that still fail are zeros.
void read_block(RawVolume& volume, std::byte* block, int64_t count, int64_t offset, DeepPassResult& result) {
    const int64_t got = volume.read_at(block, static_cast<std::size_t>(count), offset);
    if (got == count) return;
    if (got >= 0) {
        // The source ended early: what it lacks is zeros, not a read error.
        std::memset(block + got, 0, static_cast<std::size_t>(count - got));
        return;
    }
    // A full 4 MiB block is retried as 64 pieces of 64 KiB; the last piece is shorter when the
    // count is no multiple of that.
    for (int64_t at = 0; at < count; at += kDeepRetryBytes) {
        const int64_t piece = std::min(kDeepRetryBytes, count - at);
        const int64_t n = volume.read_at(block + at, static_cast<std::size_t>(piece), offset + at);
        if (n == piece) continue;
        if (n >= 0) {
            std::memset(block + at + n, 0, static_cast<std::size_t>(piece - n));
            continue;
        }
        // The buffer is reused from block to block, so without this the searchers would see an
        // earlier block's bytes at this offset.
        std::memset(block + at, 0, static_cast<std::size_t>(piece));
        result.failed_bytes += piece;
        ++result.failed_pieces;
    }
}

}  // namespace

std::string deep_progress_text(const Session& session, int64_t done, int64_t total, double seconds) {
    std::string line = window_text(session.LanguageBase, WindowText::deep_scan_progress);
    // The rate is an average since the start, with `done` as a position that includes skipped
    // holes. At 100 MiB of 600 after 4 seconds it is 25 MiB/s, leaving 500 / 25 = 20 seconds,
    // "0:20".
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    const double left = rate > 0 ? static_cast<double>(std::max<int64_t>(0, total - done)) / rate : 0;
    replace_mark(line, "%1", format_size(done));
    replace_mark(line, "%2", format_size(total));
    replace_mark(line, "%3", format_size(static_cast<int64_t>(rate)));
    replace_mark(line, "%4", rate > 0 ? duration_text(left) : std::string("?"));
    return line;
}

DeepPassResult run_deep_pass(Session& session, std::span<DeepSearcher* const> searchers, int64_t volume_bytes) {
    DeepPassResult result;
    result.volume_bytes = std::max<int64_t>(0, volume_bytes);
    const char letter = session.current_drive().letter;
    std::unique_ptr<RawVolume> volume = session.platform.open_volume(letter, false);
    if (!volume || result.volume_bytes == 0) return result;

    // Progress in MiB keeps the window's bar within an int on any volume.
    constexpr int64_t kProgressUnit = int64_t{1} << 20;
    // Rounded up, and at least 1, so that a volume smaller than one unit still has a bar with a
    // length.
    session.host.set_progress_max(std::max<int64_t>(1, (result.volume_bytes + kProgressUnit - 1) / kProgressUnit));
    session.host.set_progress(0);
    const auto started = std::chrono::steady_clock::now();
    // Set one second back so that the first block already passes the 250 ms test and shows
    // progress.
    auto last_shown = started - std::chrono::seconds(1);

    std::vector<std::byte> block(static_cast<std::size_t>(std::min(kDeepBlockBytes, result.volume_bytes)));
    // Where the next data lies: the holes of a sparse image are passed over
    // in whole blocks, so every block stays on a block boundary.
    const auto next_data = [&](int64_t from) {
        // The largest int64 is taken as "no more data" and ends the pass. Otherwise the position
        // is rounded down to a block start: from 4 MiB with data next at 9 MiB, the pass goes on
        // at 8 MiB. The max keeps it from ever moving backwards.
        const int64_t data = volume->data_at_or_after(from);
        if (data == std::numeric_limits<int64_t>::max() || data >= result.volume_bytes) return result.volume_bytes;
        return std::max(from, data / kDeepBlockBytes * kDeepBlockBytes);
    };
    int64_t offset = next_data(0);
    while (offset < result.volume_bytes) {
        const int64_t count = std::min(kDeepBlockBytes, result.volume_bytes - offset);
        const auto read_started = std::chrono::steady_clock::now();
        read_block(*volume, block.data(), count, offset, result);
        // A block that came at memory speed was in the page cache: asking
        // for the next one ahead would only cost the cache's look-ups.
        const bool slow = std::chrono::steady_clock::now() - read_started > std::chrono::microseconds(count >> 11);
        result.bytes_read += count;
        const int64_t following = next_data(offset + count);
        // Requested before the searchers run, so the source can fetch the next block while they
        // work on this one.
        if (slow && following < result.volume_bytes)
            volume->will_read(static_cast<std::size_t>(std::min(kDeepBlockBytes, result.volume_bytes - following)), following);
        const std::span<const std::byte> view(block.data(), static_cast<std::size_t>(count));
        for (DeepSearcher* searcher : searchers) searcher->search(offset, view);
        offset = following;

        const auto now = std::chrono::steady_clock::now();
        if (now - last_shown >= std::chrono::milliseconds(250) || offset >= result.volume_bytes) {
            last_shown = now;
            const double seconds = std::chrono::duration<double>(now - started).count();
            const int64_t done = std::min(offset, result.volume_bytes);
            session.host.set_progress(done / kProgressUnit);
            session.host.set_progress_text(deep_progress_text(session, done, result.volume_bytes, seconds));
        }
        session.pump();
        // A stop that arrives with the last block changes nothing: the volume has been covered, so
        // the pass does not count as stopped.
        if (session.StopRequested && offset < result.volume_bytes) {
            result.stopped = true;
            break;
        }
    }
    session.host.set_progress_text("");
    return result;
}

DeepPassResult deep_scan_drive(Session& session) {
    DeepSearchers searchers;
    const auto add = [&](std::unique_ptr<DeepSearcher> searcher) {
        if (searcher) searchers.push_back(std::move(searcher));
    };
    const FileSystem file_system = session.current_drive().file_system;
    if (is_fat(file_system)) add(make_fat_deep_searcher(session));
    if (file_system == FileSystem::ntfs) add(make_ntfs_deep_searcher(session));
    if (file_system == FileSystem::exfat) add(make_exfat_deep_searcher(session));
    if (session.deep_scan.carve) add(make_carve_searcher(session));

    const DriveInfo& drive = session.current_drive();
    const int64_t volume_bytes = drive.total_bytes > 0 ? drive.total_bytes : session.platform.source_bytes(drive.letter);
    std::vector<DeepSearcher*> order;
    // These pointers are borrowed; `searchers` keeps ownership and must outlive both the pass and
    // the finish loop.
    for (auto& searcher : searchers) order.push_back(searcher.get());
    // Taken before the pass, so the logged number covers findings added during the pass as well as
    // by the finish steps.
    const int32_t found_before = session.FoundCount;
    const DeepPassResult result = run_deep_pass(session, order, volume_bytes);

    // The searchers finish even after Stop, with what the pass handed them.
    const bool stop_asked = session.StopRequested;
    // Cleared so that a finish step that looks at the flag is not cut short by the stop that ended
    // the pass. Afterwards the flag is set again if it was set before or has been raised
    // meanwhile, so the caller still sees the request.
    session.StopRequested = false;
    DeepClaims claims;
    for (DeepSearcher* searcher : order) searcher->finish(session, claims);
    session.StopRequested = session.StopRequested || stop_asked;

    std::string line = window_text(session.LanguageBase, WindowText::deep_scan_done);
    replace_mark(line, "%1", format_size(result.bytes_read));
    replace_mark(line, "%2", std::to_string(session.FoundCount - found_before));
    out_text(session, line);
    return result;
}

}  // namespace tallowin
