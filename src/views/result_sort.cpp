#include "views/result_sort.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "views/text_compare.h"

namespace tallowin {
namespace {

// The positions of the findings in key order: sorting indices and moving
// each record once afterwards is much cheaper than exchanging whole records
// at every step.
template <typename Key, typename Before>
std::vector<int32_t> order_by(const std::vector<FileInfo>& files, int32_t count, bool reversed, Key key, Before before) {
    using Value = decltype(key(files[0]));
    std::vector<std::pair<Value, int32_t>> keyed;
    keyed.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) keyed.emplace_back(key(files[static_cast<std::size_t>(i)]), i);
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        return reversed ? before(b.first, a.first) : before(a.first, b.first);
    });
    std::vector<int32_t> order(keyed.size());
    for (std::size_t k = 0; k < keyed.size(); ++k) order[k] = keyed[k].second;
    return order;
}

// The first 16 bytes of a text, upper-cased, as two big-endian numbers padded
// with zeros: comparing them orders the texts as compare_upper_ascii does
// whenever they differ, so the full texts are read only for equal prefixes.
struct TextPrefix {
    uint64_t high = 0;
    uint64_t low = 0;
    auto operator<=>(const TextPrefix&) const = default;
};

TextPrefix text_prefix(std::string_view text) {
    TextPrefix prefix;
    for (std::size_t i = 0; i < 16; ++i) {
        const uint64_t byte = i < text.size() ? static_cast<unsigned char>(upper_ascii(text[i])) : 0;
        (i < 8 ? prefix.high : prefix.low) |= byte << (8 * (7 - i % 8));
    }
    return prefix;
}

// Names are sorted as upper-cased copies gathered in one block: comparing
// two of them is then a plain byte comparison of nearby memory.
std::vector<int32_t> order_by_name(const std::vector<FileInfo>& files, int32_t count, bool reversed) {
    struct Keyed {
        TextPrefix prefix;
        std::size_t offset;
        uint32_t length;
        int32_t index;
    };
    std::string block;
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const FileInfo& file = files[static_cast<std::size_t>(i)];
        const std::string_view text = file.name.view();
        keyed.push_back({text_prefix(text), block.size(), static_cast<uint32_t>(text.size()), i});
        for (const char c : text) block += upper_ascii(c);
    }
    const auto full = [&](const Keyed& k) { return std::string_view(block).substr(k.offset, k.length); };
    const auto less = [&](const Keyed& a, const Keyed& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return full(a) < full(b);  // unsigned bytes; a prefix first
    };
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const Keyed& a, const Keyed& b) { return reversed ? less(b, a) : less(a, b); });
    std::vector<int32_t> order(keyed.size());
    for (std::size_t k = 0; k < keyed.size(); ++k) order[k] = keyed[k].index;
    return order;
}

