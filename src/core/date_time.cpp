/*
 * Converts between calendar fields, DateTime values (days since 1899-12-30, the time of day as the
 * fraction), FILETIME ticks and Unix seconds, and writes dates as text. Calendar work goes through
 * whole day numbers, with days_from_civil and to_civil as inverses of each other. The functions
 * for a finding add the zone: FAT times are local, exFAT times carry an offset or count as local,
 * and the others are UTC.
 */
#include "core/date_time.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace tallowin {
namespace {

// Days from 0001-01-01 (proleptic Gregorian) to the given day.
int64_t days_from_civil(int64_t y, int m, int d) {
    // Years run from March here, so that a leap day is the last day of its year; January and
    // February belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too, where plain division would round towards zero: -1 falls
    // in era -1.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1899-12-30 the era is 4 and doe is 109511, so the
    // result is 584388 + 109511 - 719468 = -25569.
    return era * 146097 + doe - 719468;  // days since 1970-01-01
}

const int64_t kEpochDays = days_from_civil(1899, 12, 30);

struct Civil {
    int64_t year;
    int month, day, hour, minute, second;
};

Civil to_civil(DateTime value) {
    // Rounded to the second, as a list shows it.
    const double total_seconds = std::round(value * 86400.0);
    // Rounds down, so that the time of day is never negative: -0.25 is day -1 and 64800 seconds,
    // 18:00 on 1899-12-29. As whole seconds were rounded before the split, 23:59:59.7 carries into
    // the next day instead of giving a second 60.
    int64_t days = static_cast<int64_t>(std::floor(total_seconds / 86400.0));
    int64_t seconds = static_cast<int64_t>(total_seconds) - days * 86400;
    int64_t z = days + kEpochDays + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters on an era's final day:
    // 146096 becomes 145999, which gives year 399 and not 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. Day 304 of such a year gives 9, and the next lines make it
    // December 30.
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int64_t year = yoe + era * 400 + (month <= 2);
    return {year, month, day, static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
            static_cast<int>(seconds % 60)};
}

}  // namespace

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Guards the table lookup below; 0 days also means that no day of such a month can be valid.
    if (month < 1 || month > 12) return 0;
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

std::optional<DateTime> encode_date_time(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
        return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
    const int64_t days = days_from_civil(year, month, day) - kEpochDays;
    // Noon on 1899-12-31 gives 1.5.
    return static_cast<double>(days) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

DateTime filetime_to_date_time(uint64_t filetime) {
    // 1601-01-01 lies 109205 days before 1899-12-30.
    constexpr double kTicksPerDay = 864000000000.0;
    constexpr double kFiletimeEpochOffsetDays = 109205.0;
    // The double cannot hold every 100 ns tick of a present-day value, but the loss is far below
    // the second that to_civil rounds to.
    return static_cast<double>(filetime) / kTicksPerDay - kFiletimeEpochOffsetDays;
}

namespace {

// "YYYY-MM-DD hh:mm" or "YYYY-MM-DDThh:mm:ss". Listings format two dates
// per finding, so the usual four-digit years are written digit by digit and
// only the others go through the formatter.
std::string format_civil(const Civil& c, char separator, bool seconds) {
    // The digit writer has fixed widths: a year of 12024 would lose its first digit, and a
    // negative number would give characters that are no digits.
    const bool plain = c.year >= 0 && c.year <= 9999 && c.month >= 0 && c.month <= 99 && c.day >= 0 && c.day <= 99 &&
                       c.hour >= 0 && c.hour <= 99 && c.minute >= 0 && c.minute <= 99 && c.second >= 0 && c.second <= 99;
    if (!plain) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d%c%02d:%02d", static_cast<long long>(c.year), c.month,
                      c.day, separator, c.hour, c.minute);
        std::string text = buffer;
        if (seconds) {
            std::snprintf(buffer, sizeof buffer, ":%02d", c.second);
            text += buffer;
        }
        return text;
    }
    std::string text = seconds ? "0000-00-00T00:00:00" : "0000-00-00T00:00";
    // Fills from the last digit back, so short numbers keep their leading zeros: 7 in two digits
    // is "07".
    const auto put = [&text](std::size_t at, int64_t number, int digits) {
        for (int k = digits - 1; k >= 0; --k, number /= 10)
            text[at + static_cast<std::size_t>(k)] = static_cast<char>('0' + number % 10);
    };
    put(0, c.year, 4);
    put(5, c.month, 2);
    put(8, c.day, 2);
    text[10] = separator;
    put(11, c.hour, 2);
    put(14, c.minute, 2);
    if (seconds) put(17, c.second, 2);
    return text;
}

}  // namespace

// The seconds are cut, not rounded: 12:34:56 is listed as 12:34.
std::string format_list_date(DateTime value) { return format_civil(to_civil(value), ' ', false); }

// Carries no zone; finding_zone_suffix gives the text that belongs after it.
std::string format_iso_date(DateTime value) { return format_civil(to_civil(value), 'T', true); }

std::optional<int64_t> date_time_to_unix(DateTime value, bool local_time) {
    // Zero stands for no date. The range, 0100-01-01 to 10000-01-01, is checked before to_civil,
    // whose casts to integers are undefined for NaN and for values too large.
    if (value == 0 || !std::isfinite(value) || value < -657434.0 || value > 2958466.0) return std::nullopt;
    const Civil c = to_civil(value);
    std::tm fields{};
    fields.tm_year = static_cast<int>(c.year - 1900);
    fields.tm_mon = c.month - 1;
    fields.tm_mday = c.day;
    fields.tm_hour = c.hour;
    fields.tm_min = c.minute;
    fields.tm_sec = c.second;
    fields.tm_isdst = -1;  // whether summer time held then is the zone's to say
    const std::time_t seconds = local_time ? std::mktime(&fields) : ::timegm(&fields);
    // -1 is the failure value but also the last second before 1970 in UTC, so it is accepted for
    // 1969-12-31.
    if (seconds == static_cast<std::time_t>(-1) && !(c.year == 1969 && c.month == 12 && c.day == 31)) return std::nullopt;
    return static_cast<int64_t>(seconds);
}

bool finding_times_local(const FileInfo& file) {
    if (is_fat(file.file_system)) return true;
    if (file.file_system == FileSystem::exfat) return file.utc_offset_minutes == kLocalTimes;
    return false;
}

std::optional<int64_t> finding_time_to_unix(DateTime value, const FileInfo& file) {
    if (finding_times_local(file)) return date_time_to_unix(value, true);
    const auto seconds = date_time_to_unix(value, false);
    if (!seconds || file.file_system != FileSystem::exfat) return seconds;
    // The fields were read as if they were UTC, so the offset comes off: 12:00 at +120 minutes is
    // 10:00 UTC.
    return *seconds - int64_t{file.utc_offset_minutes} * 60;
}

std::string finding_zone_suffix(const FileInfo& file) {
    if (finding_times_local(file)) return "";
    if (file.file_system != FileSystem::exfat) return "Z";
    const int minutes = file.utc_offset_minutes;
    // The sign is written once, ahead of both parts: -210 minutes gives "-03:30".
    const int magnitude = minutes < 0 ? -minutes : minutes;
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d:%02d", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

// Unlike the suffix, this names local times too instead of leaving them empty.
std::string finding_zone_name(const FileInfo& file) {
    if (finding_times_local(file)) return "local";
    if (file.file_system != FileSystem::exfat) return "UTC";
    return finding_zone_suffix(file);
}

}  // namespace tallowin
