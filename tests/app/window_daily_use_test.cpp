// The window as a daily user meets it: the write guards the command line
// has too, whole-disk images, stops that lose nothing, the progress bar,
// the reasons behind a drive error, checked rows the list hides, language
// switches, silent failures, sorting and the list's column widths.
#include <cstring>
#include <fstream>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include "app/core_tree_model.h"
#include "app/file_list_model.h"
#include "lang/lang_text.h"
#include "lang/window_text.h"
#include "mounted_volume.h"
#include "window_fixture.h"

using namespace tallowin;
using namespace tallowin::testing;

namespace {

constexpr int32_t kGermanBase = 30000;

QByteArray file_hash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A copy of an NTFS fixture mounted with ntfs-3g, unmounted however the test ends.
class MountedCopy {
public:
    explicit MountedCopy(const QString& fixture_image) {
        image_ = dir_.filePath("volume.img");
        point_ = dir_.filePath("mnt");
        QFile::copy(fixture_image, image_);
        QDir().mkpath(point_);
        std::string output;
        mounted_ = run_command("ntfs-3g " + image_.toStdString() + " " + point_.toStdString(), output);
        why_ = QString::fromStdString(output);
    }
    ~MountedCopy() {
        std::string output;
        if (mounted_) run_command("fusermount -u " + point_.toStdString() + " || umount " + point_.toStdString(), output);
    }
    bool mounted() const { return mounted_; }
    QString why() const { return why_; }
    const QString& image() const { return image_; }
    const QString& point() const { return point_; }

private:
    QTemporaryDir dir_;
    QString image_;
    QString point_;
    QString why_;
    bool mounted_ = false;
};

// A whole-disk image with an MBR and two partitions that hold copies of
// the FAT12 and the 512-byte-record NTFS fixtures.
QString make_two_partition_disk(const QTemporaryDir& dir) {
    const QString path = dir.filePath("disk.img");
    QFile fat(fixture("fat/fat12.img"));
    QFile ntfs(fixture("ntfs/ntfs512.img"));
    if (!fat.open(QIODevice::ReadOnly) || !ntfs.open(QIODevice::ReadOnly)) return {};
    const QByteArray first = fat.readAll();
    const QByteArray second = ntfs.readAll();
    const uint32_t start1 = 2048;
    const uint32_t sectors1 = static_cast<uint32_t>(first.size() / 512);
    const uint32_t start2 = start1 + ((sectors1 + 2047) / 2048) * 2048;
    const uint32_t sectors2 = static_cast<uint32_t>(second.size() / 512);
    QByteArray disk(static_cast<qsizetype>(start2 + sectors2) * 512, '\0');
    const auto entry = [&](int slot, uint8_t type, uint32_t start, uint32_t count) {
        char* e = disk.data() + 0x1BE + 16 * slot;
        e[4] = static_cast<char>(type);
        for (int i = 0; i < 4; ++i) {
            e[8 + i] = static_cast<char>((start >> (8 * i)) & 0xFF);
            e[12 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
        }
    };
    entry(0, 0x01, start1, sectors1);
    entry(1, 0x07, start2, sectors2);
    disk[510] = static_cast<char>(0x55);
    disk[511] = static_cast<char>(0xAA);
    std::memcpy(disk.data() + static_cast<qsizetype>(start1) * 512, first.constData(), static_cast<std::size_t>(first.size()));
    std::memcpy(disk.data() + static_cast<qsizetype>(start2) * 512, second.constData(), static_cast<std::size_t>(second.size()));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(disk) != disk.size()) return {};
    return path;
}

// The row of the list that shows `name`, or -1.
int row_named(MainWindow& w, const QString& name) {
    for (int row = 0; row < w.file_model().rowCount(); ++row)
        if (w.file_model().index(row, 0).data().toString() == name) return row;
    return -1;
}

bool checked(MainWindow& w, int row) {
    return w.file_model().index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

QProgressBar* progress_bar(MainWindow& w) { return w.findChild<QProgressBar*>("StatusProgress"); }

}  // namespace

class WindowDailyUseTest : public QObject {
    Q_OBJECT

private slots:
    // Faults 1 and 2: the window passes the guards of the command line on an
    // image mounted through FUSE.
    void writes_onto_a_mounted_image_are_refused_or_asked() {
        MountedCopy volume(fixture("ntfs/ntfs512.img"));
        QVERIFY2(volume.mounted(), qPrintable("ntfs-3g could not mount the copy: " + volume.why()));
        WindowUnderTest t({volume.image()});
        MainWindow& w = t.window();
        w.first_activation();
        w.start_scan();
        QVERIFY(w.file_model().rowCount() > 0);
        for (int row = 0; row < w.file_model().rowCount(); ++row) w.list_cell_clicked(row, 0, false);
        const QByteArray before = file_hash(volume.image());

        // Wipe: refused with a box that says where it is mounted; no question.
        w.toggle_admin_mode();
        t.answer = true;
        w.start_wipe();
        QVERIFY(t.questions.isEmpty());
        QCOMPARE(t.boxes.size(), std::size_t{1});
        QCOMPARE(t.boxes[0].kind, MessageKind::error);
        QVERIFY2(t.boxes[0].text.contains(volume.point()), qPrintable(t.boxes[0].text));
        QVERIFY(!t.log_lines().contains(" Start wipe"));
        QCOMPARE(file_hash(volume.image()), before);

        // Undelete into the image's own mount point: the question first, and
        // a No leaves the volume alone.
        t.answer = false;
        w.target_edit()->setText(volume.point());
        w.start_undelete();
        QCOMPARE(t.questions.size(), 1);
        QVERIFY2(t.questions[0].contains(volume.image()), qPrintable(t.questions[0]));
        QVERIFY(!t.log_lines().contains(" Start undelete"));
        QVERIFY(checked(w, 0));
    }

