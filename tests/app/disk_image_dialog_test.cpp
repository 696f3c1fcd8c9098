// The Create Disk Image dialog copies a drive's image byte for byte with the
// figures and the outcome in the window's language, refuses to replace a
// file, and the Drives menu offers it; the Add Disk Image dialog's filter
// names the container formats; a wipe of a container's findings is refused
// up front, before any question.
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/disk_image_dialog.h"
#include "window_fixture.h"

using namespace tallowin;
using namespace tallowin::testing;

namespace {

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class DiskImageDialogTest : public QObject {
    Q_OBJECT

private slots:
    void copies_a_drive_and_refuses_to_replace_its_image() {
        WindowUnderTest t({fixture("fat/fat12.img")});
        MainWindow& w = t.window();
        w.first_activation();
        QVERIFY(w.create_image_action() != nullptr);
        QCOMPARE(w.create_image_action()->text(), QStringLiteral("Create disk image..."));

        DiskImageDialog& dialog = w.disk_image_dialog();
        dialog.activate(fixture("fat/fat12.img"));
        QTemporaryDir folder;
        const QString target = folder.filePath("copy.img");
        dialog.target_edit()->setText(target);
        QTest::mouseClick(dialog.start_button(), Qt::LeftButton);
        QVERIFY(!dialog.running());
        QCOMPARE(file_bytes(target), file_bytes(fixture("fat/fat12.img")));
        QVERIFY2(dialog.outcome()->text().startsWith(QStringLiteral("Image complete: ")), qPrintable(dialog.outcome()->text()));
        QVERIFY2(dialog.figures()->text().contains(QStringLiteral("0 b unreadable, 0 b not read yet; ")),
                 qPrintable(dialog.figures()->text()));
        QVERIFY2(dialog.figures()->text().endsWith(QStringLiteral("/s, 0:00:00 left")), qPrintable(dialog.figures()->text()));
        QVERIFY(QFile::exists(target + ".map"));

        // A second run without the map's continuation leaves the image alone.
        QTest::mouseClick(dialog.start_button(), Qt::LeftButton);
        QVERIFY2(dialog.outcome()->text().contains(QStringLiteral("is there already")), qPrintable(dialog.outcome()->text()));
        QCOMPARE(file_bytes(target), file_bytes(fixture("fat/fat12.img")));

        // In German, the figures and the outcome follow the language.
        w.set_language(30000);
        dialog.resume_option()->setChecked(true);
        QTest::mouseClick(dialog.start_button(), Qt::LeftButton);
        QVERIFY2(dialog.outcome()->text().startsWith(QStringLiteral("Abbild vollständig: ")), qPrintable(dialog.outcome()->text()));
        QCOMPARE(dialog.start_button()->text(), QStringLiteral("Abbild erstellen"));
    }

    void the_image_filter_names_the_container_formats() {
        const QString filter = disk_image_file_filter(10000);
        for (const char* pattern : {"*.E01", "*.vhd", "*.vhdx", "*.vmdk", "*.qcow2", "*.001", "*.img"})
            QVERIFY2(filter.contains(QLatin1String(pattern)), pattern);
        QVERIFY(filter.endsWith(QStringLiteral(";;All files (*)")));
    }

    void a_wipe_of_a_containers_findings_is_refused_before_the_question() {
        WindowUnderTest t({fixture("containers/fat12.qcow2")});
        MainWindow& w = t.window();
        w.first_activation();
        w.start_scan();
        QVERIFY(w.file_model().rowCount() > 0);
        w.list_cell_clicked(0, 0, false);
        w.toggle_admin_mode();
        t.answer = true;
        w.start_wipe();
        QVERIFY(t.questions.isEmpty());
        QCOMPARE(t.boxes.size(), std::size_t{1});
        QCOMPARE(t.boxes[0].kind, MessageKind::error);
        QVERIFY2(t.boxes[0].text.contains(QStringLiteral("is a QCOW2 image, opened read-only")), qPrintable(t.boxes[0].text));
        QVERIFY(!t.log_lines().contains(" Start wipe"));
    }
};

QTEST_MAIN(DiskImageDialogTest)
#include "disk_image_dialog_test.moc"
