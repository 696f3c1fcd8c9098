#include "ntfs/ntfs_deep.h"

namespace tallowin {

std::unique_ptr<DeepSearcher> make_ntfs_deep_searcher(Session&) { return nullptr; }

}  // namespace tallowin