    // Fault 3: a whole-disk image is one drive per partition, scanned whole.
    void a_whole_disk_image_is_one_drive_per_partition() {
        QTemporaryDir dir;
        const QString disk = make_two_partition_disk(dir);
        QVERIFY(!disk.isEmpty());
        int alone = 0;
        for (const char* image : {"fat/fat12.img", "ntfs/ntfs512.img"}) {
            WindowUnderTest single({fixture(image)});
            single.window().start_scan();
            alone += single.window().file_model().rowCount();
        }
        WindowUnderTest t({disk});
        t.watch_models();
        MainWindow& w = t.window();
        QCOMPARE(t.session().DriveList.size(), std::size_t{2});
        QTreeWidgetItem* root = w.drive_tree()->topLevelItem(0);
        QVERIFY(root->child(0)->text(0).endsWith("disk.img #1"));
        QVERIFY(root->child(1)->text(0).endsWith("disk.img #2"));
        QCOMPARE(root->child(1)->checkState(0), Qt::Checked);
        w.show();
        w.start_scan();
        QVERIFY(t.boxes.empty());
        QVERIFY(!t.log_lines().contains(" ERROR: Drive Error"));
        QCOMPARE(w.file_model().rowCount(), alone);
        // A finding of the second partition previews its own bytes.
        const int small = row_named(w, "small.txt");
        QVERIFY(small >= 0);
        w.list_view()->setFocus();
        w.list_view()->selectRow(small);
        QVERIFY(w.preview_mode());
        QVERIFY(w.preview_body()->isVisible());
        QVERIFY(!w.preview_text()->isVisible());
    }

