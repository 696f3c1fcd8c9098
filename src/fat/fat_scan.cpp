#include "fat/fat_scan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fat/fat_boot_sector.h"
#include "fat/fat_dir_cache.h"
#include "fat/fat_dir_entry.h"
#include "fat/fat_folder_cluster.h"
#include "fat/fat_names.h"
#include "core/services.h"
#include "lang/window_text.h"

namespace tallowin {
namespace {

using Entry = std::array<std::byte, fat_dir::kSize>;

constexpr int kPathDepthLimit = 20;
// Folders found by the deep scan are walked at most this deep: past it a
// chain of folders each naming the next (a hostile image's) ends.
constexpr std::size_t kWalkDepthLimit = 256;

// How many free clusters a deleted folder's walk looks over for its next
// cluster when a file's content lies between.
constexpr int kContentLookAhead = 64;
// The clusters of one file that a deleted folder's walk passes over, at most.
constexpr int64_t kContentSpanLimit = 4096;

// The entry in hand: the one that ends a long-name run, or a lone short entry.
struct CurrentEntry {
    Entry bytes{};
    bool long_name = false;
    std::string name;       // a long name (UTF-8), or the 8.3 name as raw OEM bytes
    int64_t cluster = 0;    // where the entry run begins
    int32_t offset = 0;
    bool used = false;

    uint8_t attributes() const { return u8(bytes, fat_dir::kAttributes); }
    bool marked_deleted() const { return u8(bytes, fat_dir::kName) == fat_dir::kDeletedMark; }
    uint32_t size() const { return u32le(bytes, fat_dir::kFileSize); }
    uint32_t first_cluster() const {
        return static_cast<uint32_t>(u16le(bytes, fat_dir::kFirstClusterHigh)) << 16 |
               u16le(bytes, fat_dir::kFirstClusterLow);
    }

    // The name for display. An 8.3 name whose first byte is the deletion mark
    // shows "_" in its place (for files only when the name is longer than the
    // mark). A long name is UTF-8 text, where that byte starts a character.
    std::string display_name(bool replace_single_mark) const {
        if (long_name) return name;
        const bool marked = !name.empty() && static_cast<uint8_t>(name[0]) == fat_dir::kDeletedMark;
        if (marked && (replace_single_mark || name.size() >= 2)) return "_" + oem_to_utf8(name.substr(1));
        return oem_to_utf8(name);
    }
};

// One directory being walked. The walk keeps its own stack of these instead
// of recursing, so a hostile image with directories nested thousands deep
// cannot exhaust the call stack.
struct DirectoryWalk {
    int32_t id = 0;
    bool deleted = false;
    FindingOrigin origin = FindingOrigin::folder;  // what the findings of its entries say
    uint32_t start = 0;           // the directory's first cluster, as its "." entry must name it
    uint32_t parent_cluster = 0;  // its parent's first cluster (0 for the root), as ".." must name it
    bool root_region = false;  // the FAT12/16 root, which is not a cluster chain
    uint32_t cluster = 0;
    int64_t offset = 0;
    int64_t entries_read = 0;
    bool root_exhausted = false;
    bool wrapped = false;  // a deleted directory's walk went on from cluster 2
    bool single_cluster = false;  // a cluster of an earlier root's entries: only that cluster is read
    bool later_cluster = false;   // begins in a folder's later cluster: no "." and ".." to check
    std::unordered_set<uint32_t> chain;  // clusters of this directory met so far

    bool resume_pending = false;  // the entry's subdirectory was walked; finish the entry
    CurrentEntry entry;
};

class FatScan {
public:
    FatScan(Session& session, const FatLayout& layout, FatDirCache& folders, TBuffer& dir_reader,
            TBuffer& chain_reader, TBuffer& fat_reader)
        : session_(session),
          drive_(session.current_drive()),
          layout_(layout),
          folders_(folders),
          dir_reader_(dir_reader),
          chain_reader_(chain_reader),
          fat_reader_(fat_reader),
          drive_used_bytes_(drive_.total_bytes - drive_.free_bytes),
          cluster_limit_(layout.cluster_limit(drive_.total_bytes)) {}

