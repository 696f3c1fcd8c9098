#include "exfat/exfat_scan.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/services.h"
#include "exfat/exfat_clusters.h"
#include "exfat/exfat_entry.h"
#include "exfat/exfat_finding.h"
#include "exfat/exfat_rating.h"
#include "exfat/exfat_set.h"
#include "exfat/exfat_volume.h"
#include "lang/wide_text.h"

namespace tallowin {
namespace {

constexpr int kPathDepthLimit = 20;
// A folder holds at most 256 MiB of entries.
constexpr int64_t kMaxFolderBytes = int64_t{256} << 20;
// A set spans at most 19 entries: what a set that begins near a cluster's
// end may need of the next cluster.
constexpr std::size_t kMaxSetBytes = (1 + exfat_entry::kMaxSecondaryCount) * exfat_entry::kSize;
// The most a folder read asks for in one request.
constexpr int64_t kMaxFolderRead = int64_t{1} << 20;

struct FolderWalk {
    int32_t id = 0;
    uint32_t first = 0;
    int64_t bytes = 0;  // -1 for the root, which has no length: its chain ends it
    bool no_fat_chain = false;
    bool deleted = false;
};

class ExfatScan {
public:
    ExfatScan(Session& session, ExfatVolume& volume)
        : session_(session), drive_(session.current_drive()), volume_(volume), layout_(volume.layout()),
          used_bytes_(drive_.total_bytes - drive_.free_bytes) {}

    void run() {
        register_folder(layout_.root_cluster, -1, false, false, "", 4);
        while (!stack_.empty() && !session_.StopRequested) {
            const FolderWalk walk = stack_.back();
            stack_.pop_back();
            walk_folder(walk);
        }
        rate_findings();
        // The deep scan leaves the folders walked here to this scan.
        drive_.claimed_clusters.assign(folder_clusters_.begin(), folder_clusters_.end());
        std::sort(drive_.claimed_clusters.begin(), drive_.claimed_clusters.end());
    }

private:
    void register_folder(uint32_t first, int64_t bytes, bool no_fat_chain, bool deleted, const std::string& name,
                         int32_t parent_id) {
        if (!layout_.valid_cluster(first) || bytes == 0) return;
        // A folder met twice (a loop, or a deleted folder whose clusters a
        // newer deleted folder took) is walked once.
        if (!walked_starts_.insert(first).second) return;
        FolderInfo folder;
        folder.id = kRootFolderId + static_cast<int32_t>(folders_.size());
        folder.parent_id = parent_id;
        folder.name = name;
        folder.deleted = deleted;
        folders_.push_back(folder);
        stack_.push_back({folder.id, first, bytes, no_fat_chain, deleted});
    }

    // The folder's clusters: the root's chain, or its planned clusters. A
    // deleted folder's end where a cluster is in use again or was read as
    // another folder's.
    std::vector<uint32_t> folder_clusters(const FolderWalk& walk) {
        std::vector<uint32_t> clusters;
        const int64_t limit = std::min<int64_t>(kMaxFolderBytes / layout_.cluster_bytes() + 1, layout_.cluster_count);
        if (walk.bytes < 0) {
            std::unordered_set<uint32_t> seen;
            for (uint32_t c = walk.first; layout_.valid_cluster(c) && static_cast<int64_t>(clusters.size()) < limit &&
                                          seen.insert(c).second;
                 c = volume_.fat_entry(c))
                clusters.push_back(c);
        } else {
            const ClusterPlan plan = plan_clusters(volume_, walk.first, std::min(walk.bytes, kMaxFolderBytes),
                                                   walk.no_fat_chain, walk.deleted);
            for (const ClusterRun& run : plan.runs)
                for (uint32_t i = 0; i < run.count; ++i) clusters.push_back(run.first + i);
        }
        std::vector<uint32_t> kept;
        kept.reserve(clusters.size());
        for (const uint32_t c : clusters) {
            const bool read_before = !folder_clusters_.insert(c).second;
            if (walk.deleted && (volume_.cluster_taken(c) || read_before)) break;
            kept.push_back(c);
        }
        return kept;
    }

