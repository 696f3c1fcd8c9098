#include "fat/fat_deep.h"

namespace tallowin {

std::unique_ptr<DeepSearcher> make_fat_deep_searcher(Session&) { return nullptr; }

}  // namespace tallowin
