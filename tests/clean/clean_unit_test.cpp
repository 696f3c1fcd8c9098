// The erasers' logic that needs no volume of its own: the mount table, the
// fill writer's failures, one file's tip, and the dialog's checks.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "clean/erasers.h"
#include "clean/mount_table.h"
#include "clean_test_support.h"
#include "commands/clean_command.h"
#include "support/recording_host.h"
#include "support/test_volume.h"

namespace tallowin::testing {
namespace {

// Tests the cleaning code without mounting a volume, using literal mount lines, scratch files in
// /tmp and fixture images that are not mounted. RecordingHost collects the lines, progress and
// events that a Session and a CleanContext or CleanController produce, and the tests compare these
// with exact texts. Disk-full failures are imitated by FileSizeLimit, which lowers the process's
// file size limit for as long as the object lives. The dialog tests share DialogRun, which
// registers its drives before the controller is activated.
TEST(MountTable, ReadsFieldsEscapesAndFindsTheMountOfAFolder) {
    const auto table = parse_mountinfo(
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "45 22 0:40 / /media/my\\040disk rw,relatime - fuse /home/u/disk\\040one.img rw,user_id=0\n"
        "46 22 7:3 /sub /mnt/bind rw master:2 unbindable - ext4 /dev/loop3 rw\n"
        "broken line\n"
        "47 22 7:4 / /mnt/x rw -\n");
    // Two of the five lines are dropped: "broken line" lacks the fields, and the last has nothing
    // after its dash. The accepted lines carry one, no and two optional fields before the dash, so
    // the fields after it cannot be found by a fixed position.
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].mount_point, "/");
    EXPECT_EQ(table[0].source, "/dev/sda1");
    // Mountinfo writes a space as the octal escape \040, which has to be decoded in both the mount
    // point and the source.
    EXPECT_EQ(table[1].mount_point, "/media/my disk");
    EXPECT_EQ(table[1].source, "/home/u/disk one.img");
    EXPECT_EQ(table[1].fs_type, "fuse");
    EXPECT_EQ(table[2].major, 7u);
    EXPECT_EQ(table[2].minor, 3u);
    EXPECT_EQ(table[2].root, "/sub");
    EXPECT_EQ(table[2].fs_type, "ext4");
    ASSERT_TRUE(find_mount_at("/", table));
    // A mount below /media does not make /media a mount point; the path must match exactly.
    EXPECT_FALSE(find_mount_at("/media", table));
}

TEST(MountTable, AnImageThatIsNotMountedHasNoMount) {
    EXPECT_FALSE(find_mount_of_source(fixture_path("fat/fat16.img"), read_mount_table()));
}

// A scratch folder on the test machine's own disk, removed afterwards.
struct ScratchFolder {
    ScratchFolder() {
        // mkdtemp replaces the six X in place, so the name must be a writable array and not a
        // string literal.
        char name[] = "/tmp/tallowin-clean-unit-XXXXXX";
        path = ::mkdtemp(name);
    }
    // Runs also when an ASSERT leaves the test early, since that is an ordinary return.
    ~ScratchFolder() { delete_tree(path); }
    std::string path;
};

// Writes past `limit` bytes of a file fail, as on a full disk: the kernel
// writes what fits and refuses the rest.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t limit) {
        // Crossing the limit raises SIGXFSZ, which ends the process by default. Once the signal is
        // ignored, write reports EFBIG instead.
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Lowers the soft limit and keeps the hard one, so the destructor can raise it again
        // without privileges.
        rlimit lowered = saved;
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved); }
    rlimit saved{};
};

TEST(WriteFill, WritesThreePassesEndingWithTheRandomPatternAndRefusesAShortWrite) {
    ScratchFolder folder;
    RecordingHost host;
    Session session(host);
    CleanContext context(session, host);
    const std::string path = folder.path + "/fill";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    FillFile file(fd, FillMode::plain);
    // The size is five bytes over 3 MiB, so the fill cannot consist of whole MiB pieces; the
    // checks below look at the first MiB and at the five-byte rest.
    ASSERT_TRUE(write_fill(context, file, 3 * 1048576 + 5));
    EXPECT_EQ(file.position(), 3 * 1048576 + 5);
    const auto written = read_file(path);
    ASSERT_EQ(written.size(), 3u * 1048576 + 5);
    // Patterns count from 0, so pattern(2) belongs to the third pass, the one whose bytes remain
    // in the file.
    EXPECT_TRUE(std::equal(written.begin(), written.begin() + 1048576, context.fill.pattern(2)));
    EXPECT_TRUE(std::equal(written.end() - 5, written.end(), context.fill.pattern(2)));

    // The file stands at 3 MiB + 5 bytes, so 995 of the next 4,096 bytes fit before the limit
    // stops the write.
    FileSizeLimit limit(3 * 1048576 + 1000);
    EXPECT_FALSE(write_fill(context, file, 4096)) << "a short write counted as written";
}

