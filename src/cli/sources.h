#pragma once
// The sources named on the command line, each under a drive letter.
#include <optional>
#include <string>
#include <vector>

#include "core/session.h"

namespace tallowin {

struct SourceArgument {
    char letter = 0;  // chosen with X=PATH; 0 for the next free one
    std::string path;
};

// "X=PATH" chooses the letter. nullopt with `error` set when an argument
// cannot be used.
std::optional<std::vector<SourceArgument>> parse_sources(const std::vector<std::string>& arguments,
                                                         std::string& error);

// A clear reason why a source cannot be scanned (missing, a folder, too short
// to hold a boot sector at `offset`, unreadable), or empty when it can be opened.
std::string check_source(const std::string& path, int64_t offset = 0);

// One drive to map: a whole source, one partition of it, or the volume at
// --offset.
struct DriveSource {
    char letter = 0;
    std::string path;
    int64_t offset = 0;
    int64_t length = 0;  // 0: to the end of the source
    int partition = 0;   // its number in the partition table, 0 for none
    FileSystem file_system = FileSystem::none;
};

// Expands each source holding a partition table into one drive per FAT or
// NTFS partition (a source read at `offset` is never expanded) and gives
// every drive its letter: a chosen one to the source's first drive, then
// c, d, e, ... as they are free. nullopt with `error` set when the letters
// run out or one is chosen twice.
std::optional<std::vector<DriveSource>> plan_drives(const std::vector<SourceArgument>& sources,
                                                    std::optional<int64_t> offset, std::string& error);

// Maps the drives and fills DriveList with them, all checked; names each
// partition in the log.
void add_drives(Session& session, const std::vector<DriveSource>& drives);

}  // namespace tallowin