    // Faults 4 and 5: Stop during an undelete keeps the file in progress
    // checked (its copy so far as NAME.part), the bar where it stopped, and a
    // second run completes it; an undelete moves the bar file by file.
    void a_stopped_undelete_is_completed_by_the_next_run() {
        QTemporaryDir target;
        WindowUnderTest t({fixture("fat/fat32.img")});
        MainWindow& w = t.window();
        w.host().pump_interval_ms = 0;
        w.first_activation();
        w.start_scan();
        w.target_edit()->setText(target.path());
        const int big = row_named(w, "_EEP.DAT");
        const int later = row_named(w, "A rather long file name spanning three entries.dat");
        QVERIFY(big >= 0 && later >= 0);
        w.list_cell_clicked(big, 0, false);
        w.list_cell_clicked(later, 0, false);

        QTimer::singleShot(0, &w, [&] { w.stop_button()->click(); });
        w.start_undelete();
        QVERIFY(t.log_lines().contains(" Undelete process interrupted"));
        QVERIFY(QFile::exists(target.filePath("_EEP.DAT.part")));
        QVERIFY(checked(w, big));
        QVERIFY(checked(w, later));
        QVERIFY(w.undelete_button()->isEnabled());
        QVERIFY2(progress_bar(w)->value() < 100, qPrintable(QString::number(progress_bar(w)->value())));

        QList<int> seen;
        connect(progress_bar(w), &QProgressBar::valueChanged, this, [&](int value) { seen << value; });
        w.start_undelete();
        QCOMPARE(QFileInfo(target.filePath("_EEP.DAT")).size(), 3884);
        QCOMPARE(QFileInfo(target.filePath("A rather long file name spanning three entries.dat")).size(), 2683);
        QVERIFY(!checked(w, big));
        QVERIFY(!checked(w, later));
        QCOMPARE(progress_bar(w)->value(), 100);
        // Between the two files the bar shows the first one's share.
        QVERIFY2(std::any_of(seen.begin(), seen.end(), [](int v) { return v > 0 && v < 100; }),
                 qPrintable(QString("values: %1").arg(seen.size())));

        // The bar stays where a stopped scan stopped, too.
        QTimer::singleShot(0, &w, [&] { w.stop_button()->click(); });
        w.start_scan();
        QVERIFY(t.log_lines().contains(" Process interrupted"));
        QVERIFY(progress_bar(w)->value() < 100);
    }

    // Fault 6: a drive that cannot be opened says why; a scan that read no
    // drive gives no total before "No drives to scan".
    void a_drive_error_says_why() {
        QTemporaryDir dir;
        const QString gone = dir.filePath("gone.img");
        QVERIFY(QFile::copy(fixture("fat/fat12.img"), gone));
        WindowUnderTest t({gone});
        QVERIFY(QFile::remove(gone));
        t.window().start_scan();
        const QStringList log = t.log_lines();
        const int error = log.indexOf(" ERROR: Drive Error");
        QVERIFY(error >= 0);
        QCOMPARE(log.value(error + 1), " " + gone + ": cannot be opened: No such file or directory");
        QVERIFY(!log.join('\n').contains("potentially recoverable"));
        QCOMPARE(log.last(), QString(" No drives to scan"));
    }

