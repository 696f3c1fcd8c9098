#pragma once
// The findings as the file list shows them, as a text table.
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "core/session.h"

namespace tallowin {

struct TableOptions {
    // On a terminal control characters in names and paths are written out
    // (escape_controls).
    bool terminal = false;
    // The terminal's width: names and paths that would make a row wider are
    // cut with "…". 0 in a pipe or a file, where the full text is written.
    std::size_t columns = 0;
    // The "Entry" column: the NTFS MFT record and its sequence number
    // ("1234-5"), or where a FAT entry lies ("cluster:offset").
    bool long_form = false;
    // NTFS times (kept in UTC, marked "Z") in the local zone instead.
    bool local_times = false;
};

// Rows in the order of `indices` (into FoundFiles), aligned by the columns
// each text takes on a terminal.
void print_table(std::ostream& out, const Session& session, const std::vector<int32_t>& indices,
                 const TableOptions& options);

// The "Entry" column of a finding, as `recover --entry` takes it back.
std::string entry_text(const FileInfo& file);

// A finding's date for the table: FAT's local time as stored; NTFS's UTC
// marked "Z", or in the local zone with `local_times`. Empty for no date.
std::string table_date(DateTime value, const FileInfo& file, bool local_times);

// Every used finding with a name, in FoundFiles order.
std::vector<int32_t> all_findings(const Session& session);

}  // namespace tallowin