    // Reads the folder's clusters in runs: clusters that follow each other on
    // the volume in one request of up to kMaxFolderRead. After a request that
    // fails, the rest of the folder goes a cluster at a time, so that a bad
    // sector costs only the cluster that holds it; an unreadable cluster is
    // passed over, its zeros no end of the folder.
    void walk_folder(const FolderWalk& walk) {
        const std::vector<uint32_t> clusters = folder_clusters(walk);
        const auto cluster_bytes = static_cast<std::size_t>(layout_.cluster_bytes());
        const std::size_t per_request =
            std::max<std::size_t>(1, static_cast<std::size_t>(kMaxFolderRead) / cluster_bytes);
        // The clusters read and not yet handled, from clusters[base] on.
        std::vector<std::byte> held;
        std::vector<bool> readable;
        std::size_t base = 0;
        std::size_t end = 0;
        bool one_at_a_time = false;
        // The cluster in hand with the head of the next behind it, so that a
        // set crossing into the next cluster reads whole.
        const std::size_t head = std::min(kMaxSetBytes, cluster_bytes);
        std::vector<std::byte> window(cluster_bytes + kMaxSetBytes);
        std::size_t skip = 0;  // entries of a set begun in the cluster before
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            session_.pump();
            if (session_.StopRequested) return;
            // The cluster in hand and the next must both be held.
            while (end < clusters.size() && end < i + 2) {
                // What is held before cluster i is done with.
                const std::size_t keep = end - i;
                std::copy(held.begin() + static_cast<std::ptrdiff_t>((i - base) * cluster_bytes),
                          held.begin() + static_cast<std::ptrdiff_t>((end - base) * cluster_bytes), held.begin());
                readable.erase(readable.begin(), readable.begin() + static_cast<std::ptrdiff_t>(i - base));
                base = i;
                std::size_t run = 1;
                while (!one_at_a_time && run < per_request && end + run < clusters.size() &&
                       clusters[end + run] == clusters[end] + run)
                    ++run;
                held.resize((keep + run) * cluster_bytes);
                std::byte* into = held.data() + keep * cluster_bytes;
                const bool ok = volume_.read_exact(into, run * cluster_bytes, layout_.cluster_offset(clusters[end]));
                if (!ok && !one_at_a_time) {
                    one_at_a_time = true;
                    held.resize(keep * cluster_bytes);
                    continue;
                }
                readable.insert(readable.end(), run, ok);
                end += run;
            }
            const uint32_t cluster = clusters[i];
            const uint32_t next = i + 1 < clusters.size() ? clusters[i + 1] : 0;
            if (!readable[i - base]) {
                skip = 0;
                continue;
            }
            const std::byte* at = held.data() + (i - base) * cluster_bytes;
            std::copy(at, at + cluster_bytes, window.begin());
            std::fill(window.begin() + static_cast<std::ptrdiff_t>(cluster_bytes), window.end(), std::byte{0});
            if (next != 0 && readable[i + 1 - base])
                std::copy(at + cluster_bytes, at + cluster_bytes + head,
                          window.begin() + static_cast<std::ptrdiff_t>(cluster_bytes));
            std::size_t offset = skip;
            bool ended = false;
            while (offset < cluster_bytes) {
                const std::size_t used = handle_entry(walk, window, offset, cluster, next, ended);
                if (ended) return;
                offset += used * exfat_entry::kSize;
            }
            skip = offset - cluster_bytes;
        }
    }

    // The entry at `offset` of the window and what follows it; how many
    // entries it took.
    std::size_t handle_entry(const FolderWalk& walk, Bytes window, std::size_t offset, uint32_t cluster, uint32_t next,
                             bool& ended) {
        using namespace exfat_entry;
        const Bytes entries = slice_from(window, offset);
        const uint8_t type = u8(entries, kType);
        if (type == kEndOfDirectory) {
            ended = true;
            return 1;
        }
        if (type != kFile && type != kDeletedFile) return 1;
        const bool deleted_set = type == kDeletedFile;
        // Everything in a deleted folder is deleted, whatever its entries say.
        const bool deleted = deleted_set || walk.deleted;
        const auto set = read_entry_set(entries, deleted_set, volume_.upcase(), deleted);
        if (!set) return 1;
        const std::size_t taken = static_cast<std::size_t>(std::max(1, set->entries()));
        if (!set->stream_found) return taken;
        const std::string name = wide_to_ansi(set->name);
        if (set->folder()) {
            if (!name.empty() && (set->count_ok || deleted))
                register_folder(set->first_cluster, static_cast<int64_t>(std::min<uint64_t>(set->data_length, kMaxFolderBytes)),
                                set->no_fat_chain(), deleted, name, walk.id);
            return taken;
        }
        if (!deleted) {
            count_live_file(set->data_length);
            return taken;
        }
        if (!name.empty()) append_finding(walk, *set, name, cluster, static_cast<int32_t>(offset), next);
        return taken;
    }

    void count_live_file(uint64_t bytes) {
        live_bytes_ += static_cast<int64_t>(std::min<uint64_t>(bytes, INT64_MAX / 4));
        if (++live_count_ % 100 == 0 && used_bytes_ > 0)
            session_.host.set_progress(std::min<int64_t>(live_bytes_ / std::max<int64_t>(used_bytes_ / 100, 1), 100));
    }