TEST(ClusterTip, AFailedFillStillLeavesTheFileAsItWasAndSaysSo) {
    ScratchFolder folder;
    RecordingHost host;
    Session session(host);
    CleanContext context(session, host);
    // With 4,096-byte clusters a file of 10,000 bytes ends 1,808 bytes into its third cluster,
    // which leaves a tip of 2,288 bytes.
    context.TipsClusterSize = 4096;
    const std::string path = folder.path + "/live";
    write_whole_file(path, marked_content("LIVE|", 10000));
    set_old_times(path);
    const FileState before = file_state(path);
    {
        FileSizeLimit limit(10100);  // the fill gets 100 bytes in and fails
        erase_cluster_tip(context, path, 10000);
    }
    // The 100 bytes that did get in must be cut off again, and both times put back, although the
    // fill failed.
    EXPECT_TRUE(file_state(path) == before);
    EXPECT_TRUE(context.failed);
    EXPECT_EQ(host.texts(), std::vector<std::string>{" Error: " + std::to_string(EFBIG) + " " + path});

    // Cleared so that the last check speaks for the second call alone, which runs with the limit
    // lifted.
    context.failed = false;
    erase_cluster_tip(context, path, 10000);
    EXPECT_TRUE(file_state(path) == before);
    EXPECT_FALSE(context.failed);
}

TEST(ClusterTip, AReadOnlyFileIsErasedAndReadOnlyAgainAnUnopenableOneIsReported) {
    ScratchFolder folder;
    RecordingHost host;
    Session session(host);
    CleanContext context(session, host);
    // The file lies in a subfolder, so the run over the drive has to descend from the root to
    // reach it.
    const std::string path = folder.path + "/sub/readonly";
    ::mkdir((folder.path + "/sub").c_str(), 0755);
    write_whole_file(path, marked_content("RO|", 5000));
    ::chmod(path.c_str(), 0444);
    set_old_times(path);
    const FileState before = file_state(path);
    CleanDrive drive;
    drive.root = folder.path + "/";
    ASSERT_TRUE(erase_cluster_tips(context, drive, 4096, 5000));
    // The comparison includes the mode, so a file made writable for the fill must be 0444 again.
    EXPECT_TRUE(file_state(path) == before);
    EXPECT_EQ(host.progress.back(), 100);

    erase_cluster_tip(context, folder.path + "/missing", 10);
    // A count of one also shows that the run over the read-only file reported nothing.
    ASSERT_EQ(host.texts().size(), 1u);
    EXPECT_EQ(host.texts()[0], " Error: 2 " + folder.path + "/missing");
}

TEST(FreeSpace, ADriveThatIsNotMountedIsRefusedWithOneLine) {
    RecordingHost host;
    Session session(host);
    CleanContext context(session, host);
    // The drive gets a source but no root, which is how an unmounted drive looks to the eraser.
    CleanDrive drive;
    drive.source = "/images/disk.img";
    EXPECT_FALSE(erase_free_space(context, drive));
    EXPECT_EQ(host.texts(), std::vector<std::string>{" The drive is not mounted; mount it to clean it: /images/disk.img"});
}

struct DialogRun {
    // activate comes after both drives are added, because the tests choose them by line: 0 is the
    // prompt, 1 is C: and 2 is D:.
    DialogRun() {
        add_file_drive(session, 'c', fixture_path("fat/fat16.img"));
        add_file_drive(session, 'd', fixture_path("ntfs/ntfs4k.img"));
        controller.activate();
    }
    RecordingHost host;
    // Members are built in the order of declaration, and the session and the controller take
    // references to those above them.
    Session session{host};
    CleanController controller{session, host};
};

TEST(CleanDialog, ChecksTheDriveAndTheOptionsBeforeAnythingRuns) {
    DialogRun run;
    EXPECT_EQ(run.controller.drive_lines(), (std::vector<std::string>{"[Select drive]", "C:\\  FAT", "D:\\  NTFS"}));
    EXPECT_EQ(run.host.texts().front().rfind(" Clean Disk module was loaded at ", 0), 0u);
    // An option is set while no drive is chosen, so the missing drive is what gets reported; the
    // next click has the drive but no option.
    run.controller.options().cluster_tips = true;
    EXPECT_FALSE(run.controller.click().started);
    EXPECT_EQ(run.host.texts().back(), " No drive to clean");
    run.controller.choose_line(1);
    run.controller.options() = {};
    EXPECT_FALSE(run.controller.click().started);
    EXPECT_EQ(run.host.texts().back(), " No action selected");
    // The three events are the load line and the two refusals.
    EXPECT_EQ(run.host.events.size(), 3u) << "nothing but the lines ran";
}

