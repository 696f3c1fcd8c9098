#pragma once
// The undelete command: every checked finding, visible or not, copied out of
// its volume into the target folder.
#include <functional>
#include <vector>

#include "commands/file_dispatch.h"
#include "commands/workspace.h"

namespace tallowin {

// The step that recovers one finding to the place the run planned for it
// (recover_to_place, or a stand-in in tests).
using UndeleteStep = std::function<FileOutcome(Session&, FileInfo&, const OutputPlace&)>;

// The places of the findings of BatchList, in its order. With the folder
// structure kept and findings of more than one drive, each drive's files go
// below a folder of their own named by its letter ("C", "D"); one drive keeps
// the target's folders as they were. A name that an earlier finding of the
// run takes in the same folder gets the next number ("NAME (1).EXT"), so
// that a rerun gives every finding the same name again.
std::vector<OutputPlace> plan_places(const Session& session, bool keep_structure);

// The Start Undelete button. While any command runs it only asks that run to
// stop. Otherwise it recovers the checked findings in FoundFiles order,
// unchecking each one it reaches, until the end or a stop; the files not
// reached, and the one a stop cut short, stay checked.
void run_undelete_command(Workspace& workspace, const UndeleteStep& undelete = recover_to_place);

}  // namespace tallowin
