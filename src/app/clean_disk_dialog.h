#pragma once
// The Clean Disk dialog: one drive of the drive list, three options, a
// Start/Stop button, its own log and a status bar with the progress and a
// Stop button. It renders and forwards clicks; the drive lines, the checks
// and the order of the steps are the CleanController's.
#include <memory>

#include <QDialog>

#include "app/clean_dialog_host.h"
#include "commands/clean_command.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace tallowin {

class CleanDiskDialog final : public QDialog {
    Q_OBJECT

public:
    // `session` is the main window's: its drive list, language and Stop.
    CleanDiskDialog(Session& session, QWidget* main_window);
    ~CleanDiskDialog() override;

    // Caption, option captions and the idle button caption in the session's language.
    void retranslate();
    // Every opening: the log cleared with its first line, the drive list
    // refilled with "[Select drive]" chosen, the options unticked, the
    // dialog placed beside the main window's corner.
    void activate();

    // Called by the host.
    void append_log(const QString& line);
    void set_progress_percent(int percent);
    void set_running(bool running);

    CleanController& controller() { return controller_; }
    CleanDialogHost& host() { return host_; }

    QComboBox* drive_box() const { return drive_box_; }
    QCheckBox* entries_option() const { return entries_; }
    QCheckBox* tips_option() const { return tips_; }
    QCheckBox* free_space_option() const { return free_space_; }
    QToolButton* clean_button() const { return clean_button_; }
    QPushButton* stop_button() const { return stop_button_; }
    QPlainTextEdit* log_view() const { return log_; }
    QProgressBar* progress() const { return progress_; }

    // Place of the dialog from the main window's top-left corner.
    static constexpr int kOffsetX = 400;
    static constexpr int kOffsetY = 120;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void on_drive_chosen(int line);
    void on_clean_clicked();
    void show_options();
    QString tr_text(Text id) const;

    Session& session_;
    CleanDialogHost host_;
    CleanController controller_;

    QComboBox* drive_box_ = nullptr;
    QCheckBox* entries_ = nullptr;
    QCheckBox* tips_ = nullptr;
    QCheckBox* free_space_ = nullptr;
    QToolButton* clean_button_ = nullptr;
    QLabel* picture_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* stop_button_ = nullptr;
};

}  // namespace tallowin
