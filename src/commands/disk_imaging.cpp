/*
 * Copies a source volume into a regular file and records, range by range, what has arrived there.
 * `run_imaging` makes its checks, opens the target and sets its length, then `copy_readable` lets
 * a `Copier` run its passes over the ranges not copied yet. Read results are marked in the
 * `RescueMap`, which picks the ranges of the later passes and supplies the progress figures and
 * the final counts. From time to time and at the end the `Copier` syncs the image and hands the
 * map to its observer, where `MapKeeper` writes it to disk before passing it on. A resumed run
 * parses that file and continues from its states.
 */
#include "commands/disk_imaging.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "commands/same_volume.h"

namespace tallowin {

// A size of 0 leaves the list empty, as no range may have length 0; the passes then find nothing
// to do.
RescueMap::RescueMap(int64_t size) : size_(size) {
    if (size > 0) ranges_.push_back({0, size, RangeState::untried});
}

// Rebuilds the list with the new range cut in, clipped to the source. With 100 untried bytes,
// mark(40, 20, copied) gives 0-40 untried, 40-60 copied, 60-100 untried; mark(60, 10, copied) then
// lengthens the middle range to 40-70 instead of adding a fourth.
void RescueMap::mark(int64_t start, int64_t length, RangeState state) {
    start = std::max<int64_t>(start, 0);
    const int64_t end = std::min(size_, start + length);
    if (start >= end) return;
    std::vector<MapRange> result;
    // A mark inside one range splits it in three, so the list grows by two at most.
    result.reserve(ranges_.size() + 2);
    const auto add = [&](MapRange range) {
        if (range.length <= 0) return;
        if (!result.empty() && result.back().state == range.state &&
            result.back().start + result.back().length == range.start)
            result.back().length += range.length;
        else
            result.push_back(range);
    };
    // The ranges before `start` are kept as they are; only those it touches are cut.
    auto first = std::upper_bound(ranges_.begin(), ranges_.end(), start,
                                  [](int64_t at, const MapRange& r) { return at < r.start + r.length; });
    // These are already merged among themselves, so they skip `add`. The last of them can still
    // grow if the new range has its state and begins where it ends.
    result.insert(result.end(), ranges_.begin(), first);
    bool placed = false;
    for (auto r = first; r != ranges_.end(); ++r) {
        const int64_t r_end = r->start + r->length;
        // Ranges past the end keep their bounds but still go through `add`, because the first of
        // them may have the new range's state and must merge with it.
        if (r->start >= end) {
            if (!placed) add({start, end - start, state}), placed = true;
            add(*r);
            continue;
        }
        // The order is left remainder, new range, right remainder: `add` compares with the last
        // entry only, so pieces must arrive by ascending position.
        if (r->start < start) add({r->start, start - r->start, r->state});
        if (!placed) add({start, end - start, state}), placed = true;
        if (r_end > end) add({end, r_end - end, r->state});
    }
    if (!placed) add({start, end - start, state});
    ranges_ = std::move(result);
}

int64_t RescueMap::bytes(RangeState state) const {
    int64_t total = 0;
    for (const auto& r : ranges_)
        if (r.state == state) total += r.length;
    return total;
}

// Returns copies, so a caller can walk the result while `mark` replaces `ranges_` underneath.
// Ranges that change state during the walk show up only in the next call.
std::vector<MapRange> RescueMap::with_state(std::initializer_list<RangeState> states) const {
    std::vector<MapRange> found;
    for (const auto& r : ranges_)
        if (std::find(states.begin(), states.end(), r.state) != states.end()) found.push_back(r);
    return found;
}

std::string RescueMap::text(std::string_view source) const {
    std::string out = "# Disk image map written by Tallowin\n# Source: ";
    // A line break in the source's name would end the comment line, and the rest of the name would
    // be parsed as a range.
    for (const char c : source) out += (c == '\n' || c == '\r') ? '?' : c;
    out += "\n# Size: " + std::to_string(size_) +
           " bytes\n# States: + copied, ? not tried, * failed (sectors not tried one by one), - bad sectors\n"
           "#      position        size  state\n";
    // Room enough for the longest line: two numbers of up to 16 hexadecimal digits with their
    // prefixes, the gaps, the state, the newline and the closing zero come to 43 bytes.
    char line[80];
    for (const auto& r : ranges_) {
        std::snprintf(line, sizeof line, "0x%010" PRIX64 "  0x%010" PRIX64 "  %c\n", static_cast<uint64_t>(r.start),
                      static_cast<uint64_t>(r.length), static_cast<char>(r.state));
        out += line;
    }
    return out;
}

// Accepts only ranges that start at 0 and follow each other without gap or overlap, so the size of
// the map is simply the end of its last range. Whether that size fits the source is left to the
// caller.
std::optional<RescueMap> RescueMap::parse(std::string_view text, std::string& why) {
    RescueMap map;
    std::istringstream lines{std::string(text)};
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream fields(line);
        std::string position, size, state;
        // A rescue tool's own map begins with its position, status and pass.
        if (map.ranges_.empty() && std::istringstream(line) >> position >> size && size.size() == 1 &&
            !std::isdigit(static_cast<unsigned char>(size[0])))
            continue;
        // The status line check above read from a stream of its own, so `fields` still stands at
        // the first field. Anything after the state is ignored.
        if (!(fields >> position >> size >> state) || state.size() != 1) {
            why = "line " + std::to_string(number) + " is not \"position size state\"";
            return std::nullopt;
        }
        int64_t start = 0, length = 0;
        try {
            std::size_t used = 0;
            // Base 0 takes the notation from the prefix: "0x10" is 16, "16" is 16 and "010" is
            // octal 8. `used` exposes trailing characters, so "12k" is refused rather than read as
            // 12.
            start = std::stoll(position, &used, 0);
            if (used != position.size()) throw std::invalid_argument(position);
            length = std::stoll(size, &used, 0);
            if (used != size.size()) throw std::invalid_argument(size);
        } catch (const std::exception&) {
            why = "line " + std::to_string(number) + " holds a number that cannot be read";
            return std::nullopt;
        }
        const char c = state[0];
        if (c != '?' && c != '*' && c != '-' && c != '+' && c != '/') {
            why = "line " + std::to_string(number) + " has an unknown state";
            return std::nullopt;
        }
        // `size_` is the end of the ranges so far, hence the only valid start; after 0x0 with
        // length 0x100000 the next line must start at 0x100000. The last test keeps start + length
        // from overflowing.
        if (start != map.size_ || length <= 0 || length > INT64_MAX - start) {
            why = "line " + std::to_string(number) + " does not follow the range before it";
            return std::nullopt;
        }
        // A rescue tool's "not scraped" areas are failed blocks for us.
        map.size_ = start + length;
        // The cast is valid because the check above let through only '/' and the characters that
        // are `RangeState` values.
        map.ranges_.push_back({start, length, c == '/' ? RangeState::failed : static_cast<RangeState>(c)});
    }
    if (map.ranges_.empty()) {
        why = "it lists no range";
        return std::nullopt;
    }
    // Merge neighbours of one state, as mark() keeps them.
    const RescueMap copy = map;
    // The ranges are known to be contiguous, so equal states are enough to merge. A '*' next to a
    // '/' becomes one failed range here.
    map.ranges_.clear();
    for (const auto& r : copy.ranges_) {
        if (!map.ranges_.empty() && map.ranges_.back().state == r.state) map.ranges_.back().length += r.length;
        else map.ranges_.push_back(r);
    }
    return map;
}

