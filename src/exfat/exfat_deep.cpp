#include "exfat/exfat_deep.h"

namespace tallowin {

std::unique_ptr<DeepSearcher> make_exfat_deep_searcher(Session&) { return nullptr; }

}  // namespace tallowin
