// The MFT of a large, long-used volume is fragmented into more runs than
// record 0 can hold; its $DATA then continues in extension records that the
// MFT's own $ATTRIBUTE_LIST names. Without them every record past the first
// extent would be out of reach.
#include <algorithm>
#include <vector>

#include "ntfs/ntfs_record_set.h"
#include "ntfs/ntfs_volume.h"

namespace tallowin {
namespace {

// The unnamed $DATA extents after the first one, in VCN order.
std::vector<AttributeListEntry> data_extents(Bytes list) {
    std::vector<AttributeListEntry> extents;
    for (const AttributeListEntry& entry : attribute_list_entries(list))
        if (entry.type == ntfs_attr::kData && entry.name_length == 0 && entry.first_vcn > 0) extents.push_back(entry);
    std::stable_sort(extents.begin(), extents.end(),
                     [](const AttributeListEntry& a, const AttributeListEntry& b) { return a.first_vcn < b.first_vcn; });
    return extents;
}

}  // namespace

void NtfsVolume::follow_mft_attribute_list() {
    const auto content = read_attribute_list(*this, MftRecord0);
    if (!content) return;
    std::vector<std::byte> record(static_cast<std::size_t>(RecordSize));
    for (const AttributeListEntry& extent : data_extents(*content)) {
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
