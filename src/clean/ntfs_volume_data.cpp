/*
 * Flushes the mounted file system, then parses the volume's source through NtfsVolume and takes
 * the MFT sizes from the $DATA attribute of record 0, giving nullopt when a step fails.
 */
#include "clean/ntfs_volume_data.h"

#include <fcntl.h>
#include <unistd.h>

#include "ntfs/ntfs_attribute_header.h"
#include "ntfs/ntfs_record.h"
#include "ntfs/ntfs_volume.h"

namespace tallowin {

std::optional<NtfsVolumeData> query_ntfs_volume_data(Session& session, char letter, const std::string& root) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    ::syncfs(fd);
    ::close(fd);

    NtfsVolume volume(session);
    std::optional<NtfsVolumeData> data;
    if (volume.open_ntfs_volume(letter) && volume.load_mft()) {
        const auto mft_data = find_attribute(volume.MftRecord0, ntfs_attr::kData);
        // Only a non-resident attribute header has the initialized and allocated size fields, so a
        // resident $DATA gives no result.
        if (mft_data && mft_data->non_resident())
            data = NtfsVolumeData{volume.RecordSize, s64le(mft_data->bytes, ntfs_attr::kInitializedSize),
                                  s64le(mft_data->bytes, ntfs_attr::kAllocatedSize)};
    }
    volume.release_mft();
    volume.close_ntfs_volume();
    return data;
}

}  // namespace tallowin
