#pragma once
// The NTFS deleted-file scan.
#include <cstdint>

#include "core/session.h"

namespace tallowin {

// Lists the deleted files of the drive at CurrentDrive: 1 when the volume
// could be opened (also when its MFT could not be loaded, which it reports
// itself), 0 when not.
int32_t scan_ntfs(Session& session);

}  // namespace tallowin
