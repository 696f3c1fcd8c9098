// The four settings: defaults on a first start, the moments they are
// written, and a second start that reads them back.
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include "core/services.h"
#include "lang/language_table.h"
#include "window_fixture.h"

using namespace tallowin;
using namespace tallowin::testing;

// Checks how the window reads and writes its settings in an ini file inside a temporary folder.
// Two WindowUnderTest objects given the same ini path, one after the other, stand for two starts
// of the program. first_activation loads the stored values, so the tests call it before looking at
// the session or the controls. After that, edits and clicks are expected in the store at once,
// under the keys path, kfs and admin_mode, while the language is written through the settings
// object.
class WindowSettingsTest : public QObject {
    Q_OBJECT

    static int german() { return find_language("de")->base; }

private slots:
    void first_start_without_settings() {
        QTemporaryDir dir;
        const QString ini = dir.filePath("settings.ini");
        WindowUnderTest t({}, ini);
        MainWindow& w = t.window();
        w.first_activation();
        QCOMPARE(t.session().LanguageBase, 10000);
        QCOMPARE(w.target_edit()->text(), documents_folder());
        QVERIFY(!w.keep_folder()->isChecked());
        QVERIFY(!w.admin_mode());
        const QStringList log = t.log_lines();
        QCOMPARE(log.size(), 1);
        QVERIFY(log[0].startsWith(" Application was started at "));
        QVERIFY(!t.settings().exists());
        QVERIFY(!QFile::exists(ini));  // nothing is created until a value is written

        w.first_activation();  // later activations do nothing
        QCOMPARE(t.log_lines().size(), 1);
    }

    void values_are_written_when_they_change_and_read_back() {
        // Declared before the windows, so the folder outlives them and is removed last.
        QTemporaryDir dir;
        const QString ini = dir.filePath("settings.ini");
        const QString target = dir.filePath("rescue");
        {
            // This scope destroys the first window before the second is built on the same file.
            WindowUnderTest t({}, ini);
            MainWindow& w = t.window();
            w.first_activation();
            w.target_edit()->setText(documents_folder());  // the Documents folder is never written
            QVERIFY(!t.settings().store().contains("path"));
            w.target_edit()->setText(target);
            QCOMPARE(t.settings().store().value("path").toString(), target);
            w.keep_folder()->click();
            QCOMPARE(t.settings().store().value("kfs").toString(), QString("1"));
            w.keep_folder()->click();
            QCOMPARE(t.settings().store().value("kfs").toString(), QString("0"));
            // The third click leaves the box checked, which is the state the second start must
            // find.
            w.keep_folder()->click();
            w.toggle_admin_mode();
            QCOMPARE(t.settings().store().value("admin_mode").toString(), QString("1"));
            t.settings().write_language(german());
        }
        {
            WindowUnderTest t({}, ini);
            MainWindow& w = t.window();
            w.first_activation();
            QCOMPARE(w.target_edit()->text(), target);
            QVERIFY(w.keep_folder()->isChecked());
            QVERIFY(w.admin_mode());
            QVERIFY(w.windowTitle().startsWith("Tallowin"));
            // The expected suffix is looked up in the session's language, so this holds for the
            // German text as well.
            QVERIFY(w.windowTitle().endsWith(QString::fromStdString(text(t.session(), Text::admin_mode_suffix))));
            QVERIFY(w.wipe_button_visible());
            QCOMPARE(t.session().LanguageBase, german());
            // Shows that the suffix really is translated; the title check above would also pass if
            // both sides were still English.
            QVERIFY(text(t.session(), Text::admin_mode_suffix) != " ADMIN MODE");
            // A missing language value reads as 10000, so nothing needs to be stored for it.
            t.settings().write_language(10000);  // English removes the value
            QVERIFY(!t.settings().store().contains("language"));
        }
    }

    void values_that_are_no_numbers_fall_back() {
        QTemporaryDir dir;
        const QString ini = dir.filePath("settings.ini");
        {
            // QSettings writes pending changes in its destructor, so the scope ends before
            // AppSettings opens the file.
            QSettings raw(ini, QSettings::IniFormat);
            raw.setValue("language", "german");
            raw.setValue("kfs", "yes");
            raw.setValue("admin_mode", "");
        }
        AppSettings settings(ini);
        QCOMPARE(settings.language(), 10000);
        QVERIFY(!settings.keep_structure());
        QVERIFY(!settings.admin_mode());
        QCOMPARE(settings.path("/home/user/Documents"), QString("/home/user/Documents"));

        // The value parses as a number, so the fallback to 10000 has to come from the window's
        // start, where no language has this base.
        settings.write_language(10031);  // a number, but no language's base
        WindowUnderTest t({}, ini);
        t.window().first_activation();
        QCOMPARE(t.session().LanguageBase, 10000);
        QCOMPARE(t.window().windowTitle(), QString("Tallowin -  Main"));
    }
};

QTEST_MAIN(WindowSettingsTest)
#include "window_settings_test.moc"
