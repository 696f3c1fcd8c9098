// The drive list of a machine where UDisks2 runs: the loop device the
// udisks test made (TALLOWIN_UDISKS_LOOP, attached read-only to a copy of
// the FAT12 sample) is listed with UDisks2's kind, size, file system and
// label, and its image file in the hint. Run by tests/udisks/udisks_test.sh, which attaches it.
#include <QTest>
#include <QTreeWidget>

#include "app/drive_list.h"
#include "window_fixture.h"

using namespace tallowin;
using namespace tallowin::testing;

class UdisksDriveListTest : public QObject {
    Q_OBJECT

private slots:
    void loop_device_named_by_udisks() {
        const QString loop = qEnvironmentVariable("TALLOWIN_UDISKS_LOOP");
        if (loop.isEmpty()) QSKIP("no loop device given");
        const QString name = QFileInfo(loop).fileName();
        QTemporaryDir scratch;
        AppSettings settings(scratch.filePath("settings.ini"));
        MainWindow::Options options;  // the machine's own sysfs, /dev and UDisks2
        MainWindow w(settings, options);

        QTreeWidgetItem* root = w.drive_tree()->topLevelItem(0);
        QTreeWidgetItem* listed = nullptr;
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->text(0).contains("  " + name + "  ")) listed = root->child(i);
        QVERIFY2(listed, qPrintable(name + " is not in the drive list"));
        const QString letter = listed->text(0).left(1);
        QCOMPARE(listed->text(0), letter + ":\\  " + name + "  Loop device 1.5 MB, FAT12, \"FIXTURE12\"");
        QVERIFY(listed->toolTip(0).endsWith("/fat12.img"));  // the image behind it
        // Found readable by root directly, and its file system from the boot sector.
        const DriveInfo& drive = w.session().DriveList[static_cast<std::size_t>(root->indexOfChild(listed))];
        QCOMPARE(std::string(drive.fs_name()), std::string("FAT"));
    }
};

QTEST_MAIN(UdisksDriveListTest)
#include "udisks_drive_list_test.moc"
