#pragma once
// Whether a target folder lies on the block device a source reads: writing
// recovered files there can overwrite the clusters still to be recovered.
#include <string>

namespace tallowin {

// True when `source` is a block device and `folder` lives on it (on that
// partition, or on a partition of that whole disk, or on the disk that holds
// that partition).
bool folder_on_source_device(const std::string& folder, const std::string& source);

}  // namespace tallowin
