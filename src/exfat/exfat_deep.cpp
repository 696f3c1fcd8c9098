#include "exfat/exfat_deep.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <tuple>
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
// The bytes kept to join a folder's clusters by their sets (a set's part at
// the end of one, the secondaries another begins with), and the steps spent
// looking for the joins (entries summed, matches kept): beyond them
// clusters stay apart.
constexpr std::size_t kMaxJoinBytes = std::size_t{64} << 20;
constexpr int64_t kMaxJoinSteps = int64_t{1} << 22;

bool secondary_type(uint8_t type) { return (type & kSecondary) != 0; }

// Whether a cluster's entries at `entries` begin with secondaries that may
// end a set begun in another cluster: stream or name entries of one kind
// (live or deleted), up to a set's count, then a file entry or the end of
// the folder (or the bytes given end).
bool continuation_begins(Bytes entries) {
    const uint8_t first = u8(entries, kType);
    const uint8_t in_use = first & kInUse;
    std::size_t at = 0;
    for (int n = 0; n <= kMaxSecondaryCount; ++n, at += kSize) {
        if (!fits(entries, at, kSize)) return n > 0;
        const uint8_t type = u8(entries, at + kType);
        if (type == kEndOfDirectory || type == kFile || type == kDeletedFile) return n > 0;
        if ((type & kInUse) != in_use) return false;
        if (type == ((kStream & ~kInUse) | in_use)) {
            if ((u8(entries, at + kFlags) & ~(kFlagAllocationPossible | kFlagNoFatChain)) != 0 ||
                u8(entries, at + kNameLength) == 0)
                return false;
        } else if (type != ((kName & ~kInUse) | in_use) || u8(entries, at + kFlags) != 0) {
            return false;
        }
    }
    return false;
}

