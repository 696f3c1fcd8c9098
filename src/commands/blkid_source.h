#pragma once
// A libblkid probe over a source opened the one way sources are opened
// (disk/device_access.h), so a device this user reads through UDisks2 is
// probed too; libblkid's own open by name would be refused.
#include <string>

#include <blkid/blkid.h>

namespace tallowin {

class BlkidSource {
public:
    explicit BlkidSource(const std::string& path);
    ~BlkidSource();
    BlkidSource(const BlkidSource&) = delete;
    BlkidSource& operator=(const BlkidSource&) = delete;

    // nullptr when the source cannot be opened or probed.
    blkid_probe probe() const { return probe_; }

private:
    int fd_ = -1;
    blkid_probe probe_ = nullptr;
};

}  // namespace tallowin
