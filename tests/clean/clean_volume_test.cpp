// The erasers on real file systems: NTFS made by mkntfs and mounted with
// ntfs-3g, FAT32 made by mkfs.vfat and mounted with fusefat, ext4 on a loop
// device. Each test makes its own small volume, runs the erasers as the
// Clean Disk dialog does, unmounts and looks at the image byte by byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <map>
#include <set>

#include <sys/wait.h>

#include "clean_test_support.h"
#include "commands/clean_command.h"
#include "commands/drive_probe.h"
#include "clean/ntfs_volume_data.h"
#include "commands/scan_command.h"
#include "exfat/exfat_volume.h"
#include "fat/fat_layout.h"
#include "mounted_volume.h"
#include "support/recording_host.h"
#include "support/test_volume.h"

namespace tallowin::testing {
namespace {

constexpr int kVolumeMegabytes = 8;
constexpr int64_t kClusterBytes = 4096;  // every image is made with 4 KiB clusters

const char* kind_name(VolumeKind kind) {
    switch (kind) {
        case VolumeKind::ntfs: return "ntfs";
        case VolumeKind::fat32: return "fat32";
        case VolumeKind::ext4: return "ext4";
        case VolumeKind::exfat: return "exfat";
    }
    return "";
}

// A session with the volume's image under C:, probed as the drive list does.
struct CleanRun {
    explicit CleanRun(const MountedVolume& volume) {
        add_file_drive(session, 'c', volume.image());
        controller.activate();
        controller.choose_line(1);
    }
    CleanOutcome clean(CleanOptions options) {
        controller.options() = options;
        return controller.click();
    }
    RecordingHost host;
    Session session{host};
    CleanController controller{session, host};
};

std::unique_ptr<MountedVolume> make_volume(VolumeKind kind) {
    std::string why;
    auto volume = MountedVolume::create(kind, kVolumeMegabytes, why);
    if (!volume) ADD_FAILURE() << "cannot set up a " << kind_name(kind) << " volume: " << why;
    return volume;
}

// Free bytes as the volume itself counts them: the FAT from the image
// (fusefat tells nothing through statvfs), the file system for the others.
int64_t free_bytes(MountedVolume& volume) {
    if (volume.kind() == VolumeKind::fat32) {
        std::string why;
        volume.unmount();
        RecordingHost host;
        Session session(host);
        add_file_drive(session, 'c', volume.image());
        const int64_t free = session.DriveList.front().free_bytes;
        EXPECT_TRUE(volume.mount(why)) << why;
        return free;
    }
    struct statvfs info {};
    EXPECT_EQ(::statvfs(volume.mount_point().c_str(), &info), 0);
    return static_cast<int64_t>(info.f_bfree) * static_cast<int64_t>(info.f_frsize);
}

// Where cluster 0 of the data area starts in the image: clusters and tips
// are counted from there.
int64_t data_area_start(const MountedVolume& volume, const std::vector<std::byte>& image) {
    if (volume.kind() == VolumeKind::exfat) {
        std::string why;
        const auto layout = read_exfat_layout(Bytes(image).first(512), why);
        return layout ? layout->heap_start() : -1;
    }
    if (volume.kind() != VolumeKind::fat32) return 0;
    const auto layout = read_fat_layout(Bytes(image).first(512), FileSystem::fat32, static_cast<int64_t>(image.size()));
    return layout ? static_cast<int64_t>(layout->data_start_sector()) * layout->bps : -1;
}

std::string slack_marker(const std::string& name) { return "SLACK-OF-" + name + "|"; }

// Where the file system puts each file's last cluster, asked while it is
// mounted (FIBMAP); a file system that cannot say (fusefat) gives none.
std::map<std::string, std::size_t> mapped_last_clusters(const MountedVolume& volume, const std::map<std::string, FileState>& files) {
    std::map<std::string, std::size_t> offsets;
    for (const auto& [name, state] : files) {
        const int fd = ::open(volume.path(name).c_str(), O_RDONLY);
        int block = static_cast<int>(state.content.size() / kClusterBytes);
        if (fd >= 0 && ::ioctl(fd, FIBMAP, &block) == 0 && block > 0)
            offsets[name] = static_cast<std::size_t>(block) * kClusterBytes;
        if (fd >= 0) ::close(fd);
    }
    return offsets;
}

// The image offset of a file's last cluster: mapped by the file system, or
// found where the slack still holds the marker written there before the
// file was cut to its size, right after the file's last bytes.
std::optional<std::size_t> last_cluster_offset(const MountedVolume& volume, const std::vector<std::byte>& image,
                                               const std::map<std::string, std::size_t>& mapped,
                                               const std::string& name, const std::vector<std::byte>& content) {
    if (const auto it = mapped.find(name); it != mapped.end()) return it->second;
    const std::size_t in_cluster = content.size() % kClusterBytes;
    const int64_t data_start = data_area_start(volume, image);
    std::vector<std::byte> needle(content.end() - static_cast<std::ptrdiff_t>(in_cluster), content.end());
    const auto marker = marked_content(slack_marker(name), kClusterBytes - in_cluster);
    needle.insert(needle.end(), marker.begin(), marker.end());
    const auto at = find_bytes(image, needle);
    if (!at || (static_cast<int64_t>(*at) - data_start) % kClusterBytes != 0) return std::nullopt;
    return *at;
}

std::string deleted_marker(int i) { return "DELETED-CONTENT-" + std::to_string(i) + "|"; }

// Files that are deleted before the run: their content must be gone after
// the free space is cleaned. Some are small enough to stay inside an NTFS
// record.
void create_and_delete_files(const MountedVolume& volume) {
    for (int i = 0; i < 6; ++i) {
        const std::string path = volume.path("gone_" + std::to_string(i) + ".txt");
        write_whole_file(path, marked_content(deleted_marker(i), i % 2 == 0 ? 9000 : 300));
    }
    ::sync();
    for (int i = 0; i < 6; ++i) ::unlink(volume.path("gone_" + std::to_string(i) + ".txt").c_str());
    ::sync();
    // The image holds the content now, or the test would prove nothing.
    const auto image = read_file(volume.image());
    for (int i = 0; i < 6; i += 2)
        EXPECT_TRUE(find_bytes(image, text_bytes(deleted_marker(i)))) << "gone_" << i << " never reached the image";
}

// Live files of every interesting length, with old times, some in a folder.
std::map<std::string, FileState> create_live_files(const MountedVolume& volume) {
    ::mkdir(volume.path("docs").c_str(), 0755);
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"live_empty.bin", 0}, {"live_one.bin", 1},       {"docs/live_short.bin", kClusterBytes - 1},
        {"live_cluster.bin", kClusterBytes}, {"docs/live_10000.bin", 10000}, {"live_small.txt", 200},
    };
    for (const auto& [name, size] : files) {
        // The slack is marked first, so that the tests can find the file's
        // last cluster where the file system keeps what lies past the end.
        auto content = marked_content("LIVE-" + name + "|", size);
        auto with_slack = content;
        const auto slack = marked_content(slack_marker(name), (kClusterBytes - size % kClusterBytes) % kClusterBytes);
        with_slack.insert(with_slack.end(), slack.begin(), slack.end());
        write_whole_file(volume.path(name), with_slack);
        ::sync();
        ::truncate(volume.path(name).c_str(), static_cast<off_t>(size));
        set_old_times(volume.path(name));
    }
    ::sync();
    std::map<std::string, FileState> states;
    for (const auto& file : files) states[file.first] = file_state(volume.path(file.first));
    return states;
}

