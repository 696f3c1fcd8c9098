#include "exfat/exfat_deep.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "core/services.h"
#include "exfat/exfat_clusters.h"
#include "exfat/exfat_entry.h"
#include "exfat/exfat_finding.h"
#include "exfat/exfat_rating.h"
#include "exfat/exfat_set.h"
#include "exfat/exfat_volume.h"
#include "lang/wide_text.h"
#include "lang/window_text.h"

namespace tallowin {
namespace {

using namespace exfat_entry;

constexpr int kPathDepthLimit = 20;
constexpr int64_t kMaxFolderBytes = int64_t{256} << 20;
constexpr std::size_t kMaxSetBytes = (1 + kMaxSecondaryCount) * kSize;
// Candidate clusters are read back in requests of at most this.
constexpr int64_t kMaxReadBytes = int64_t{1} << 20;
// However many clusters look like folders, no more are kept: a volume
// full of images of other volumes must not need memory without end.
constexpr std::size_t kMaxCandidates = std::size_t{1} << 24;
// Nor more sets read back from them than this (a few hundred bytes each).
constexpr std::size_t kMaxSets = std::size_t{1} << 22;
// Ranks for the clusters several files name: a finding of the current file
// system is later than anything of the old one, and a file the old one
// still had is later than one it had deleted.
constexpr double kCurrentRank = 2e6;
constexpr double kOldLiveRank = 1e6;

// Whether an entry set begins at `entries` whose checks all hold, or might,
// where the block ends before the set does (finish reads it whole).
bool set_begins(Bytes entries, const UpcaseTable& upcase) {
    const uint8_t type = u8(entries, kType);
    if (type != kFile && type != kDeletedFile) return false;
    const std::size_t count = u8(entries, kSecondaryCount);
    if (count < static_cast<std::size_t>(kMinSecondaryCount) || count > static_cast<std::size_t>(kMaxSecondaryCount))
        return false;
    const bool deleted = type == kDeletedFile;
    if (!fits(entries, kSize, kSize)) return true;
    if (u8(entries, kSize + kType) != (deleted ? kDeletedStream : kStream)) return false;
    if (!fits(entries, 0, (count + 1) * kSize)) return true;
    const auto set = read_entry_set(entries, deleted, upcase);
    return set && set->intact();
}

struct OldSet {
    uint32_t cluster = 0;
    int32_t offset = 0;
    bool deleted = false;
    EntrySet set;
    std::string name;
};

// A folder of the old tree: named by a set of its parent, or lost.
struct OldFolder {
    uint32_t first = 0;
    int32_t set = -1;     // its set in `sets_`, -1 for a lost folder
    int32_t parent = -1;  // in `folders_`; -1 for the old volume's own folder
    int32_t id = 0;
    bool deleted = false;
    std::string name;
};

struct ReadCluster {
    uint32_t cluster = 0;
    int32_t first_set = 0;  // its sets in `sets_`, from here
    int32_t folder = -1;    // the folder that holds it
    bool ended = false;     // an end-of-folder entry: the folder goes on in no next cluster
};

class ExfatDeepSearcher final : public DeepSearcher {
public:
    explicit ExfatDeepSearcher(ExfatVolume volume) : volume_(std::move(volume)), layout_(volume_.layout()) {}

