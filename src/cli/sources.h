#pragma once
// The sources named on the command line, each under a drive letter.
#include <optional>
#include <string>
#include <vector>

#include "core/session.h"

namespace tallowin {

struct SourceArgument {
    char letter = 0;
    std::string path;
};

// Letters c, d, e, ... in order; "X=PATH" chooses the letter. nullopt with
// `error` set when an argument cannot be used.
std::optional<std::vector<SourceArgument>> parse_sources(const std::vector<std::string>& arguments,
                                                         std::string& error);

// A clear reason why a source cannot be scanned (missing, a folder, too short
// to hold a boot sector, unreadable), or empty when it can be opened.
std::string check_source(const std::string& path);

// Maps the sources and fills DriveList with them, all checked.
void add_drives(Session& session, const std::vector<SourceArgument>& sources);

}  // namespace tallowin