// What the volume itself holds for each live file: read through a fresh
// mount, so that nothing a driver keeps in memory (ntfs-3g serves times
// from its cache) can hide what reached the disk.
std::map<std::string, FileState> states_after_remount(MountedVolume& volume, const std::map<std::string, FileState>& files) {
    std::string why;
    EXPECT_TRUE(volume.unmount());
    EXPECT_TRUE(volume.mount(why)) << why;
    std::map<std::string, FileState> states;
    for (const auto& file : files) states[file.first] = file_state(volume.path(file.first));
    return states;
}

void expect_same_files(const std::map<std::string, FileState>& before, const std::map<std::string, FileState>& after) {
    for (const auto& [name, state] : before) {
        const auto it = after.find(name);
        ASSERT_NE(it, after.end()) << name;
        EXPECT_EQ(it->second.content, state.content) << name << ": its bytes changed";
        EXPECT_EQ(it->second.modification.tv_sec, state.modification.tv_sec) << name << ": its modification time changed";
        EXPECT_EQ(it->second.modification.tv_nsec, state.modification.tv_nsec) << name;
        EXPECT_EQ(it->second.access.tv_sec, state.access.tv_sec) << name << ": its access time changed";
        EXPECT_EQ(it->second.access.tv_nsec, state.access.tv_nsec) << name;
        EXPECT_EQ(it->second.creation, state.creation) << name << ": its creation time changed";
        EXPECT_EQ(it->second.mode, state.mode) << name << ": its mode changed";
    }
}

