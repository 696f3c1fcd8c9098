#pragma once
// NTFS times: FILETIMEs, 100-nanosecond units since 1601-01-01 UTC.
#include <cstdint>

#include "core/records.h"
#include "disk/le.h"

namespace tallowin {

// 11644473600 seconds, from 1601-01-01 to 1970-01-01, in FILETIME units.
inline constexpr int64_t kFiletimeUnixEpoch = 116444736000000000;
inline constexpr int64_t kFiletimeTicksPerSecond = 10000000;
// The day count of 1970-01-01.
inline constexpr double kUnixEpochDay = 25569;

// Whole seconds since 1970-01-01, truncated toward zero.
int64_t filetime_to_unix(int64_t filetime);

// The date-time the scan shows: taken as it is, without a conversion from
// UTC to local time.
DateTime ntfs_date_time(int64_t filetime);

// The creation and modification times a record's $STANDARD_INFORMATION
// holds, as the scan shows them; 0 for each when the record has none or
// its value is too short.
struct RecordTimes {
    DateTime created = 0;
    DateTime modified = 0;
};
RecordTimes record_times(Bytes record);

}  // namespace tallowin