    void search(int64_t offset, std::span<const std::byte> block) override {
        const int64_t heap = layout_.heap_start();
        const int64_t cluster_bytes = layout_.cluster_bytes();
        const int64_t heap_end = heap + int64_t{layout_.cluster_count} * cluster_bytes;
        const int64_t to = std::min(offset + static_cast<int64_t>(block.size()), heap_end);
        // Entries lie on 32-byte boundaries of the heap, which begins on a
        // sector's.
        int64_t at = std::max(offset, heap);
        at += (static_cast<int64_t>(kSize) - (at - heap) % static_cast<int64_t>(kSize)) % static_cast<int64_t>(kSize);
        while (at + static_cast<int64_t>(kSize) <= to && candidates_.size() < kMaxCandidates) {
            const auto index = static_cast<std::size_t>(at - offset);
            const uint8_t type = u8(block, index);
            if (type != kFile && type != kDeletedFile) {
                at += static_cast<int64_t>(kSize);
                continue;
            }
            const auto cluster = static_cast<uint32_t>(2 + (at - heap) / cluster_bytes);
            if (cluster != last_candidate_ && set_begins(slice_from(block, index), volume_.upcase())) {
                candidates_.push_back(cluster);
                last_candidate_ = cluster;
            }
            // The rest of a cluster already kept need not be looked at.
            at = cluster == last_candidate_ ? layout_.cluster_offset(cluster + 1) : at + static_cast<int64_t>(kSize);
        }
    }

    void finish(Session& session, DeepClaims& claims) override {
        DriveInfo& drive = session.current_drive();
        claim_current(session, claims);
        // Clusters the current file system uses, and its folders the scan
        // walked, hold nothing of the old tree any more.
        std::erase_if(candidates_, [&](uint32_t cluster) {
            return volume_.cluster_taken(cluster) ||
                   std::binary_search(drive.claimed_clusters.begin(), drive.claimed_clusters.end(), cluster);
        });
        read_candidates(session);
        if (sets_.empty()) return;
        link_folders(session);
        append_findings(session, drive);
        rate_findings(session, claims);
    }

private:
    ByteRange cluster_range(uint32_t first, int64_t count) const {
        return {layout_.cluster_offset(first), count * layout_.cluster_bytes()};
    }

    // For the carver: what lies before the heap, the clusters the bitmap
    // marks in use, and the content of the scan's findings of this drive.
    void claim_current(Session& session, DeepClaims& claims) {
        claims.claim(0, layout_.heap_start());
        for (uint32_t c = 2; layout_.valid_cluster(c);) {
            if (!volume_.cluster_taken(c)) {
                ++c;
                continue;
            }
            const uint32_t first = c;
            while (layout_.valid_cluster(c) && volume_.cluster_taken(c)) ++c;
            const ByteRange range = cluster_range(first, c - first);
            claims.claim(range.offset, range.length);
        }
        for (int32_t i = 0; i < session.FoundCount; ++i) {
            const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
            if (file.drive_index != session.CurrentDrive || file.file_system != FileSystem::exfat) continue;
            current_plans_.push_back({plan_clusters(volume_, static_cast<uint32_t>(file.first_cluster), file.size,
                                                    fingerprint_no_fat_chain(file.short_name_tail), true),
                                      file.modified});
            for (const ClusterRun& run : current_plans_.back().plan.runs) {
                const ByteRange range = cluster_range(run.first, run.count);
                claims.claim(range.offset, range.length);
            }
        }
    }

    // Reads the candidates back, consecutive ones in one request with the
    // head of the cluster after them, and keeps their sets.
    void read_candidates(Session& session) {
        const auto cluster_bytes = static_cast<std::size_t>(layout_.cluster_bytes());
        const std::size_t head = std::min(kMaxSetBytes, cluster_bytes);
        const std::size_t per_request = std::max<std::size_t>(1, static_cast<std::size_t>(kMaxReadBytes) / cluster_bytes);
        std::vector<std::byte> bytes;
        std::vector<std::byte> window(cluster_bytes + kMaxSetBytes);
        for (std::size_t i = 0; i < candidates_.size() && !session.StopRequested && sets_.size() < kMaxSets;) {
            std::size_t run = 1;
            while (run < per_request && i + run < candidates_.size() && candidates_[i + run] == candidates_[i] + run) ++run;
            const uint32_t after = candidates_[i] + static_cast<uint32_t>(run);
            const std::size_t tail = layout_.valid_cluster(after) ? head : 0;
            bytes.assign(run * cluster_bytes + tail, std::byte{0});
            volume_.read(bytes.data(), bytes.size(), layout_.cluster_offset(candidates_[i]));
            for (std::size_t k = 0; k < run; ++k) {
                std::fill(window.begin(), window.end(), std::byte{0});
                const std::size_t have = std::min(window.size(), bytes.size() - k * cluster_bytes);
                std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(k * cluster_bytes), have, window.begin());
                parse_cluster(candidates_[i + k], window);
            }
            i += run;
            session.pump();
        }
    }

