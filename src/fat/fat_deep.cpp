#include "fat/fat_deep.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/session.h"
#include "fat/fat_dir_entry.h"
#include "fat/fat_folder_cluster.h"
#include "fat/fat_names.h"
#include "fat/fat_scan.h"
#include "fat/fat_volume.h"

namespace tallowin {
namespace {

// Whether a folder cluster holds an entry in use past its "." and "..": a
// file or a folder that was not deleted. A deletion marks every entry of the
// folder it removes, so such a folder, found where no path leads, belongs to
// the tree of an earlier file system.
bool holds_entries_in_use(Bytes cluster) {
    for (std::size_t offset = 2 * fat_dir::kSize; fits(cluster, offset, fat_dir::kSize); offset += fat_dir::kSize) {
        const uint8_t first = u8(cluster, offset + fat_dir::kName);
        if (first == 0) return false;
        const uint8_t attributes = u8(cluster, offset + fat_dir::kAttributes);
        if (first == fat_dir::kDeletedMark || attributes == fat_dir::kAttrLongName ||
            (attributes & fat_dir::kAttrVolumeLabel))
            continue;
        return true;
    }
    return false;
}

uint32_t first_cluster_of(Bytes entry) {
    return static_cast<uint32_t>(u16le(entry, fat_dir::kFirstClusterHigh)) << 16 | u16le(entry, fat_dir::kFirstClusterLow);
}

struct Candidate {
    uint32_t cluster = 0;
    uint32_t parent = 0;
    bool in_use = false;  // see holds_entries_in_use
    std::optional<LongNameEdge> tail;  // see long_name_left_open
};

// A cluster that looks like a folder's later cluster (later_folder_cluster).
struct LaterCandidate {
    uint32_t cluster = 0;
    LaterFolderCluster shape;
};

// A cluster's long name left open at its end, or the rest of one at its
// start: where a folder's cluster and its next one meet.
struct Edge {
    LongNameEdge key;
    uint32_t cluster = 0;
    auto order() const { return std::tuple(key.checksum, key.ordinal, cluster); }
};

// Each cluster whose long name runs on into another's start: its next
// cluster. Where several clusters leave the same name open and as many
// begin with its rest (the same file name at the same place in copies of a
// folder), they are paired in position order, as a volume gives its
// clusters out forward; where the counts differ nothing proves which goes
// with which, and none is linked.
std::vector<std::pair<uint32_t, uint32_t>> link_by_long_names(std::vector<Edge> tails, std::vector<Edge> heads) {
    const auto by_order = [](const Edge& a, const Edge& b) { return a.order() < b.order(); };
    std::sort(tails.begin(), tails.end(), by_order);
    std::sort(heads.begin(), heads.end(), by_order);
    std::vector<std::pair<uint32_t, uint32_t>> links;
    std::size_t t = 0, h = 0;
    while (t < tails.size() && h < heads.size()) {
        const LongNameEdge key = tails[t].key;
        const auto key_less = [](const LongNameEdge& a, const LongNameEdge& b) {
            return std::pair(a.checksum, a.ordinal) < std::pair(b.checksum, b.ordinal);
        };
        if (key_less(heads[h].key, key)) {
            ++h;
            continue;
        }
        std::size_t t_end = t;
        while (t_end < tails.size() && tails[t_end].key == key) ++t_end;
        if (key_less(key, heads[h].key)) {
            t = t_end;
            continue;
        }
        std::size_t h_end = h;
        while (h_end < heads.size() && heads[h_end].key == key) ++h_end;
        if (t_end - t == h_end - h) {
            bool sound = true;
            for (std::size_t i = 0; i < t_end - t; ++i) sound = sound && tails[t + i].cluster != heads[h + i].cluster;
            for (std::size_t i = 0; sound && i < t_end - t; ++i) links.emplace_back(tails[t + i].cluster, heads[h + i].cluster);
        }
        t = t_end;
        h = h_end;
    }
    std::sort(links.begin(), links.end());
    return links;
}

// A cluster without "." whose entries look like a folder's names a folder's
// first cluster: the candidate for a part of an earlier root.
struct Naming {
    uint32_t named = 0;   // the first cluster a folder entry names
    uint32_t holder = 0;  // the cluster that holds the entry
};

class FatDeepSearcher : public DeepSearcher {
public:
    FatDeepSearcher(const FatLayout& layout, uint32_t limit, std::vector<uint32_t> walked)
        : layout_(layout),
          limit_(limit),
          cluster_bytes_(layout.cluster_bytes()),
          data_start_(layout.cluster_offset(2)),
          volume_bytes_(layout.cluster_offset(limit)),
          walked_(std::move(walked)) {}

