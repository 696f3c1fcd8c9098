// The language column and the switch: its 27 buttons, the captions the
// switch rewrites in the window and the filter dialog, the dialogs' hooks,
// and the "language" setting it writes or removes.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QPlainTextEdit>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>

#include "app/clean_disk_dialog.h"
#include "app/file_list_model.h"
#include "app/filter_dialog.h"
#include "core/services.h"
#include "lang/lang_text.h"
#include "lang/language_table.h"
#include "lang/window_text.h"
#include "window_fixture.h"

using namespace tallowin;
using namespace tallowin::testing;

namespace {

// Expected captions are read from the language table by base and text id, so rewording a
// translation needs no change in these tests.
QString in(int32_t base, Text id) { return QString::fromStdString(lang_text(base, id)); }
// Steps from one text id to a later one by its number, so the ids that follow `first` must stay
// consecutive: `sort_none` with offset 4 is the text four ids further on.
QString in(int32_t base, Text first, int offset) { return in(base, static_cast<Text>(static_cast<int>(first) + offset)); }

// Goes from language code to table entry to the button whose object name the entry gives. The code
// must be in the table, because the result of the lookup is dereferenced at once.
QToolButton* button_of(MainWindow& w, const char* code) {
    const std::string name = find_language(code)->button;
    for (QToolButton* button : w.language_buttons())
        if (button->objectName().toStdString() == name) return button;
    return nullptr;
}

}  // namespace

// Languages are switched here by clicking their buttons, as a user would. The expected texts then
// come from the clicked language's base number, which is also what the session and the settings
// hold.
class WindowLanguageTest : public QObject {
    Q_OBJECT

private slots:
    void the_column_holds_every_language_in_order() {
        WindowUnderTest t({});
        MainWindow& w = t.window();
        // The caption starts with a no-break space (U+00A0); an ordinary space would not compare
        // equal.
        QCOMPARE(w.language_header()->text(), QChar(0xA0) + QString("Lng"));
        const auto& column = language_column();
        // The sizes must agree before the loop, which uses one index for both lists; a failed
        // QCOMPARE leaves the test here.
        QCOMPARE(w.language_buttons().size(), column.size());
        QCOMPARE(column.size(), std::size_t{27});
        for (std::size_t i = 0; i < column.size(); ++i) {
            QToolButton* button = w.language_buttons()[i];
            QCOMPARE(button->objectName().toStdString(), column[i].button);
            QCOMPARE(button->toolTip().toStdString(), column[i].own_name);
            // Its flag, drawn from the compiled-in picture.
            QVERIFY2(!button->icon().pixmap(QSize(16, 11)).isNull(), column[i].code.c_str());
            QCOMPARE(button->size(), QSize(26, 18));
        }
        // The loop only ties the buttons to the table, so these two names pin the ends of the
        // order itself.
        QCOMPARE(w.language_buttons().front()->objectName(), QString("EnglishAdvToolButton"));
        QCOMPARE(w.language_buttons().back()->objectName(), QString("ArabicAdvToolButton"));
    }