    // Fault 7: nothing to act on while nothing is checked; checked rows the
    // view hides are named in the questions before acting.
    void checked_rows_the_view_hides_are_named_before_acting() {
        QTemporaryDir target;
        WindowUnderTest t({fixture("fat/fat12.img")});
        MainWindow& w = t.window();
        w.first_activation();
        w.toggle_admin_mode();
        w.start_scan();
        QToolButton* wipe = w.findChild<QToolButton*>("WipeAdvToolButton");
        QVERIFY(!w.undelete_button()->isEnabled());
        QVERIFY(!wipe->isEnabled());
        w.list_cell_clicked(0, 0, false);
        QVERIFY(w.undelete_button()->isEnabled());
        QVERIFY(wipe->isEnabled());
        w.list_cell_clicked(0, 0, false);
        QVERIFY(!w.undelete_button()->isEnabled());

        // Check everything, then show only the drive's root folder.
        for (int row = 0; row < w.file_model().rowCount(); ++row) w.list_cell_clicked(row, 0, false);
        const int all = w.file_model().rowCount();
        CoreTreeModel& folders = w.folder_model();
        auto* folder_view = w.findChild<QTreeView*>("FolderHTMLTreeView");
        folder_view->setCurrentIndex(folders.index(0, 0, folders.index(0, 0)));
        const int shown = w.file_model().rowCount();
        QVERIFY(shown > 0 && shown < all);
        const QString counts = QString("%1 files are checked, %2 of them hidden").arg(all).arg(all - shown);

        w.target_edit()->setText(target.path());
        t.answer = false;
        w.start_undelete();
        QCOMPARE(t.questions.size(), 1);
        QVERIFY2(t.questions[0].contains(counts), qPrintable(t.questions[0]));
        QVERIFY(QDir(target.path()).isEmpty());

        w.start_wipe();
        QCOMPARE(t.questions.size(), 2);
        QVERIFY(t.questions[1].startsWith("Are you sure? Press YES to proceed with wipe."));
        QVERIFY2(t.questions[1].contains(counts), qPrintable(t.questions[1]));
        QVERIFY(!t.log_lines().contains(" Start wipe"));
    }

    // Fault 8: "My Computer" of both trees, the type names and the preview's
    // notice follow a language switch at once.
    void a_language_switch_reaches_the_trees_and_the_preview() {
        WindowUnderTest t({fixture("fat/fat12.img")});
        MainWindow& w = t.window();
        w.first_activation();
        w.show();
        w.start_scan();
        const int text_row = row_named(w, "_EPORT.TXT");
        QVERIFY(text_row >= 0);
        w.list_view()->selectRow(text_row);
        QVERIFY(w.preview_mode());
        w.set_language(kGermanBase);
        const QString computer = QString::fromStdString(lang_text(kGermanBase, Text::my_computer));
        QCOMPARE(w.folder_model().index(0, 0).data().toString(), computer);
        const QModelIndex types_root = w.types_model().index(0, 0);
        QCOMPARE(types_root.data().toString(), computer);
        QStringList types;
        for (int row = 0; row < w.types_model().rowCount(types_root); ++row)
            types << w.types_model().index(row, 0, types_root).data().toString();
        const QString text_documents = QString::fromStdString(type_name_text(kGermanBase, "Text Documents"));
        QVERIFY(text_documents != "Text Documents");
        QVERIFY2(types.contains(text_documents + " (13)"), qPrintable(types.join(", ")));
        QVERIFY(!w.preview_text()->text().contains("Preview is not available"));
    }

    // Fault 9: what nothing opens is shown to copy; an image that cannot be
    // listed is named in the log and takes no letter.
    void silent_failures_speak() {
        QTemporaryDir dir;
        const QString empty = dir.filePath("empty.img");
        QVERIFY(QFile(empty).open(QIODevice::WriteOnly));
        WindowUnderTest t({empty, fixture("fat/fat12.img")});
        MainWindow& w = t.window();
        w.open_url = [](const QUrl&) { return false; };
        w.first_activation();
        QVERIFY2(t.log_lines().contains(" Not listed: " + empty + " (empty: 0 bytes)"), qPrintable(t.log_lines().join('\n')));
        QCOMPARE(t.session().DriveList.size(), std::size_t{1});
        QCOMPARE(t.session().DriveList[0].letter, 'c');

        w.findChild<QToolButton*>("UpdateAdvToolButton")->click();
        QCOMPARE(t.boxes.size(), std::size_t{1});
        QVERIFY2(t.boxes[0].text.contains("/download.html"), qPrintable(t.boxes[0].text));
        w.target_edit()->setText(dir.path());
        w.open_address(QUrl::fromLocalFile(dir.path()));
        QVERIFY(t.boxes.back().text.endsWith(dir.path()));
    }

