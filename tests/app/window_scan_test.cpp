// A scan through the window: the exact log, the rows the list shows, the
// trees, the window's states, one box per failing drive, and the
// administrator chord.
#include <fstream>
#include <regex>

#include <QAction>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QHeaderView>
#include <QTimer>
#include <QPushButton>
#include <QCheckBox>
#include <QMenu>
#include <QProgressBar>
#include <QTableView>
#include <QTest>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>

#include "app/core_tree_model.h"
#include "app/file_list_model.h"
#include "window_fixture.h"

using namespace tallowin;
using namespace tallowin::testing;

namespace {

// The rows of a listing the command line printed for the same image, split
// at runs of two or more blanks, without the command line's "#" column.
std::vector<QStringList> listing_rows(const std::string& path) {
    // A file that can't be opened leaves the stream failed, so no row is read and the caller's
    // comparison of row counts fails, not this helper.
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // the captions
    std::vector<QStringList> rows;
    while (std::getline(in, line)) {
        // Trimming comes before the split because leading blanks would otherwise give an empty
        // first part and shift the columns by one. Single blanks, as in a name or a type, stay
        // inside their cell, so every cell of the listing must hold some text for the columns to
        // line up.
        QStringList row = QString::fromStdString(line).trimmed().split(QRegularExpression("\\s{2,}"));
        row.removeFirst();
        rows.push_back(row);
    }
    return rows;
}

// Skipping empty parts drops the piece after the final newline, and blank lines with it. A file
// that can't be opened gives an empty list, which then differs from any real log.
QStringList file_lines(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

}  // namespace

// Qt Test runs each private slot as a test of its own. Every slot builds its own WindowUnderTest,
// so no checked row, setting or log line passes from one test to the next.
class WindowScanTest : public QObject {
    Q_OBJECT

private slots:
    void scan_of_the_sample_gives_the_log_and_rows() {
        WindowUnderTest t({fixture("fat/fat12.img")});
        t.watch_models();
        MainWindow& w = t.window();
        w.first_activation();
        w.show();
        w.start_scan();

        QStringList log = t.log_lines();
        // At least two lines must be there, so takeFirst has a line to take and the comparison
        // below has something left to compare.
        QVERIFY(log.size() > 1);
        // The first line goes on after this prefix with text that changes from run to run, so it
        // is matched by its start and taken out. The rest must equal the stored log line for line.
        QVERIFY(log.takeFirst().startsWith(" Application was started at "));
        QCOMPARE(log, file_lines(TALLOWIN_SOURCE_DIR "/tests/cli/fat12.scan.log"));
        QVERIFY(t.boxes.empty());

        const auto expected = listing_rows(fixture_path("fat/fat12.scan.txt"));
        FileListModel& model = w.file_model();
        // A failed QCOMPARE leaves the test here, which keeps expected[row] within range in the
        // loop below.
        QCOMPARE(model.rowCount(), static_cast<int>(expected.size()));
        for (int row = 0; row < model.rowCount(); ++row) {
            QStringList shown;
            for (int column = 0; column < 6; ++column) shown << model.index(row, column).data().toString();
            QCOMPARE(shown, expected[static_cast<std::size_t>(row)]);
            QCOMPARE(model.index(row, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        }
        QCOMPARE(model.headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Date Modified"));

        // The window after the scan: idle captions, results enabled, trees
        // filled; Start Undelete waits for a checked row.
        QCOMPARE(w.start_button()->text(), QString("Start Scan"));
        QVERIFY(!w.undelete_button()->isEnabled());
        QVERIFY(!w.stop_button()->isEnabled());
        QVERIFY(w.sort_combo()->isEnabled());
        QCOMPARE(w.navigation()->count(), 3);
        CoreTreeModel& folders = w.folder_model();
        QCOMPARE(folders.rowCount(), 1);
        // The folder tree has one top node, and the drives hang below it as its children; the same
        // computer index is used again further down to reach the drive.
        const QModelIndex computer = folders.index(0, 0);
        QCOMPARE(computer.data().toString(), QString("My Computer"));
        QCOMPARE(folders.index(0, 0, computer).data().toString(), QString("C:\\"));
        const QModelIndex types_root = w.types_model().index(0, 0);
        QStringList types;
        for (int row = 0; row < w.types_model().rowCount(types_root); ++row)
            types << w.types_model().index(row, 0, types_root).data().toString();
        QCOMPARE(types, (QStringList{"MS Word Documents (1)", "Other Files (5)", "Text Documents (13)"}));

        // Sorting through the header: the largest file first, the combo follows.
        QTest::mouseClick(w.list_view()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(w.list_view()->horizontalHeader()->sectionViewportPosition(3) + 5, 5));
        QCOMPARE(w.sort_combo()->currentIndex(), 4);
        QCOMPARE(model.index(0, 0).data().toString(), QString("_EEP.DAT"));

        // Selecting the drive node shows only the findings of its root folder.
        w.folder_model();
        const QModelIndex drive = folders.index(0, 0, computer);
        // Setting the current index stands in for a click on the node: the selection change makes
        // the window filter the list, and the model's row count drops to the eight files of the
        // root.
        w.findChild<QTreeView*>("FolderHTMLTreeView")->setCurrentIndex(drive);
        QCOMPARE(model.rowCount(), 8);
    }

    void undelete_of_checked_rows_into_the_target_folder() {
        QTemporaryDir target;
        WindowUnderTest t({fixture("fat/fat12.img")});
        MainWindow& w = t.window();
        w.first_activation();
        w.start_scan();
        w.target_edit()->setText(target.path());
        // Rows are addressed by their place in the unsorted result of the scan, so a change in the
        // image or in the scan order moves these numbers. Column 0 holds the check box.
        w.list_cell_clicked(2, 0, false);   // 中文文件名.txt
        w.list_cell_clicked(12, 0, false);  // _EPORT.TXT
        QVERIFY(w.total_visible());
        // The click returns when the undelete has ended, so the files, the log and the buttons can
        // be checked right after it without waiting.
        w.undelete_button()->click();

        QVERIFY(QFile::exists(target.filePath("_EPORT.TXT")));
        QCOMPARE(QFileInfo(target.filePath("_EPORT.TXT")).size(), 300);
        QVERIFY(QFile::exists(target.filePath(QString::fromUtf8("中文文件名.txt"))));
        const QStringList log = t.log_lines();
        QVERIFY(log.contains(" Start undelete"));
        QCOMPARE(log.last(), QString(" End undelete"));
        // The selection is used up by the run: the byte total returns to zero, the total is hidden
        // again and the rows lose their check marks.
        QCOMPARE(t.session().SelectedBytes, 0);
        QVERIFY(!w.total_visible());
        QCOMPARE(w.undelete_button()->text(), QString("Start Undelete"));
        QVERIFY(w.start_button()->isEnabled());
        QVERIFY(!w.stop_button()->isEnabled());
        QCOMPARE(w.file_model().index(2, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(t.boxes.empty());
    }

    void undelete_from_an_exfat_image() {
        QTemporaryDir target;
        WindowUnderTest t({fixture("exfat/exfat4k.img")});
        MainWindow& w = t.window();
        w.first_activation();
        w.start_scan();
        w.target_edit()->setText(target.path());
        FileListModel& model = w.file_model();
        // The row is searched by name, so this test doesn't depend on the scan order. The -1 stays
        // when the name is not listed, and the check after the loop stops the test before it is
        // used as a row.
        int photo = -1;
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.index(row, 0).data().toString() == "photo_0001.jpg") photo = row;
        QVERIFY(photo >= 0);
        QCOMPARE(model.index(photo, 2).data().toString(), QString("Very Good"));
        w.list_cell_clicked(photo, 0, false);
        w.undelete_button()->click();

        QFile out(target.filePath("photo_0001.jpg"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        // The bytes the fixture's script wrote, as its manifest gives them.
        QCOMPARE(QCryptographicHash::hash(out.readAll(), QCryptographicHash::Sha256).toHex(),
                 QByteArray("6c495e5358cdc7ac53848a7dcbb1e01777eb258417ca54077469afd2ca539d1e"));
        QCOMPARE(t.log_lines().last(), QString(" End undelete"));
        QVERIFY(t.boxes.empty());
    }

    void scan_with_no_drive_checked() {
        WindowUnderTest t({fixture("fat/fat12.img")});
        t.watch_models();
        MainWindow& w = t.window();
        QTreeWidgetItem* c = w.drive_tree()->topLevelItem(0)->child(0);
        QCOMPARE(c->checkState(0), Qt::Checked);
        w.drive_tree()->setCurrentItem(c);
        // The signal is emitted by hand in place of a mouse click. The window's handler then has
        // to clear the check mark and carry the change into the session's drive list, which is
        // what the scan reads.
        emit w.drive_tree()->itemClicked(c, 0);
        QCOMPARE(c->checkState(0), Qt::Unchecked);
        QVERIFY(!t.session().DriveList[0].checked);
        w.start_scan();
        // No total before "No drives to scan": nothing was read.
        QCOMPARE(t.log_lines(), (QStringList{" No drives to scan"}));
        QCOMPARE(w.folder_model().rowCount(w.folder_model().index(0, 0)), 0);
        QVERIFY(!w.undelete_button()->isEnabled());
        // One page is left in the navigation box, against three after a scan that found files.
        QCOMPARE(w.navigation()->count(), 1);
    }

    void a_drive_that_vanished_gives_one_box() {
        QTemporaryDir dir;
        // The test deletes its image, so it works on a copy in a temporary folder and leaves the
        // shared fixture alone.
        const QString copy = dir.filePath("gone.img");
        QVERIFY(QFile::copy(fixture("fat/fat12.img"), copy));
        WindowUnderTest t({copy, fixture("fat/fat16.img")});
        MainWindow& w = t.window();
        QCOMPARE(t.session().DriveList.size(), std::size_t{2});
        QVERIFY(QFile::remove(copy));  // unplugged after the list was drawn
        w.start_scan();
        QCOMPARE(t.boxes.size(), std::size_t{1});
        QCOMPARE(t.boxes[0].kind, MessageKind::error);
        const QStringList log = t.log_lines();
        QVERIFY(log.contains(" ERROR: Drive Error"));
        // The second image is drive D, and its closing line shows that the failure of the first
        // drive did not end the whole scan.
        QVERIFY(log.contains(" End scan D:\\"));
    }

    void the_host_shows_one_box_per_drive_and_command() {
        WindowUnderTest t({fixture("fat/fat12.img"), fixture("fat/fat16.img")});
        Host& host = t.window().host();
        // disable_all and enable_all bracket one command. Within it an error opens a box once per
        // drive, while the log receives every message: three errors on drive 0 and one on drive 1
        // give two boxes and four lines.
        host.disable_all();
        t.session().CurrentDrive = 0;
        for (int i = 0; i < 3; ++i) host.out_text(" read error", MessageKind::error, true);
        t.session().CurrentDrive = 1;
        host.out_text(" read error", MessageKind::error, true);
        host.enable_all(false);
        QCOMPARE(t.boxes.size(), std::size_t{2});
        QCOMPARE(t.log_lines().count(" read error"), 4);
        host.disable_all();  // the next command shows its box again
        t.session().CurrentDrive = 0;
        host.out_text(" read error", MessageKind::error, true);
        host.enable_all(false);
        QCOMPARE(t.boxes.size(), std::size_t{3});
    }

    void the_chord_toggles_administrator_mode() {
        WindowUnderTest t({fixture("fat/fat12.img")});
        MainWindow& w = t.window();
        w.first_activation();
        w.show();
        const QString title = w.windowTitle();
        QCOMPARE(title, QString("Tallowin -  Main"));
        for (QAction* action : w.admin_actions()) QVERIFY(!action->isVisible());
        QVERIFY(!w.wipe_button_visible());

        // The key is sent to the list, not to the window, so the chord must also work while a
        // child widget has the focus.
        QTest::keyClick(w.list_view(), Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(w.windowTitle(), title + " ADMIN MODE");
        // The count matters for the loops over these actions, which would pass without checking
        // anything if the list were empty.
        QCOMPARE(w.admin_actions().size(), std::size_t{6});
        for (QAction* action : w.admin_actions()) QVERIFY(action->isVisible());
        QVERIFY(w.wipe_button_visible());
        QCOMPARE(t.settings().store().value("admin_mode").toString(), QString("1"));

        // Other modifiers held with it do not matter.
        QTest::keyClick(&w, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w.windowTitle(), title);
        for (QAction* action : w.admin_actions()) QVERIFY(!action->isVisible());
        QVERIFY(!w.wipe_button_visible());
        QCOMPARE(t.settings().store().value("admin_mode").toString(), QString("0"));

        QTest::keyClick(&w, Qt::Key_M);  // without Ctrl: nothing
        QCOMPARE(w.windowTitle(), title);
    }

    void stop_during_a_scan_interrupts_it() {
        WindowUnderTest t({fixture("fat/fat32.img")});
        MainWindow& w = t.window();
        w.show();
        // The Stop button is pressed from inside the scan's own event pumping.
        bool pressed = false;
        // start_scan doesn't return until the scan is over, so a timer of zero milliseconds can
        // fire in time only if the scan processes events itself. A QVERIFY that fails in the
        // lambda leaves just the lambda; pressed then stays false and the check after the scan
        // fails too.
        QTimer::singleShot(0, &w, [&] {
            QVERIFY(w.stop_button()->isEnabled());
            QCOMPARE(w.start_button()->text(), QString("Stop Scan"));
            w.stop_button()->click();
            pressed = true;
        });
        w.start_scan();
        QVERIFY(pressed);
        QVERIFY(t.log_lines().contains(" Process interrupted"));
        QCOMPARE(w.start_button()->text(), QString("Start Scan"));
    }

    // The Deep scan box is read when a scan starts and cannot change while
    // it runs; the progress bar then tells the pass's bytes and rate, and
    // gives back its percentage afterwards.
    void the_deep_scan_box_is_read_at_the_start_and_locked_while_it_runs() {
        // Counts the summary lines of the deep pass; the anchors make the pattern match a whole
        // log line.
        const auto deep_lines = [](const QStringList& log) {
            return log.filter(QRegularExpression("^ Deep scan: .* read, \\d+ more files found$")).size();
        };
        for (const bool deep : {false, true}) {
            WindowUnderTest t({fixture("fat/fat32.img")});
            MainWindow& w = t.window();
            w.show();
            QCOMPARE(w.deep_scan_box()->text(), QString("Deep scan"));
            QVERIFY(w.deep_scan_box()->isEnabled());
            QVERIFY(!w.carve_button()->isEnabled());
            w.deep_scan_box()->setChecked(deep);
            // The carve button needs both the checked box and at least one entry in its menu, so
            // the expected value is worked out from the menu.
            QCOMPARE(w.carve_button()->isEnabled(), deep && !w.carve_menu()->actions().isEmpty());
            bool looked = false;
            // Runs in the middle of the scan, through its event processing; looked proves that
            // these checks were reached at all.
            QTimer::singleShot(0, &w, [&] {
                QVERIFY(!w.deep_scan_box()->isEnabled());
                QVERIFY(!w.carve_button()->isEnabled());
                looked = true;
            });
            w.start_scan();
            QVERIFY(looked);
            // The pass writes one summary line when the box was checked, and none when it was not.
            QCOMPARE(deep_lines(t.log_lines()), deep ? 1 : 0);
            QCOMPARE(t.window().session().deep_scan.enabled, deep);
            QVERIFY(w.deep_scan_box()->isEnabled());
            QCOMPARE(w.findChild<QProgressBar*>("StatusProgress")->format(), QString("%p%"));
        }
    }
};

QTEST_MAIN(WindowScanTest)
#include "window_scan_test.moc"
