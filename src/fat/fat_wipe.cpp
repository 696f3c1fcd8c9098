#include "fat/fat_wipe.h"

#include <cstring>
#include <vector>

#include "fat/fat_dir_entry.h"
#include "core/english_details.h"
#include "core/file_outcome.h"
#include "fat/fat_volume.h"
#include "core/services.h"

namespace tallowin {

void wipe_entry(MutableBytes window, int64_t offset) {
    if (offset < 0 || !fits(window.size(), static_cast<std::size_t>(offset), fat_dir::kSize)) return;
    auto entry = window.subspan(static_cast<std::size_t>(offset), fat_dir::kSize);
    const bool long_name = u8(entry, fat_dir::kAttributes) == fat_dir::kAttrLongName;
    entry[0] = std::byte{fat_dir::kDeletedMark};
    for (std::size_t i = 1; i <= 10; ++i) entry[i] = std::byte{'Z'};
    if (long_name) {
        // Bytes 14 to 19 and 22 to 25 are dates in a short entry, but name
        // characters in a long-name entry; the attributes, type and checksum
        // stay so the slot still reads as a deleted long-name entry.
        const std::size_t run2_end = fat_lfn::kRun2 + 2 * fat_lfn::kRun2Units;
        for (std::size_t i = fat_lfn::kRun2; i < run2_end; ++i) entry[i] = std::byte{'Z'};
    }
    write_le<uint16_t>(entry, fat_dir::kFirstClusterHigh, 0);
    write_le<uint16_t>(entry, fat_dir::kFirstClusterLow, 0);
    write_le<uint32_t>(entry, fat_dir::kFileSize, 0);
}

namespace {

// One window of directory sectors: the whole FAT12/16 root, or one cluster.
struct Window {
    int64_t cluster = 0;          // 0 = the FAT12/16 root region
    int64_t volume_sector = 0;    // first sector (of bps bytes) it was read from
    std::vector<std::byte> bytes;
};

class FatWipe {
public:
    FatWipe(Session& session, FatVolume& volume, const FileInfo& file)
        : session_(session), volume_(volume), layout_(volume.layout), file_(file),
          fat_reader_(session.platform, session.host, volume.letter, session.SmallBufferSectors) {}

    // The entries of the file's run, window by window, ending at its short
    // entry; empty with `reason` set when the run no longer leads to it.
    bool collect_run(std::string& reason) {
        int64_t cluster = file_.entry_cluster & 0xFFFFFFFF;
        int64_t offset = file_.entry_offset;
        if (!load(cluster)) return fail(reason, "its directory cannot be read");
        while (true) {
            const Bytes entry = slice(windows_.back().bytes, static_cast<std::size_t>(offset), fat_dir::kSize);
            if (entry.empty()) return fail(reason, "its directory entry lies outside the directory");
            offsets_.back().push_back(offset);
            if (u8(entry, fat_dir::kAttributes) != fat_dir::kAttrLongName) return check_short_entry(entry, reason);
            offset += static_cast<int64_t>(fat_dir::kSize);
            if (cluster == 0) {
                if (offset + static_cast<int64_t>(fat_dir::kSize) > layout_.root_bytes())
                    return fail(reason, "its long name runs past the end of the root folder");
                continue;
            }
            if (layout_.cluster_bytes() - offset >= static_cast<int64_t>(fat_dir::kSize)) continue;
            const uint32_t next = fat_next_cluster(fat_reader_, layout_, static_cast<uint32_t>(cluster), false);
            if (next < 2 || next >= layout_.end_of_chain() || windows_.size() > 64)
                return fail(reason, "its long name continues in a cluster the directory no longer links to");
            cluster = next;
            offset = 0;
            if (!load(cluster)) return fail(reason, "its directory cannot be read");
        }
    }

    // Wipes the collected entries and writes each window back; the first
    // failing write ends the wipe.
    bool write_back(std::string& error) {
        for (std::size_t w = 0; w < windows_.size(); ++w) {
            for (const int64_t offset : offsets_[w]) wipe_entry(windows_[w].bytes, offset);
            const Window& window = windows_[w];
            const auto sectors = static_cast<uint16_t>(window.bytes.size() / kSectorBytes);
            const int64_t first = window.volume_sector * layout_.bps / kSectorBytes;
            const int64_t written = volume_.dir_reader->write_sectors(sectors, window.bytes.data(), first);
            if (written != static_cast<int64_t>(sectors) * kSectorBytes) {
                const int code = session_.platform.last_error();
                error = written > 0 ? "the directory was written only in part"
                                    : std::string("the volume refused the write") +
                                          (code != 0 ? std::string(" (") + std::strerror(code) + ")" : "");
                return false;
            }
        }
        return true;
    }

private:
    bool fail(std::string& reason, const char* why) {
        reason = why;
        return false;
    }

