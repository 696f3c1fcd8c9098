/*
 * Walks the $FILE_NAME attributes of one or more records and keeps the name with the smallest
 * namespace number. The single-record overload passes a span of one, so both follow the same
 * rules. The parent is chosen apart from the name.
 */
#include "ntfs/ntfs_names.h"

#include <algorithm>

#include "ntfs/ntfs_file_name.h"
#include "ntfs/ntfs_record.h"

namespace tallowin {
namespace {

// Namespaces are 0 to 3; this is above all of them.
constexpr unsigned kNoNamespace = 4;

}  // namespace

RecordName choose_record_name(std::span<const Bytes> records) {
    using namespace ntfs_file_name;
    RecordName chosen;
    unsigned smallest = kNoNamespace;
    for (const Bytes record : records)
        for_each_attribute(record, ntfs_attr::kFileName, [&](const Attribute& attribute) {
            const Bytes value = attribute.value();
            const std::size_t length = u8(value, kNameLength);
            if (!fits(value, kName, 2 * length)) return;
            chosen.any_file_name = true;
            chosen.parent = static_cast<int32_t>(u64le(value, kParentReference) & 0xFFFFFFFF);
            const unsigned space = u8(value, kNamespace);
            // A DOS name (2) met before a Win32 one (1) is replaced; in the other order the DOS
            // one stops here, yet its parent has already been stored.
            if (space > kWin32AndDos || space >= smallest) return;
            smallest = space;
            chosen.name.resize(length);
            for (std::size_t i = 0; i < length; ++i)
                chosen.name[i] = static_cast<char16_t>(u16le(value, kName + 2 * i));
        });
    return chosen;
}

RecordName choose_record_name(Bytes record) { return choose_record_name(std::span<const Bytes>(&record, 1)); }

bool blank_name(std::string_view name) {
    // Without the cast, bytes above 0x7F would be negative where char is signed and count as
    // blank. An empty name is blank.
    return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

}  // namespace tallowin
