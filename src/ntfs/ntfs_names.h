#pragma once
// The name of a record, chosen among its $FILE_NAME attributes by namespace.
#include <cstdint>
#include <span>
#include <string>

#include "disk/le.h"

namespace tallowin {

struct RecordName {
    std::u16string name;         // empty when no $FILE_NAME had a usable namespace
    bool any_file_name = false;  // at least one sound $FILE_NAME was met
    int32_t parent = 0;          // low 32 bits of the parent reference of the last one met
};

// POSIX names win over Win32, Win32 over DOS, DOS over Win32-and-DOS; among
// equal namespaces the first one met. A $FILE_NAME whose name reaches past
// its value is passed over.
RecordName choose_record_name(Bytes record);
// The same choice among the $FILE_NAMEs of several records (a base record
// and its extension records), met in the order given.
RecordName choose_record_name(std::span<const Bytes> records);

// True when nothing is left of the name once blanks and control characters
// are taken from both ends.
bool blank_name(std::string_view name);

}  // namespace tallowin