    void search(int64_t offset, std::span<const std::byte> block) override {
        const int64_t end = offset + static_cast<int64_t>(block.size());
        // The rest of a cluster the last block began: what a hole passed
        // over held zeros, the rest is at the start of this block.
        if (carry_start_ >= 0) {
            const int64_t have_to = carry_start_ + static_cast<int64_t>(carry_fill_);
            const int64_t cluster_end = carry_start_ + cluster_bytes_;
            if (offset > have_to) {
                const auto zeros = static_cast<std::size_t>(std::min(offset, cluster_end) - have_to);
                std::memset(carry_.data() + carry_fill_, 0, zeros);
                carry_fill_ += zeros;
            }
            if (carry_fill_ < carry_.size() && offset < cluster_end) {
                const auto take = static_cast<std::size_t>(std::min(cluster_end, end) - offset);
                std::memcpy(carry_.data() + carry_fill_, block.data(), take);
                carry_fill_ += take;
            }
            if (carry_fill_ == carry_.size()) {
                look_at(carry_cluster_, carry_);
                carry_start_ = -1;
            } else if (offset >= cluster_end) {
                carry_start_ = -1;
            }
        }
        if (end <= data_start_) return;
        // The first cluster that begins in this block.
        const int64_t from = std::max(offset, data_start_);
        int64_t cluster = (from - data_start_ + cluster_bytes_ - 1) / cluster_bytes_ + 2;
        for (; cluster < limit_; ++cluster) {
            const int64_t at = layout_.cluster_offset(cluster);
            if (at >= end) break;
            const auto inside = static_cast<std::size_t>(at - offset);
            if (at + cluster_bytes_ <= end) {
                look_at(static_cast<uint32_t>(cluster), block.subspan(inside, static_cast<std::size_t>(cluster_bytes_)));
                continue;
            }
            carry_.resize(static_cast<std::size_t>(cluster_bytes_));
            carry_fill_ = block.size() - inside;
            std::memcpy(carry_.data(), block.data() + inside, carry_fill_);
            carry_start_ = at;
            carry_cluster_ = static_cast<uint32_t>(cluster);
            break;
        }
    }

    void finish(Session& session, DeepClaims& claims) override;

private:
    void look_at(uint32_t cluster, Bytes bytes) {
        // Most clusters hold content: their first entry already cannot be a
        // folder's (free space, an empty folder, attribute bits no driver
        // sets outside a long-name piece), so nothing else is looked at.
        const uint8_t first = u8(bytes, fat_dir::kName);
        const uint8_t attributes = u8(bytes, fat_dir::kAttributes);
        if (first == 0 || (first != fat_dir::kDeletedMark && attributes != fat_dir::kAttrLongName &&
                           (attributes & (fat_dir::kAttrReserved40 | fat_dir::kAttrReserved80))))
            return;
        if (std::binary_search(walked_.begin(), walked_.end(), cluster)) return;
        one_.clear();
        find_folder_clusters(bytes, cluster, cluster_bytes_, one_);
        if (!one_.empty()) {
            found_.push_back({cluster, one_.front().parent, holds_entries_in_use(bytes), long_name_left_open(bytes)});
            return;
        }
        if (!looks_like_folder_cluster(bytes)) return;
        if (const auto later = later_folder_cluster(bytes, static_cast<uint32_t>(limit_), volume_bytes_))
            later_.push_back({cluster, *later});
        for (std::size_t offset = 0; fits(bytes, offset, fat_dir::kSize); offset += fat_dir::kSize) {
            const Bytes entry = slice(bytes, offset, fat_dir::kSize);
            const uint8_t name = u8(entry, fat_dir::kName);
            if (name == 0) break;
            const uint8_t kind = u8(entry, fat_dir::kAttributes);
            if (kind == fat_dir::kAttrLongName || !(kind & fat_dir::kAttrDirectory) || name == '.') continue;
            if (const uint32_t named = first_cluster_of(entry); named >= 2) namings_.push_back({named, cluster});
        }
    }

