// The MFT of a large, long-used volume is fragmented into more runs than
// record 0 can hold; its $DATA then continues in extension records that the
// MFT's own $ATTRIBUTE_LIST names. Without them every record past the first
// extent would be out of reach.
#include <algorithm>
#include <vector>

#include "ntfs/ntfs_attribute_list.h"
#include "ntfs/ntfs_volume.h"

namespace tallowin {
namespace {

// Attribute lists are small; a larger one is not believed.
constexpr int64_t kMaxAttributeListBytes = 256 * 1024;

struct DataExtent {
    int64_t first_vcn = 0;
    int64_t record = 0;
};

// The unnamed $DATA extents after the first one, in VCN order.
std::vector<DataExtent> data_extents(Bytes list) {
    using namespace ntfs_attr_list;
    std::vector<DataExtent> extents;
    std::size_t at = 0;
    while (fits(list, at, kMinEntrySize)) {
        const Bytes entry = list.subspan(at);
        const std::size_t length = u16le(entry, kEntryLength);
        if (length < kMinEntrySize || length > entry.size()) break;  // a corrupt list ends here
        const auto first_vcn = static_cast<int64_t>(u64le(entry, kFirstVcn));
        if ((u32le(entry, kType) & 0xFFFF) == ntfs_attr::kData && u8(entry, kNameLength) == 0 && first_vcn > 0)
            extents.push_back({first_vcn, static_cast<int64_t>(u64le(entry, kRecordReference) & kRecordNumberMask)});
        at += length;
    }
    std::stable_sort(extents.begin(), extents.end(),
                     [](const DataExtent& a, const DataExtent& b) { return a.first_vcn < b.first_vcn; });
    return extents;
}

}  // namespace

void NtfsVolume::follow_mft_attribute_list() {
    const auto list = find_attribute(MftRecord0, ntfs_attr::kAttributeList, 0);
    if (!list) return;
    std::vector<std::byte> content;
    if (list->non_resident()) {
        const int64_t size = attribute_data_size(*list);
        if (size <= 0 || size > kMaxAttributeListBytes) return;
        content.resize(static_cast<std::size_t>(size));
        if (!read_attribute(*list, content)) return;
    } else {
        const Bytes value = list->value();
        content.assign(value.begin(), value.end());
    }

    std::vector<std::byte> record(static_cast<std::size_t>(RecordSize));
    for (const DataExtent& extent : data_extents(content)) {
        if (extent.first_vcn <= mft_runs_.last_vcn()) continue;  // already mapped
        // An extent that does not continue the map leaves a gap; the records
        // beyond it stay out of reach.
        if (extent.first_vcn != mft_runs_.last_vcn() + 1) return;
        if (extent.record <= 0 || extent.record >= RecordCount) return;
        RecordLocation where;
        if (!ReadFileRecord(static_cast<int32_t>(extent.record), record, where)) return;
        bool appended = false;
        for_each_attribute(record, ntfs_attr::kData, [&](const Attribute& attribute) {
            if (!appended && attribute.non_resident() && attribute.first_vcn() == extent.first_vcn)
                appended = mft_runs_.append(attribute);
        });
        if (!appended) return;
    }
}

}  // namespace tallowin
