#pragma once
// The NTFS engine's part of the deep scan: what an earlier file system left in
// the volume's clusters, found in the blocks of the deep pass.
#include <memory>

#include "core/deep_search.h"

namespace tallowin {

struct Session;

// The searcher for the drive at Session::CurrentDrive when it holds a NTFS
// volume that could be opened; null otherwise.
std::unique_ptr<DeepSearcher> make_ntfs_deep_searcher(Session& session);

}  // namespace tallowin
