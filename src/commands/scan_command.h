#pragma once
// The scan command: every checked drive in DriveList order, through the
// engine of its file system, then the folder tree, the visible rows and the
// file types.
#include "core/session.h"
#include "commands/workspace.h"

namespace tallowin {

// The engine for the drive at CurrentDrive: above 0 when it opened the
// volume and ran, 0 when the volume could not be opened or its file system
// is not supported.
int scan_drive(Session& session);

// Scans the drive at CurrentDrive with its log lines; false when it could
// not be read.
bool scan(Session& session);

// The Start Scan button. While any command runs it only asks that run to
// stop. Otherwise it drops the previous results, scans every checked drive,
// builds each one's branch of the folder tree, rebuilds the visible rows,
// reports the total, gives the findings their types and sorts the tree.
void run_scan_command(Workspace& workspace);

// The same with views of its own, for callers that only want the findings.
void run_scan_command(Session& session);

}  // namespace tallowin
