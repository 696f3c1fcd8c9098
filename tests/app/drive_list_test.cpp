// The drive list from a fake /sys tree: which block devices are listed,
// their letters, default check, node texts, file systems and free space.
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QTest>
#include <QTreeWidget>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/drive_list.h"
#include "app/start_check.h"
#include "lang/language_table.h"
#include "window_fixture.h"

using namespace tallowin;
using namespace tallowin::testing;

namespace {

void write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A block device in the fake tree: class/block/<name> with its size in
// 512-byte units; a partition lives inside its disk's folder as in sysfs.
void device(const QString& sys, const QString& name, qint64 sectors, const QString& disk = {}) {
    const QString block = sys + "/class/block/";
    const QString dir = disk.isEmpty() ? block + name : block + disk + "/" + name;
    write(dir + "/size", QByteArray::number(sectors) + "\n");
    if (!disk.isEmpty()) {
        write(dir + "/partition", "1\n");
        QFile::link(dir, block + name);
    }
}

constexpr qint64 kMiBSectors = 2048;

}  // namespace

class DriveListTest : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    QString sys_, dev_;
    DriveSources sources_;

private slots:
    void initTestCase() {
        sys_ = root_.filePath("sys");
        dev_ = root_.filePath("dev");
        device(sys_, "sda", 1000 * kMiBSectors + 4096);
        device(sys_, "sda1", 512 * kMiBSectors, "sda");
        device(sys_, "sda2", 999 * kMiBSectors, "sda");
        device(sys_, "sdb", 1000 * kMiBSectors);         // a disk without partitions
        device(sys_, "sr0", 700 * kMiBSectors);          // optical
        device(sys_, "ram0", 64 * kMiBSectors);
        device(sys_, "zram0", 64 * kMiBSectors);
        device(sys_, "loop0", 100 * kMiBSectors);        // no backing file
        device(sys_, "loop1", 3 * kMiBSectors);
        write(sys_ + "/class/block/loop1/loop/backing_file", "/srv/disk.img\n");
        device(sys_, "sdc", kMiBSectors - 1);            // below 1 MiB
        write(sys_ + "/class/block/sda2/dev", "8:2\n");
        write(root_.filePath("udev/b8:2"), "S:disk/by-uuid/1234\nE:ID_FS_TYPE=ntfs\nE:ID_FS_VERSION=3.1\n");

        QDir().mkpath(dev_);
        QVERIFY(QFile::copy(fixture("fat/fat12.img"), dev_ + "/sda1"));   // readable: libblkid names it
        QVERIFY(QFile::copy(fixture("fat/fat32.img"), dev_ + "/sdb"));
        const QString mounted = root_.filePath("mnt/sdb");
        QDir().mkpath(mounted);
        write(root_.filePath("mounts"), (dev_ + "/sdb " + mounted + " vfat rw 0 0\n").toUtf8());

        sources_.sysfs_root = sys_.toStdString();
        sources_.dev_root = dev_.toStdString();
        sources_.mounts_file = root_.filePath("mounts").toStdString();
        sources_.udev_data = root_.filePath("udev").toStdString();
    }

    void lists_partitions_and_plain_disks_in_order() {
        std::vector<std::string> names;
        for (const BlockDevice& d : list_block_devices(sys_.toStdString())) names.push_back(d.name);
        QCOMPARE(names, (std::vector<std::string>{"loop1", "sda1", "sda2", "sdb"}));
    }

    void drives_get_letters_checks_texts_and_file_systems() {
        QTemporaryDir scratch;
        AppSettings settings(scratch.filePath("settings.ini"));
        MainWindow::Options options;
        options.drives = sources_;
        options.images << fixture("fat/fat16.img");
        MainWindow w(settings, options);
        // With an image named at start, the image is the checked drive.
        const Session& s = w.session();
        QCOMPARE(s.DriveList.size(), std::size_t{5});
        QCOMPARE(s.DriveList[4].checked, true);
        for (int i = 0; i < 4; ++i) QVERIFY(!s.DriveList[static_cast<std::size_t>(i)].checked);

        QTreeWidgetItem* root = w.drive_tree()->topLevelItem(0);
        QCOMPARE(root->text(0), QString("My Computer"));
        QCOMPARE(root->childCount(), 5);
        const QStringList texts = {"C:\\  (3.00 MB)  loop1", "D:\\  (512.00 MB)  sda1", "E:\\  (999.00 MB)  sda2",
                                   "F:\\  (0.98 GB)  sdb", "G:\\  (10.00 MB)  fat16.img"};
        for (int i = 0; i < 5; ++i) QCOMPARE(root->child(i)->text(0), texts[i]);
        QCOMPARE(w.drives_section()->title(), QString("Fast Search (5)"));

        QCOMPARE(std::string(s.DriveList[0].fs_name()), std::string());        // nothing readable there
        QCOMPARE(std::string(s.DriveList[1].fs_name()), std::string("FAT"));   // FAT12 by libblkid
        QCOMPARE(s.DriveList[1].cluster_size, 512);
        QCOMPARE(std::string(s.DriveList[2].fs_name()), std::string("NTFS"));  // unreadable: udev's record
        QCOMPARE(std::string(s.DriveList[3].fs_name()), std::string("FAT32"));
        QVERIFY(s.DriveList[3].free_bytes > 0);                 // statvfs of its mount point
        QCOMPARE(std::string(s.DriveList[4].fs_name()), std::string("FAT"));
        QCOMPARE(s.DriveList[4].letter, 'g');
    }

    void without_images_only_c_is_checked_and_refresh_keeps_letters() {
        Session session(null_host_);
        DriveListBuilder builder(sources_);
        builder.get_drives(session);
        QCOMPARE(session.DriveList.size(), std::size_t{4});
        QVERIFY(session.DriveList[0].checked);
        QVERIFY(!session.DriveList[1].checked);

        // A result of the drive at index 2 (e); then sda1 disappears.
        session.FoundFiles.resize(1);
        session.FoundFiles[0].drive_index = 2;
        session.FoundFiles[0].letter = 'e';
        session.FoundCount = 1;
        QVERIFY(QDir(sys_ + "/class/block/sda").removeRecursively());
        QFile::remove(sys_ + "/class/block/sda1");
        QFile::remove(sys_ + "/class/block/sda2");
        builder.get_drives(session);
        QCOMPARE(session.DriveList.size(), std::size_t{3});  // loop1, sdb, and sda2 kept for its finding
        std::string letters;
        for (const DriveInfo& d : session.DriveList) letters += d.letter;
        QCOMPARE(letters, std::string("cfe"));
        const DriveInfo& owner = session.DriveList[static_cast<std::size_t>(session.FoundFiles[0].drive_index)];
        QCOMPARE(owner.letter, 'e');
    }

    void the_part_examples_of_node_texts() {
        DriveInfo drive;
        drive.letter = 'c';
        drive.size_mb = 238474;
        QCOMPARE(drive_node_text(drive), std::string("C:\\  (232.88 GB)"));
        drive.size_mb = 1000;
        QCOMPARE(drive_node_text(drive), std::string("C:\\  (0.98 GB)"));
    }

    // What UDisks2 says of a device, as the list shows it: the kind from the
    // media or the bus, else the drive's model; a seller's size; the file
    // system with FAT's width; label and mount point when there.
    void udisks_descriptions() {
        struct Case {
            UdisksBlock block;
            int32_t language;
            std::string text;
        };
        const auto block = [](std::string media, std::string bus, bool removable, int64_t size, std::string type,
                              std::string version) {
            UdisksBlock b;
            b.media = std::move(media);
            b.connection_bus = std::move(bus);
            b.removable = removable;
            b.size = size;
            b.id_type = std::move(type);
            b.id_version = std::move(version);
            return b;
        };
        UdisksBlock card = block("flash_sdxc", "usb", true, 63'864'569'856, "exfat", "1.0");
        card.id_label = "CAMERA";
        card.mount_points = {"/media/ann/CAMERA", "/mnt/other"};
        UdisksBlock reader_card = block("flash_sd", "usb", true, 31'914'983'424, "vfat", "FAT32");
        UdisksBlock built_in_slot = block("", "sdio", false, 7'948'206'080, "", "");
        UdisksBlock stick = block("thumb", "usb", true, 15'931'539'456, "vfat", "FAT32");
        UdisksBlock disk = block("", "ata", false, 500'107'862'016, "ntfs", "");
        disk.drive_vendor = "ATA";
        disk.drive_model = "Samsung SSD 860";
        UdisksBlock bare = block("", "", false, 999'999, "", "");
        UdisksBlock smaller = block("", "", false, 999'400, "", "");
        UdisksBlock loop = block("", "", false, 1'474'560, "vfat", "FAT12");
        loop.backing_file = "/srv/images/fat12.img";
        const int32_t german = find_language("de")->base;
        const std::vector<Case> cases = {
            {card, 10000, "SD card 64 GB, exFAT, \"CAMERA\", /media/ann/CAMERA"},
            {reader_card, 10000, "SD card 32 GB, FAT32"},
            {built_in_slot, 10000, "SD card 7.9 GB"},
            {stick, 10000, "USB stick 16 GB, FAT32"},
            {stick, german, "USB-Stick 16 GB, FAT32"},
            {disk, 10000, "ATA Samsung SSD 860 500 GB, NTFS"},
            {bare, 10000, "Disk 1.0 MB"},  // not "1000 KB"
            {smaller, german, "Datenträger 999 KB"},
            {loop, 10000, "Loop device 1.5 MB, FAT12"},
        };
        for (const Case& c : cases)
            QCOMPARE(QString::fromStdString(udisks_drive_text(c.block, c.language)), QString::fromStdString(c.text));
    }

    // The window will not start as root on a user's display, unless asked to.
    void root_start_under_a_desktop() {
        struct Case {
            StartEnvironment start;
            bool refused;
        };
        const std::vector<Case> cases = {
            {{true, ":0", "", false}, true},
            {{true, "", "wayland-0", false}, true},
            {{true, ":0", "", true}, false},      // --allow-root
            {{true, "", "", false}, false},       // no desktop: a console, a CI machine
            {{false, ":0", "wayland-0", false}, false},
        };
        for (const Case& c : cases) QCOMPARE(refuses_root_start(c.start), c.refused);
    }

    // Device nodes as the system keeps them (root's, mode 0600): root may read
    // them, another user may not, and a node that is missing is no matter of
    // rights. The other user is a child process that gives up root.
    void devices_without_read_rights_are_told() {
        QTemporaryDir root;
        const QString sys = root.filePath("sys");
        const QString dev = root.filePath("dev");
        device(sys, "sda", 100 * kMiBSectors);
        device(sys, "sda1", 16 * kMiBSectors, "sda");
        device(sys, "sdb", 16 * kMiBSectors);
        QDir().mkpath(dev);
        QVERIFY(QFile::copy(fixture("fat/fat12.img"), dev + "/sda1"));
        QVERIFY(QFile::copy(fixture("fat/fat32.img"), dev + "/sdb"));
        for (const QString& node : {dev + "/sda1", dev + "/sdb"}) QCOMPARE(::chmod(qPrintable(node), 0600), 0);
        for (const QString& dir : {root.path(), dev}) QCOMPARE(::chmod(qPrintable(dir), 0755), 0);
        DriveSources sources;
        sources.sysfs_root = sys.toStdString();
        sources.dev_root = dev.toStdString();
        sources.mounts_file = root.filePath("mounts").toStdString();
        sources.udev_data = root.filePath("udev").toStdString();
        sources.udisks = false;  // a machine without UDisks2, where nothing else opens them
        DriveListBuilder builder(sources);
        builder.add_image(fixture("fat/fat16.img").toStdString());  // an image never counts
        Session session(null_host_);
        builder.get_drives(session);
        QCOMPARE(session.DriveList.size(), std::size_t{3});

        if (::geteuid() != 0) QFAIL("this test needs root to make a user without rights");
        QVERIFY(!builder.devices_need_rights(session));
        const pid_t child = ::fork();
        if (child == 0) {
            constexpr uid_t kNobody = 65534;
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
            ::_exit(builder.devices_need_rights(session) ? 1 : 0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 1);

        // Listed devices whose nodes are gone: nothing to say about rights.
        QVERIFY(QFile::remove(dev + "/sda1"));
        QVERIFY(QFile::remove(dev + "/sdb"));
        QVERIFY(!builder.devices_need_rights(session));
    }

    // Containers are drives as raw images are: a whole disk inside one
    // becomes its partition; a damaged one is left out with its reason.
    void containers_become_drives_and_damaged_ones_are_named() {
        DriveSources sources;
        sources.devices = false;
        DriveListBuilder builder(sources);
        builder.add_image(fixture("containers/mbrdisk.vmdk").toStdString());
        builder.add_image(fixture("containers/fat12.E01").toStdString());
        builder.add_image(fixture("containers/damaged-header.vhdx").toStdString());
        Session session(null_host_);
        builder.get_drives(session);
        QCOMPARE(session.DriveList.size(), std::size_t{2});
        for (const DriveInfo& drive : session.DriveList) {
            QCOMPARE(std::string(drive.fs_name()), std::string("FAT"));
            QCOMPARE(drive.total_bytes, int64_t{1474560});  // the FAT12 volume, not the container's file
            QCOMPARE(drive.cluster_size, 512);
        }
        const auto rejected = builder.take_rejected();
        QCOMPARE(rejected.size(), std::size_t{1});
        QCOMPARE(rejected[0].reason, std::string("not a readable VHDX image: unsupported signature"));
    }

private:
    SilentHost null_host_;
};

QTEST_MAIN(DriveListTest)
#include "drive_list_test.moc"
