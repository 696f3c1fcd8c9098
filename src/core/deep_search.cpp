#include "core/deep_search.h"

#include <algorithm>

namespace tallowin {

void DeepClaims::normalize() {
    std::sort(ranges_.begin(), ranges_.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
    std::vector<ByteRange> joined;
    for (const ByteRange& range : ranges_) {
        if (!joined.empty() && range.offset <= joined.back().end())
            joined.back().length = std::max(joined.back().end(), range.end()) - joined.back().offset;
        else
            joined.push_back(range);
    }
    ranges_ = std::move(joined);
    sorted_ = true;
}

bool DeepClaims::overlaps(int64_t offset, int64_t length) {
    if (length <= 0) return false;
    const std::vector<ByteRange>& list = ranges();
    // The first range that ends after `offset`.
    auto it = std::upper_bound(list.begin(), list.end(), offset,
                               [](int64_t value, const ByteRange& range) { return value < range.end(); });
    return it != list.end() && it->offset < offset + length;
}

}  // namespace tallowin