namespace {

using Clock = std::chrono::steady_clock;

// The state of one run over a map. It owns only its buffer: the source, map, options and observer
// are references that must outlive it, and the target descriptor is left open for the caller to
// close.
class Copier {
public:
    // The buffer fits the largest read of any pass. `last_report_` starts a second in the past so
    // that the first checkpoint reports at once, while the first map is kept only after five
    // seconds.
    Copier(RawVolume& source, int target_fd, RescueMap& map, const ImagingOptions& options, ImagingObserver& observer)
        : source_(source), target_fd_(target_fd), map_(map), options_(options), observer_(observer),
          buffer_(static_cast<std::size_t>(std::max({options.block_bytes, options.piece_bytes, options.sector_bytes}))),
          started_(Clock::now()), last_report_(started_ - std::chrono::seconds(1)), last_keep_(started_) {}

    // Each pass takes its list of ranges when it begins. What pass 1 skipped is still untried and
    // so becomes the list of pass 2; what failed in either waits for the retries. A false from a
    // copy method means the run is over, with the reason in `result_` where it is not a plain
    // completion.
    ImagingResult run() {
        pass_ = 1;
        for (const auto& range : map_.with_state({RangeState::untried}))
            if (!copy_skipping(range)) return finish();
        pass_ = 2;
        for (const auto& range : map_.with_state({RangeState::untried}))
            if (!copy_in_pieces(range, options_.piece_bytes, RangeState::failed)) return finish();
        // With the default of 2 retries these are passes 3 and 4. A sector that fails in pass 3
        // turns bad and is listed again only when pass 4 asks for its ranges; with 0 retries
        // failed blocks stay failed.
        for (int retry = 0; retry < options_.retries; ++retry) {
            pass_ = 3 + retry;
            for (const auto& range : map_.with_state({RangeState::failed, RangeState::bad}))
                if (!copy_in_pieces(range, options_.sector_bytes, RangeState::bad)) return finish();
        }
        return finish();
    }

private:
    // `failed` concerns the source, and the pass moves on; `ended` means the target could not be
    // written, which stops the run.
    enum class Read { copied, failed, ended };