    void run() {
        const std::string root_name = std::string(1, static_cast<char>(std::toupper(drive_.letter))) + ":";
        folders_.read_ahead(layout_.width == 32 ? layout_.root_cluster : 0, chain_reader_);
        enter_directory(layout_.width == 32 ? layout_.root_cluster : 0, root_name, false, 4);
        walk_stack();
        rate_findings();
        // What the deep scan after this one must not walk again: not a
        // cluster a deleted folder's entry named that turned out to hold
        // another folder (or none), which the deep scan may find as one.
        const auto walked = [this](uint32_t cluster) {
            return !not_its_folder_.contains(cluster) || live_starts_.contains(cluster);
        };
        drive_.walked_clusters.clear();
        for (const uint32_t cluster : directory_clusters_)
            if (walked(cluster)) drive_.walked_clusters.push_back(cluster);
        std::sort(drive_.walked_clusters.begin(), drive_.walked_clusters.end());
        drive_.walked_folders.clear();
        for (const uint32_t cluster : any_starts_)
            if (walked(cluster)) drive_.walked_folders.push_back(cluster);
        std::sort(drive_.walked_folders.begin(), drive_.walked_folders.end());
    }

    // The deep scan's walk of the folders no path of the current tree
    // reaches, after the normal scan of the drive: what that scan walked
    // and claimed is known from the drive, and no folder of it is walked
    // again. The clusters of an earlier root are walked first, as the
    // "Old volume" folder, so that the folders they name keep their names.
    // A folder whose parent is among the lost ones is reached from its
    // parent, under its own name, when its entry there survives; every
    // other one is walked as "Lost folder N", under "Old volume" when it
    // belongs to an earlier file system.
    void run_lost(std::span<const FatLostFolder> found, std::span<const uint32_t> old_roots,
                  std::span<const FatClusterLink> links) {
        for (const FatClusterLink& link : links) {
            links_.emplace(link.first, link.second);
            linked_targets_.insert(link.second);
        }
        {
            std::vector<uint32_t> ahead(old_roots.begin(), old_roots.end());
            for (const FatLostFolder& folder : found) ahead.push_back(folder.cluster);
            folders_.read_clusters(std::move(ahead));
        }
        for (const uint32_t cluster : drive_.walked_clusters) directory_clusters_.insert(cluster);
        for (const uint32_t cluster : drive_.walked_folders) walked_before_.insert(cluster);
        for (const uint32_t cluster : drive_.claimed_clusters) claim(cluster);
        // New ids follow the root's and every id the drive's folder table holds.
        id_base_ = kRootFolderId + 1;
        for (const FolderInfo& folder : drive_.folders) id_base_ = std::max(id_base_, folder.id + 1);
        const auto old_volume = [this] {
            if (old_volume_id_ == 0) {
                old_volume_id_ = register_folder(0, window_text(session_.LanguageBase, WindowText::old_volume), true,
                                                 kRootFolderId);
            }
            return old_volume_id_;
        };
        for (const uint32_t cluster : old_roots) {
            if (session_.StopRequested) break;
            if (directory_clusters_.contains(cluster)) continue;
            DirectoryWalk walk = new_walk(old_volume(), cluster, true, FindingOrigin::old_folder, 0);
            walk.single_cluster = true;
            directory_clusters_.insert(cluster);
            stack_.push_back(std::move(walk));
            walk_stack();
        }
        std::unordered_set<uint32_t> found_clusters;
        for (const FatLostFolder& folder : found) found_clusters.insert(folder.cluster);
        int32_t lost_count[2] = {0, 0};
        const auto walk_lost = [&](const FatLostFolder& folder) {
            if (any_starts_.contains(folder.cluster) || walked_before_.contains(folder.cluster) ||
                session_.StopRequested || (folder.later_cluster && directory_clusters_.contains(folder.cluster)))
                return;
            std::string name = window_text(session_.LanguageBase, WindowText::lost_folder);
            const std::string number = std::to_string(++lost_count[folder.old_volume ? 1 : 0]);
            if (const auto at = name.find("%1"); at != std::string::npos) name.replace(at, 2, number);
            else name += " " + number;
            const int32_t parent_id = folder.old_volume ? old_volume() : kRootFolderId;
            const FindingOrigin origin = folder.old_volume ? FindingOrigin::old_folder : FindingOrigin::orphan;
            if (folder.later_cluster)
                enter_later_cluster(folder.cluster, name, parent_id, origin);
            else
                enter_directory(folder.cluster, name, true, parent_id, origin, folder.parent);
            walk_stack();
        };
        for (const FatLostFolder& folder : found)
            if (!folder.later_cluster && (!found_clusters.contains(folder.parent) || folder.parent == folder.cluster))
                walk_lost(folder);
        // What is left: folders whose entry in a lost parent is gone too, and loops.
        for (const FatLostFolder& folder : found)
            if (!folder.later_cluster) walk_lost(folder);
        // Then the later clusters that no folder's walk read, in the order given.
        for (const FatLostFolder& folder : found)
            if (folder.later_cluster) walk_lost(folder);
        rate_findings();
    }

private:
    void walk_stack() {
        while (!stack_.empty()) {
            DirectoryWalk& walk = stack_.back();
            bool ended = false;
            if (walk.resume_pending) {
                walk.resume_pending = false;
                ended = finish_entry(walk);
            } else {
                ended = next_entry();
            }
            if (ended) stack_.pop_back();
        }
    }

