/*
 * Appends a made-up record to a session's findings from a small aggregate, so that a test spells
 * out only the fields its case depends on.
 */
#pragma once
// Findings made up for the views' tests.
#include <string>

#include "core/services.h"

namespace tallowin::testing {

struct Finding {
    std::string name;
    std::string path = "C:\\";
    int64_t size = 1;
    int status = 100;
    DateTime created = 0;
    DateTime modified = 0;
    int32_t folder_id = kRootFolderId;
    char letter = 'c';
};

inline FileInfo& add_finding(Session& session, const Finding& finding) {
    // Read before the append, so that the ids run 0, 1, 2 in the order of the calls.
    const int32_t entry_id = session.FoundCount;
    FileInfo& file = append_file(session);
    file.entry_id = entry_id;
    file.name = finding.name;
    file.path = finding.path;
    file.size = finding.size;
    file.status = static_cast<int8_t>(finding.status);
    file.created = finding.created;
    file.modified = finding.modified;
    file.folder_id = finding.folder_id;
    file.letter = finding.letter;
    file.file_system = FileSystem::fat;
    return file;
}

}  // namespace tallowin::testing