    // One read of [start, start + length) into the image.
    Read copy_one(int64_t start, int64_t length, RangeState on_error) {
        // `length` must not exceed the buffer; the callers keep to this by never asking for more
        // than their block or piece size.
        const auto count = static_cast<std::size_t>(length);
        const int64_t n = source_.read_at(buffer_.data(), count, start);
        if (n <= 0) {
            // A source that ends before its size said: the rest is unreadable too.
            map_.mark(start, length, on_error);
            return Read::failed;
        }
        // Bytes go to the same offset in the image as in the source. `pwrite` may take only part
        // of them, so the loop continues from what was accepted.
        std::size_t written = 0;
        while (written < static_cast<std::size_t>(n)) {
            const ssize_t w = ::pwrite(target_fd_, buffer_.data() + written, static_cast<std::size_t>(n) - written,
                                       start + static_cast<int64_t>(written));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // A write that accepts nothing sets no error code, so it is reported as a full
                // target.
                result_.error = w < 0 ? errno : ENOSPC;
                result_.end = (result_.error == ENOSPC || result_.error == EDQUOT) ? ImagingEnd::target_full
                                                                                   : ImagingEnd::write_failed;
                // Nothing has been marked at this point: the range keeps its earlier state and a
                // resumed run reads it again.
                return Read::ended;
            }
            written += static_cast<std::size_t>(w);
        }
        // Marked only once every byte read has been written. If a 1 MiB read returns 65536 bytes,
        // those are copied and the other 983040 get `on_error`.
        map_.mark(start, n, RangeState::copied);
        copied_this_run_ += n;
        if (n < length) map_.mark(start + n, length - n, on_error);
        return n < length ? Read::failed : Read::copied;
    }

