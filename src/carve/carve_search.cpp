#include "carve/carve_search.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "carve/carve_driver.h"
#include "carve/carve_fragments.h"
#include "core/copy_finish.h"
#include "core/services.h"
#include "core/session.h"
#include "lang/window_text.h"

namespace tallowin {
namespace {

using carve::Carved;
using carve::Format;

constexpr int64_t kSectorBytes = 512;
// A file cut where its structure breaks is kept only when this much of it
// is sound: a signature and a header alone are no file.
constexpr int64_t kShortestCut = 512;
// The ratings: a whole structure is "Good" (not "Very good": nothing but
// the content says the bytes are the file's), a cut one "Bad".
constexpr int8_t kWholeRating = 99;
constexpr int8_t kCutRating = 33;
constexpr int64_t kCopyPiece = int64_t{1} << 20;

bool wants(const std::vector<std::string>& types, std::string_view ext) {
    return types.empty() || std::find(types.begin(), types.end(), ext) != types.end();
}

std::vector<const Format*> formats_for(const std::vector<std::string>& types) {
    std::vector<const Format*> out;
    for (const Format* format : carve::formats())
        if (std::any_of(format->exts.begin(), format->exts.end(), [&](std::string_view e) { return wants(types, e); }))
            out.push_back(format);
    return out;
}

// Accepted findings' bytes, by start, to keep the next ones out of them.
class Taken {
public:
    void add(int64_t offset, int64_t length) {
        if (length > 0) ranges_[offset] = std::max(ranges_[offset], offset + length);
    }
    bool holds(int64_t at) const {
        auto it = ranges_.upper_bound(at);
        if (it == ranges_.begin()) return false;
        return std::prev(it)->second > at;
    }
    // The first taken byte in (offset, end), or end.
    int64_t next_in(int64_t offset, int64_t end) const {
        auto it = ranges_.upper_bound(offset);
        return it != ranges_.end() && it->first < end ? it->first : end;
    }

private:
    std::map<int64_t, int64_t> ranges_;
};

// Where other candidates begin in (offset, end].
std::vector<int64_t> starts_within(const std::vector<Carved>& found, int64_t offset, int64_t end) {
    std::vector<int64_t> out;
    auto it = std::upper_bound(found.begin(), found.end(), offset,
                               [](int64_t at, const Carved& c) { return at < c.start; });
    for (; it != found.end() && it->start <= end; ++it) out.push_back(it->start);
    return out;
}

// The first claimed byte in [offset, end), or end.
int64_t first_claimed(const std::vector<ByteRange>& claimed, int64_t offset, int64_t end) {
    auto it = std::upper_bound(claimed.begin(), claimed.end(), offset,
                               [](int64_t at, const ByteRange& r) { return at < r.end(); });
    if (it == claimed.end() || it->offset >= end) return end;
    return std::max(offset, it->offset);
}

class CarveSearcher : public DeepSearcher {
public:
    CarveSearcher(Session& session, std::vector<const Format*> formats)
        : types_(session.deep_scan.carve_types), feeder_(std::move(formats)) {}

    void search(int64_t offset, std::span<const std::byte> block) override { feeder_.search(offset, block); }

    void finish(Session& session, DeepClaims& claims) override {
        DriveInfo& drive = session.current_drive();
        const int64_t volume_bytes = drive.total_bytes > 0 ? drive.total_bytes : session.platform.source_bytes(drive.letter);
        std::unique_ptr<RawVolume> volume = session.platform.open_volume(drive.letter, false);
        const carve::CandidateReader read = [&](int64_t at, std::byte* into, int64_t count) -> int64_t {
            if (!volume || at < 0 || at >= volume_bytes) return 0;
            count = std::min(count, volume_bytes - at);
            const int64_t got = volume->read_at(into, static_cast<std::size_t>(count), at);
            return std::max<int64_t>(0, got);
        };
        std::vector<Carved> found = feeder_.finish(read);
        cut_at_whole_neighbours(found);
        place(session, drive, claims, found, read, volume_bytes);
    }

private:
    // A file cut where its structure breaks ends at the latest where a
    // whole one begins: that one's signature is where something else began.
    static void cut_at_whole_neighbours(std::vector<Carved>& found) {
        int64_t next_whole = INT64_MAX;
        for (auto it = found.rbegin(); it != found.rend(); ++it) {
            if (!it->whole && next_whole < it->start + it->length) it->length = next_whole - it->start;
            if (it->whole) next_whole = it->start;
        }
    }