    void parse_cluster(uint32_t cluster, Bytes window) {
        ReadCluster read;
        read.cluster = cluster;
        read.first_set = static_cast<int32_t>(sets_.size());
        const auto cluster_bytes = static_cast<std::size_t>(layout_.cluster_bytes());
        for (std::size_t offset = 0; offset < cluster_bytes;) {
            const Bytes entries = slice_from(window, offset);
            const uint8_t type = u8(entries, kType);
            if (type == kEndOfDirectory) {
                read.ended = true;
                break;
            }
            std::size_t taken = 1;
            if (type == kFile || type == kDeletedFile) {
                const bool deleted = type == kDeletedFile;
                if (auto set = read_entry_set(entries, deleted, volume_.upcase())) {
                    taken = static_cast<std::size_t>(std::max(1, set->entries()));
                    std::string name = wide_to_ansi(set->name);
                    if (set->stream_found && !name.empty())
                        sets_.push_back({cluster, static_cast<int32_t>(offset), deleted, std::move(*set), std::move(name)});
                }
            }
            offset += taken * kSize;
        }
        if (static_cast<int32_t>(sets_.size()) > read.first_set) clusters_.push_back(read);
    }

    int32_t cluster_index(uint32_t cluster) const {
        const auto found = std::lower_bound(clusters_.begin(), clusters_.end(), cluster,
                                            [](const ReadCluster& read, uint32_t c) { return read.cluster < c; });
        return found != clusters_.end() && found->cluster == cluster ? static_cast<int32_t>(found - clusters_.begin()) : -1;
    }

    int32_t cluster_of_set(int32_t set) const {
        const auto found = std::upper_bound(clusters_.begin(), clusters_.end(), set,
                                            [](int32_t s, const ReadCluster& read) { return s < read.first_set; });
        return static_cast<int32_t>(found - clusters_.begin()) - 1;
    }