    // Fault 10: the header shows the sort, a second click reverses it, and
    // equal keys keep their order however often the same sort is asked.
    void header_sorting_shows_reverses_and_is_stable() {
        WindowUnderTest t({fixture("fat/fat32.img")});
        MainWindow& w = t.window();
        w.first_activation();
        w.show();
        w.start_scan();
        QHeaderView* header = w.list_view()->horizontalHeader();
        const auto names = [&] {
            QStringList rows;
            for (int row = 0; row < w.file_model().rowCount(); ++row) rows << w.file_model().index(row, 0).data().toString();
            return rows;
        };
        const auto click = [&](int section) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
        };
        click(2);  // Status: best first
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), 2);
        const Qt::SortOrder first_order = header->sortIndicatorOrder();
        const QStringList best_first = names();
        QCOMPARE(w.file_model().index(0, 2).data().toString(), QString("Very Good"));
        click(2);  // reversed
        QVERIFY(w.sort_reversed());
        QVERIFY(header->sortIndicatorOrder() != first_order);
        QCOMPARE(w.file_model().index(0, 2).data().toString(), QString("Overwritten"));
        click(2);  // back, with the ties where they were
        QCOMPARE(names(), best_first);
        w.sort_combo()->setCurrentIndex(3);  // the same key from the box
        QCOMPARE(names(), best_first);
        w.sort_combo()->setCurrentIndex(0);
        w.sort_combo()->setCurrentIndex(1);
        QCOMPARE(header->sortIndicatorSection(), 0);
    }

    // Fault 11: columns fit their contents (capped), a width the user gives
    // is remembered, and the status bar's cells never touch.
    void the_list_and_the_status_bar_fit() {
        QTemporaryDir dir;
        const QString settings = dir.filePath("settings.ini");
        {
            WindowUnderTest t({fixture("fat/fat32.img")}, settings);
            MainWindow& w = t.window();
            w.first_activation();
            w.show();
            w.start_scan();
            const QFontMetrics metrics(w.list_view()->font());
            const int name = metrics.horizontalAdvance("A rather long file name spanning three entries.dat");
            QVERIFY2(w.list_view()->columnWidth(0) > name, qPrintable(QString::number(w.list_view()->columnWidth(0))));
            QVERIFY(w.list_view()->columnWidth(1) >= metrics.horizontalAdvance("C:\\Docs\\Old\\Deep\\Gone folder\\"));
            w.list_view()->horizontalHeader()->resizeSection(1, 123);  // as a drag does
            w.start_scan();
            QCOMPARE(w.list_view()->columnWidth(1), 123);

            w.resize(w.minimumSizeHint());
            QTest::qWait(20);
            const QStringList cells{"StatusVersion", "StatusFilter", "StatusFiles"};
            for (int i = 0; i + 1 < cells.size(); ++i) {
                auto* left = w.findChild<QLabel*>(cells[i]);
                auto* right = w.findChild<QLabel*>(cells[i + 1]);
                QVERIFY(left->width() >= left->sizeHint().width());
                QVERIFY2(left->geometry().right() < right->geometry().left(), qPrintable(QString("%1 %2 %3 %4 window %5").arg(left->x()).arg(left->width()).arg(right->x()).arg(right->width()).arg(w.width())));
            }
            // Every caption whole in the longest languages of the column.
            for (const int32_t base : {kGermanBase, 20000}) {
                w.set_language(base);
                QHeaderView* header = w.list_view()->horizontalHeader();
                const QFontMetrics header_metrics(header->font());
                for (int c = 0; c < 6; ++c) {
                    const QString caption = w.file_model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
                    QVERIFY2(header->sectionSize(c) > header_metrics.horizontalAdvance(caption),
                             qPrintable(QString("%1: %2").arg(base).arg(caption)));
                }
            }
        }
        WindowUnderTest again({fixture("fat/fat32.img")}, settings);
        again.window().first_activation();
        again.window().start_scan();
        QCOMPARE(again.window().list_view()->columnWidth(1), 123);
    }
};

QTEST_MAIN(WindowDailyUseTest)
#include "window_daily_use_test.moc"
