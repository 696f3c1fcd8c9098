// The administrator dumps: one save dialog per checked finding or drive, in
// order; a cancelled dialog skips that item only. A block that could not be
// read is not saved; the log says why.
#include <QFile>
#include <QFileDialog>

#include "app/main_window.h"
#include "commands/admin_dumps.h"
#include "core/services.h"

namespace tallowin {

QString MainWindow::ask_save_file(const QString& caption) {
    if (choose_save_file) return choose_save_file(caption);
    // Qt's save dialog asks before it replaces an existing file.
    return QFileDialog::getSaveFileName(this, caption);
}

void MainWindow::save_dump(const DumpBlock& block, const QString& caption) {
    if (!block.read()) {
        out_text(session_, block.why);
        return;
    }
    const QString path = ask_save_file(caption);
    if (path.isEmpty()) return;
    QFile file(path);
    const auto size = static_cast<qint64>(block.bytes.size());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(block.bytes.data()), size) != size || !file.flush()) {
        out_text(session_, text(session_, Text::error_prefix) + (path + ": " + file.errorString()).toStdString());
    }
}

void MainWindow::read_selected_mft() {
    // Every checked finding, visible or not, in the order of the scan.
    for (int32_t i = 0; i < session_.FoundCount; ++i) {
        const FileInfo file = session_.FoundFiles[static_cast<std::size_t>(i)];
        if (!file.checked) continue;
        const QString name = QString::fromStdString(file.path.str() + file.name.str());
        save_dump(dump_mft_record(session_, file), read_mft_->text() + ": " + name);
    }
}

void MainWindow::read_first_sectors() {
    for (std::size_t i = 0; i < session_.DriveList.size(); ++i) {
        const DriveInfo drive = session_.DriveList[i];
        if (!drive.checked) continue;
        save_dump(dump_first_sector(session_, drive.letter), read_first_sector_->text() + ": " + drive_display_text(drive));
    }
}

}  // namespace tallowin
