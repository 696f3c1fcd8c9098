#pragma once
// Whether writing to a folder, or to a source's own sectors, touches a volume
// that is in use.
#include <optional>
#include <string>
#include <vector>

#include "core/session.h"

namespace tallowin {

// True when `folder` (or, while it does not exist yet, its nearest existing
// parent) lives on the volume `source` reads: on that block device, on a
// partition of that whole disk, or on the disk that holds that partition;
// for a disk image, on the loop device it backs or the FUSE mount it is the
// source of. Writing recovered files there can overwrite the clusters still
// to be recovered.
bool folder_on_source_device(const std::string& folder, const std::string& source);

// Where the volume `source` holds (a block device, or a disk image through
// its loop device or a FUSE mount) is mounted, or nullopt when it is not:
// writing its sectors under a mounted file system corrupts it.
std::optional<std::string> source_mount_point(const std::string& source);

// The guard every front end passes before an undelete or a wipe writes: the
// first source the run would put at risk, or nullopt when none is.
struct WriteRisk {
    std::string source;       // the disk image or block device
    std::string mount_point;  // a wipe's: where that source is mounted
};

// A wipe writes the sectors of its sources: one that is mounted (a device,
// or an image through its loop device or a FUSE mount) is refused, since the
// file system there keeps its own picture of those sectors.
std::optional<WriteRisk> wipe_risk(const std::vector<std::string>& sources);

// An undelete into `target_folder` risks the clusters still to be recovered
// when the folder lies on one of the sources' volumes.
std::optional<WriteRisk> recovery_risk(const std::string& target_folder, const std::vector<std::string>& sources);

// The sources of the drives that hold checked findings, each once, in
// DriveList order: what a run over the checked findings reads and writes.
std::vector<std::string> checked_sources(const Session& session);

}  // namespace tallowin
