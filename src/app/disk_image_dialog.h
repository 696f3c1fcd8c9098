#pragma once
// The Create Disk Image dialog: a source (a drive's device or image), the
// raw image file to write, whether to continue from an earlier run's map,
// a Start/Stop button and the run's figures. The copy, its checks and its
// map are the imaging command's; the dialog renders its progress and passes
// Stop on, which keeps the map for a later run.
#include <QDialog>
#include <QString>

#include "commands/disk_imaging.h"
#include "core/session.h"
#include "lang/window_text.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace tallowin {

// The Add Disk Image and Create Disk Image file dialogs' filter: the image
// formats first, then every file.
QString disk_image_file_filter(int32_t language_base);

// The figures of a run in the language whose block starts at `base`.
QString imaging_progress_text(int32_t language_base, const ImagingProgress& progress);
// How a run ended or why it did not start.
QString imaging_report_text(int32_t language_base, const ImagingRequest& request, const ImagingReport& report);

class DiskImageDialog final : public QDialog {
    Q_OBJECT

public:
    DiskImageDialog(Session& session, QWidget* parent);

    void retranslate();
    // Each opening: the source proposed, the figures cleared.
    void activate(const QString& source);

    QLineEdit* source_edit() const { return source_; }
    QLineEdit* target_edit() const { return target_; }
    QCheckBox* resume_option() const { return resume_; }
    QPushButton* start_button() const { return start_; }
    QLabel* figures() const { return figures_; }
    QLabel* outcome() const { return outcome_; }
    QProgressBar* progress() const { return progress_; }
    bool running() const { return running_; }

protected:
    void reject() override;

private:
    class Observer;
    void on_start();
    QString tr_window(WindowText id) const;

    Session& session_;
    QLabel* source_label_ = nullptr;
    QLabel* target_label_ = nullptr;
    QLineEdit* source_ = nullptr;
    QLineEdit* target_ = nullptr;
    QToolButton* source_browse_ = nullptr;
    QToolButton* target_browse_ = nullptr;
    QCheckBox* resume_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* close_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* figures_ = nullptr;
    QLabel* outcome_ = nullptr;
    bool running_ = false;
    bool stop_ = false;
};

}  // namespace tallowin
