// The Filter dialog: its controls and their enabled states, Set building the
// filter and rebuilding the list, Cancel, and the "Filter ON"/"Filter OFF"
// cell, on the FAT12 sample image.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/filter_dialog.h"
#include "window_fixture.h"

using namespace tallowin;
using namespace tallowin::testing;

namespace {

QStringList shown_names(MainWindow& w) {
    QStringList names;
    for (int r = 0; r < w.file_model().rowCount(); ++r) names << w.file_model().index(r, 0).data().toString();
    names.sort();
    return names;
}

}  // namespace

class WindowFilterTest : public QObject {
    Q_OBJECT

    void scan(WindowUnderTest& t) {
        t.watch_models();
        t.window().first_activation();
        t.window().start_scan();
        QCOMPARE(t.window().file_model().rowCount(), 19);
    }

private slots:
    void the_dialog_starts_with_every_test_off() {
        WindowUnderTest t({});
        FilterDialog& d = *t.window().filter_dialog();
        QCOMPARE(d.windowTitle(), QString("Tallowin -  Filter"));
        QVERIFY(d.isModal());
        QVERIFY(d.windowFlags() & Qt::WindowStaysOnTopHint);
        for (QCheckBox* box : {d.name_box(), d.date_box(), d.size_box(), d.hide_overwritten(), d.hide_temporary()})
            QVERIFY(!box->isChecked());
        QCOMPARE(d.from_date()->date(), QDate(2007, 6, 26));
        QCOMPARE(d.to_date()->date(), QDate(2007, 6, 26));
        QCOMPARE(d.date_kind()->currentText(), QString("Modified Date"));
        QCOMPARE(d.size_kind()->currentText(), QString("at least"));
        QCOMPARE(d.set_button()->text(), QString("Set Filter"));
        QCOMPARE(t.window().filter_panel()->text(), QString("Filter OFF"));
        QVERIFY(t.window().filter_button()->isEnabled());

        // Each check box enables exactly its own fields.
        const std::vector<std::pair<QCheckBox*, std::vector<QWidget*>>> groups = {
            {d.name_box(), {d.name_edit()}},
            {d.date_box(), {d.date_kind(), d.from_date(), d.to_date()}},
            {d.size_box(), {d.size_kind(), d.size_kb()}},
        };
        for (const auto& [box, fields] : groups) {
            for (QWidget* field : fields) QVERIFY(!field->isEnabled());
            box->click();
            for (QWidget* field : fields) QVERIFY(field->isEnabled());
            box->click();
            for (QWidget* field : fields) QVERIFY(!field->isEnabled());
        }
        // What can be typed: a name of at most 255 characters, six digits of
        // kilobytes in steps of 100, and whole days only.
        QCOMPARE(d.name_edit()->maxLength(), 255);
        QCOMPARE(d.size_kb()->maximum(), 999999);
        QCOMPARE(d.size_kb()->singleStep(), 100);
        QCOMPARE(d.from_date()->displayFormat(), QString("yyyy-MM-dd"));
    }

    void set_applies_dates_size_and_temporary_files() {
        WindowUnderTest t({fixture("fat/fat12.img")});
        scan(t);
        MainWindow& w = t.window();
        FilterDialog& d = *w.filter_dialog();

        // The Filter button shows the dialog modally; Set closes it.
        bool shown_modal = false;
        QTimer::singleShot(0, &d, [&] {
            shown_modal = d.isVisible() && d.isModal();
            d.date_box()->click();
            d.from_date()->setDate(QDate(2020, 3, 29));
            d.to_date()->setDate(QDate(2020, 5, 5));
            d.size_box()->click();
            d.size_kind()->setCurrentIndex(1);  // at most
            d.size_kb()->setValue(1);
            d.hide_temporary()->click();
            d.set_button()->click();
        });
        w.filter_button()->click();
        QVERIFY(shown_modal);
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Accepted));

        // Modified within 2020-03-29 (from 00:00) to 2020-05-05 (to its end),
        // strictly under 1024 bytes, no TMP or TEMP in name or path: the
        // 1024-byte _.TXT sits on the bound and stays out, as does the
        // placeholder .TMP file of 2020-05-05.
        QCOMPARE(shown_names(w), QStringList({"Nested deeper.txt", "_HORT.TXT", "inside gone.txt"}));
        QCOMPARE(w.filter_panel()->text(), QString("Filter ON"));
        QCOMPARE(w.files_panel()->text(), QString("Files: 19"));  // the scan's total, not the rows

        // Cancel keeps the filter in force, whatever the boxes now say.
        d.date_box()->click();
        d.cancel_button()->click();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(shown_names(w).size(), 3);
        QCOMPARE(w.filter_panel()->text(), QString("Filter ON"));

        // The unapplied edits are still there for the next Set: the date test
        // is off now, so everything small and not temporary shows.
        d.set_filter();
        QCOMPARE(shown_names(w).size(), 10);

        // Switching every test off gives all rows back and "Filter OFF".
        d.size_box()->click();
        d.hide_temporary()->click();
        d.set_filter();
        QCOMPARE(w.file_model().rowCount(), 19);
        QCOMPARE(w.filter_panel()->text(), QString("Filter OFF"));
    }

    void impossible_filters_show_no_rows() {
        WindowUnderTest t({fixture("fat/fat12.img")});
        scan(t);
        MainWindow& w = t.window();
        FilterDialog& d = *w.filter_dialog();
        struct Case {
            const char* what;
            std::function<void()> set;
            std::function<void()> undo;
        };
        const Case cases[] = {
            {"name test on, nothing typed",
             [&] { d.name_box()->click(); }, [&] { d.name_box()->click(); }},
            {"From after To",
             [&] {
                 d.date_box()->click();
                 d.from_date()->setDate(QDate(2020, 5, 5));
                 d.to_date()->setDate(QDate(2020, 3, 29));
             },
             [&] { d.date_box()->click(); }},
            {"at most 0 Kb",
             [&] {
                 d.size_box()->click();
                 d.size_kind()->setCurrentIndex(1);
                 d.size_kb()->setValue(0);
             },
             [&] { d.size_box()->click(); }},
        };
        for (const Case& c : cases) {
            c.set();
            d.set_filter();
            QVERIFY2(w.file_model().rowCount() == 0, c.what);
            QCOMPARE(w.filter_panel()->text(), QString("Filter ON"));
            c.undo();
            d.set_filter();
            QVERIFY2(w.file_model().rowCount() == 19, c.what);
        }
        // A name text found case-blind anywhere in the name.
        d.name_box()->click();
        d.name_edit()->setText("nested");
        d.set_filter();
        QCOMPARE(shown_names(w), QStringList({"Nested deeper.txt"}));
    }
};

QTEST_MAIN(WindowFilterTest)
#include "window_filter_test.moc"