    // Registers a directory and starts walking it. A directory already met
    // (by its first cluster) is not walked again, which stops loops; a
    // deleted directory's entry never keeps a live directory from its walk.
    // A lost folder's parent is only known by the first cluster its ".."
    // names: `dot_dot` stands in for the parent's.
    void enter_directory(uint32_t start, const std::string& name, bool deleted, int32_t parent_id,
                         FindingOrigin origin = FindingOrigin::folder, std::optional<uint32_t> dot_dot = std::nullopt) {
        if (live_starts_.contains(start) || (deleted && (any_starts_.contains(start) || walked_before_.contains(start))))
            return;
        if (deleted && origin != FindingOrigin::deleted_folder && stack_.size() >= kWalkDepthLimit) return;
        const uint32_t parent_cluster = dot_dot ? *dot_dot : parent_cluster_of(parent_id);
        const int32_t id = register_folder(start, name, deleted, parent_id);
        any_starts_.insert(start);
        if (!deleted) live_starts_.insert(start);
        DirectoryWalk walk = new_walk(id, start, deleted, origin, parent_cluster);
        if (!walk.root_region) directory_clusters_.insert(start);
        stack_.push_back(std::move(walk));
    }

    // A folder's later cluster, walked as a folder of its own.
    void enter_later_cluster(uint32_t cluster, const std::string& name, int32_t parent_id, FindingOrigin origin) {
        const int32_t id = register_folder(cluster, name, true, parent_id);
        any_starts_.insert(cluster);
        DirectoryWalk walk = new_walk(id, cluster, true, origin, 0);
        walk.later_cluster = true;
        directory_clusters_.insert(cluster);
        stack_.push_back(std::move(walk));
    }

    // A folder of the drive's folder table, by the first cluster its "."
    // names (0 for a root); returns its id.
    int32_t register_folder(uint32_t start, const std::string& name, bool deleted, int32_t parent_id) {
        const int32_t id = id_base_ + static_cast<int32_t>(dir_table_.size());
        FolderInfo folder;
        folder.id = id;
        folder.dir_cluster = static_cast<int32_t>(start);
        folder.parent_id = parent_id;
        folder.name = name;
        folder.deleted = deleted;
        if (dir_table_.size() % kFolderGrowth == 0) dir_table_.reserve(dir_table_.size() + kFolderGrowth);
        dir_table_.push_back(std::move(folder));
        return id;
    }

    DirectoryWalk new_walk(int32_t id, uint32_t start, bool deleted, FindingOrigin origin, uint32_t parent_cluster) {
        DirectoryWalk walk;
        walk.id = id;
        walk.deleted = deleted;
        walk.origin = origin;
        walk.start = start;
        walk.parent_cluster = parent_cluster;
        walk.root_region = layout_.width != 32 && start == 0;
        walk.cluster = start;
        if (!walk.root_region) walk.chain.insert(start);
        return walk;
    }

    // The first cluster a ".." entry names for a child of `parent_id`: 0 for
    // the root on every width.
    uint32_t parent_cluster_of(int32_t parent_id) const {
        if (parent_id <= kRootFolderId || parent_id < id_base_) return 0;
        const auto index = static_cast<std::size_t>(parent_id - id_base_);
        return index < dir_table_.size() ? static_cast<uint32_t>(dir_table_[index].dir_cluster) : 0;
    }