std::size_t count_bytes(const std::vector<std::byte>& haystack, const std::vector<std::byte>& needle) {
    std::size_t count = 0;
    auto it = haystack.begin();
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    while ((it = std::search(it, haystack.end(), searcher)) != haystack.end()) {
        ++count;
        it += static_cast<std::ptrdiff_t>(needle.size());
    }
    return count;
}

// The pieces of deleted content and of live files' slack that the image
// still holds. Through fusefat cluster tips are not cleaned: its slack is
// counted apart.
struct Remnants {
    std::size_t deleted = 0;
    std::size_t slack = 0;
    std::size_t unreachable_slack = 0;
};
Remnants count_remnants(const MountedVolume& volume, const std::map<std::string, FileState>& live) {
    const auto image = read_file(volume.image());
    Remnants remnants;
    for (int i = 0; i < 6; ++i) remnants.deleted += count_bytes(image, text_bytes(deleted_marker(i)));
    for (const auto& [name, state] : live) {
        const std::size_t count = count_bytes(image, text_bytes(slack_marker(name)));
        const bool unreachable = volume.kind() == VolumeKind::fat32;
        (unreachable ? remnants.unreachable_slack : remnants.slack) += count;
    }
    return remnants;
}

// Two processes that keep both cores busy while a run lasts, as on a busy
// machine, where a FUSE daemon lags behind what it is asked to do.
class BusyMachine {
public:
    explicit BusyMachine(bool busy) {
        for (int i = 0; busy && i < 2; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                for (;;) __asm__ __volatile__("" ::: "memory");
            }
            if (pid > 0) children_.push_back(pid);
        }
    }
    ~BusyMachine() {
        for (const pid_t pid : children_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

private:
    std::vector<pid_t> children_;
};

// The deleted files that a scan of the image finds by their names.
int count_gone_findings(const MountedVolume& volume) {
    RecordingHost host;
    Session session(host);
    add_file_drive(session, 'c', volume.image());
    run_scan_command(session);
    return static_cast<int>(std::count_if(session.findings().begin(), session.findings().end(),
                                          [](const FileInfo& finding) { return finding.name.str().rfind("gone_", 0) == 0; }));
}

// The bytes the MFT holds: the one thing the cleaning leaves bigger, since
// taking every free record of it is how directory entries are overwritten.
int64_t mft_bytes(const MountedVolume& volume) {
    if (volume.kind() != VolumeKind::ntfs) return 0;
    RecordingHost host;
    Session session(host);
    add_file_drive(session, 'c', volume.image());
    const auto data = query_ntfs_volume_data(session, 'c', volume.mount_point());
    EXPECT_TRUE(data);
    return data ? data->mft_allocated_bytes : 0;
}

struct EndToEnd {
    VolumeKind kind;
    bool busy;
};

class CleanEndToEnd : public ::testing::TestWithParam<EndToEnd> {};

// Every step the file system allows, as a user runs them, then the volume
// unmounted and mounted again: every live file keeps its bytes, size and
// times, the deleted content and the slack are gone from the whole image,
// the free space is what it was and nothing of the cleaner's is left.
TEST_P(CleanEndToEnd, LiveFilesKeepEverythingAcrossARemountAndNoRemnantIsLeft) {
    const VolumeKind kind = GetParam().kind;
    auto volume = make_volume(kind);
    ASSERT_TRUE(volume);
    create_and_delete_files(*volume);
    if (kind == VolumeKind::ntfs) {
        EXPECT_GT(count_gone_findings(*volume), 0) << "the deleted files were never on the volume";
    }
    const auto created = create_live_files(*volume);
    const auto before = states_after_remount(*volume, created);
    const auto names_before = folder_names(volume->mount_point());
    const int64_t free_before = free_bytes(*volume);
    const int64_t mft_before = mft_bytes(*volume);
    ASSERT_TRUE(volume->unmount());
    const Remnants remnants_before = count_remnants(*volume, before);
    const auto image_size = read_file(volume->image()).size();
    EXPECT_GT(remnants_before.deleted, 0u) << "the deleted content never reached the image";
    std::string why;
    ASSERT_TRUE(volume->mount(why)) << why;

    // fusefat writes inside a file's last cluster in the wrong place once
    // that cluster has been written: its tips are refused, before anything
    // is written, and its free space is cleaned alone.
    const bool tips = kind != VolumeKind::fat32;
    CleanOutcome outcome;
    std::vector<std::string> lines;
    {
        BusyMachine machine(GetParam().busy);
        CleanRun run(*volume);
        if (!tips) {
            outcome = run.clean({false, true, true});
            EXPECT_TRUE(outcome.refused);
            EXPECT_EQ(run.host.texts().back(), " Cluster tips are not cleaned through " + volume->mount_point() +
                                                   "/ (fuse): it writes inside a file's last cluster in the wrong place, "
                                                   "which would damage live files");
            EXPECT_EQ(folder_names(volume->mount_point()), names_before) << "the check's scratch file stayed";
        }
        outcome = run.clean({kind == VolumeKind::ntfs, tips, true});
        lines = run.host.texts();
        lines.erase(lines.begin(), lines.end() - (kind == VolumeKind::ntfs ? 6 : tips ? 4 : 2));
    }
    std::vector<std::string> expected;
    if (kind == VolumeKind::ntfs) expected.insert(expected.end(), {" Erase directory entries ...", " Ok"});
    if (tips) expected.insert(expected.end(), {" Erase cluster tips ...", " Ok"});
    expected.insert(expected.end(), {" Erase free space ...", " Ok"});
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(outcome.errors);

    EXPECT_EQ(folder_names(volume->mount_point()), names_before) << "the run left files or folders behind";
    const auto after = states_after_remount(*volume, before);
    expect_same_files(before, after);
    const int64_t free_after = free_bytes(*volume);
    const int64_t mft_growth = mft_bytes(*volume) - mft_before;
    EXPECT_EQ(free_after + mft_growth, free_before) << "the free space did not come back";
    ASSERT_TRUE(volume->unmount());
    const Remnants remnants_after = count_remnants(*volume, before);
    EXPECT_EQ(remnants_after.deleted, 0u) << "deleted content is still on the volume";
    EXPECT_EQ(remnants_after.slack, 0u) << "live files' slack still holds what was there";
    EXPECT_EQ(read_file(volume->image()).size(), image_size) << "something was written past the volume's end";
    if (kind == VolumeKind::ntfs) {
        EXPECT_EQ(count_gone_findings(*volume), 0) << "a deleted record keeps its name";
    }
    std::cout << "[ figures  ] " << kind_name(kind) << (GetParam().busy ? " busy" : " quiet") << ": " << after.size()
              << " live files checked after remount; remnants before " << remnants_before.deleted << " deleted + "
              << remnants_before.slack << " slack (+" << remnants_before.unreachable_slack << " unreachable), after "
              << remnants_after.deleted << " + " << remnants_after.slack << " (+" << remnants_after.unreachable_slack
              << "); free clusters before " << free_before / kClusterBytes << ", after " << free_after / kClusterBytes
              << " (the MFT grew by " << mft_growth / kClusterBytes << ")\n";
}

INSTANTIATE_TEST_SUITE_P(FileSystems, CleanEndToEnd,
                         ::testing::Values(EndToEnd{VolumeKind::ntfs, false}, EndToEnd{VolumeKind::fat32, false},
                                           EndToEnd{VolumeKind::ext4, false}, EndToEnd{VolumeKind::exfat, false},
                                           EndToEnd{VolumeKind::ntfs, true},
                                           EndToEnd{VolumeKind::fat32, true}),
                         [](const auto& info) {
                             return std::string(kind_name(info.param.kind)) + (info.param.busy ? "_busy" : "_quiet");
                         });

TEST(CleanNtfsVolume, StopBeforeTheMftGrowsRemovesTheFoldersAndReportsErrors) {
    auto volume = make_volume(VolumeKind::ntfs);
    ASSERT_TRUE(volume);
    const auto names_before = folder_names(volume->mount_point());
    CleanRun run(*volume);
    run.host.stop_after_pumps = 2;
    const CleanOutcome outcome = run.clean({true, false, true});
    EXPECT_TRUE(outcome.errors);
    EXPECT_EQ(run.host.texts().back(), " Operation have been finished with errors");
    EXPECT_EQ(folder_names(volume->mount_point()), names_before);
    EXPECT_FALSE(run.session.StopRequested);
}

// A folder of the eraser's name that the user made stays, with a line; one
// that an interrupted run left is removed.
TEST(CleanNtfsVolume, OnlyFoldersTheEraserMadeAreRemoved) {
    auto volume = make_volume(VolumeKind::ntfs);
    ASSERT_TRUE(volume);
    ASSERT_EQ(::mkdir(volume->path("TMPDIR000000").c_str(), 0755), 0);
    write_whole_file(volume->path("TMPDIR000000/mine.txt"), text_bytes("the user's own file"));
    ASSERT_EQ(::mkdir(volume->path("TMPDIR000001").c_str(), 0755), 0);
    write_whole_file(volume->path("TMPDIR000001/000000000000"), {});
    {
        const int fd = ::open(volume->path("TMPDIR000001").c_str(), O_RDONLY | O_DIRECTORY);
        set_hidden(fd);
        ::close(fd);
    }
    CleanRun run(*volume);
    const CleanOutcome outcome = run.clean({true, false, false});
    EXPECT_FALSE(outcome.errors);
    EXPECT_EQ(read_file(volume->path("TMPDIR000000/mine.txt")), text_bytes("the user's own file"));
    const auto texts = run.host.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        " Left in place, as the cleaning did not make it: " + volume->path("TMPDIR000000")),
              texts.end());
    EXPECT_EQ(folder_names(volume->mount_point()).count("TMPDIR000001"), 0u) << "the interrupted run's folder stayed";
}

