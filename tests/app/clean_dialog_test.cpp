// The Clean Disk dialog: its checks, the NTFS-only option, the order of the
// steps on a real mounted volume and Stop in the middle of a step, driven
// through its controls as a user would.
#include <cctype>

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/clean_disk_dialog.h"
#include "core/services.h"
#include "lang/language_table.h"
#include "mounted_volume.h"
#include "window_fixture.h"

using namespace tallowin;
using namespace tallowin::testing;

namespace {

// Empty lines are dropped, so sizes and positions in the tests count only lines with text. An
// empty log gives an empty list, on which the callers' last() and [0] would be invalid; they rely
// on the line written when the dialog is shown.
QStringList dialog_lines(const CleanDiskDialog& dialog) {
    return dialog.log_view()->toPlainText().split('\n', Qt::SkipEmptyParts);
}

void choose(CleanDiskDialog& dialog, int line) {
    dialog.drive_box()->setCurrentIndex(line);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so it is
    // sent by hand. The index is set first so that a handler reading the box sees the new line.
    emit dialog.drive_box()->activated(line);
}

// Makes and mounts a small volume, or fails the test with the reason.
std::unique_ptr<MountedVolume> mounted(VolumeKind kind) {
    std::string why;
    auto volume = MountedVolume::create(kind, 8, why);
    // The warning only logs the reason. The caller gets a null pointer and has to check it before
    // use.
    if (!volume) qWarning("cannot make and mount a volume (root, FUSE and mkntfs are needed): %s", why.c_str());
    return volume;
}

}  // namespace

// Each test builds its own WindowUnderTest, so no dialog or session state passes from one to the
// next.
class CleanDialogTest : public QObject {
    Q_OBJECT

private slots:
    void administrator_mode_shows_the_button() {
        WindowUnderTest t({});
        MainWindow& w = t.window();
        QVERIFY(!w.clean_button_visible());
        w.toggle_admin_mode();
        QVERIFY(w.clean_button_visible());
        w.toggle_admin_mode();
        QVERIFY(!w.clean_button_visible());
    }

    void opening_resets_the_dialog_and_lists_every_drive() {
        WindowUnderTest t({fixture("fat/fat16.img"), fixture("ntfs/ntfs4k.img")});
        CleanDiskDialog& dialog = t.window().clean_dialog();
        QCOMPARE(dialog.windowTitle(), QString("Tallowin - Clean Disk"));
        dialog.show();
        QStringList lines;
        for (int i = 0; i < dialog.drive_box()->count(); ++i) lines << dialog.drive_box()->itemText(i);
        // Letters are handed out at run time and kept in lower case, so the expected text is built
        // from the session instead of being fixed here.
        const QString fat = QString(QChar::fromLatin1(static_cast<char>(std::toupper(t.session().DriveList[0].letter))));
        const QString ntfs = QString(QChar::fromLatin1(static_cast<char>(std::toupper(t.session().DriveList[1].letter))));
        QCOMPARE(lines, QStringList({"[Select drive]", fat + ":\\  FAT", ntfs + ":\\  NTFS"}));
        QCOMPARE(dialog.drive_box()->currentIndex(), 0);
        QCOMPARE(dialog_lines(dialog).size(), 1);
        QVERIFY(dialog_lines(dialog)[0].startsWith(" Clean Disk module was loaded at "));

        // Moves the choice and an option away from their defaults, so that the checks after the
        // second show() can tell a reset from an untouched dialog.
        choose(dialog, 2);
        dialog.tips_option()->setChecked(true);
        dialog.hide();
        dialog.show();
        QCOMPARE(dialog.drive_box()->currentIndex(), 0);
        QVERIFY(!dialog.tips_option()->isChecked());
        // Still one line: reopening starts the log afresh instead of adding a second load line.
        QCOMPARE(dialog_lines(dialog).size(), 1);
    }

