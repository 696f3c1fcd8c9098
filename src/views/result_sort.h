#pragma once
// The orders of the findings and of a drive's folder table.
#include <cstdint>

#include "core/session.h"

namespace tallowin {

// The sort keys: the item index of the "Sort By" box, one more than the
// index of a clicked list column.
enum SortKey : int {
    kSortNone = 0,      // entry_id, ascending (scan order for FAT findings)
    kSortFilename = 1,  // name, A to Z
    kSortPath = 2,      // path, A to Z
    kSortStatus = 3,    // status, 100 first
    kSortSize = 4,      // size, largest first
    kSortCreated = 5,   // created, newest first
    kSortModified = 6,  // modified, newest first
};
inline constexpr int kSortKeyCount = 7;

// Reorders FoundFiles[0, FoundCount) by `key`, or with `reversed` in the
// opposite order; findings with equal keys keep their order (a stable sort),
// so the same sort twice gives the same rows. A key outside 0 to 6 changes
// nothing.
void sort_files(Session& session, int key, bool reversed = false);

// Orders the drive's folder table by parent_id, so that every folder's
// children form one run, and renews the look-up by id.
void sort_folders(DriveInfo& drive);

}  // namespace tallowin