// Many findings share a folder, so their paths repeat: each distinct path is
// ranked once (in the order order_by_name gives names), and the findings are then
// placed by rank with a counting sort. The last path seen is tried before the
// table, since a scan appends a folder's findings together.
std::vector<int32_t> order_by_path(const std::vector<FileInfo>& files, int32_t count, bool reversed) {
    std::unordered_map<std::string_view, int32_t> slot_of;
    std::vector<std::string_view> distinct;
    std::vector<int32_t> slot(static_cast<std::size_t>(count));
    std::string_view last;
    int32_t last_slot = -1;
    for (int32_t i = 0; i < count; ++i) {
        const std::string_view path = files[static_cast<std::size_t>(i)].path.view();
        if (last_slot < 0 || path != last) {
            const auto [found, added] = slot_of.try_emplace(path, static_cast<int32_t>(distinct.size()));
            if (added) distinct.push_back(path);
            last = path;
            last_slot = found->second;
        }
        slot[static_cast<std::size_t>(i)] = last_slot;
    }

    std::vector<std::string> upper(distinct.size());
    for (std::size_t k = 0; k < distinct.size(); ++k)
        for (const char c : distinct[k]) upper[k] += upper_ascii(c);
    std::vector<int32_t> by_text(distinct.size());
    for (std::size_t k = 0; k < by_text.size(); ++k) by_text[k] = static_cast<int32_t>(k);
    std::sort(by_text.begin(), by_text.end(), [&](int32_t a, int32_t b) {
        return upper[static_cast<std::size_t>(a)] < upper[static_cast<std::size_t>(b)];  // unsigned bytes; a prefix first
    });
    // Paths that differ only in letter case share a rank, as they compare equal.
    std::vector<int32_t> rank(distinct.size());
    int32_t next_rank = 0;
    for (std::size_t k = 0; k < by_text.size(); ++k) {
        if (k > 0 && upper[static_cast<std::size_t>(by_text[k])] != upper[static_cast<std::size_t>(by_text[k - 1])])
            ++next_rank;
        rank[static_cast<std::size_t>(by_text[k])] = next_rank;
    }
    if (reversed)
        for (int32_t& r : rank) r = next_rank - r;

    std::vector<int32_t> start(distinct.size() + 1, 0);
    for (const int32_t s : slot) ++start[static_cast<std::size_t>(rank[static_cast<std::size_t>(s)]) + 1];
    for (std::size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
    std::vector<int32_t> order(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const auto r = static_cast<std::size_t>(rank[static_cast<std::size_t>(slot[static_cast<std::size_t>(i)])]);
        order[static_cast<std::size_t>(start[r]++)] = i;
    }
    return order;
}

// Moves the records so that position k holds the record that was at
// order[k], following each cycle of the permutation once.
void apply_order(std::vector<FileInfo>& files, std::vector<int32_t>& order) {
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == static_cast<int32_t>(start)) continue;
        FileInfo held = std::move(files[start]);
        std::size_t hole = start;
        while (true) {
            const auto from = static_cast<std::size_t>(order[hole]);
            order[hole] = static_cast<int32_t>(hole);
            if (from == start) {
                files[hole] = std::move(held);
                break;
            }
            files[hole] = std::move(files[from]);
            hole = from;
        }
    }
}

std::vector<int32_t> order_for_key(const std::vector<FileInfo>& files, int32_t count, int key, bool reversed) {
    switch (key) {
        case kSortNone:
            return order_by(files, count, reversed, [](const FileInfo& f) { return f.entry_id; }, std::less<>{});
        case kSortFilename:
            return order_by_name(files, count, reversed);
        case kSortPath:
            return order_by_path(files, count, reversed);
        case kSortStatus:
            return order_by(files, count, reversed, [](const FileInfo& f) { return f.status; }, std::greater<>{});
        case kSortSize:
            return order_by(files, count, reversed, [](const FileInfo& f) { return f.size; }, std::greater<>{});
        case kSortCreated:
            return order_by(files, count, reversed, [](const FileInfo& f) { return f.created; }, std::greater<>{});
        default:
            return order_by(files, count, reversed, [](const FileInfo& f) { return f.modified; }, std::greater<>{});
    }
}

}  // namespace

void sort_files(Session& session, int key, bool reversed) {
    if (key < 0 || key >= kSortKeyCount) return;
    const auto count = static_cast<int32_t>(session.findings().size());
    if (count < 2) return;
    std::vector<int32_t> order = order_for_key(session.FoundFiles, count, key, reversed);
    apply_order(session.FoundFiles, order);
}

void sort_folders(DriveInfo& drive) {
    const auto count = static_cast<std::ptrdiff_t>(
        std::clamp<int32_t>(drive.folder_count, 0, static_cast<int32_t>(drive.folders.size())));
    std::stable_sort(drive.folders.begin(), drive.folders.begin() + count,
                     [](const FolderInfo& a, const FolderInfo& b) { return a.parent_id < b.parent_id; });
    // Looking a folder up by id finds the first record with that id.
    drive.folder_index.clear();
    for (std::ptrdiff_t i = 0; i < count; ++i)
        drive.folder_index.try_emplace(drive.folders[static_cast<std::size_t>(i)].id, static_cast<int32_t>(i));
}

}  // namespace tallowin
