#pragma once
// Date-times as days since 30 December 1899 00:00, the time of day as the
// fraction; 0 stands for a missing date.
#include <cstdint>
#include <optional>
#include <string>

#include "core/records.h"

namespace tallowin {

bool is_leap_year(int year);
int days_in_month(int year, int month);

// The date-time of a calendar day and time; nullopt when a field is out of range.
std::optional<DateTime> encode_date_time(int year, int month, int day, int hour, int minute, int second);

// A Windows FILETIME (100 ns units since 1601-01-01 UTC).
DateTime filetime_to_date_time(uint64_t filetime);

// "yyyy-mm-dd hh:nn" (the file list) and "yyyy-mm-ddThh:nn:ss" (JSON).
std::string format_list_date(DateTime value);
std::string format_iso_date(DateTime value);

// Seconds since 1970-01-01 UTC of a date-time kept in local time (as FAT
// keeps it) or in UTC (as NTFS does); nullopt for a missing date or one the
// system cannot represent.
std::optional<int64_t> date_time_to_unix(DateTime value, bool local_time);

// Seconds since 1970-01-01 UTC of one of a finding's times, in the zone its
// file system keeps them in: local for FAT, UTC for NTFS, exFAT's own
// offset when the entry gave a valid one and local otherwise.
std::optional<int64_t> finding_time_to_unix(DateTime value, const FileInfo& file);

// Whether a finding's times are local ones (no zone known).
bool finding_times_local(const FileInfo& file);

// What follows a finding's time in ISO form: "" for local times, "Z" for
// UTC, "+hh:mm" or "-hh:mm" for an exFAT offset.
std::string finding_zone_suffix(const FileInfo& file);

// The "time_zone" field of the JSON: "local", "UTC" or the offset.
std::string finding_zone_name(const FileInfo& file);

}  // namespace tallowin