    // A deleted directory's first two entries must still be its own "." and
    // "..": a cluster given to a new directory (or file) since holds other
    // entries, and those are not the deleted directory's content.
    static bool own_dot_entry(const DirectoryWalk& walk, const CurrentEntry& entry) {
        const std::string expected = walk.entries_read == 1 ? "." : "..";
        const uint32_t cluster = walk.entries_read == 1 ? walk.start : walk.parent_cluster;
        return trimmed_field(slice(entry.bytes, fat_dir::kName, fat_dir::kNameLength)) == expected &&
               entry.first_cluster() == cluster;
    }

    int64_t entry_position(const DirectoryWalk& walk) const {
        if (walk.root_region) return layout_.root_start_sector() * layout_.bps + walk.offset;
        return layout_.cluster_offset(walk.cluster) + walk.offset;
    }

    // The entry where the walk stands, from the folders read ahead, or else
    // from the volume; false when it cannot be read.
    bool read_entry_bytes(const DirectoryWalk& walk, Entry& entry) {
        const std::span<const std::byte> held =
            walk.root_region ? folders_.root_region() : folders_.cluster(walk.cluster);
        if (walk.offset >= 0 && static_cast<std::size_t>(walk.offset) + fat_dir::kSize <= held.size()) {
            std::memcpy(entry.data(), held.data() + walk.offset, fat_dir::kSize);
            return true;
        }
        return dir_reader_.read_bytes(fat_dir::kSize, entry.data(), entry_position(walk)) ==
               static_cast<int64_t>(fat_dir::kSize);
    }

    // An unreadable entry reads as an empty one, which ends the directory.
    void read_entry(const DirectoryWalk& walk, Entry& entry) {
        if (!read_entry_bytes(walk, entry)) entry.fill(std::byte{0});
    }

    // Moves past the entry just read: into the next cluster of the chain, or
    // to the end of the root region.
    void advance(DirectoryWalk& walk) {
        walk.offset += static_cast<int64_t>(fat_dir::kSize);
        walk.entries_read += 1;
        if (walk.root_region) {
            if (layout_.root_bytes() - walk.offset < static_cast<int64_t>(fat_dir::kSize)) walk.root_exhausted = true;
            return;
        }
        if (layout_.cluster_bytes() - walk.offset >= static_cast<int64_t>(fat_dir::kSize)) return;
        folders_.release(walk.cluster);
        uint32_t next = 0;
        if (const auto link = links_.find(walk.cluster); walk.deleted && link != links_.end()) {
            next = link->second;
            claim(next);
        } else if (walk.single_cluster)
            next = layout_.end_of_chain();
        else if (walk.deleted)
            next = next_deleted_cluster(walk);
        else if (!folders_.fat_value(walk.cluster, next))
            next = fat_next_cluster(chain_reader_, layout_, walk.cluster, false);
        walk.offset = 0;
        walk.cluster = next;
        if (next >= layout_.end_of_chain()) return;
        // A chain that comes back to one of its own clusters is corrupt: it
        // ends there. A deleted directory's chain also ends at a cluster
        // another directory has read; a live directory's never does, so a
        // deleted directory that claimed one of its clusters first cannot
        // cut it short.
        const bool cross_linked = !directory_clusters_.insert(next).second;
        if (!walk.chain.insert(next).second || (cross_linked && walk.deleted)) walk.cluster = layout_.end_of_chain();
    }