class CleanVolume : public ::testing::TestWithParam<VolumeKind> {};

// Remnants are planted in the slack of each file straight into the image,
// because some file systems (ext4) zero the rest of a block when a file is
// cut short, so a file cannot leave them there itself.
class CleanTips : public ::testing::TestWithParam<VolumeKind> {};

TEST_P(CleanTips, ClusterTipsHoldTheLastPatternAndFilesStayTheSame) {
    auto volume = make_volume(GetParam());
    ASSERT_TRUE(volume);
    const auto created = create_live_files(*volume);
    const auto live = states_after_remount(*volume, created);
    const auto mapped = mapped_last_clusters(*volume, live);
    ASSERT_TRUE(volume->unmount());

    struct Tip {
        std::string name;
        std::size_t offset;  // of the tip in the image
        std::size_t length;
        std::vector<std::byte> tail;  // the file's last bytes, just before the tip
    };
    std::vector<Tip> tips;
    {
        auto image = read_file(volume->image());
        for (const auto& [name, state] : live) {
            const std::size_t size = state.content.size();
            if (size % kClusterBytes == 0) continue;
            const std::size_t in_cluster = size % kClusterBytes;
            const auto offset = last_cluster_offset(*volume, image, mapped, name, state.content);
            ASSERT_TRUE(offset) << "cannot find the last cluster of " << name;
            const std::vector<std::byte> tail(state.content.end() - static_cast<std::ptrdiff_t>(in_cluster), state.content.end());
            Tip tip{name, *offset + in_cluster, kClusterBytes - in_cluster, tail};
            std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(tip.offset), tip.length, std::byte{'R'});
            tips.push_back(tip);
        }
        write_whole_file(volume->image(), image);
    }
    ASSERT_EQ(tips.size(), 4u);
    std::string why;
    ASSERT_TRUE(volume->mount(why)) << why;

    CleanRun run(*volume);
    const CleanOutcome outcome = run.clean({false, true, false});
    EXPECT_FALSE(outcome.errors);
    const std::byte* last_pattern = run.controller.context().fill.pattern(2);
    ASSERT_NE(last_pattern, nullptr);
    expect_same_files(live, states_after_remount(*volume, live));
    ASSERT_TRUE(volume->unmount());

    const auto image = read_file(volume->image());
    for (const auto& tip : tips) {
        const auto at = image.begin() + static_cast<std::ptrdiff_t>(tip.offset);
        const bool pattern_in_place = std::equal(at, at + static_cast<std::ptrdiff_t>(tip.length), last_pattern);
        // ext4 zeroes the rest of the block when the file is cut back to its
        // size; the remnants are gone all the same.
        const bool zeroed_in_place = GetParam() == VolumeKind::ext4 &&
                                     std::all_of(at, at + static_cast<std::ptrdiff_t>(tip.length), [](std::byte b) { return b == std::byte{0}; });
        EXPECT_TRUE(pattern_in_place || zeroed_in_place) << "the tip of " << tip.name << " does not hold the last pattern";
    }
}

