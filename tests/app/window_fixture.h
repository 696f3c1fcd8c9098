/*
 * Wraps one main window so that a test can drive it without anyone at the screen. The constructor
 * builds the window over a settings file and a list of images, then replaces two host callbacks,
 * which append to the public lists. A test sets the reply, acts on the window, then reads those
 * lists and the log.
 */
#pragma once
// A main window for tests: its own settings file, only the disk images it is
// given (no devices of the machine), and boxes and questions recorded
// instead of shown.
#include <memory>
#include <vector>

#include <QAbstractItemModelTester>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTemporaryDir>

#include "app/app_settings.h"
#include "app/core_tree_model.h"
#include "app/file_list_model.h"
#include "app/main_window.h"
#include "support/test_volume.h"

namespace tallowin::testing {

struct RecordedBox {
    QString text;
    MessageKind kind;
};

class WindowUnderTest {
public:
    // A caller's settings path outlives this object, so a second window given the same path can
    // check what the first one stored.
    explicit WindowUnderTest(const QStringList& images, const QString& settings_file = {})
        : settings_(settings_file.isEmpty() ? dir_.filePath("settings.ini") : settings_file),
          window_(settings_, options(images)) {
        window_.host().show_box = [this](const QString& text, MessageKind kind) { boxes.push_back({text, kind}); };
        // The reply is read at the time of each question, so a test can change it between actions.
        window_.host().ask = [this](const QString& question) {
            questions << question;
            return answer;
        };
    }

    MainWindow& window() { return window_; }
    AppSettings& settings() { return settings_; }
    Session& session() { return window_.session(); }

    // Blank lines are dropped, so index + 1 is the next line with text.
    QStringList log_lines() const { return window_.log_view()->toPlainText().split('\n', Qt::SkipEmptyParts); }

    // The models watched for their whole life.
    void watch_models() {
        using Mode = QAbstractItemModelTester::FailureReportingMode;
        testers_.push_back(std::make_unique<QAbstractItemModelTester>(&window_.file_model(), Mode::QtTest));
        testers_.push_back(std::make_unique<QAbstractItemModelTester>(&window_.folder_model(), Mode::QtTest));
        testers_.push_back(std::make_unique<QAbstractItemModelTester>(&window_.types_model(), Mode::QtTest));
    }

    std::vector<RecordedBox> boxes;
    QStringList questions;
    bool answer = false;

private:
    static MainWindow::Options options(const QStringList& images) {
        MainWindow::Options result;
        result.drives.devices = false;
        result.images = images;
        return result;
    }

    // Order matters: the default settings path needs the directory first, and destruction runs
    // backwards, testers before the window whose models they watch.
    QTemporaryDir dir_;
    AppSettings settings_;
    MainWindow window_;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers_;
};

inline QString fixture(const char* relative) { return QString::fromStdString(fixture_path(relative)); }

}  // namespace tallowin::testing