    // Large reads; after an error, a skip ahead that doubles while errors follow.
    bool copy_skipping(const MapRange& range) {
        const int64_t end = range.start + range.length;
        int64_t skip = 0;
        for (int64_t at = range.start; at < end;) {
            // The first read runs only to the next block boundary, so the later ones are aligned.
            // With 1 MiB blocks and a range starting at 1.5 MiB, it is 0.5 MiB long.
            const int64_t length = std::min(options_.block_bytes - at % options_.block_bytes, end - at);
            const Read read = copy_one(at, length, RangeState::failed);
            if (read == Read::ended) return false;
            at += length;
            if (read == Read::failed) {
                // With 1 MiB blocks and errors from position 0 on, reads happen at 0, 2, 5 and 10
                // MiB, as the skips are 1, 2 and 4 MiB on top of the failed block. The skipped
                // bytes are not marked and stay untried for pass 2.
                skip = skip == 0 ? options_.block_bytes : std::min(skip * 2, options_.max_skip_bytes);
                at = std::min(end, at + skip);
            } else {
                skip = 0;
            }
            if (!checkpoint()) return false;
        }
        return true;
    }

    // Reads of `piece` bytes each, no skipping: each byte read once.
    bool copy_in_pieces(const MapRange& range, int64_t piece, RangeState on_error) {
        // Pieces are aligned like the blocks above, since a short read can leave a range starting
        // off a boundary: from 1000 with 512-byte pieces the first read is 24 bytes. The position
        // advances after a failure too, so a bad area cannot hold the loop.
        const int64_t end = range.start + range.length;
        for (int64_t at = range.start; at < end;) {
            const int64_t length = std::min(piece - at % piece, end - at);
            if (copy_one(at, length, on_error) == Read::ended) return false;
            at += length;
            if (!checkpoint()) return false;
        }
        return true;
    }

    // Called after each read that did not end the run. Whenever it returns false, `result_.end`
    // has already been set, here or in `image_on_disk`.
    bool checkpoint() {
        const auto now = Clock::now();
        if (now - last_report_ >= std::chrono::milliseconds(200)) {
            last_report_ = now;
            observer_.progress(progress(now));
        }
        if (now - last_keep_ >= std::chrono::seconds(5)) {
            last_keep_ = now;
            // The sync has to come first: a kept map that called bytes copied before they were on
            // disk would make a resumed run pass over them after a power cut.
            if (!image_on_disk()) return false;
            if (!observer_.keep_map(map_)) {
                result_.end = ImagingEnd::map_failed;
                return false;
            }
        }
        if (observer_.stop_requested()) {
            result_.end = ImagingEnd::stopped;
            return false;
        }
        return true;
    }

    ImagingProgress progress(Clock::time_point now) const {
        ImagingProgress p;
        p.total = map_.size();
        p.copied = map_.bytes(RangeState::copied);
        p.unreadable = map_.bytes(RangeState::failed) + map_.bytes(RangeState::bad);
        p.pending = map_.bytes(RangeState::untried);
        p.pass = pass_;
        const double seconds = std::chrono::duration<double>(now - started_).count();
        if (seconds > 0 && copied_this_run_ > 0) {
            // The rate counts only this run's bytes; those a resumed map brought along took none
            // of this time. 100 MiB in 10 seconds is 10 MiB/s, so 50 MiB untried and 10 MiB failed
            // in pass 2 leave 6 seconds.
            p.bytes_per_second = static_cast<double>(copied_this_run_) / seconds;
            // What is still to read: the untried bytes, and the failed blocks while
            // their sectors have not been tried one by one.
            const int64_t left = p.pending + (pass_ <= 3 ? map_.bytes(RangeState::failed) : 0);
            p.seconds_left = static_cast<double>(left) / p.bytes_per_second;
        }
        return p;
    }

    // The map may only call copied what is on the target's disk: the image's
    // data is synced before each map is kept.
    bool image_on_disk() {
        if (::fdatasync(target_fd_) == 0 || errno == EINVAL) return true;  // EINVAL: a target that keeps nothing to sync
        result_.error = errno;
        result_.end = (errno == ENOSPC || errno == EDQUOT) ? ImagingEnd::target_full : ImagingEnd::write_failed;
        return false;
    }