TEST_P(CleanVolume, StopDuringTipsSkipsFreeSpaceAndStopInFreeSpaceLeavesNothing) {
    auto volume = make_volume(GetParam());
    ASSERT_TRUE(volume);
    create_live_files(*volume);
    const auto names_before = folder_names(volume->mount_point());
    const int64_t free_before = free_bytes(*volume);

    CleanRun run(*volume);
    CleanOutcome outcome;
    // Through fusefat cluster tips are refused; the free-space fill is not.
    if (GetParam() != VolumeKind::fat32) {
        run.host.stop_after_pumps = run.host.pumps + 3;
        outcome = run.clean({false, true, true});
        EXPECT_TRUE(outcome.interrupted);
        const auto texts = run.host.texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), " Erase free space ..."), 0);
        EXPECT_FALSE(run.session.StopRequested);
        EXPECT_FALSE(run.controller.running());
    }

    run.host.stop_after_pumps = run.host.pumps + 40;
    outcome = run.clean({false, false, true});
    EXPECT_TRUE(outcome.interrupted);
    EXPECT_EQ(run.host.texts().back(), " Process interrupted");
    EXPECT_EQ(folder_names(volume->mount_point()), names_before);
    EXPECT_EQ(free_bytes(*volume), free_before);
}

// NTFS keeps small files inside their records, where there is no cluster
// tip; its tips are cleaned in the test of all three steps.
INSTANTIATE_TEST_SUITE_P(FileSystems, CleanTips, ::testing::Values(VolumeKind::ext4),
                         [](const auto& info) { return std::string(kind_name(info.param)); });
INSTANTIATE_TEST_SUITE_P(FileSystems, CleanVolume,
                         ::testing::Values(VolumeKind::ntfs, VolumeKind::fat32, VolumeKind::ext4, VolumeKind::exfat),
                         [](const auto& info) { return std::string(kind_name(info.param)); });

}  // namespace
}  // namespace tallowin::testing
