#pragma once
// The undelete command: every checked finding, visible or not, copied out of
// its volume into the target folder.
#include <functional>

#include "commands/file_dispatch.h"
#include "commands/workspace.h"

namespace tallowin {

// The step that recovers one finding (undelete_file, or a stand-in in tests).
using UndeleteStep = std::function<FileOutcome(Session&, FileInfo&, bool keep_structure)>;

// The Start Undelete button. While any command runs it only asks that run to
// stop. Otherwise it recovers the checked findings in FoundFiles order,
// unchecking each one it reaches, until the end or a stop; the files not
// reached, and the one a stop cut short, stay checked.
void run_undelete_command(Workspace& workspace, const UndeleteStep& undelete = undelete_file);

}  // namespace tallowin