    // Gives every cluster read its folder: the one a folder's set names
    // first, and as many after it as the folder's length needs (a folder
    // without a FAT chain lies there; one with a chain is guessed to, as far
    // as the clusters read go on). The clusters no set names are lost
    // folders, one going on into the next cluster while no end-of-folder
    // entry ends it.
    void link_folders(Session& session) {
        for (int32_t s = 0; s < static_cast<int32_t>(sets_.size()); ++s) {
            const OldSet& old = sets_[static_cast<std::size_t>(s)];
            if (!old.set.folder() || !layout_.valid_cluster(old.set.first_cluster)) continue;
            const int64_t count = layout_.clusters_for(static_cast<int64_t>(std::min<uint64_t>(old.set.data_length, kMaxFolderBytes)));
            const uint64_t end = uint64_t{old.set.first_cluster} + static_cast<uint64_t>(count);
            auto read = std::lower_bound(clusters_.begin(), clusters_.end(), old.set.first_cluster,
                                         [](const ReadCluster& r, uint32_t c) { return r.cluster < c; });
            if (read == clusters_.end() || read->folder >= 0 || read->cluster >= end) continue;
            if (!old.set.no_fat_chain() && read->cluster != old.set.first_cluster) continue;
            const auto folder = static_cast<int32_t>(folders_.size());
            folders_.push_back({old.set.first_cluster, s, -1, 0, old.deleted, old.name});
            for (uint32_t expected = read->cluster; read != clusters_.end() && read->cluster < end && read->folder < 0;
                 ++read, ++expected) {
                if (!old.set.no_fat_chain() && read->cluster != expected) break;
                read->folder = folder;
            }
        }
        for (std::size_t i = 0; i < clusters_.size(); ++i) {
            if (clusters_[i].folder >= 0) continue;
            const auto folder = static_cast<int32_t>(folders_.size());
            std::string name = window_text(session.LanguageBase, WindowText::lost_folder);
            const std::string number = std::to_string(++lost_folders_);
            if (const auto at = name.find("%1"); at != std::string::npos) name.replace(at, 2, number);
            else name += " " + number;
            folders_.push_back({clusters_[i].cluster, -1, -1, 0, false, name});
            clusters_[i].folder = folder;
            while (!clusters_[i].ended && i + 1 < clusters_.size() && clusters_[i + 1].folder < 0 &&
                   clusters_[i + 1].cluster == clusters_[i].cluster + 1)
                clusters_[++i].folder = folder;
        }
        // A named folder's parent holds its set; a loop of folders each
        // inside the next hangs under the old volume's folder where it is
        // first met.
        for (OldFolder& folder : folders_)
            if (folder.set >= 0) folder.parent = clusters_[static_cast<std::size_t>(cluster_of_set(folder.set))].folder;
        std::vector<uint8_t> state(folders_.size(), 0);  // 1 on the way up, 2 done
        std::vector<int32_t> way;
        for (std::size_t start = 0; start < folders_.size(); ++start) {
            way.clear();
            int32_t at = static_cast<int32_t>(start);
            while (at >= 0 && state[static_cast<std::size_t>(at)] == 0) {
                state[static_cast<std::size_t>(at)] = 1;
                way.push_back(at);
                at = folders_[static_cast<std::size_t>(at)].parent;
            }
            if (at >= 0 && state[static_cast<std::size_t>(at)] == 1) folders_[static_cast<std::size_t>(at)].parent = -1;
            for (const int32_t f : way) state[static_cast<std::size_t>(f)] = 2;
        }
    }

    std::string folder_path(int32_t folder) const {
        std::string text;
        for (int steps = kPathDepthLimit; folder >= 0 && steps > 0; --steps) {
            const OldFolder& f = folders_[static_cast<std::size_t>(folder)];
            text = f.name + "\\" + text;
            folder = f.parent;
        }
        return old_volume_path_ + text;
    }

    bool folder_deleted(int32_t folder) const {
        for (int steps = kPathDepthLimit; folder >= 0 && steps > 0; --steps) {
            const OldFolder& f = folders_[static_cast<std::size_t>(folder)];
            if (f.deleted) return true;
            folder = f.parent;
        }
        return false;
    }

