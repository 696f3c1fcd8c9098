// How the FAT scan reads its volume: the folders in few, large requests,
// without reading file content or any folder twice, and a bad sector in one
// folder costs only that folder.
#include <algorithm>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "commands/scan_command.h"
#include "fat/fat_scan.h"
#include "fat_image_builder.h"
#include "support/recording_host.h"
#include "support/test_volume.h"

namespace tallowin::testing {
namespace {

struct Request {
    int64_t offset;
    int64_t bytes;
};

// The bytes of the volume read more than once.
int64_t bytes_read_twice(std::vector<Request> requests) {
    std::map<int64_t, int> edges;  // +1 where a request starts, -1 where it ends
    for (const Request& r : requests) {
        edges[r.offset] += 1;
        edges[r.offset + r.bytes] -= 1;
    }
    int64_t twice = 0, last = 0;
    int depth = 0;
    for (const auto& [at, step] : edges) {
        if (depth > 1) twice += at - last;
        depth += step;
        last = at;
    }
    return twice;
}

TEST(FatScanReads, RealVolumesAreReadOnceInFewRequests) {
    for (const char* image : {"fat12.img", "fat16.img", "fat32.img"}) {
        SCOPED_TRACE(image);
        RecordingHost host;
        Session session(host);
        std::vector<Request> requests;
        session.platform.set_read_observer([&](char, int64_t offset, std::size_t count) {
            requests.push_back({offset, static_cast<int64_t>(count)});
        });
        add_file_drive(session, 'c', fixture_path(std::string("fat/") + image));
        requests.clear();  // what the drive's probe read
        run_scan_command(session);
        ASSERT_GT(session.FoundCount, 0);
        // Each reader reads the boot sector when it is made; past it
        // nearly nothing is read twice. A folder walk that went through a
        // window of its own read tens of KiB again on these images.
        std::vector<Request> past_boot;
        for (const Request& r : requests)
            if (r.offset + r.bytes > 512) past_boot.push_back({std::max<int64_t>(r.offset, 512), r.offset + r.bytes - std::max<int64_t>(r.offset, 512)});
        EXPECT_LE(bytes_read_twice(past_boot), 16 * 1024);
        // One request for the boot sector, one for the FAT, the rest for
        // the folders, level by level.
        EXPECT_LE(requests.size(), 40u);
    }
}

// A FAT16 volume of 4 KiB clusters whose root holds four folders in
// neighbouring clusters, each with one deleted file.
FatImageBuilder four_folders() {
    FatImageBuilder builder(FatGeometry{.spc = 8, .total_sectors = 8 * 4096});
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t cluster = 10 + i;
        builder.put_entry({0, i}, ShortEntry{"DIR" + std::to_string(i) + "       ", 0x10, cluster, 0});
        builder.chain({cluster});
        builder.put_dot_entries(cluster, 0);
        ShortEntry file{"FILE" + std::to_string(i) + "   TXT", 0x20, 100 + i, 100};
        file.deleted = true;
        builder.put_entry({cluster, 2}, file);
    }
    return builder;
}

TEST(FatScanReads, ABadSectorInOneFolderLosesOnlyThatFolder) {
    FatImageBuilder builder = four_folders();
    RecordingHost host;
    Session session(host);
    add_memory_drive(session, 'c', builder.image());
    session.platform.add_unreadable_range('c', builder.cluster_offset(11) + 512, 512);
    session.CurrentDrive = 0;
    ASSERT_TRUE(scan_fat(session));
    std::vector<std::string> paths;
    for (int32_t i = 0; i < session.FoundCount; ++i)
        paths.push_back(session.FoundFiles[static_cast<std::size_t>(i)].path.str() +
                        session.FoundFiles[static_cast<std::size_t>(i)].name.str());
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"C:\\DIR0\\_ILE0.TXT", "C:\\DIR2\\_ILE2.TXT", "C:\\DIR3\\_ILE3.TXT"}));
}

}  // namespace
}  // namespace tallowin::testing
