#pragma once
// The scan command: every checked drive in DriveList order, through the
// engine of its file system.
#include "scan/session.h"

namespace tallowin {

// The engine for the drive at CurrentDrive: above 0 when it opened the
// volume and ran, 0 when the volume could not be opened or its file system
// is not supported.
int scan_drive(Session& session);

// Scans the drive at CurrentDrive with its log lines; false when it could
// not be read.
bool scan(Session& session);

// The whole command: resets the results, scans every checked drive and
// reports the total.
void run_scan_command(Session& session);

}  // namespace tallowin
