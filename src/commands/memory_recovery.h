#pragma once
// A finding's content recovered into memory, for a preview: the same engines
// as an undelete, without a log line, a progress step or a file left behind.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/session.h"

namespace tallowin {

// The largest file a preview reads into memory.
inline constexpr int64_t kPreviewSizeLimit = int64_t{32} << 20;

// The recovered bytes of `file`, or nullopt when it is larger than `limit`,
// empty, on a file system without an engine, or cannot be recovered whole
// (the volume cannot be opened, or the copy falls short).
std::optional<std::vector<std::byte>> recover_to_memory(Session& session, const FileInfo& file,
                                                        int64_t limit = kPreviewSizeLimit);

}  // namespace tallowin