    FatLayout layout_;
    int64_t limit_;
    int64_t cluster_bytes_;
    int64_t data_start_;
    int64_t volume_bytes_;
    std::vector<uint32_t> walked_;  // what the normal scan read as folders, ascending
    std::vector<Candidate> found_;
    std::vector<LaterCandidate> later_;
    std::vector<Naming> namings_;
    std::vector<FolderCluster> one_;
    // A cluster that runs on into the next block: its head so far.
    std::vector<std::byte> carry_;
    std::size_t carry_fill_ = 0;
    int64_t carry_start_ = -1;
    uint32_t carry_cluster_ = 0;
};

// The FAT reader of a finish: the FAT in one window as large as it is.
TBuffer fat_window_reader(Session& session, const FatLayout& layout, char letter) {
    const int64_t source_bytes = session.platform.source_bytes(letter);
    const int64_t fat_sectors =
        static_cast<int64_t>(layout.width == 32 ? layout.fatsz32 : layout.fatsz16) * layout.bps / kSectorBytes;
    const auto window =
        static_cast<uint16_t>(std::clamp<int64_t>(std::min(fat_sectors, source_bytes / kSectorBytes), 1, 0xFFFF));
    return TBuffer(session.platform, session.host, std::string(1, letter), window);
}

void FatDeepSearcher::finish(Session& session, DeepClaims& claims) {
    DriveInfo& drive = session.current_drive();
    const SourceHold hold(session.platform, drive.letter);
    TBuffer fat_reader = fat_window_reader(session, layout_, drive.letter);
    if (fat_reader.error_state != TBuffer::kReady) return;
    const auto is_free = [&](uint32_t cluster) { return fat_entry(fat_reader, layout_, cluster) == 0; };

    // Only free clusters: one the FAT gives out is the current file system's.
    std::erase_if(found_, [&](const Candidate& c) { return !is_free(c.cluster); });
    std::erase_if(later_, [&](const LaterCandidate& c) { return !is_free(c.cluster); });
    std::unordered_map<uint32_t, std::size_t> index;
    for (std::size_t i = 0; i < found_.size(); ++i) index.emplace(found_[i].cluster, i);

    // Each candidate's top: the folder its ".." links lead up to, where the
    // parent is no candidate (or a loop closes).
    constexpr std::size_t kNone = SIZE_MAX;
    std::vector<std::size_t> top(found_.size(), kNone);
    std::vector<std::size_t> path;
    std::vector<uint8_t> on_path(found_.size(), 0);
    for (std::size_t i = 0; i < found_.size(); ++i) {
        path.clear();
        std::size_t at = i;
        std::size_t result = kNone;
        while (true) {
            if (top[at] != kNone) {
                result = top[at];
                break;
            }
            if (on_path[at]) {
                result = at;  // a loop: the first folder met again stands for it
                break;
            }
            on_path[at] = 1;
            path.push_back(at);
            const auto parent = index.find(found_[at].parent);
            if (parent == index.end() || parent->second == at) {
                result = at;
                break;
            }
            at = parent->second;
        }
        for (const std::size_t p : path) {
            top[p] = result;
            on_path[p] = 0;
        }
    }
    // A tree whose top's ".." names a folder the normal scan walked is an
    // orphan of the current tree. Any other (its ".." names the root, or a
    // cluster that holds no folder) belongs to an earlier file system when a
    // folder of it still holds entries in use: a deletion marks them all.
    std::vector<uint8_t> tree_in_use(found_.size(), 0);
    for (std::size_t i = 0; i < found_.size(); ++i)
        if (found_[i].in_use) tree_in_use[top[i]] = 1;
    std::vector<FatLostFolder> folders;
    folders.reserve(found_.size());
    for (std::size_t i = 0; i < found_.size(); ++i) {
        const Candidate& t = found_[top[i]];
        const bool under_walked = t.parent != 0 && std::binary_search(drive.walked_folders.begin(),
                                                                      drive.walked_folders.end(), t.parent);
        folders.push_back({found_[i].cluster, found_[i].parent, !under_walked && tree_in_use[top[i]] != 0});
    }
    // The clusters of an earlier root: free ones whose entries name the
    // first clusters of old trees' tops.
    std::vector<uint32_t> old_roots;
    for (const Naming& naming : namings_) {
        const auto named = index.find(naming.named);
        if (named == index.end()) continue;
        const std::size_t i = named->second;
        if (top[i] == i && found_[i].parent == 0 && folders[i].old_volume && is_free(naming.holder))
            old_roots.push_back(naming.holder);
    }
    std::sort(old_roots.begin(), old_roots.end());
    old_roots.erase(std::unique(old_roots.begin(), old_roots.end()), old_roots.end());

    // The later clusters: linked to the cluster before them where a long
    // name runs across; the others are folders of their own, after every
    // folder found by its first cluster has had its walk (which follows the
    // links), an earlier file system's when their chain holds entries in use.
    std::vector<Edge> tails, heads;
    for (const Candidate& c : found_)
        if (c.tail) tails.push_back({*c.tail, c.cluster});
    for (const LaterCandidate& c : later_) {
        if (c.shape.tail) tails.push_back({*c.shape.tail, c.cluster});
        if (c.shape.head) heads.push_back({*c.shape.head, c.cluster});
    }
    const std::vector<std::pair<uint32_t, uint32_t>> links = link_by_long_names(std::move(tails), std::move(heads));
    std::unordered_map<uint32_t, uint32_t> next_of(links.begin(), links.end());
    std::unordered_set<uint32_t> linked;
    for (const auto& link : links) linked.insert(link.second);
    std::erase_if(old_roots, [&](uint32_t cluster) { return linked.contains(cluster); });
    std::unordered_map<uint32_t, std::size_t> later_index;
    for (std::size_t i = 0; i < later_.size(); ++i) later_index.emplace(later_[i].cluster, i);
    for (const LaterCandidate& c : later_) {
        if (linked.contains(c.cluster)) continue;
        bool in_use = false;
        uint32_t at = c.cluster;
        for (std::size_t steps = 0; steps <= later_.size(); ++steps) {
            const auto found = later_index.find(at);
            if (found == later_index.end()) break;
            in_use = in_use || later_[found->second].shape.in_use;
            const auto next = next_of.find(at);
            if (next == next_of.end()) break;
            at = next->second;
        }
        folders.push_back({c.cluster, 0, in_use, true});
    }
    // Linked ones whose chain no walk reached (its first cluster was walked
    // before, or lies past the walk's depth limit) are walked on their own.
    for (const LaterCandidate& c : later_)
        if (linked.contains(c.cluster)) folders.push_back({c.cluster, 0, c.shape.in_use, true});
    found_ = {};
    later_ = {};
    namings_ = {};

    if (!folders.empty() || !old_roots.empty()) walk_lost_fat_folders(session, folders, old_roots, links);

    // What the carver leaves alone: the reserved sectors, the FATs and the
    // FAT12/16 root, every cluster the FAT gives out, and the content of
    // this drive's findings: the run from each one's first cluster as far
    // as its size reaches.
    claims.claim(0, data_start_);
    for (uint32_t c = 2; c < limit_;) {
        if (is_free(c)) {
            ++c;
            continue;
        }
        const uint32_t first = c;
        while (c < limit_ && !is_free(c)) ++c;
        claims.claim(layout_.cluster_offset(first), (int64_t{c} - first) * cluster_bytes_);
    }
    for (const FileInfo& file : session.findings()) {
        if (file.drive_index != session.CurrentDrive || file.first_cluster < 2 || file.first_cluster >= limit_) continue;
        const int64_t clusters =
            std::min<int64_t>((file.size + cluster_bytes_ - 1) / cluster_bytes_, limit_ - file.first_cluster);
        claims.claim(layout_.cluster_offset(file.first_cluster), clusters * cluster_bytes_);
    }
}

}  // namespace

std::unique_ptr<DeepSearcher> make_fat_deep_searcher(Session& session) {
    const DriveInfo& drive = session.current_drive();
    if (!is_fat(drive.file_system)) return nullptr;
    FatOpenFailure failure = FatOpenFailure::none;
    const auto volume = open_fat_volume(session, drive, failure);
    if (!volume || volume->layout.cluster_bytes() < static_cast<int64_t>(2 * fat_dir::kSize)) return nullptr;
    const uint32_t limit = volume->layout.cluster_limit(session.platform.source_bytes(drive.letter));
    return std::make_unique<FatDeepSearcher>(volume->layout, limit, drive.walked_clusters);
}

}  // namespace tallowin
