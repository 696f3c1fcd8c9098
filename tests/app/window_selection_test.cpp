// Check boxes of the file list: clicks in the first column, Shift ranges,
// Space, the three menu commands, and the "Total file size" label.
#include <QAction>
#include <QMenu>
#include <QTableView>
#include <QTest>

#include "app/file_list_model.h"
#include "views/folder_filter.h"
#include "window_fixture.h"

using namespace tallowin;
using namespace tallowin::testing;

// Drives the main window with simulated clicks, keys and menu commands, then compares the check
// states in the model with the session's SelectedBytes and the total label. Each test starts from
// a new window and calls fill, which stores ten equal findings, applies the folder filter and
// waits for the window to be exposed, because clicks are aimed at cell rectangles on screen. With
// equal sizes, an expected total is the number of checked findings times 2,500.
class WindowSelectionTest : public QObject {
    Q_OBJECT

    // Ten findings of 2,500 bytes each (row r is finding r), shown in the list.
    void fill(WindowUnderTest& t) {
        Session& s = t.session();
        s.FoundFiles.resize(10);
        for (int i = 0; i < 10; ++i) {
            FileInfo& file = s.FoundFiles[static_cast<std::size_t>(i)];
            file.name = "file" + std::to_string(i) + ".txt";
            file.path = "C:\\";
            file.size = 2500;
            file.file_system = FileSystem::fat;
            file.letter = 'c';
            file.entry_id = i;
        }
        // Kept equal to the vector's size, which resize does not do for this separate counter.
        s.FoundCount = 10;
        set_folder_filter(s, t.window().workspace().views, kAllFindings);
        t.window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&t.window()));
    }

    // visualRect answers in viewport coordinates, so the click goes to the viewport and not to the
    // table itself. The row must be scrolled into view.
    static void click(MainWindow& w, int row, int column, Qt::KeyboardModifiers modifiers = {}) {
        QTableView* list = w.list_view();
        const QRect cell = list->visualRect(list->model()->index(row, column));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, cell.center());
    }

    // Rows come out in ascending order, so the result can be compared directly with a literal
    // list.
    static std::vector<int> checked_rows(WindowUnderTest& t) {
        std::vector<int> rows;
        for (int r = 0; r < t.window().file_model().rowCount(); ++r)
            if (t.window().file_model().index(r, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked) rows.push_back(r);
        return rows;
    }

    // The caption must match exactly; without a match the result is nullptr.
    static QAction* menu_item(MainWindow& w, const QString& caption) {
        for (QAction* action : w.findChild<QMenu*>("AdvPopupMenu")->actions())
            if (action->text() == caption) return action;
        return nullptr;
    }

private slots:
    void a_click_in_the_first_column_toggles_and_shows_the_total() {
        WindowUnderTest t({});
        t.watch_models();
        fill(t);
        MainWindow& w = t.window();
        QVERIFY(!w.total_visible());
        click(w, 4, 0);
        QCOMPARE(checked_rows(t), std::vector<int>{4});
        QVERIFY(w.total_visible());
        // The label drops the fraction after summing: one file of 2,500 bytes shows 2, but five
        // files show 12 and not 5 times 2.
        QCOMPARE(w.total_text(), QString("Total file size:  <b>2 Kb</b>"));
        QCOMPARE(t.session().SelectedBytes, 2500);
        click(w, 4, 1);  // another column changes no check
        QCOMPARE(checked_rows(t), std::vector<int>{4});
        click(w, 4, 0);
        QVERIFY(checked_rows(t).empty());
        QVERIFY(!w.total_visible());
        QCOMPARE(t.session().SelectedBytes, 0);
    }

    void shift_ranges_run_from_the_click_to_the_anchor() {
        WindowUnderTest t({});
        fill(t);
        MainWindow& w = t.window();
        // No anchor yet: rows 5 down to 0.
        click(w, 5, 0, Qt::ShiftModifier);
        QCOMPARE(checked_rows(t), (std::vector<int>{0, 1, 2, 3, 4, 5}));
        QCOMPARE(t.session().SelectedBytes, 6 * 2500);
        // A Shift click moves the anchor too, so the next range starts from here.
        QCOMPARE(t.session().LastClickedRow, 5);


        // A second window with its own session is needed, since the first one already has an
        // anchor and checked rows.
        WindowUnderTest u({});
        fill(u);
        MainWindow& v = u.window();
        click(v, 3, 0);
        click(v, 7, 0, Qt::ShiftModifier);  // row 7 was unchecked: 7 down to 3 all checked
        QCOMPARE(checked_rows(u), (std::vector<int>{3, 4, 5, 6, 7}));
        // Row 3 was checked before the range reached it and must not be counted twice: 12,500
        // bytes, not 15,000.
        QCOMPARE(u.session().SelectedBytes, 5 * 2500);
        QCOMPARE(v.total_text(), QString("Total file size:  <b>12 Kb</b>"));

        // Upward from the anchor: rows 2 to 7 take row 2's new state (checked).
        click(v, 2, 0, Qt::ShiftModifier);
        QCOMPARE(checked_rows(u), (std::vector<int>{2, 3, 4, 5, 6, 7}));
        click(v, 1, 2, Qt::ShiftModifier);  // outside the first column only moves the anchor
        QCOMPARE(u.session().LastClickedRow, 1);
        QCOMPARE(checked_rows(u), (std::vector<int>{2, 3, 4, 5, 6, 7}));
    }

    void space_toggles_the_focused_row() {
        WindowUnderTest t({});
        fill(t);
        MainWindow& w = t.window();
        w.list_view()->setFocus();
        // The current cell is in column 2, yet Space changes the check of its row in column 0.
        w.list_view()->setCurrentIndex(w.file_model().index(6, 2));
        QTest::keyClick(w.list_view(), Qt::Key_Space);
        QCOMPARE(checked_rows(t), std::vector<int>{6});
        QCOMPARE(w.total_text(), QString("Total file size:  <b>2 Kb</b>"));
        QTest::keyClick(w.list_view(), Qt::Key_Space);
        QVERIFY(checked_rows(t).empty());
        QVERIFY(!w.total_visible());
    }

    void menu_commands_act_on_the_visible_rows() {
        WindowUnderTest t({});
        fill(t);
        MainWindow& w = t.window();
        menu_item(w, "UnSelect All Files")->trigger();
        QVERIFY(!w.total_visible());
        menu_item(w, "Select All Files")->trigger();
        menu_item(w, "Select All Files")->trigger();
        // The second Select All finds the rows already checked and must add nothing: 25,000 bytes,
        // not 50,000.
        QCOMPARE(t.session().SelectedBytes, 10 * 2500);
        QCOMPARE(checked_rows(t).size(), std::size_t{10});
        // Unchecks row 0 and leaves 1 to 9 checked, so reversing leaves row 0 alone.
        click(w, 0, 0);
        menu_item(w, "Reverse selection")->trigger();
        QCOMPARE(checked_rows(t), std::vector<int>{0});
        QCOMPARE(t.session().SelectedBytes, 2500);
        // A hidden finding keeps its check and its share of the total.
        t.session().FoundFiles[9].checked = true;
        // The check was set behind the model's back, so the sum is raised by hand: 5,000 with row
        // 0. Unselecting the visible rows then takes off 2,500.
        t.session().SelectedBytes += 2500;
        t.session().FoundFiles[9].name = "";  // no longer listed
        set_folder_filter(t.session(), w.workspace().views, kAllFindings);
        menu_item(w, "UnSelect All Files")->trigger();
        QCOMPARE(t.session().SelectedBytes, 2500);
        QVERIFY(w.total_visible());
    }

};

QTEST_MAIN(WindowSelectionTest)
#include "window_selection_test.moc"
