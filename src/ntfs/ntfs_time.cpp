#include "ntfs/ntfs_time.h"

#include "ntfs/ntfs_record.h"
#include "ntfs/ntfs_standard_information.h"

namespace tallowin {

int64_t filetime_to_unix(int64_t filetime) {
    // (filetime - epoch) div ticks, truncated toward zero, computed from the
    // quotient and remainder of filetime alone so that no FILETIME near the
    // bottom of the range can overflow. The epoch is a whole number of seconds.
    constexpr int64_t kEpochSeconds = kFiletimeUnixEpoch / kFiletimeTicksPerSecond;
    const int64_t seconds = filetime / kFiletimeTicksPerSecond - kEpochSeconds;
    const int64_t rest = filetime % kFiletimeTicksPerSecond;
    if (seconds > 0 && rest < 0) return seconds - 1;
    if (seconds < 0 && rest > 0) return seconds + 1;
    return seconds;
}

DateTime ntfs_date_time(int64_t filetime) {
    return kUnixEpochDay + static_cast<double>(filetime_to_unix(filetime)) / 86400.0;
}

RecordTimes record_times(Bytes record) {
    RecordTimes times;
    if (const auto info = find_attribute(record, ntfs_attr::kStandardInformation, 0)) {
        const Bytes value = info->value();
        if (fits(value, 0, ntfs_std_info::kTimesEnd)) {
            times.created = ntfs_date_time(s64le(value, ntfs_std_info::kCreationTime));
            times.modified = ntfs_date_time(s64le(value, ntfs_std_info::kModifiedTime));
        }
    }
    return times;
}

}  // namespace tallowin