    void place(Session& session, DriveInfo& drive, DeepClaims& claims, std::vector<Carved>& found,
               const carve::CandidateReader& read, int64_t volume_bytes) {
        const std::vector<ByteRange> claimed = claims.ranges();
        const bool clustered = drive.heap_offset >= 0 && drive.cluster_size > 0;
        Taken whole_ranges;
        for (const Carved& c : found)
            if (c.whole) whole_ranges.add(c.start, c.length);
        Taken taken;
        carve::FragmentSearch fragments;
        fragments.unit = clustered ? drive.cluster_size : kSectorBytes;
        fragments.origin = clustered ? drive.heap_offset : 0;
        fragments.units_ahead = clustered ? 512 : 8192;
        fragments.volume_bytes = volume_bytes;
        fragments.read = read;
        fragments.usable = [&](int64_t at) { return first_claimed(claimed, at, at + 1) > at && !taken.holds(at); };
        fragments.inside_other = [&](int64_t at) { return whole_ranges.holds(at); };
        for (Carved& c : found) {
            if (!wants(types_, c.ext) || c.length <= 0) continue;
            if (first_claimed(claimed, c.start, c.start + 1) == c.start || taken.holds(c.start)) continue;
            int64_t end = std::min(c.start + c.length, volume_bytes);
            end = std::min(first_claimed(claimed, c.start, end), taken.next_in(c.start, end));
            bool whole = c.whole && end == c.start + c.length;
            carve::SecondPiece second;
            if (!whole && c.scan_start >= 0 && end - c.start > c.scan_start)
                second = carve::find_second_piece(fragments, c.start, end - c.start, c.scan_start,
                                                  starts_within(found, c.start, end));
            if (second.offset > 0) {
                whole = true;
                end = c.start + second.first_length;
            }
            if (!whole && end - c.start < kShortestCut) continue;
            const int64_t first_length = end - c.start;
            taken.add(c.start, first_length);
            claims.claim(c.start, first_length);
            if (second.offset > 0) {
                taken.add(second.offset, second.length);
                claims.claim(second.offset, second.length);
            }
            append(session, drive, c, first_length, second, whole);
        }
    }

    int32_t carved_folder(Session& session, DriveInfo& drive) {
        if (folder_id_ != 0) return folder_id_;
        int32_t highest = kRootFolderId;
        for (const FolderInfo& folder : drive.folders) highest = std::max(highest, folder.id);
        folder_id_ = highest + 1;
        folder_name_ = window_text(session.LanguageBase, WindowText::carved_files);
        append_folder(session, folder_id_, kRootFolderId, folder_name_, false);
        return folder_id_;
    }

    void append(Session& session, DriveInfo& drive, const Carved& c, int64_t first_length,
                const carve::SecondPiece& second, bool whole) {
        const int32_t folder = carved_folder(session, drive);
        const bool clustered = drive.heap_offset >= 0 && drive.cluster_size > 0 && c.start >= drive.heap_offset;
        const int64_t number = clustered ? drive.heap_first_cluster + (c.start - drive.heap_offset) / drive.cluster_size
                                         : c.start / kSectorBytes;
        char name[64];
        std::snprintf(name, sizeof name, "f%07lld.%.*s", static_cast<long long>(number), static_cast<int>(c.ext.size()),
                      c.ext.data());
        const int32_t index = session.FoundCount;
        FileInfo& file = append_file(session);
        file = FileInfo{};
        file.drive_index = session.CurrentDrive;
        file.file_system = drive.file_system;
        file.letter = drive.letter;
        file.entry_id = index;
        file.first_cluster = number;
        file.entry_cluster = c.start;
        file.size = first_length + second.length;
        file.status = whole ? kWholeRating : kCutRating;
        file.name = name;
        if (path_.empty())
            path_ = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive.letter)))) + ":\\" +
                    folder_name_ + "\\";
        file.path = path_;  // every carved file shares it
        file.folder_id = folder;
        file.origin = FindingOrigin::carved;
        // A pair of pieces the record cannot hold stays the first piece, cut.
        if (second.offset > 0 && !file.set_pieces(first_length, second.offset)) {
            file.size = first_length;
            file.status = kCutRating;
        }
    }

    std::vector<std::string> types_;
    carve::CandidateFeeder feeder_;
    int32_t folder_id_ = 0;
    std::string folder_name_;
    PathText path_;  // "X:\\" and folder_name_, made with the first finding
};

}  // namespace