    // A deleted directory's chain went with its FAT entries. Its later
    // clusters are found the way its recovery would find a file's: the next
    // free cluster, wrapping round once as far as its first cluster, passing
    // over clusters that another directory was read from, another finding
    // begins in, or that begin a folder of their own. The walk goes on only
    // while that cluster still looks like a folder's: once the directory's
    // clusters were given to a file, its content is no list of entries.
    //
    // Two kinds of cluster between a folder's clusters are files': those the
    // files found so far take when their content lies in one piece, and the
    // content of the file whose entries open the folder's next cluster,
    // which its driver wrote before it grew the folder. Over the first the
    // walk passes; past the second it looks a little way for a cluster that
    // goes on with the folder: every entry plausible, the first one in use,
    // and the same checksum when a long name runs on into it.
    uint32_t next_deleted_cluster(DirectoryWalk& walk) {
        const uint32_t end = layout_.end_of_chain();
        if (walk.cluster < 2) return end;
        uint64_t c = walk.cluster;
        int look_ahead = kContentLookAhead;
        bool passed_content = false;  // a file's content lay where the folder's next cluster was looked for
        while (!session_.StopRequested) {
            ++c;
            if (c >= cluster_limit_) {
                if (walk.wrapped || walk.start <= 2) return end;
                walk.wrapped = true;
                c = 2;
            }
            if (walk.wrapped && c >= walk.start) return end;
            const auto cluster = static_cast<uint32_t>(c);
            if (fat_entry(chain_reader_, layout_, cluster) != 0) continue;
            if (directory_clusters_.contains(cluster) || claimed_set_.contains(cluster) ||
                file_content_clusters_.contains(cluster) || linked_targets_.contains(cluster))
                continue;
            cluster_bytes_.resize(static_cast<std::size_t>(layout_.cluster_bytes()));
            // Read through the folders' cache, so that the walk finds the
            // cluster there when it is the folder's.
            if (const std::span<const std::byte> held = folders_.cluster(cluster); held.size() == cluster_bytes_.size())
                std::copy(held.begin(), held.end(), cluster_bytes_.begin());
            else if (dir_reader_.read_bytes(static_cast<uint32_t>(cluster_bytes_.size()), cluster_bytes_.data(),
                                            layout_.cluster_offset(cluster)) != static_cast<int64_t>(cluster_bytes_.size()))
                return end;
            if (own_dot_entry_of(cluster_bytes_, cluster)) {
                folders_.release(cluster);
                continue;
            }
            if (!looks_like_folder_cluster(cluster_bytes_) ||
                (passed_content && !continues_long_name(cluster_bytes_))) {
                folders_.release(cluster);
                passed_content = true;
                if (look_ahead-- > 0) continue;
                return end;
            }
            claim(cluster);  // it holds the folder's entries, not a part of some file
            return cluster;
        }
        return end;
    }

