#include "views/result_sort.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "views/text_compare.h"

namespace tallowin {
namespace {

// The positions of the findings in key order: sorting indices and moving
// each record once afterwards is much cheaper than exchanging whole records
// at every step.
template <typename Key, typename Before>
std::vector<int32_t> order_by(const std::vector<FileInfo>& files, int32_t count, Key key, Before before) {
    using Value = decltype(key(files[0]));
    std::vector<std::pair<Value, int32_t>> keyed;
    keyed.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) keyed.emplace_back(key(files[static_cast<std::size_t>(i)]), i);
    std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) { return before(a.first, b.first); });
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

// Texts are sorted as upper-cased copies gathered in one block: comparing
// two of them is then a plain byte comparison of nearby memory, which
// matters when many findings share a path.
std::vector<int32_t> order_by_text(const std::vector<FileInfo>& files, int32_t count, bool by_path) {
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
        const std::string_view text = by_path ? file.path.view() : file.name.view();
        keyed.push_back({text_prefix(text), block.size(), static_cast<uint32_t>(text.size()), i});
        for (const char c : text) block += upper_ascii(c);
    }
    const auto full = [&](const Keyed& k) { return std::string_view(block).substr(k.offset, k.length); };
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return full(a) < full(b);  // unsigned bytes; a prefix first
    });
    std::vector<int32_t> order(keyed.size());
    for (std::size_t k = 0; k < keyed.size(); ++k) order[k] = keyed[k].index;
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

std::vector<int32_t> order_for_key(const std::vector<FileInfo>& files, int32_t count, int key) {
    switch (key) {
        case kSortNone:
            return order_by(files, count, [](const FileInfo& f) { return f.entry_id; }, std::less<>{});
        case kSortFilename:
            return order_by_text(files, count, false);
        case kSortPath:
            return order_by_text(files, count, true);
        case kSortStatus:
            return order_by(files, count, [](const FileInfo& f) { return f.status; }, std::greater<>{});
        case kSortSize:
            return order_by(files, count, [](const FileInfo& f) { return f.size; }, std::greater<>{});
        case kSortCreated:
            return order_by(files, count, [](const FileInfo& f) { return f.created; }, std::greater<>{});
        default:
            return order_by(files, count, [](const FileInfo& f) { return f.modified; }, std::greater<>{});
    }
}

}  // namespace

void sort_files(Session& session, int key) {
    if (key < 0 || key >= kSortKeyCount) return;
    const auto count = static_cast<int32_t>(session.findings().size());
    if (count < 2) return;
    std::vector<int32_t> order = order_for_key(session.FoundFiles, count, key);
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