    void a_click_rewrites_the_captions_and_keeps_the_choice() {
        WindowUnderTest t({fixture("fat/fat12.img")});
        t.watch_models();
        MainWindow& w = t.window();
        FilterDialog& d = *w.filter_dialog();
        w.first_activation();
        w.start_scan();
        int hook_calls = 0;
        // Counts one call per switch: three from the loop below, then a fourth for the return to
        // English.
        w.add_retranslate_hook([&] { ++hook_calls; });
        // With admin mode on, the title has two translated parts, and both must change at each
        // switch.
        w.toggle_admin_mode();
        // Unapplied choices in the dialog's lists go back to their first items.
        d.date_kind()->setCurrentIndex(1);
        d.size_kind()->setCurrentIndex(1);
        // The window's own sort list is moved off its first item too. Only the first pass can show
        // the reset, since later passes already start from index 0.
        w.sort_combo()->setCurrentIndex(2);

        // The switches follow one another without going back to English, so each pass after the
        // first starts from another translation's captions.
        for (const char* code : {"de", "ru", "ja"}) {
            const int32_t base = find_language(code)->base;
            button_of(w, code)->click();
            QCOMPARE(t.session().LanguageBase, base);
            QCOMPARE(w.windowTitle(), "Tallowin" + in(base, Text::main_title_suffix) + in(base, Text::admin_mode_suffix));
            QCOMPARE(w.start_button()->text(), in(base, Text::start_scan));
            QCOMPARE(w.navigation()->itemText(0), in(base, Text::drives_panel));
            QCOMPARE(w.drives_section()->title(), in(base, Text::fast_search) + " (1)");
            QCOMPARE(w.sort_combo()->itemText(4), in(base, Text::sort_none, 4));
            QCOMPARE(w.sort_combo()->currentIndex(), 0);
            // Asked through the view's own model, so this is the header text the list really
            // shows.
            QCOMPARE(w.list_view()->model()->headerData(2, Qt::Horizontal).toString(), in(base, Text::column_status));
            QCOMPARE(w.filter_panel()->text(), in(base, Text::filter_off));
            // Only the prefix is translated; the total of 19 from the scan has to survive the
            // switch.
            QCOMPARE(w.files_panel()->text(), in(base, Text::files_counter_prefix) + "19");
            QCOMPARE(w.keep_folder()->text(), in(base, Text::keep_folder_structure));
            QCOMPARE(w.add_image_action()->text(),
                     QString::fromStdString(window_text(base, WindowText::add_disk_image)));
            // The node's whole text, then where it comes from.
            QVERIFY(w.drive_tree()->topLevelItem(0)->child(0)->toolTip(0).endsWith(
                "\n" + QString::fromStdString(window_text(base, WindowText::drive_image_hint)).arg(fixture("fat/fat12.img"))));
            QCOMPARE(d.windowTitle(), "Tallowin" + in(base, Text::filter_title_suffix));
            QCOMPARE(d.name_box()->text(), in(base, Text::filter_name_label));
            QCOMPARE(d.date_kind()->currentIndex(), 0);
            QCOMPARE(d.date_kind()->currentText(), in(base, Text::filter_modified_date));
            QCOMPARE(d.size_kind()->currentText(), in(base, Text::filter_at_least));
            QCOMPARE(d.cancel_button()->text(), in(base, Text::cancel));
            QCOMPARE(d.hide_temporary()->text(), in(base, Text::hide_temporary));
            // The Clean Disk dialog follows through its hook (Russian has its texts,
            // German and Japanese show them in English).
            CleanDiskDialog& clean = w.clean_dialog();
            QCOMPARE(clean.windowTitle(), "Tallowin" + in(base, Text::clean_title_suffix));
            QCOMPARE(clean.tips_option()->text(), in(base, Text::clean_cluster_tips));
            QCOMPARE(clean.free_space_option()->text(), in(base, Text::clean_free_space));
            // Each button still names its own language.
            QCOMPARE(button_of(w, "fr")->toolTip(), QString("Français"));
            // The setting is the base written as a decimal number, not the language code: after
            // the Japanese pass it is "40000".
            QCOMPARE(t.settings().store().value("language").toString(), QString::number(base));
            // The status column is wide enough for every status word.
            const QFontMetrics metrics(w.list_view()->font());
            QVERIFY(w.list_view()->columnWidth(2) > metrics.horizontalAdvance(in(base, Text::status_overwritten)));
        }
        QCOMPARE(hook_calls, 3);
        // The filter itself is untouched by the switches.
        QVERIFY(!filter_is_on(w.workspace().views.ViewFilter));

        // Every language holds every text: no English left in Japanese.
        QCOMPARE(d.hide_overwritten()->text(), in(40000, Text::hide_overwritten));
        // If the table itself gave the English text for Japanese, the comparison above would still
        // hold, so the English wording is ruled out separately.
        QVERIFY(d.hide_overwritten()->text() != "Hide overwritten files");

        // English removes the value, so the default applies at the next start.
        button_of(w, "en")->click();
        QVERIFY(!t.settings().store().contains("language"));
        // Literal strings this time, which pin the English wording independently of the table.
        // Admin mode has stayed on through all four switches.
        QCOMPARE(w.windowTitle(), QString("Tallowin -  Main ADMIN MODE"));
        QCOMPARE(w.start_button()->text(), QString("Start Scan"));
        QCOMPARE(hook_calls, 4);
    }