    // Whether a long-name piece is not the first of its run: one in use
    // says so; a deleted one when its part is full, as only the first
    // piece's is not (it holds the name's end), unless the name's length is
    // a multiple of 13.
    static bool opens_within_long_name(const Entry& piece) {
        const uint8_t ordinal = u8(piece, fat_dir::kName);
        if (ordinal != fat_dir::kDeletedMark) return !(ordinal & 0x40);
        constexpr std::size_t kUnits[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (const std::size_t at : kUnits)
            if (const uint16_t unit = u16le(piece, at); unit == 0 || unit == 0xFFFF) return false;
        return true;
    }

    // The checksum of a long-name run that is not over at the entry just
    // read, so that the folder's next cluster can be told by it.
    void note_open_long_name(const Entry& entry) {
        if (u8(entry, fat_dir::kAttributes) == fat_dir::kAttrLongName)
            open_long_name_ = u8(entry, fat_lfn::kChecksum);
        else
            open_long_name_.reset();
    }

    // Whether a cluster begins with an entry in use that can follow the
    // entry before: the rest of an open long-name run (its checksum), or
    // the short entry that ends it, or any entry when no run is open.
    bool continues_long_name(Bytes cluster) const {
        const uint8_t first = u8(cluster, fat_dir::kName);
        if (first == 0) return false;
        if (u8(cluster, fat_dir::kAttributes) != fat_dir::kAttrLongName) return true;
        return !open_long_name_ || u8(cluster, fat_lfn::kChecksum) == *open_long_name_;
    }

    bool chain_over(const DirectoryWalk& walk) const {
        return walk.root_region ? walk.root_exhausted : walk.cluster >= layout_.end_of_chain();
    }

    // Long-name entries hold the name back to front: each further entry holds
    // an earlier part. The entry that ends the run is the file's own.
    void gather_long_name(DirectoryWalk& walk, CurrentEntry& current) {
        current.long_name = true;
        current.name = long_name_part(current.bytes);
        while (true) {
            Entry next{};
            if (!read_entry_bytes(walk, next)) return;
            note_open_long_name(next);
            advance(walk);
            current.bytes = next;
            if (chain_over(walk)) return;
            if (u8(next, fat_dir::kAttributes) != fat_dir::kAttrLongName) return;
            current.name = long_name_part(next) + current.name;
        }
    }

    // Reads one entry and handles it up to a possible descent into a
    // subdirectory. True when the directory's walk ends.
    bool next_entry() {
        session_.pump();
        DirectoryWalk& walk = stack_.back();
        CurrentEntry current;
        read_entry(walk, current.bytes);
        current.cluster = walk.root_region ? 0 : walk.cluster;
        current.offset = static_cast<int32_t>(walk.offset);
        note_open_long_name(current.bytes);
        advance(walk);

        if (walk.deleted && !walk.single_cluster && !walk.later_cluster && walk.entries_read <= 2 &&
            !own_dot_entry(walk, current)) {
            not_its_folder_.insert(walk.start);
            return true;  // the deleted directory's cluster holds something else now
        }
        if (walk.deleted && walk.entries_read == 1) claim(walk.start);

        const Entry opening = current.bytes;
        if (current.attributes() == fat_dir::kAttrLongName) {
            gather_long_name(walk, current);
            // A lost later cluster that opens with the rest of a long name:
            // its beginning is in a cluster not found, so the 8.3 name
            // stands for it.
            if (walk.later_cluster && current.cluster == walk.start && current.offset == 0 &&
                current.attributes() != fat_dir::kAttrLongName && opens_within_long_name(opening)) {
                current.long_name = false;
                current.name = short_name_bytes(current.bytes);
            }
        } else {
            current.name = short_name_bytes(current.bytes);
        }
        // Long-name padding converts to the default character "?".
        while (!current.name.empty() && current.name.back() == '?') current.name.pop_back();

        const uint8_t attributes = current.attributes();
        current.used = fat_name_valid(current.display_name(false)) && fat_attr_acceptable(attributes);
        walk.entry = current;
        if (current.used && (attributes & fat_dir::kAttrDirectory) && !(attributes & fat_dir::kAttrVolumeLabel) &&
            u8(current.bytes, fat_dir::kName) != '.') {
            walk.resume_pending = true;
            const bool child_deleted = current.marked_deleted() || walk.deleted;
            const bool lost = walk.origin == FindingOrigin::orphan || walk.origin == FindingOrigin::old_folder;
            const FindingOrigin child_origin = lost            ? walk.origin
                                               : child_deleted ? FindingOrigin::deleted_folder
                                                               : FindingOrigin::folder;
            enter_directory(current.first_cluster(), current.display_name(true), child_deleted, walk.id, child_origin);
            return false;  // `walk` may have moved; the entry is finished when the child is done
        }
        return finish_entry(walk);
    }

    // The rest of an entry's handling: live-file progress, the finding, and
    // whether the directory ends here.
    bool finish_entry(DirectoryWalk& walk) {
        const CurrentEntry& current = walk.entry;
        const uint8_t attributes = current.attributes();
        if (current.used) {
            if (attributes != fat_dir::kAttrLongName && !(attributes & fat_dir::kAttrDirectory) &&
                !current.marked_deleted() && !current.name.empty() && !walk.deleted) {
                live_bytes_ += current.size();
                live_count_ += 1;
            }
            if (live_count_ % 100 == 0 && live_bytes_ > 0) {
                const int64_t position =
                    drive_used_bytes_ > 0 ? std::min<int64_t>(live_bytes_ * 100 / drive_used_bytes_, 100) : 0;
                session_.host.set_progress(position);
            }
            if (!(attributes & (fat_dir::kAttrDirectory | fat_dir::kAttrVolumeLabel)) && !current.name.empty() &&
                current.size() != 0 && (current.marked_deleted() || walk.deleted))
                append_finding(walk, current);
        }
        return current.name.empty() || session_.StopRequested || chain_over(walk);
    }

    // The ratings wait for the end of the walk: only then is every cluster
    // known that another finding or a deleted folder begins in. The drive
    // keeps them for its recoveries.
    void rate_findings() {
        std::sort(claimed_.begin(), claimed_.end());
        claimed_.erase(std::unique(claimed_.begin(), claimed_.end()), claimed_.end());
        for (const int32_t index : unrated_) {
            FileInfo& file = session_.FoundFiles[static_cast<std::size_t>(index)];
            file.status = static_cast<int8_t>(fat_quality(session_, fat_reader_, layout_,
                                                          static_cast<uint32_t>(file.first_cluster), file.size, claimed_));
        }
        drive_.claimed_clusters = std::move(claimed_);
    }

    void claim(uint32_t cluster) {
        if (claimed_set_.insert(cluster).second) claimed_.push_back(cluster);
    }

    void append_finding(const DirectoryWalk& walk, const CurrentEntry& current) {
        const int32_t entry_id = session_.FoundCount;
        if (current.first_cluster() >= 2) claim(current.first_cluster());
        if (walk.deleted && current.first_cluster() >= 2) {
            const int64_t clusters = std::min<int64_t>((current.size() + layout_.cluster_bytes() - 1) / layout_.cluster_bytes(),
                                                       kContentSpanLimit);
            for (int64_t i = 1; i < clusters; ++i) file_content_clusters_.insert(current.first_cluster() + static_cast<uint32_t>(i));
        }
        unrated_.push_back(entry_id);
        FileInfo& file = append_file(session_);
        file.drive_index = session_.CurrentDrive;
        file.entry_id = entry_id;
        file.letter = drive_.letter;
        file.file_system = drive_.file_system;
        file.first_cluster = current.first_cluster();
        file.name = current.display_name(false);
        file.path = shared_folder_path(walk.id);
        file.folder_id = walk.id;
        file.origin = walk.origin;
        file.status = status::kOverwritten;  // until rate_findings
        file.size = current.size();
        file.modified = fat_date_time(u16le(current.bytes, fat_dir::kWriteDate), u16le(current.bytes, fat_dir::kWriteTime));
        file.created =
            fat_date_time(u16le(current.bytes, fat_dir::kCreationDate), u16le(current.bytes, fat_dir::kCreationTime));
        file.entry_cluster = current.cluster;
        file.entry_offset = current.offset;
        const Bytes tail = slice(current.bytes, fat_dir::kName + 1, file.short_name_tail.size());
        std::memcpy(file.short_name_tail.data(), tail.data(), tail.size());
        file.checked = false;
        show_file_counter(session_, session_.FoundCount);
    }

    // The path of folder `id` as the findings keep it: the entries of a
    // folder come one after another, and they all share one text.
    const PathText& shared_folder_path(int32_t id) {
        if (!last_path_ || last_path_id_ != id) {
            last_path_ = PathText(fat_folder_path(id));
            last_path_id_ = id;
        }
        return *last_path_;
    }

    // The folder path of a directory, copying the folders on the way into the
    // drive's folder table the first time they are needed.
    std::string fat_folder_path(int32_t id) {
        std::string text;
        for (int steps = kPathDepthLimit; id != kRootFolderId && steps > 0; --steps) {
            std::string name;
            int32_t parent = 0;
            if (!find_folder(session_, id, name, parent)) {
                const auto index = static_cast<std::size_t>(id - id_base_);
                if (id < id_base_ || index >= dir_table_.size()) break;
                const FolderInfo& folder = dir_table_[index];
                append_folder(session_, folder.id, folder.parent_id, folder.name.view(), folder.deleted);
                name = folder.name.str();
                parent = folder.parent_id;
            }
            text = name + "\\" + text;
            id = parent;
        }
        return std::string(1, static_cast<char>(std::toupper(drive_.letter))) + ":\\" + text;
    }

    Session& session_;
    DriveInfo& drive_;
    const FatLayout& layout_;
    FatDirCache& folders_;
    TBuffer& dir_reader_;
    TBuffer& chain_reader_;
    TBuffer& fat_reader_;
    int64_t drive_used_bytes_;
    int64_t live_bytes_ = 0;
    int64_t live_count_ = 0;
    uint32_t cluster_limit_;
    int32_t id_base_ = kRootFolderId;                        // the id of dir_table_'s first folder
    int32_t old_volume_id_ = 0;                               // "Old volume", once a finding needs it
    std::unordered_set<uint32_t> walked_before_;              // folders the normal scan walked (deep scan)
    std::unordered_set<uint32_t> not_its_folder_;  // first clusters a deleted entry named that hold no folder of its
    std::optional<uint8_t> open_long_name_;                 // see note_open_long_name
    std::unordered_map<uint32_t, uint32_t> links_;          // a folder's cluster -> its next one (deep scan)
    std::unordered_set<uint32_t> linked_targets_;           // the clusters links_ lead to
    std::unordered_set<uint32_t> file_content_clusters_;    // where deleted folders' files lie, in one piece
    std::vector<std::byte> cluster_bytes_;  // a deleted directory's next cluster, checked before it is walked

    std::vector<FolderInfo> dir_table_;                    // every directory met, in order; id = 5 + index
    std::unordered_set<uint32_t> live_starts_;             // first clusters of live directories walked
    std::unordered_set<uint32_t> any_starts_;              // first clusters of every directory walked
    std::unordered_set<uint32_t> directory_clusters_;       // clusters read as directory content
    std::vector<DirectoryWalk> stack_;
    std::vector<uint32_t> claimed_;  // where findings and deleted folders begin
    std::unordered_set<uint32_t> claimed_set_;
    std::vector<int32_t> unrated_;   // the findings' indices in FoundFiles
    std::optional<PathText> last_path_;  // see shared_folder_path
    int32_t last_path_id_ = 0;
};

}  // namespace

namespace {

// The readers a walk of the drive at CurrentDrive works with, and its layout.
struct FatWalkSetup {
    FatWalkSetup(Session& session, DriveInfo& drive)
        : letter(1, drive.letter),
          hold(session.platform, drive.letter),
          dir_reader(session.platform, session.host, letter, session.BufferSectors) {
        if (dir_reader.error_state != TBuffer::kReady) return;
        std::array<std::byte, fat_boot::kSize> boot{};
        if (dir_reader.read_through(fat_boot::kSize, boot.data(), 0) != static_cast<int64_t>(fat_boot::kSize)) return;
        layout = read_fat_layout(boot, drive.file_system, drive.total_bytes);
        if (!layout) return;  // no usable geometry: nothing can be located on it

        // The FAT is read in one window as large as it is (up to the largest
        // a window takes), so the chains of every folder and the ratings of
        // every finding cost one sequential read of it.
        const int64_t source_bytes = session.platform.source_bytes(drive.letter);
        const int64_t fat_sectors =
            static_cast<int64_t>(layout->width == 32 ? layout->fatsz32 : layout->fatsz16) * layout->bps / kSectorBytes;
        const auto fat_window =
            static_cast<uint16_t>(std::clamp<int64_t>(std::min(fat_sectors, source_bytes / kSectorBytes), 1, 0xFFFF));
        fat_reader = std::make_unique<TBuffer>(session.platform, session.host, letter, fat_window);
        fat_entry(*fat_reader, *layout, 0);  // the window starts where the FAT does
        // Where reads of the volume end: the boot sector's size (a hostile
        // one may claim any), at most the source's.
        const int64_t volume_sectors = std::max<int64_t>(dir_reader.volume_sectors(), 0);
        const int64_t volume_bytes =
            volume_sectors > source_bytes / kSectorBytes ? source_bytes : volume_sectors * kSectorBytes;
        folders = std::make_unique<FatDirCache>(session.platform, drive.letter, *layout,
                                                layout->cluster_limit(source_bytes), volume_bytes);
    }
    bool ready() const { return folders != nullptr; }

