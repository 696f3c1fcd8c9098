/*
 * Copies a disk or file into an image through a modal window and words the outcome for the user.
 * Start collects a request and calls run_imaging, which does not return until the copy ends.
 * Meanwhile the Observer shows the figures and pumps the window's events, so clicks arrive in the
 * middle of the run. Those clicks only set stop_, which the Observer hands back to the imaging
 * code. running_ tells the handlers whether such a run is below them on the stack.
 */
#include "app/disk_image_dialog.h"

#include <cmath>
#include <cstring>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui_text.h"
#include "core/services.h"
#include "lang/lang_text.h"

namespace tallowin {
namespace {

QString size_text(int64_t bytes) { return QString::fromStdString(format_size(bytes)); }

// Rounds to whole seconds and leaves the hours unpadded: 3725.6 becomes 3726 and reads 1:02:06. A
// negative, infinite or undefined estimate shows as a question mark.
QString duration_text(double seconds) {
    if (seconds < 0 || !std::isfinite(seconds)) return QStringLiteral("?");
    const auto whole = static_cast<qint64>(seconds + 0.5);
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString window_string(int32_t base, WindowText id) { return ui_text(base, window_text(base, id)); }

}  // namespace

// Two filters in Qt's form, separated by two semicolons. The extensions are spelled in several
// cases for file dialogs that match case exactly.
QString disk_image_file_filter(int32_t base) {
    return window_string(base, WindowText::disk_image_filter) +
           " (*.img *.IMG *.dd *.raw *.bin *.iso *.001 *.E01 *.e01 *.Ex01 *.vhd *.VHD *.vhdx *.VHDX *.vmdk *.VMDK "
           "*.qcow2 *.qcow *.QCOW2);;" +
           window_string(base, WindowText::all_files_filter) + " (*)";
}

QString imaging_progress_text(int32_t base, const ImagingProgress& p) {
    // All values go into a single arg() call, which fills the places in one pass, so a percent
    // sign followed by a digit inside a value is not taken for a place. The messages below that
    // contain paths rely on the same.
    return window_string(base, WindowText::image_progress)
        .arg(size_text(p.copied), size_text(p.unreadable), size_text(p.pending),
             size_text(static_cast<int64_t>(p.bytes_per_second)), duration_text(p.seconds_left));
}

// A refusal is looked at first, and the result of the copy is used only when there was none. The
// map's path goes into each message about a copy that took place.
QString imaging_report_text(int32_t base, const ImagingRequest& request, const ImagingReport& report) {
    const auto text = [&](WindowText id) { return window_string(base, id); };
    const QString map = QString::fromStdString(report.map_path);
    const QString detail = QString::fromStdString(report.detail);
    switch (report.refusal) {
    case ImagingRefusal::none: break;
    case ImagingRefusal::source_unreadable:
        return text(WindowText::image_source_unreadable).arg(QString::fromStdString(request.source), detail);
    case ImagingRefusal::target_on_source:
        return text(WindowText::image_target_on_source).arg(QString::fromStdString(request.source));
    case ImagingRefusal::target_exists: return text(WindowText::image_target_exists).arg(detail);
    case ImagingRefusal::map_unusable: return text(WindowText::image_map_unusable).arg(map, detail);
    case ImagingRefusal::no_room:
        return text(WindowText::image_no_room).arg(size_text(report.needed), size_text(report.free));
    case ImagingRefusal::target_unwritable:
        return text(WindowText::image_target_unwritable).arg(QString::fromStdString(request.target), detail);
    }
    const ImagingResult& result = report.result;
    switch (result.end) {
    case ImagingEnd::complete:
        return text(WindowText::image_done).arg(size_text(result.copied), size_text(result.unreadable), map);
    case ImagingEnd::stopped: return text(WindowText::image_stopped).arg(size_text(result.copied), map);
    case ImagingEnd::target_full: return text(WindowText::image_target_full).arg(map);
    case ImagingEnd::write_failed:
    case ImagingEnd::map_failed:
        // An error number of zero would read as success, so a general input/output error is named
        // instead.
        return text(WindowText::image_write_failed).arg(QString::fromUtf8(std::strerror(result.error ? result.error : EIO)), map);
    }
    // Reached only by a value outside the cases above; the outcome label then stays empty.
    return {};
}

// Renders the figures and takes Stop, with the window's events handled
// between reads at most every 20 ms, as the other commands do.
class DiskImageDialog::Observer final : public ImagingObserver {
public:
    explicit Observer(DiskImageDialog& dialog) : dialog_(dialog) { pumped_.start(); }
    void progress(const ImagingProgress& now) override {
        dialog_.figures_->setText(imaging_progress_text(dialog_.session_.LanguageBase, now));
        // Whatever is no longer pending counts as done. The bar works in thousandths: a total of
        // 2000 with 500 pending gives 750. An empty source shows a full bar, which also avoids
        // dividing by zero.
        const int64_t done = now.total - now.pending;
        dialog_.progress_->setValue(now.total > 0 ? static_cast<int>(done * 1000 / now.total) : 1000);
    }
    // Handling events here is what lets a click reach on_start() or reject() during the copy. The
    // timer restarts after the events are handled, so the time they take does not count towards
    // the next interval. stop_ is returned on every call, not just on those that handle events.
    bool stop_requested() override {
        if (pumped_.elapsed() >= 20) {
            QApplication::processEvents();
            pumped_.restart();
        }
        return dialog_.stop_;
    }

private:
    DiskImageDialog& dialog_;
    QElapsedTimer pumped_;
};

DiskImageDialog::DiskImageDialog(Session& session, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      session_(session) {
    setObjectName("T_diskImageForm");
    setModal(true);
    source_label_ = new QLabel(this);
    target_label_ = new QLabel(this);
    source_ = new QLineEdit(this);
    source_->setObjectName("ImageSourceEdit");
    target_ = new QLineEdit(this);
    target_->setObjectName("ImageTargetEdit");
    source_->setMinimumWidth(360);
    source_browse_ = new QToolButton(this);
    source_browse_->setText(QStringLiteral("..."));
    target_browse_ = new QToolButton(this);
    target_browse_->setText(QStringLiteral("..."));
    resume_ = new QCheckBox(this);
    resume_->setObjectName("ImageResumeCheckBox");
    progress_ = new QProgressBar(this);
    // Matches the thousandths computed by the Observer.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    figures_ = new QLabel(this);
    figures_->setObjectName("ImageFiguresLabel");
    figures_->setWordWrap(true);
    outcome_ = new QLabel(this);
    outcome_->setObjectName("ImageOutcomeLabel");
    outcome_->setWordWrap(true);
    outcome_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    start_ = new QPushButton(this);
    start_->setObjectName("ImageStartButton");
    start_->setDefault(true);
    close_ = new QPushButton(this);

    auto* grid = new QGridLayout;
    grid->addWidget(source_label_, 0, 0);
    grid->addWidget(source_, 0, 1);
    grid->addWidget(source_browse_, 0, 2);
    grid->addWidget(target_label_, 1, 0);
    grid->addWidget(target_, 1, 1);
    grid->addWidget(target_browse_, 1, 2);
    grid->addWidget(resume_, 2, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(start_);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(progress_);
    layout->addWidget(figures_);
    layout->addWidget(outcome_);
    layout->addStretch(1);
    layout->addLayout(buttons);

    connect(source_browse_, &QToolButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, source_label_->text(), source_->text(),
                                                          disk_image_file_filter(session_.LanguageBase));
        // A cancelled file dialog returns an empty path, and the edit keeps its text.
        if (!path.isEmpty()) source_->setText(path);
    });
    connect(target_browse_, &QToolButton::clicked, this, [this] {
        // Qt's overwrite question is turned off because an existing image may be chosen in order
        // to resume it. run_imaging has its own refusal for a target that exists.
        const QString path = QFileDialog::getSaveFileName(this, target_label_->text(), target_->text(), QString(), nullptr,
                                                          QFileDialog::DontConfirmOverwrite);
        if (!path.isEmpty()) target_->setText(path);
    });
    connect(start_, &QPushButton::clicked, this, [this] { on_start(); });
    connect(close_, &QPushButton::clicked, this, [this] { reject(); });
    retranslate();
}

QString DiskImageDialog::tr_window(WindowText id) const { return window_string(session_.LanguageBase, id); }

// Also called at the start and end of a run, to switch the start button between its two captions.
void DiskImageDialog::retranslate() {
    QString title = tr_window(WindowText::create_disk_image);
    // The text is shared with a command whose caption may end in three dots, which do not belong
    // in a title.
    if (title.endsWith(QStringLiteral("..."))) title.chop(3);
    setWindowTitle(title);
    source_label_->setText(tr_window(WindowText::image_source_label));
    target_label_->setText(tr_window(WindowText::image_target_label));
    resume_->setText(tr_window(WindowText::image_resume));
    start_->setText(running_ ? ui_text(session_.LanguageBase, lang_text(session_.LanguageBase, Text::stop_button))
                             : tr_window(WindowText::image_start));
    close_->setText(ui_text(session_.LanguageBase, lang_text(session_.LanguageBase, Text::cancel)));
}

// Prepares the window for another use. An empty source keeps the path typed before, and during a
// run nothing is touched.
void DiskImageDialog::activate(const QString& source) {
    if (running_) return;
    if (!source.isEmpty()) source_->setText(source);
    figures_->clear();
    outcome_->clear();
    progress_->setValue(0);
}

// Runs the copy to its end on the window's own thread. A second click during that time enters this
// function again from the Observer's event handling, finds running_ set, notes the stop and
// returns into the copy.
void DiskImageDialog::on_start() {
    if (running_) {
        stop_ = true;  // the run ends at its next read and keeps its map
        return;
    }
    ImagingRequest request;
    request.source = source_->text().trimmed().toStdString();
    request.target = target_->text().trimmed().toStdString();
    request.resume = resume_->isChecked();
    // With either path empty nothing starts and no message appears.
    if (request.source.empty() || request.target.empty()) return;
    // Both flags must be set before run_imaging handles its first events. A stop left over from
    // the previous run would otherwise end this one immediately.
    running_ = true;
    stop_ = false;
    outcome_->clear();
    // The start button is missing from this list because it serves as the stop button during the
    // run. The casts give the list a single element type.
    for (QWidget* control : {static_cast<QWidget*>(source_), static_cast<QWidget*>(target_),
                             static_cast<QWidget*>(source_browse_), static_cast<QWidget*>(target_browse_),
                             static_cast<QWidget*>(resume_), static_cast<QWidget*>(close_)})
        control->setEnabled(false);
    // Needs running_ already set, as that selects the stop caption.
    retranslate();
    Observer observer(*this);
    // The request holds copies of the paths, and the Observer lives on this stack frame until the
    // call returns.
    const ImagingReport report = run_imaging(request, observer);
    // Cleared before the captions are renewed, so that the button reads as start again.
    running_ = false;
    for (QWidget* control : {static_cast<QWidget*>(source_), static_cast<QWidget*>(target_),
                             static_cast<QWidget*>(source_browse_), static_cast<QWidget*>(target_browse_),
                             static_cast<QWidget*>(resume_), static_cast<QWidget*>(close_)})
        control->setEnabled(true);
    retranslate();
    outcome_->setText(imaging_report_text(session_.LanguageBase, request, report));
    // A run that stopped or failed continues from its map next time.
    if (report.refusal == ImagingRefusal::none && report.result.end != ImagingEnd::complete) resume_->setChecked(true);
}

// During a run, closing only asks for a stop and the window stays open to show the outcome.
// Closing it then takes a second request.
void DiskImageDialog::reject() {
    if (running_) {
        stop_ = true;
        return;
    }
    QDialog::reject();
}

}  // namespace tallowin
