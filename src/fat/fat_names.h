#pragma once
// Names and dates as FAT directory entries hold them.
#include <cstdint>
#include <string>
#include <string_view>

#include "disk/le.h"
#include "core/records.h"

namespace tallowin {

// A date-time from a FAT date word and time word; 0 when the date is unusable.
DateTime fat_date_time(uint16_t date, uint16_t time);

// False for an empty name, one holding \ / : * ? " < > |, or one beginning
// or ending with the control character 0x14.
bool fat_name_valid(std::string_view name);

// False for the reserved bits 0x40 and 0x80, and for volume labels.
bool fat_attr_acceptable(uint8_t attributes);

// Bytes up to the first zero byte, with blanks and control characters trimmed
// at both ends.
std::string trimmed_field(Bytes field);

// The 8.3 name of an entry as raw bytes of the OEM code page ("NAME.EXT"),
// with the base name and the extension in lower case where the entry's case
// flags say Windows shows them so ("readme.md").
std::string short_name_bytes(Bytes entry);

// Whether `entry` is the "." entry of a directory whose first cluster is
// `cluster`: what the first entry of a folder's first cluster holds.
bool own_dot_entry_of(Bytes entry, uint32_t cluster);

// OEM (code page 437) bytes as UTF-8.
std::string oem_to_utf8(std::string_view bytes);

// The name part held by one long-name entry, its three runs in order.
std::string long_name_part(Bytes entry);

}  // namespace tallowin