    // Every way out of `run` passes here, so the last map is offered to the observer after a stop
    // or a write failure too.
    ImagingResult finish() {
        observer_.progress(progress(Clock::now()));
        // `image_on_disk` overwrites `result_.end` when it fails. The earlier reason is put back
        // unless the run had been complete until then.
        const ImagingEnd before = result_.end;
        if (!image_on_disk() && before != ImagingEnd::complete) result_.end = before;
        // `keep_map` stands first in the condition so that it is called whatever the end was; its
        // failure is reported only if nothing else went wrong.
        if (!observer_.keep_map(map_) && result_.end == ImagingEnd::complete) result_.end = ImagingEnd::map_failed;
        result_.copied = map_.bytes(RangeState::copied);
        // What is neither copied nor untried is failed or bad: of 1000 bytes with 900 copied and
        // 60 untried, 40 are unreadable.
        result_.unreadable = map_.size() - result_.copied - map_.bytes(RangeState::untried);
        return result_;
    }

    RawVolume& source_;
    int target_fd_;
    RescueMap& map_;
    const ImagingOptions& options_;
    ImagingObserver& observer_;
    std::vector<std::byte> buffer_;
    // Members are initialised in the order declared, and the constructor derives the other two
    // times from `started_`, so it must stay first.
    Clock::time_point started_, last_report_, last_keep_;
    int64_t copied_this_run_ = 0;
    int pass_ = 1;
    ImagingResult result_;
};

// "/mnt/a.img" gives "/mnt", "/a.img" gives "/" and a bare "a.img" gives ".", so the result can
// always be looked up as a folder.
std::string parent_folder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// `lstat` does not follow links, so a symbolic link counts as existing even when it points
// nowhere.
bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The map written whole beside itself, then put in its place, so a run cut
// short keeps either the old map or the new one.
class MapKeeper final : public ImagingObserver {
public:
    MapKeeper(ImagingObserver& front, std::string path, std::string source)
        : front_(front), path_(std::move(path)), source_(std::move(source)) {}
    void progress(const ImagingProgress& now) override { front_.progress(now); }
    bool stop_requested() override { return front_.stop_requested(); }
    bool keep_map(const RescueMap& map) override {
        const std::string temporary = path_ + ".new";
        // `O_TRUNC` clears what a run cut short may have left under this name, and `O_NOFOLLOW`
        // makes the open fail if the name is a symbolic link.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) return false;
        const std::string text = map.text(source_);
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // The sync comes before the rename, so that the map's name is not given to a file whose
        // contents have yet to reach the disk.
        const bool whole = done == text.size() && ::fsync(fd) == 0;
        ::close(fd);
        if (!whole || ::rename(temporary.c_str(), path_.c_str()) != 0) {
            ::unlink(temporary.c_str());
            return false;
        }
        // The caller's observer sees the map only after it is in place, and its refusal ends the
        // run just as a failed write does.
        return front_.keep_map(map);
    }

private:
    ImagingObserver& front_;
    std::string path_;
    std::string source_;
};

}  // namespace

ImagingResult copy_readable(RawVolume& source, int target_fd, RescueMap& map, const ImagingOptions& options,
                            ImagingObserver& observer) {
    return Copier(source, target_fd, map, options, observer).run();
}