    // The directory may have changed since the scan; overwriting a live
    // file's entry would destroy it.
    bool check_short_entry(Bytes entry, std::string& reason) {
        const uint32_t first = static_cast<uint32_t>(u16le(entry, fat_dir::kFirstClusterHigh)) << 16 |
                               u16le(entry, fat_dir::kFirstClusterLow);
        const Bytes tail = slice(entry, fat_dir::kName + 1, file_.short_name_tail.size());
        const bool same_name = tail.size() == file_.short_name_tail.size() &&
                               std::memcmp(tail.data(), file_.short_name_tail.data(), tail.size()) == 0;
        if (first != static_cast<uint32_t>(file_.first_cluster) || u32le(entry, fat_dir::kFileSize) != file_.size ||
            !same_name)
            return fail(reason, "its directory entry now describes another file");
        // A file inside a deleted folder keeps an unmarked entry: the folder's
        // mark is the only one. Elsewhere an unmarked entry is a live file
        // (restored in place since the scan) and stays untouched.
        if (u8(entry, fat_dir::kName) != fat_dir::kDeletedMark && !in_deleted_folder())
            return fail(reason, "its directory entry is no longer a deleted entry");
        return true;
    }

    // Whether the scan found the file in a deleted folder (or below one).
    bool in_deleted_folder() const {
        const DriveInfo& drive = session_.DriveList.at(static_cast<std::size_t>(file_.drive_index));
        const auto found = drive.folder_index.find(file_.folder_id);
        if (found == drive.folder_index.end()) return false;
        const auto index = static_cast<std::size_t>(found->second);
        return index < drive.folders.size() && drive.folders[index].deleted;
    }

    bool load(int64_t cluster) {
        Window window;
        window.cluster = cluster;
        int64_t bytes = 0;
        if (cluster == 0) {
            window.volume_sector = layout_.root_start_sector();
            bytes = layout_.root_sectors() * layout_.bps;
        } else {
            window.volume_sector = layout_.data_start_sector() + (cluster - 2) * static_cast<int64_t>(layout_.spc);
            bytes = layout_.cluster_bytes();
        }
        if (bytes <= 0 || bytes % kSectorBytes != 0) return false;
        window.bytes.resize(static_cast<std::size_t>(bytes));
        if (volume_.dir_reader->read_bytes(static_cast<uint32_t>(bytes), window.bytes.data(),
                                           window.volume_sector * layout_.bps) != bytes)
            return false;
        windows_.push_back(std::move(window));
        offsets_.emplace_back();
        return true;
    }

    Session& session_;
    FatVolume& volume_;
    const FatLayout& layout_;
    const FileInfo& file_;
    TBuffer fat_reader_;
    std::vector<Window> windows_;
    std::vector<std::vector<int64_t>> offsets_;  // entries to wipe, per window
};

}  // namespace

namespace {

FileOutcome wipe(Session& session, const FileInfo& file) {
    const std::string name = file.name.str();
    const DriveInfo& drive = session.DriveList.at(static_cast<std::size_t>(file.drive_index));
    FatOpenFailure failure = FatOpenFailure::none;
    auto volume = open_fat_volume(session, drive, failure);
    if (!volume)
        return not_done(FileAction::wipe, name, failure == FatOpenFailure::no_geometry ? english::kNoUsableGeometry : "");
    const int64_t root_window = volume->layout.width == 32 ? 0 : volume->layout.root_sectors() * volume->layout.bps;
    ensure_window(session, *volume, std::max(volume->layout.cluster_bytes(), root_window));

    FatWipe wipe(session, *volume, file);
    std::string problem;
    if (!wipe.collect_run(problem)) {
        FileOutcome outcome = not_done(FileAction::wipe, name, problem);
        outcome.nothing_written = true;
        return outcome;
    }
    if (!wipe.write_back(problem)) return not_done(FileAction::wipe, name, problem);
    return finished(FileAction::wipe, name, session.StopRequested);
}

}  // namespace

FileOutcome wipe_fat_file(Session& session, const FileInfo& file) {
    FileOutcome outcome = wipe(session, file);
    log_outcome(session, outcome);
    return outcome;
}

}  // namespace tallowin