std::vector<std::string_view> carve_type_names() {
    std::vector<std::string_view> names;
    for (const Format* format : carve::formats())
        for (std::string_view ext : format->exts) names.push_back(ext);
    return names;
}

std::unique_ptr<DeepSearcher> make_carve_searcher(Session& session) {
    std::vector<const Format*> formats = formats_for(session.deep_scan.carve_types);
    if (formats.empty()) return nullptr;
    return std::make_unique<CarveSearcher>(session, std::move(formats));
}

FileOutcome recover_carved_file(Session& session, const FileInfo& file, const OutputPlace& place) {
    const DriveInfo& drive = session.DriveList.at(static_cast<std::size_t>(file.drive_index));
    const SourceHold hold(session.platform, drive.letter);
    OutputFile output = create_output_file(place);
    if (!output.ok()) {
        FileOutcome outcome = not_done(FileAction::recovery, output.path, output.error, output.error_number);
        log_outcome(session, outcome);
        return outcome;
    }
    std::unique_ptr<RawVolume> volume = session.platform.open_volume(drive.letter, false);
    if (!volume) {
        FileOutcome outcome = give_up_copy(output, "the volume could not be opened");
        log_outcome(session, outcome);
        return outcome;
    }
    struct Piece {
        int64_t offset, length;
    };
    const int64_t first_bytes = file.first_piece_bytes(), second_offset = file.second_piece_offset();
    const bool two = second_offset > 0 && first_bytes > 0 && first_bytes < file.size;
    const Piece pieces[2] = {{file.entry_cluster, two ? first_bytes : file.size},
                             {second_offset, two ? file.size - first_bytes : 0}};
    BufferedOutput sink(output.fd, file.size);
    CopyTally tally;
    tally.shortfall_kind = Shortfall::volume_ended;
    std::vector<std::byte> buffer(static_cast<std::size_t>(std::clamp<int64_t>(file.size, 1, kCopyPiece)));
    bool failed = false;
    for (const Piece& piece : pieces) {
        for (int64_t done = 0; done < piece.length && !failed;) {
            session.pump();
            if (session.StopRequested) {
                failed = true;
                break;
            }
            const int64_t count = std::min<int64_t>(piece.length - done, static_cast<int64_t>(buffer.size()));
            const int64_t got = volume->read_at(buffer.data(), static_cast<std::size_t>(count), piece.offset + done);
            if (got <= 0) {
                failed = true;  // the volume ends or cannot be read here: the copy is short
                break;
            }
            if (!sink.append(buffer.data(), static_cast<std::size_t>(got))) {
                tally.write_errno = errno;
                tally.write_error = std::strerror(errno);
                failed = true;
                break;
            }
            done += got;
            tally.written += got;
            session.BatchDone += got;
        }
    }
    if (tally.write_error.empty() && !sink.flush()) {
        tally.write_errno = errno;
        tally.write_error = std::strerror(errno);
        tally.written -= std::min(tally.written, sink.lost());
    }
    FileOutcome outcome = finish_copy(session, file, output, tally, file.size);
    log_outcome(session, outcome);
    return outcome;
}

}  // namespace tallowin
