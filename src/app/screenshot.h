#pragma once
// The picture of the window that the README shows: a scan of the checked
// drives, a row selected, the window saved as a PNG.
#include <QString>

namespace tallowin {

class MainWindow;

bool take_screenshot(MainWindow& window, const QString& png_path);
// The Clean Disk dialog with a drive chosen and two options ticked.
bool take_clean_screenshot(MainWindow& window, const QString& png_path);

// The Create Disk Image dialog after a copy of the first checked drive's
// source into a temporary folder, with its figures and outcome.
bool take_image_screenshot(MainWindow& window, const QString& png_path);

// The Filter dialog over that window, with its date and size tests and
// "Hide temporary files" ticked, saved as a PNG (after take_screenshot).
bool take_filter_screenshot(MainWindow& window, const QString& png_path);

}  // namespace tallowin
