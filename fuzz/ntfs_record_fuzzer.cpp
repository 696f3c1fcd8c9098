// The NTFS record layer over one record held in memory: fix-ups, the
// attribute walk, names, run lists and attribute lists.
#include <vector>

#include "ntfs/ntfs_attribute_list.h"
#include "ntfs/ntfs_names.h"
#include "ntfs/ntfs_record.h"
#include "ntfs/ntfs_runs.h"

// The input is copied into a vector because libFuzzer forbids changing it and the fix-ups work on
// the record itself. A record without the signature, or whose fix-ups fail, ends here, so the code
// below sees only records that passed both.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tallowin;
    std::vector<std::byte> record(reinterpret_cast<const std::byte*>(data), reinterpret_cast<const std::byte*>(data) + size);
    if (!has_file_signature(record) || !apply_fixups(record)) return 0;
    (void)record_flags(record);
    (void)choose_record_name(record);
    for (uint16_t type = 0x10; type <= 0x100; type += 0x10) {
        // At most four attributes of each type are tried, which bounds the work; the first gap
        // ends the type.
        for (int32_t skip = 0; skip < 4; ++skip) {
            const auto attribute = find_attribute(record, type, skip);
            if (!attribute) break;
            (void)attribute_allocated_size(*attribute);
            (void)attribute_data_size(*attribute);
            (void)attribute->value();
            if (!attribute->non_resident()) continue;
            const auto runs = RunMap::decode(*attribute);
            if (!runs) continue;
            // Every run's first and last cluster, looked up both ways.
            for (const Run& run : runs->runs()) {
                // A run of 8 clusters from 0 is looked up at 0 and 7, the edges where an
                // off-by-one would show.
                for (const int64_t vcn : {run.first_vcn, run.first_vcn + run.count - 1}) {
                    int64_t lcn_map = 0, left_map = 0, lcn_walk = 0, left_walk = 0;
                    const bool in_map = runs->find(vcn, lcn_map, left_map);
                    const bool in_walk = find_run(*attribute, vcn, lcn_walk, left_walk);
                    // The results are compared only when both look-ups succeed; after a miss, only
                    // the miss itself has to match.
                    if (in_map != in_walk || (in_map && (lcn_map != lcn_walk || left_map != left_walk)))
                        __builtin_trap();  // the two look-ups must agree
                }
            }
        }
    }
    for_each_attribute(record, ntfs_attr::kAttributeList, [](const Attribute& list) {
        const Bytes value = list.value();
        std::size_t at = 0;
        while (fits(value, at, ntfs_attr_list::kMinEntrySize)) {
            const std::size_t length = u16le(value, at + ntfs_attr_list::kEntryLength);
            // An entry length of 0 would leave the position unchanged and loop forever; any
            // accepted length moves it on, until fits ends the walk.
            if (length < ntfs_attr_list::kMinEntrySize) break;
            (void)u64le(value, at + ntfs_attr_list::kRecordReference);
            at += length;
        }
    });
    return 0;
}
