/*
 * Ties a libblkid probe to a descriptor opened here; failure at either step leaves the probe null,
 * and the destructor frees the probe before closing its descriptor.
 */
#include "commands/blkid_source.h"

#include <fcntl.h>
#include <unistd.h>

#include "disk/device_access.h"

namespace tallowin {

BlkidSource::BlkidSource(const std::string& path) : fd_(open_source_fd(path, O_RDONLY)) {
    if (fd_ < 0) return;
    probe_ = blkid_new_probe();
    if (probe_ && blkid_probe_set_device(probe_, fd_, 0, 0) != 0) {
        blkid_free_probe(probe_);
        probe_ = nullptr;
    }
}

BlkidSource::~BlkidSource() {
    if (probe_) blkid_free_probe(probe_);
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace tallowin
