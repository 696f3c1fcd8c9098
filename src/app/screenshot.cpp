#include "app/screenshot.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QTableView>

#include "app/clean_disk_dialog.h"
#include "app/disk_image_dialog.h"
#include "app/file_list_model.h"
#include "app/filter_dialog.h"
#include "app/main_window.h"

namespace tallowin {

bool take_screenshot(MainWindow& window, const QString& png_path) {
    window.first_activation();
    window.start_scan();
    QTableView* list = window.list_view();
    const int rows = window.file_model().rowCount();
    // Two files checked, so the total shows, and a third selected for its
    // preview: after a deep scan the first carved file, when there is one.
    int selected = rows > 3 ? 3 : -1;
    const Session& session = window.session();
    for (int row = 0; row < rows && row < static_cast<int>(session.ViewOrder.size()); ++row) {
        const int32_t found = session.ViewOrder[static_cast<std::size_t>(row)];
        if (found >= 0 && found < session.FoundCount &&
            session.FoundFiles[static_cast<std::size_t>(found)].origin == FindingOrigin::carved) {
            selected = row;
            break;
        }
    }
    if (selected >= 0) {
        for (int row = 1, checked = 0; row < rows && checked < 2; ++row)
            if (row != selected) {
                window.list_cell_clicked(row, 0, false);
                ++checked;
            }
        list->setFocus();
        list->selectRow(selected);
    }
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    return window.grab().save(png_path, "PNG");
}

bool take_clean_screenshot(MainWindow& window, const QString& png_path) {
    window.first_activation();
    CleanDiskDialog& dialog = window.clean_dialog();
    dialog.show();
    // The first drive chosen, two options ticked, as a user would before a run.
    if (dialog.drive_box()->count() > 1) {
        dialog.drive_box()->setCurrentIndex(1);
        // Qt keeps activated for a user's own choice and setCurrentIndex does not emit it, so it
        // is emitted by hand.
        emit dialog.drive_box()->activated(1);
    }
    dialog.tips_option()->setChecked(true);
    dialog.free_space_option()->setChecked(true);
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    return dialog.grab().save(png_path, "PNG");
}

bool take_filter_screenshot(MainWindow& window, const QString& png_path) {
    FilterDialog& dialog = *window.filter_dialog();
    // A click toggles, so a box that is already ticked must be left out or it would be cleared.
    for (QCheckBox* box : {dialog.date_box(), dialog.size_box(), dialog.hide_temporary()})
        if (!box->isChecked()) box->click();
    dialog.show();
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    const bool saved = dialog.grab().save(png_path, "PNG");
    dialog.hide();
    return saved;
}

bool take_image_screenshot(MainWindow& window, const QString& png_path) {
    // The folder is deleted with its contents when this goes out of scope, after the dialog has
    // been grabbed.
    QTemporaryDir folder;
    window.first_activation();
    DiskImageDialog& dialog = window.disk_image_dialog();
    dialog.activate(window.proposed_image_source());
    dialog.show();
    dialog.target_edit()->setText(folder.filePath(QStringLiteral("disk-copy.img")));
    dialog.start_button()->click();
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    const bool saved = dialog.grab().save(png_path, "PNG");
    dialog.hide();
    return saved;
}

}  // namespace tallowin