    void start_without_drive_or_option_runs_nothing() {
        WindowUnderTest t({fixture("ntfs/ntfs4k.img")});
        CleanDiskDialog& dialog = t.window().clean_dialog();
        dialog.show();
        // An option is set, so the missing drive is the only reason left to refuse the start; the
        // second half turns this round.
        dialog.tips_option()->setChecked(true);
        dialog.clean_button()->click();
        QCOMPARE(dialog_lines(dialog).last(), QString(" No drive to clean"));

        dialog.tips_option()->setChecked(false);
        choose(dialog, 1);
        dialog.clean_button()->click();
        QCOMPARE(dialog_lines(dialog).last(), QString(" No action selected"));
        // The load line and one line for each refused start. Refusals add to the log and do not
        // clear it.
        QCOMPARE(dialog_lines(dialog).size(), 3);
        QCOMPARE(dialog.clean_button()->text(), QString("Start Clean"));
        QVERIFY(!dialog.stop_button()->isEnabled());
    }

    void directory_entries_follow_the_drive_choice() {
        WindowUnderTest t({fixture("ntfs/ntfs4k.img"), fixture("fat/fat32.img")});
        CleanDiskDialog& dialog = t.window().clean_dialog();
        dialog.show();
        choose(dialog, 1);
        QVERIFY(dialog.entries_option()->isEnabled());
        // Checked on purpose: the change to FAT32 has to clear the box as well as disable it.
        dialog.entries_option()->setChecked(true);

        choose(dialog, 2);  // FAT32
        QVERIFY(!dialog.entries_option()->isEnabled());
        QVERIFY(!dialog.entries_option()->isChecked());
        // The controller holds its own copy of the options, so clearing the check box alone would
        // not be enough.
        QVERIFY(!dialog.controller().options().directory_entries);

        choose(dialog, 0);  // "[Select drive]" changes nothing
        QVERIFY(!dialog.entries_option()->isEnabled());

        choose(dialog, 1);
        QVERIFY(dialog.entries_option()->isEnabled());
    }

    void the_language_reaches_the_dialog() {
        QTemporaryDir dir;
        const QString ini = dir.filePath("settings.ini");
        // Czech translates the dialog's strings (not every language does).
        const int czech = find_language("cs")->base;
        // The language has to be in the settings file before the window is built on that same
        // file.
        AppSettings(ini).write_language(czech);
        WindowUnderTest t({}, ini);
        t.window().first_activation();
        CleanDiskDialog& dialog = t.window().clean_dialog();
        const Session& session = t.session();
        QCOMPARE(session.LanguageBase, czech);
        QVERIFY(dialog.windowTitle().endsWith(QString::fromStdString(text(session, Text::clean_title_suffix))));
        QCOMPARE(dialog.clean_button()->text(), QString::fromStdString(text(session, Text::start_clean)));
        QCOMPARE(dialog.free_space_option()->text(), QString::fromStdString(text(session, Text::clean_free_space)));
        // The comparison above would also pass if both sides had fallen back to English; this one
        // rules that out.
        QVERIFY(dialog.free_space_option()->text() != QString("Free disk space (and Master File Table Records)"));
        // Its longer captions widen the dialog instead of being cut.
        dialog.show();
        for (QWidget* caption : std::initializer_list<QWidget*>{dialog.entries_option(), dialog.tips_option(),
                                                               dialog.free_space_option(), dialog.clean_button()})
            QVERIFY(caption->width() >= caption->sizeHint().width());
        // A wider option could run under the button beside it, which the width check alone would
        // not notice.
        QVERIFY(!dialog.free_space_option()->geometry().intersects(dialog.clean_button()->geometry()));
    }