    void right_to_left_captions_end_with_their_mark_on_the_left() {
        WindowUnderTest t({});
        MainWindow& w = t.window();
        w.first_activation();
        const int32_t hebrew = find_language("he")->base;
        button_of(w, "he")->click();
        // The mark after the final ":" keeps it inside the right-to-left run.
        const QString caption = w.filter_dialog()->name_box()->text();
        // The table's text has no mark of its own; the expected caption is that text with U+200F
        // added at the end.
        QCOMPARE(caption, in(hebrew, Text::filter_name_label) + QChar(0x200F));
        // The window itself stays left to right even in Hebrew, so a caption has to carry its
        // direction in its own characters.
        QVERIFY(w.layoutDirection() == Qt::LeftToRight);
        // Log lines of the language read from the right; earlier ones keep
        // their direction.
        w.append_log(" Hebrew line");
        // The switch has to come between the two log lines, since each line takes the direction of
        // the language in force when it is appended.
        button_of(w, "en")->click();
        w.append_log(" English line");
        const QTextDocument* log = w.log_view()->document();
        // Counting back from the end relies on each append making one block and on the switch
        // logging nothing: the Hebrew line is second to last, the English one last.
        QCOMPARE(log->findBlockByNumber(log->blockCount() - 2).blockFormat().layoutDirection(), Qt::RightToLeft);
        QCOMPARE(log->lastBlock().blockFormat().layoutDirection(), Qt::LeftToRight);
    }

    void a_path_of_right_to_left_folders_keeps_them_in_order_from_the_drive() {
        // A path with no right-to-left letters comes back unchanged, with no invisible characters
        // added.
        QCOMPARE(displayed_path("C:\\Docs\\Old\\"), QString("C:\\Docs\\Old\\"));
        const QString first = QString::fromUtf8("\u0627\u0644\u0645\u062c\u0644\u062f");  // Arabic
        const QString second = QString::fromUtf8("\u05ea\u05de\u05d5\u05e0\u05d5\u05ea");  // Hebrew
        // Two right-to-left names with only a backslash between them would normally join into one
        // run, which puts the second folder to the left of the first.
        const QString path = "C:\\" + first + "\\" + second + "\\Music\\";
        const QString shown = displayed_path(path.toStdString());
        // The order must hold whichever base direction the surrounding text has.
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            QTextLayout layout(shown, QFont());
            QTextOption option;
            option.setTextDirection(direction);
            layout.setTextOption(option);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            // Wide enough to keep the whole path on one line, so that the x positions can be
            // compared.
            line.setLineWidth(2000);
            layout.endLayout();
            // Where the characters of each part lie, left to right.
            const auto span = [&](const QString& part) {
                // Searched in the displayed string rather than in `path`, because added direction
                // characters would shift the offsets.
                const qsizetype at = shown.indexOf(part);
                qreal low = 1e9, high = -1e9;
                // Only positions inside the part are measured, because at its edges, where the
                // direction may change, a cursor position can belong to either side. "C:" gives
                // one position, "Music" four.
                for (qsizetype i = at + 1; i < at + part.size(); ++i) {
                    low = std::min(low, line.cursorToX(static_cast<int>(i)));
                    high = std::max(high, line.cursorToX(static_cast<int>(i)));
                }
                return std::pair{low, high};
            };
            const auto drive = span("C:"), one = span(first), two = span(second), music = span("Music");
            // Each part must end before the next begins. Lowest and highest x are compared, so the
            // reading direction inside a part does not matter.
            QVERIFY2(drive.second < one.first && one.second < two.first && two.second < music.first,
                     direction == Qt::LeftToRight ? "left to right" : "right to left");
        }
    }
};

// Supplies a main() with the QApplication that widgets and fonts need. The .moc include after it
// is required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(WindowLanguageTest)
#include "window_language_test.moc"