    void append_finding(const FolderWalk& walk, const EntrySet& set, const std::string& name, uint32_t cluster,
                        int32_t offset, uint32_t next) {
        const int32_t entry_id = session_.FoundCount;
        // No content can be larger than the cluster heap: a set that says so
        // is damaged.
        FileInfo& file = append_file(session_);
        file.drive_index = session_.CurrentDrive;
        file.entry_id = entry_id;
        file.letter = drive_.letter;
        const bool oversized = describe_set(file, set, int64_t{layout_.cluster_count} * layout_.cluster_bytes());
        file.name = name;
        file.path = shared_folder_path(walk.id);
        file.folder_id = walk.id;
        file.origin = walk.deleted ? FindingOrigin::deleted_folder : FindingOrigin::folder;
        file.status = status::kOverwritten;  // until rate_findings
        file.entry_cluster = cluster;
        file.entry_offset = offset;
        file.short_name_tail = set_fingerprint(set, next);
        file.checked = false;
        unrated_.push_back({entry_id, set.no_fat_chain(), !set.intact() || oversized});
        show_file_counter(session_, session_.FoundCount);
    }

    // The ratings wait for the end of the walk: only then are all the
    // deleted files known that may claim the same clusters.
    void rate_findings() {
        ClusterClaims claims;
        std::vector<ClusterPlan> plans;
        plans.reserve(unrated_.size());
        for (std::size_t i = 0; i < unrated_.size(); ++i) {
            const FileInfo& file = session_.FoundFiles[static_cast<std::size_t>(unrated_[i].index)];
            plans.push_back(plan_clusters(volume_, static_cast<uint32_t>(file.first_cluster), file.size,
                                          unrated_[i].no_fat_chain, true));
            claims.add(static_cast<int32_t>(i), file.modified, plans.back().runs);
        }
        const std::vector<int64_t> lost = claims.lost(volume_, static_cast<int32_t>(unrated_.size()));
        for (std::size_t i = 0; i < unrated_.size(); ++i) {
            FileInfo& file = session_.FoundFiles[static_cast<std::size_t>(unrated_[i].index)];
            file.status = static_cast<int8_t>(exfat_rating(volume_, plans[i], lost[i], unrated_[i].damaged));
        }
    }

    // The path of folder `id` as the findings keep it: the entries of a
    // folder come one after another, and they all share one text.
    const PathText& shared_folder_path(int32_t id) {
        if (!last_path_ || last_path_id_ != id) {
            last_path_ = PathText(folder_path(id));
            last_path_id_ = id;
        }
        return *last_path_;
    }

    // The folder path of a folder, copying the folders on the way into the
    // drive's folder table the first time they are needed.
    std::string folder_path(int32_t id) {
        std::string text;
        for (int steps = kPathDepthLimit; id != kRootFolderId && steps > 0; --steps) {
            std::string name;
            int32_t parent = 0;
            if (!find_folder(session_, id, name, parent)) {
                const auto index = static_cast<std::size_t>(id - kRootFolderId);
                if (id < kRootFolderId || index >= folders_.size()) break;
                const FolderInfo& folder = folders_[index];
                append_folder(session_, folder.id, folder.parent_id, folder.name.view(), folder.deleted);
                name = folder.name.str();
                parent = folder.parent_id;
            }
            text = name + "\\" + text;
            id = parent;
        }
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive_.letter)))) + ":\\" + text;
    }

    struct Unrated {
        int32_t index;
        bool no_fat_chain;
        bool damaged;
    };

    Session& session_;
    DriveInfo& drive_;
    ExfatVolume& volume_;
    const ExfatLayout& layout_;
    int64_t used_bytes_;
    int64_t live_bytes_ = 0;
    int64_t live_count_ = 0;
    std::vector<FolderInfo> folders_;  // id = kRootFolderId + index
    std::vector<FolderWalk> stack_;
    std::unordered_set<uint32_t> walked_starts_;
    std::unordered_set<uint32_t> folder_clusters_;
    std::vector<Unrated> unrated_;
    std::optional<PathText> last_path_;  // see shared_folder_path
    int32_t last_path_id_ = 0;
};

}  // namespace

bool scan_exfat(Session& session) {
    DriveInfo& drive = session.current_drive();
    drive.claimed_clusters.clear();
    const SourceHold hold(session.platform, drive.letter);
    std::string why;
    auto volume = ExfatVolume::open(session.platform, drive.letter, drive.total_bytes, why);
    if (!volume) {
        out_text(session, " exFAT: " + why, MessageKind::error);
        return false;
    }
    session.host.set_progress_max(100);
    session.host.set_progress(0);
    ExfatScan(session, *volume).run();
    session.host.set_progress(100);
    return true;
}

}  // namespace tallowin
