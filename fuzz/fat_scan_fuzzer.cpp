// The FAT scan over any volume: it must end, in bounded time, without a
// memory error, whatever the boot sector, FAT and directories hold.
#include "fat/fat_scan.h"
#include "fuzz_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tallowin;
    Session& session = fuzz::session_for(fuzz::image_from_input(data, size), FileSystem::fat);
    if (session.DriveList[0].file_system == FileSystem::ntfs) session.DriveList[0].file_system = FileSystem::fat;
    scan_fat(session);
    return 0;
}