    void append_findings(Session& session, DriveInfo& drive) {
        int32_t next_id = kRootFolderId;
        for (int32_t i = 0; i < drive.folder_count; ++i)
            next_id = std::max(next_id, drive.folders[static_cast<std::size_t>(i)].id);
        const int32_t old_volume_id = ++next_id;
        const std::string old_volume = window_text(session.LanguageBase, WindowText::old_volume);
        old_volume_path_ = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive.letter)))) +
                           ":\\" + old_volume + "\\";
        append_folder(session, old_volume_id, kRootFolderId, old_volume, false);
        for (OldFolder& folder : folders_) folder.id = ++next_id;
        for (const OldFolder& folder : folders_)
            append_folder(session, folder.id,
                          folder.parent >= 0 ? folders_[static_cast<std::size_t>(folder.parent)].id : old_volume_id,
                          folder.name, folder.deleted);
        const int64_t heap_bytes = int64_t{layout_.cluster_count} * layout_.cluster_bytes();
        for (const ReadCluster& read : clusters_) {
            const auto end = &read == &clusters_.back() ? static_cast<int32_t>(sets_.size()) : (&read + 1)->first_set;
            const std::string path = folder_path(read.folder);
            const bool in_deleted = folder_deleted(read.folder);
            for (int32_t s = read.first_set; s < end; ++s) {
                const OldSet& old = sets_[static_cast<std::size_t>(s)];
                if (old.set.folder()) continue;
                FileInfo& file = append_file(session);
                file.drive_index = session.CurrentDrive;
                file.entry_id = session.FoundCount - 1;
                file.letter = drive.letter;
                const bool oversized = describe_set(file, old.set, heap_bytes);
                file.name = old.name;
                file.path = path;
                file.folder_id = folders_[static_cast<std::size_t>(read.folder)].id;
                file.origin = FindingOrigin::old_folder;
                file.status = status::kOverwritten;  // until rate_findings
                file.entry_cluster = read.cluster;
                file.entry_offset = old.offset;
                const uint32_t next = layout_.valid_cluster(uint64_t{read.cluster} + 1) ? read.cluster + 1 : 0;
                file.short_name_tail = set_fingerprint(old.set, next);
                file.checked = false;
                mine_.push_back({session.FoundCount - 1, !old.set.intact() || oversized,
                                 old.deleted || in_deleted});
                show_file_counter(session, session.FoundCount);
            }
        }
    }

    // Each file of the old tree as one run from its first cluster (its FAT
    // chain is the old FAT's, which the format replaced), rated by the
    // current bitmap and by the clusters later files name.
    void rate_findings(Session& session, DeepClaims& claims) {
        ClusterClaims named;
        std::vector<ClusterPlan> plans;
        plans.reserve(mine_.size());
        for (std::size_t i = 0; i < mine_.size(); ++i) {
            const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(mine_[i].index)];
            ClusterPlan plan = plan_clusters(volume_, static_cast<uint32_t>(file.first_cluster), file.size, true, true);
            plan.guessed = plan.needed > 1 && !fingerprint_no_fat_chain(file.short_name_tail);
            named.add(static_cast<int32_t>(i), file.modified + (mine_[i].deleted ? 0.0 : kOldLiveRank), plan.runs);
            for (const ClusterRun& run : plan.runs) {
                const ByteRange range = cluster_range(run.first, run.count);
                claims.claim(range.offset, range.length);
            }
            plans.push_back(std::move(plan));
        }
        for (std::size_t i = 0; i < current_plans_.size(); ++i)
            named.add(static_cast<int32_t>(mine_.size() + i), current_plans_[i].modified + kCurrentRank,
                      current_plans_[i].plan.runs);
        const std::vector<int64_t> lost =
            named.lost(volume_, static_cast<int32_t>(mine_.size() + current_plans_.size()));
        for (std::size_t i = 0; i < mine_.size(); ++i) {
            FileInfo& file = session.FoundFiles[static_cast<std::size_t>(mine_[i].index)];
            file.status = static_cast<int8_t>(exfat_rating(volume_, plans[i], lost[i], mine_[i].damaged));
        }
    }

    struct Mine {
        int32_t index;
        bool damaged;
        bool deleted;  // deleted on the old volume already
    };
    struct CurrentPlan {
        ClusterPlan plan;
        double modified;
    };

    ExfatVolume volume_;
    const ExfatLayout& layout_;
    std::vector<uint32_t> candidates_;  // ascending
    uint32_t last_candidate_ = 0;
    std::vector<OldSet> sets_;
    std::vector<ReadCluster> clusters_;  // ascending, each with sets
    std::vector<OldFolder> folders_;
    std::vector<Mine> mine_;
    std::vector<CurrentPlan> current_plans_;
    std::string old_volume_path_;
    int32_t lost_folders_ = 0;
};

}  // namespace

std::unique_ptr<DeepSearcher> make_exfat_deep_searcher(Session& session) {
    const DriveInfo& drive = session.current_drive();
    std::string why;
    auto volume = ExfatVolume::open(session.platform, drive.letter, drive.total_bytes, why);
    if (!volume) return nullptr;
    return std::make_unique<ExfatDeepSearcher>(std::move(*volume));
}

}  // namespace tallowin
