#pragma once
// The exFAT deleted-file scan and its rating.
#include "core/session.h"

namespace tallowin {

// Walks the exFAT volume of the drive at CurrentDrive (the root folder, every
// live folder, every deleted folder and the folders reached through them)
// and appends a finding for every deleted file entry set. False, with the
// reason logged, when the volume could not be read.
bool scan_exfat(Session& session);

}  // namespace tallowin