    std::string letter;
    SourceHold hold;
    TBuffer dir_reader;
    std::optional<FatLayout> layout;
    std::unique_ptr<TBuffer> fat_reader;
    std::unique_ptr<FatDirCache> folders;
};

}  // namespace

bool scan_fat(Session& session) {
    DriveInfo& drive = session.current_drive();
    drive.claimed_clusters.clear();
    drive.walked_clusters.clear();
    drive.walked_folders.clear();
    FatWalkSetup setup(session, drive);
    if (!setup.ready()) return false;
    session.host.set_progress_max(100);
    session.host.set_progress(0);
    FatScan(session, *setup.layout, *setup.folders, setup.dir_reader, *setup.fat_reader, *setup.fat_reader).run();
    session.host.set_progress(100);
    return true;
}

bool walk_lost_fat_folders(Session& session, std::span<const FatLostFolder> folders,
                           std::span<const uint32_t> old_roots, std::span<const FatClusterLink> links) {
    DriveInfo& drive = session.current_drive();
    FatWalkSetup setup(session, drive);
    if (!setup.ready()) return false;
    FatScan(session, *setup.layout, *setup.folders, setup.dir_reader, *setup.fat_reader, *setup.fat_reader)
        .run_lost(folders, old_roots, links);
    return true;
}

}  // namespace tallowin