TEST(CleanDialog, DirectoryEntriesAreForNtfsDrivesOnly) {
    DialogRun run;
    run.controller.options().directory_entries = true;
    run.controller.choose_line(1);
    EXPECT_FALSE(run.controller.directory_entries_enabled());
    // Choosing a drive that is not NTFS also clears the option, so a tick set earlier cannot take
    // effect unseen.
    EXPECT_FALSE(run.controller.options().directory_entries);
    run.controller.choose_line(0);
    EXPECT_FALSE(run.controller.directory_entries_enabled());
    run.controller.choose_line(2);
    EXPECT_TRUE(run.controller.directory_entries_enabled());
}

TEST(CleanDialog, AnUnmountedDriveIsRefusedWithOneLineAndNothingRuns) {
    DialogRun run;
    run.controller.choose_line(2);
    run.controller.options() = {true, true, true};
    const CleanOutcome outcome = run.controller.click();
    EXPECT_TRUE(outcome.errors);
    // A refusal counts as an error and as not started, which tells it apart from a run that began
    // and failed.
    EXPECT_TRUE(outcome.refused);
    EXPECT_FALSE(outcome.started);
    const std::string not_mounted = " The drive is not mounted; mount it to clean it: " + fixture_path("ntfs/ntfs4k.img");
    // The first event is the load line, which contains a time and cannot be compared literally.
    EXPECT_EQ(std::vector<std::string>(run.host.events.begin() + 1, run.host.events.end()),
              (std::vector<std::string>{not_mounted}));
    EXPECT_FALSE(run.controller.running());
}

TEST(CleanRefusal, NamesWhatWasFoundBeforeAnythingRuns) {
    const auto drive = [](std::string root, std::string type, FileSystem file_system, bool whole = true) {
        CleanDrive d;
        d.root = std::move(root);
        d.mount_type = std::move(type);
        d.file_system = file_system;
        d.whole_volume = whole;
        return d;
    };
    // The three flags stand for directory entries, cluster tips and free space, in that order.
    const CleanOptions tips{false, true, false};
    const CleanOptions entries{true, false, false};
    const CleanOptions free_space{false, false, true};
    // An empty line means that the text is not compared. The mount type and the detected file
    // system both matter: ext4 and vfat pass for tips with none detected, while directory entries
    // need a detected NTFS, even through plain fuse.
    const struct {
        CleanDrive drive;
        CleanOptions options;
        CleanRefusalKind kind;
        std::string line;
    } cases[] = {
        {drive("", "", FileSystem::ntfs), tips, CleanRefusalKind::not_mounted, "X is not mounted; mount it to clean it"},
        {drive("/mnt/d/", "ext4", FileSystem::none, false), tips, CleanRefusalKind::not_a_volume,
         "X is a folder of a volume mounted elsewhere, not the root of a mounted volume"},
        {drive("/run/t/", "tmpfs", FileSystem::none), tips, CleanRefusalKind::unhandled_file_system,
         "X is mounted at /run/t/ as tmpfs; the cleaning handles FAT, FAT32, NTFS, exFAT and ext4 volumes"},
        {drive("/mnt/e/", "ext4", FileSystem::none), entries, CleanRefusalKind::entries_not_ntfs,
         "X holds no NTFS volume: directory entries are cleaned on NTFS only"},
        {drive("/mnt/f/", "fuse.fusefat", FileSystem::none), entries, CleanRefusalKind::entries_not_ntfs, ""},
        {drive("/mnt/f/", "fuse.fusefat", FileSystem::fat32), tips, CleanRefusalKind::none, ""},
        {drive("/mnt/e/", "ext4", FileSystem::none), tips, CleanRefusalKind::none, ""},
        {drive("/mnt/f/", "fuse.fusefat", FileSystem::none), free_space, CleanRefusalKind::none, ""},
        {drive("/mnt/f/", "vfat", FileSystem::none), tips, CleanRefusalKind::none, ""},
        {drive("/mnt/n/", "fuse", FileSystem::ntfs), entries, CleanRefusalKind::none, ""},
        {drive("/mnt/n/", "fuseblk", FileSystem::fat32), tips, CleanRefusalKind::none, ""},
    };
    for (const auto& c : cases) {
        const CleanRefusal refusal = clean_refusal(c.drive, c.options, "X");
        // The root and the mount type are printed because the loop itself does not tell which case
        // failed.
        EXPECT_EQ(refusal.kind, c.kind) << c.drive.root << " " << c.drive.mount_type;
        if (!c.line.empty()) {
            EXPECT_EQ(refusal.line, c.line);
        }
    }
}

}  // namespace
}  // namespace tallowin::testing