    // A real NTFS volume mounted with ntfs-3g: the three steps in their order,
    // then a run stopped during the cluster tips.
    void steps_in_order_and_stop_during_cluster_tips() {
        auto volume = mounted(VolumeKind::ntfs);
        QVERIFY2(volume, "the steps need a mounted volume");
        // Sizes run from 5000 to 62000 bytes and none is a multiple of 512, so the last cluster of
        // each file has an unused tail, whatever the cluster size.
        for (int i = 0; i < 20; ++i) {
            std::string output;
            const std::string name = volume->path("file" + std::to_string(i) + ".bin");
            QVERIFY(run_command("head -c " + std::to_string(5000 + 3000 * i) + " /dev/urandom > " + name, output));
        }
        WindowUnderTest t({QString::fromStdString(volume->image())});
        CleanDiskDialog& dialog = t.window().clean_dialog();
        // The timers below can fire only when the running clean processes events, so the pause
        // between two pumps is set to 0.
        dialog.host().pump_interval_ms = 0;
        dialog.show();
        choose(dialog, 1);
        dialog.entries_option()->setChecked(true);
        dialog.tips_option()->setChecked(true);
        dialog.free_space_option()->setChecked(true);

        bool seen_running = false;
        QTimer watch;
        watch.setInterval(0);
        connect(&watch, &QTimer::timeout, [&] {
            // One sample with all three controls in their running state is enough; later ticks
            // cannot undo it.
            if (dialog.controller().running())
                seen_running = seen_running || (!dialog.drive_box()->isEnabled() && dialog.stop_button()->isEnabled() &&
                                                 dialog.clean_button()->text() == "Stop Clean");
        });
        watch.start();
        // click() returns only when the run is over. What happens during the run is seen by the
        // timer, whose slot is called from inside this call.
        dialog.clean_button()->click();
        watch.stop();
        QVERIFY(seen_running);
        QStringList lines = dialog_lines(dialog);
        lines.removeFirst();
        const QStringList steps{" Erase directory entries ...", " Erase cluster tips ...", " Erase free space ..."};
        // indexOf gives -1 for a missing line, so starting at -1 with a strict comparison catches
        // a missing first step too: -1 > -1 is false.
        qsizetype at = -1;
        for (const QString& step : steps) {
            const qsizetype next = lines.indexOf(step);
            QVERIFY2(next > at, qPrintable(step + " is missing or out of order in:\n" + lines.join('\n')));
            at = next;
        }
        QCOMPARE(lines[lines.indexOf(steps[1]) + 1], QString(" Ok"));
        QCOMPARE(lines.last(), QString(" Ok"));
        QCOMPARE(dialog.progress()->value(), 100);

        // Stop Clean pressed while the cluster tips are erased.
        dialog.entries_option()->setChecked(false);
        bool clicked = false;
        connect(&watch, &QTimer::timeout, [&] {
            // The step's heading is the last line only until its result is logged, so this hits
            // the middle of the step. The flag is set before the click and allows just one, since
            // the same button starts and stops.
            if (!clicked && dialog_lines(dialog).last() == steps[1]) {
                clicked = true;
                dialog.clean_button()->click();
            }
        });
        watch.start();
        dialog.clean_button()->click();
        watch.stop();
        QVERIFY(clicked);
        lines = dialog_lines(dialog);
        QCOMPARE(lines.last(), QString(" Process interrupted"));
        // The log may still hold the first run's lines, so the search begins at the last cluster
        // tips heading. The free space step was checked but must not have begun.
        QVERIFY(!lines.mid(lines.lastIndexOf(steps[1])).contains(steps[2]));
        // The stop request has to be withdrawn once the run has ended; the next run starts from
        // this session.
        QVERIFY(!t.session().StopRequested);
        QCOMPARE(dialog.clean_button()->text(), QString("Start Clean"));
        QVERIFY(!dialog.stop_button()->isEnabled());
        QVERIFY(dialog.drive_box()->isEnabled());
        QVERIFY(dialog.tips_option()->isEnabled());

        // The status bar's Stop does the same.
        clicked = false;
        // Drops the earlier slots. With clicked reset, the old one would fire first and press the
        // clean button, and the Stop button would go untested.
        watch.disconnect();
        connect(&watch, &QTimer::timeout, [&] {
            if (!clicked && dialog_lines(dialog).last() == steps[1]) {
                clicked = true;
                dialog.stop_button()->click();
            }
        });
        watch.start();
        dialog.clean_button()->click();
        watch.stop();
        QVERIFY(clicked);
        QCOMPARE(dialog_lines(dialog).last(), QString(" Process interrupted"));
        QVERIFY(!t.session().StopRequested);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(CleanDialogTest)
#include "clean_dialog_test.moc"