// Each refusal returns before any copying, with its reason in the report. The checks that need no
// target file come first; the later ones need it open and, when it is a new file, remove it again
// if there is no room or its length cannot be set.
ImagingReport run_imaging(const ImagingRequest& request, ImagingObserver& observer) {
    ImagingReport report;
    report.map_path = request.map.empty() ? request.target + ".map" : request.map;

    Platform platform;
    platform.map_drive('A', request.source);
    const auto source = platform.open_volume('A', false);
    const int64_t size = source ? source->size() : -1;
    if (!source || size < 0) {
        report.refusal = ImagingRefusal::source_unreadable;
        // Without a message from the platform, a source that opened but gave no size is reported
        // as an I/O error.
        report.detail = !platform.last_error_text().empty() ? platform.last_error_text()
                                                            : std::strerror(source ? EIO : platform.last_error());
        return report;
    }

    // The target and its map on the disk being copied would overwrite what is still to be read.
    struct stat source_info {}, target_info {};
    // Compares device and inode, so another path or a link to the source is recognised. A target
    // that does not exist yet fails `stat` and counts as different.
    const bool same_file = ::stat(request.source.c_str(), &source_info) == 0 &&
                           ::stat(request.target.c_str(), &target_info) == 0 &&
                           source_info.st_dev == target_info.st_dev && source_info.st_ino == target_info.st_ino;
    // The folders are checked rather than the files, because target and map may not exist yet.
    if (same_file || folder_on_source_device(parent_folder(request.target), request.source) ||
        folder_on_source_device(parent_folder(report.map_path), request.source)) {
        report.refusal = ImagingRefusal::target_on_source;
        return report;
    }

    RescueMap map(size);
    if (request.resume) {
        std::ifstream in(report.map_path);
        std::stringstream text;
        text << in.rdbuf();
        std::string why;
        auto kept = in ? RescueMap::parse(text.str(), why) : std::nullopt;
        if (!in) why = std::strerror(errno ? errno : ENOENT);
        else if (kept && kept->size() != size)
            why = "it maps " + std::to_string(kept->size()) + " bytes, the source holds " + std::to_string(size);
        // The positions in the map mean something only for a source of the same size, so a
        // readable map of another length is refused too.
        if (!kept || kept->size() != size) {
            report.refusal = ImagingRefusal::map_unusable;
            report.detail = why;
            return report;
        }
        map = std::move(*kept);
    } else if (exists(request.target) || exists(report.map_path)) {
        report.refusal = ImagingRefusal::target_exists;
        report.detail = exists(request.target) ? request.target : report.map_path;
        return report;
    }

    // `O_EXCL` makes the open fail if a file appeared after the check above. There is no
    // `O_TRUNC`, so a resumed image keeps the bytes it holds.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (request.resume ? 0 : O_EXCL);
    const int fd = ::open(request.target.c_str(), flags, 0644);
    struct stat target {};
    if (fd < 0 || ::fstat(fd, &target) != 0 || !S_ISREG(target.st_mode)) {
        report.refusal = ImagingRefusal::target_unwritable;
        report.detail = fd < 0 ? std::strerror(errno) : "it is not a regular file";
        if (fd >= 0) ::close(fd);
        return report;
    }
    // Room for what is still to be written, before anything is.
    struct statvfs volume {};
    // `st_blocks` counts units of 512 bytes and leaves out holes, unlike the file's length, which
    // covers the whole source from the first run on.
    const int64_t allocated = static_cast<int64_t>(target.st_blocks) * 512;
    // The larger figure counts as already stored: for 1000 MiB with 300 allocated and 400 copied,
    // 600 are needed. If the file system cannot be queried below, the run goes on without this
    // check.
    report.needed = std::max<int64_t>(0, size - std::max(allocated, map.bytes(RangeState::copied)));
    if (::fstatvfs(fd, &volume) == 0) {
        report.free = static_cast<int64_t>(volume.f_bavail) * static_cast<int64_t>(volume.f_frsize);
        if (report.free < report.needed) {
            report.refusal = ImagingRefusal::no_room;
            ::close(fd);
            // Only a file this run created is removed; a resumed image holds earlier work.
            if (!request.resume) ::unlink(request.target.c_str());
            return report;
        }
    }
    // Gives the image the source's full length at once. Ranges never written are holes that read
    // as zeros, so offsets match even where reads failed.
    if (target.st_size != size && ::ftruncate(fd, size) != 0) {
        report.refusal = ImagingRefusal::target_unwritable;
        report.detail = std::strerror(errno);
        ::close(fd);
        if (!request.resume) ::unlink(request.target.c_str());
        return report;
    }

    // The keeper stands between the copier and the caller's observer, so each map reaches the file
    // without `Copier` knowing its path.
    MapKeeper keeper(observer, report.map_path, request.source);
    report.result = copy_readable(*source, fd, map, request.options, keeper);
    ::close(fd);
    return report;
}

}  // namespace tallowin