// The SetChecksum's running sum taken on over whole entries; `first`: the
// first of them is the set's file entry.
uint16_t checksum_on(uint16_t sum, Bytes entries, bool first) {
    const auto add = [&sum](uint8_t byte) {
        sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + byte);
    };
    for (std::size_t entry = 0; entry + kSize <= entries.size(); entry += kSize) {
        add(static_cast<uint8_t>(u8(entries, entry) | kInUse));
        add(u8(entries, entry + 1));
        if (!(first && entry == 0)) {
            add(u8(entries, entry + 2));
            add(u8(entries, entry + 3));
        }
        for (std::size_t i = 4; i < kSize; ++i) add(u8(entries, entry + i));
    }
    return sum;
}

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
    uint32_t next = 0;         // the folder's cluster after its own, 0: the one after it on the volume
    bool placeholder = false;  // a set across a cluster's end not read whole: its slot, for a join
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
    bool ends_across = false;  // its last set ends whole in the cluster after it on the volume
    // Joins by a set across the end of one cluster: the folder's cluster
    // before this one and after it, in `clusters_`.
    int32_t before = -1;
    int32_t after = -1;
    // The secondaries it begins with, and the part of a set it ends with
    // (`tail_set` in `sets_`), in `join_bytes_`.
    uint32_t head_at = 0;
    uint16_t head_entries = 0;
    int32_t tail_set = -1;
    uint32_t tail_at = 0;
    uint16_t tail_entries = 0;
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
        const std::size_t block_first = candidates_.size();
        const int64_t first_at = at;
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
        // The clusters that go on with a set another one began.
        const std::size_t sets_found = candidates_.size();
        int64_t start = first_at + (cluster_bytes - (first_at - heap) % cluster_bytes) % cluster_bytes;
        for (; start + static_cast<int64_t>(kSize) <= to && candidates_.size() < kMaxCandidates;
             start += cluster_bytes) {
            const auto index = static_cast<std::size_t>(start - offset);
            if (!secondary_type(u8(block, index)) || !continuation_begins(slice_from(block, index))) continue;
            const auto cluster = static_cast<uint32_t>(2 + (start - heap) / cluster_bytes);
            if (!std::binary_search(candidates_.begin() + static_cast<std::ptrdiff_t>(block_first),
                                    candidates_.begin() + static_cast<std::ptrdiff_t>(sets_found), cluster))
                candidates_.push_back(cluster);
        }
        if (candidates_.size() > sets_found) {
            std::inplace_merge(candidates_.begin() + static_cast<std::ptrdiff_t>(block_first),
                               candidates_.begin() + static_cast<std::ptrdiff_t>(sets_found), candidates_.end());
            last_candidate_ = std::max(last_candidate_, candidates_.back());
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
        join_clusters(session);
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
        const Bytes own = slice(window, 0, cluster_bytes);
        std::size_t offset = 0;
        if (continuation_begins(own)) {
            while (offset < cluster_bytes && secondary_type(u8(own, offset + kType))) offset += kSize;
            keep_join_bytes(slice(own, 0, offset), read.head_at, read.head_entries);
        }
        while (offset < cluster_bytes) {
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
                    // A set across the cluster's end that the cluster after
                    // it on the volume does not end: the folder's next
                    // cluster may lie elsewhere.
                    const std::size_t whole = (static_cast<std::size_t>(u8(entries, kSecondaryCount)) + 1) * kSize;
                    const bool across = offset + whole > cluster_bytes && !set->intact();
                    if (offset + whole > cluster_bytes && set->intact()) read.ends_across = true;
                    if (across &&
                        keep_join_bytes(slice(own, offset, cluster_bytes - offset), read.tail_at, read.tail_entries)) {
                        read.tail_set = static_cast<int32_t>(sets_.size());
                        const bool kept = set->stream_found && !name.empty();
                        sets_.push_back({cluster, static_cast<int32_t>(offset), deleted,
                                         kept ? std::move(*set) : EntrySet{}, kept ? std::move(name) : std::string(), 0,
                                         !kept});
                    } else if (set->stream_found && !name.empty()) {
                        sets_.push_back({cluster, static_cast<int32_t>(offset), deleted, std::move(*set), std::move(name)});
                    }
                }
            }
            offset += taken * kSize;
        }
        if (static_cast<int32_t>(sets_.size()) > read.first_set || read.head_entries > 0) clusters_.push_back(read);
    }

    // Keeps whole entries for a join while the bound allows.
    bool keep_join_bytes(Bytes entries, uint32_t& at, uint16_t& count) {
        if (entries.empty() || join_bytes_.size() + entries.size() > kMaxJoinBytes) return false;
        at = static_cast<uint32_t>(join_bytes_.size());
        count = static_cast<uint16_t>(entries.size() / kSize);
        join_bytes_.insert(join_bytes_.end(), entries.begin(), entries.end());
        return true;
    }

    Bytes join_slice(uint32_t at, uint16_t entries) const {
        return slice(Bytes(join_bytes_.data(), join_bytes_.size()), at, std::size_t{entries} * kSize);
    }

    // Joins each cluster that ends with part of a set to the one cluster
    // whose first secondaries end it: the set's checksum over both parts
    // must hold, for that pair only. The sets whose parts are kept are
    // looked up by what their checksum needs from the other part (its
    // count of entries, the sum so far, the sum stored), so each cluster
    // that begins with secondaries is tried once per distinct sum so far.
    void join_clusters(Session& session) {
        struct Tail {
            uint16_t needed;
            uint16_t sum;
            uint16_t stored;
            int32_t cluster;
            bool operator<(const Tail& o) const {
                return std::tie(needed, sum, stored, cluster) < std::tie(o.needed, o.sum, o.stored, o.cluster);
            }
        };
        std::vector<Tail> tails;
        for (std::size_t i = 0; i < clusters_.size(); ++i) {
            const ReadCluster& read = clusters_[i];
            if (read.tail_set < 0) continue;
            const Bytes part = join_slice(read.tail_at, read.tail_entries);
            const int whole = 1 + u8(part, kSecondaryCount);
            if (whole <= read.tail_entries) continue;
            tails.push_back({static_cast<uint16_t>(whole - read.tail_entries), checksum_on(0, part, true),
                             u16le(part, kSetChecksum), static_cast<int32_t>(i)});
        }
        if (tails.empty()) {
            join_bytes_ = {};
            return;
        }
        std::sort(tails.begin(), tails.end());
        // Each bucket's distinct sums so far: (needed, sum) at their first tail.
        std::vector<std::size_t> starts;
        for (std::size_t t = 0; t < tails.size(); ++t)
            if (t == 0 || tails[t].needed != tails[t - 1].needed || tails[t].sum != tails[t - 1].sum)
                starts.push_back(t);
        // Clusters that begin with the same secondaries (folders of the same
        // names) are tried as one.
        std::vector<int32_t> heads;
        for (std::size_t i = 0; i < clusters_.size(); ++i)
            // Not one whose first secondaries end the set of the cluster
            // before it on the volume.
            if (clusters_[i].head_entries > 0 &&
                !(i > 0 && clusters_[i - 1].ends_across && clusters_[i - 1].cluster + 1 == clusters_[i].cluster))
                heads.push_back(static_cast<int32_t>(i));
        const auto lead_of = [&](int32_t i) {
            const ReadCluster& read = clusters_[static_cast<std::size_t>(i)];
            return join_slice(read.head_at, read.head_entries);
        };
        std::stable_sort(heads.begin(), heads.end(), [&](int32_t x, int32_t y) {
            const Bytes l = lead_of(x);
            const Bytes r = lead_of(y);
            return std::lexicographical_compare(l.begin(), l.end(), r.begin(), r.end());
        });
        std::vector<std::set<int32_t>> groups;  // the clusters of each, unjoined
        std::vector<int32_t> group_of(clusters_.size(), -1);
        std::vector<std::pair<int32_t, int32_t>> pairs;  // (tail's cluster, group)
        int64_t steps = 0;
        for (std::size_t h = 0; h < heads.size() && steps < kMaxJoinSteps && !session.StopRequested;) {
            const Bytes lead = lead_of(heads[h]);
            const auto group = static_cast<int32_t>(groups.size());
            groups.emplace_back();
            for (; h < heads.size() && std::ranges::equal(lead_of(heads[h]), lead); ++h) {
                groups.back().insert(heads[h]);
                group_of[static_cast<std::size_t>(heads[h])] = group;
            }
            for (std::size_t s = 0; s < starts.size() && steps < kMaxJoinSteps; ++s) {
                const Tail& first = tails[starts[s]];
                if (first.needed * kSize > lead.size()) continue;
                const uint16_t sum = checksum_on(first.sum, slice(lead, 0, std::size_t{first.needed} * kSize), false);
                steps += first.needed;
                const Tail key{first.needed, first.sum, sum, -1};
                for (auto t = std::lower_bound(tails.begin(), tails.end(), key);
                     t != tails.end() && t->needed == key.needed && t->sum == key.sum && t->stored == sum &&
                     steps < kMaxJoinSteps;
                     ++t, ++steps)
                    pairs.emplace_back(t->cluster, group);
            }
        }
        // Where several clusters end a set alike, each cluster that ends with
        // its first part takes the nearest after it on the volume (a folder
        // grows forward, as drivers take free clusters), else the nearest
        // before it.
        std::sort(pairs.begin(), pairs.end());
        std::vector<std::byte> joined;
        for (std::size_t p = 0; p < pairs.size();) {
            const int32_t a = pairs[p].first;
            int32_t after = -1;
            int32_t before = -1;
            for (; p < pairs.size() && pairs[p].first == a; ++p) {
                const std::set<int32_t>& group = groups[static_cast<std::size_t>(pairs[p].second)];
                if (const auto next = group.upper_bound(a); next != group.end() && (after < 0 || *next < after))
                    after = *next;
                if (const auto next = group.lower_bound(a); next != group.begin())
                    before = std::max(before, *std::prev(next));
            }
            const int32_t b = after >= 0 ? after : before;
            if (b < 0) continue;
            ReadCluster& tail = clusters_[static_cast<std::size_t>(a)];
            ReadCluster& head = clusters_[static_cast<std::size_t>(b)];
            const Bytes part = join_slice(tail.tail_at, tail.tail_entries);
            joined.assign(part.begin(), part.end());
            const Bytes lead = join_slice(head.head_at, head.head_entries);
            joined.insert(joined.end(), lead.begin(), lead.end());
            OldSet& old = sets_[static_cast<std::size_t>(tail.tail_set)];
            auto set = read_entry_set(joined, old.deleted, volume_.upcase());
            if (!set || !set->intact() || !set->stream_found) continue;
            std::string name = wide_to_ansi(set->name);
            if (name.empty()) continue;
            groups[static_cast<std::size_t>(group_of[static_cast<std::size_t>(b)])].erase(b);
            old.set = std::move(*set);
            old.name = std::move(name);
            old.next = head.cluster;
            old.placeholder = false;
            tail.after = b;
            head.before = a;
        }
        join_bytes_ = {};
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
                if (read->cluster != old.set.first_cluster && !follows(read - clusters_.begin())) break;
                read->folder = folder;
            }
        }
        take_folders_along_joins(session.LanguageBase);
        for (std::size_t i = 0; i < clusters_.size(); ++i) {
            // A cluster that only ends a set no other one began holds nothing.
            if (clusters_[i].folder >= 0 || clusters_[i].before >= 0 ||
                (clusters_[i].after < 0 &&
                 (i + 1 == clusters_.size() ? static_cast<int32_t>(sets_.size()) : clusters_[i + 1].first_set) ==
                     clusters_[i].first_set))
                continue;
            const int32_t folder = new_lost_folder(session.LanguageBase, clusters_[i].cluster);
            clusters_[i].folder = folder;
            while (!clusters_[i].ended && i + 1 < clusters_.size() && clusters_[i + 1].folder < 0 &&
                   clusters_[i + 1].cluster == clusters_[i].cluster + 1 && follows(static_cast<std::ptrdiff_t>(i + 1)))
                clusters_[++i].folder = folder;
        }
        take_folders_along_joins(session.LanguageBase);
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

    int32_t new_lost_folder(int32_t language, uint32_t cluster) {
        std::string name = window_text(language, WindowText::lost_folder);
        const std::string number = std::to_string(++lost_folders_);
        if (const auto at = name.find("%1"); at != std::string::npos)
            name.replace(at, 2, number);
        else
            name += " " + number;
        folders_.push_back({cluster, -1, -1, 0, false, name});
        return static_cast<int32_t>(folders_.size()) - 1;
    }

    // Whether the cluster read at `i` may be its folder's cluster after the
    // one before it on the volume: no join puts either elsewhere.
    bool follows(std::ptrdiff_t i) const {
        const ReadCluster& read = clusters_[static_cast<std::size_t>(i)];
        if (read.before >= 0)
            return read.before == i - 1 && clusters_[static_cast<std::size_t>(i - 1)].cluster + 1 == read.cluster;
        return i == 0 || clusters_[static_cast<std::size_t>(i - 1)].after < 0;
    }

    // The clusters joined after one with a folder are that folder's; a ring
    // of joins that no folder holds becomes a lost folder where it is met.
    void take_folders_along_joins(int32_t language) {
        std::vector<int32_t> way;
        std::vector<uint8_t> seen(clusters_.size(), 0);
        for (std::size_t start = 0; start < clusters_.size(); ++start) {
            if (clusters_[start].folder >= 0 || clusters_[start].before < 0) continue;
            way.clear();
            auto at = static_cast<int32_t>(start);
            while (at >= 0 && clusters_[static_cast<std::size_t>(at)].folder < 0 &&
                   !seen[static_cast<std::size_t>(at)]) {
                seen[static_cast<std::size_t>(at)] = 1;
                way.push_back(at);
                at = clusters_[static_cast<std::size_t>(at)].before;
            }
            int32_t folder = at >= 0 ? clusters_[static_cast<std::size_t>(at)].folder : -1;
            if (folder < 0) {
                // No folder yet before these: the first of the way keeps
                // them for the lost folders, unless the way ran into itself.
                if (at < 0 || !std::count(way.begin(), way.end(), at)) {
                    for (const int32_t c : way) seen[static_cast<std::size_t>(c)] = 0;
                    continue;
                }
                folder = new_lost_folder(language, clusters_[static_cast<std::size_t>(at)].cluster);
            }
            for (const int32_t c : way) clusters_[static_cast<std::size_t>(c)].folder = folder;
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
            if (read.folder < 0) continue;
            const PathText path(folder_path(read.folder));  // shared by the cluster's files
            const bool in_deleted = folder_deleted(read.folder);
            for (int32_t s = read.first_set; s < end; ++s) {
                const OldSet& old = sets_[static_cast<std::size_t>(s)];
                if (old.placeholder || old.set.folder()) continue;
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
                const uint32_t next = old.next != 0                                       ? old.next
                                      : layout_.valid_cluster(uint64_t{read.cluster} + 1) ? read.cluster + 1
                                                                                          : 0;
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
    std::vector<ReadCluster> clusters_;  // ascending, each with sets or a set's end
    std::vector<std::byte> join_bytes_;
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
