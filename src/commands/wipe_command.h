#pragma once
// The wipe command: what the file system still keeps of every checked
// finding is overwritten, and the finding leaves the results.
#include <functional>

#include "commands/file_dispatch.h"
#include "commands/workspace.h"

namespace tallowin {

// The step that wipes one finding (wipe_file, or a stand-in in tests).
using WipeStep = std::function<FileOutcome(Session&, FileInfo&)>;

// The Start Wipe button. Asks first, on every click; unless the answer is
// yes nothing changes. While any command runs a yes only asks that run to
// stop. Otherwise it wipes the checked findings in FoundFiles order until
// the end or a stop, then rebuilds the rows, the counter and the Types tree.
void run_wipe_command(Workspace& workspace, const WipeStep& wipe = wipe_file);

}  // namespace tallowin
