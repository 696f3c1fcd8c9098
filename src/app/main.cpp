// tallowin: the window. Disk images named on the command line are listed
// after the machine's drives and checked for the first scan.
#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QPalette>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "app/app_settings.h"
#include "app/main_window.h"
#include "app/screenshot.h"
#include "app/start_check.h"
#include "lang/version_info.h"
#include "lang/window_text.h"

namespace {

// "Tallowin 0.1.0.0", from the version block compiled into the program.
std::string version_line() {
    // Building the reader or looking up a value may throw; the bare name is then printed, so that
    // --version still answers.
    try {
        tallowin::TVersionInfo version;
        return version.GetValue("ProductName") + " " + version.GetValue("FileVersion");
    } catch (const tallowin::VersionInfoError&) {
        return "Tallowin";
    }
}

}  // namespace

// Goes from what needs no display, the version and the refusal to start as root, to the command
// line, and only then to the window and its event loop.
int main(int argc, char* argv[]) {
    // Answered before the window system is reached: --version works without a display.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            std::printf("%s\n", version_line().c_str());
            // The flush shows whether the text really got out: with output sent to a full disk the
            // exit code is 1.
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    // Set before any window or box exists; GuiHost titles its message boxes with the application
    // name.
    QApplication::setApplicationName("Tallowin");
    QApplication::setOrganizationName("Kestrelwood");
    // Decided before the display is reached, in the language of the settings.
    tallowin::StartEnvironment start;
    // The effective user counts, so a start through sudo is seen as root. A variable that is not
    // set leaves its field at the default.
    start.root = ::geteuid() == 0;
    if (const char* display = std::getenv("DISPLAY")) start.display = display;
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY")) start.wayland = wayland;
    // Searched for by hand because the parser below runs only after QApplication exists, which is
    // too late for this decision.
    for (int i = 1; i < argc; ++i) start.allow_root = start.allow_root || std::strcmp(argv[i], "--allow-root") == 0;
    if (tallowin::refuses_root_start(start)) {
        const tallowin::AppSettings settings;
        std::fprintf(stderr, "tallowin: %s\n",
                     tallowin::window_text(settings.language(), tallowin::WindowText::root_desktop_refused).c_str());
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(":/tallowin/tallowin-48.png"));
    QApplication::setDesktopFileName("tallowin");

    QCommandLineParser parser;
    parser.setApplicationDescription("Finds deleted files on FAT and NTFS volumes and copies them back out.");
    parser.addHelpOption();
    // Already answered at the top of main; declared here so that the help text lists it.
    parser.addOption(QCommandLineOption({"v", "version"}, "Print the product name and version, then exit."));
    parser.addPositionalArgument("images", "Disk images to list after the drives.", "[IMAGE...]");
    QCommandLineOption no_devices("no-devices", "List only the disk images given, not the machine's drives.");
    // Read from argv above; the parser has to know it too, or it would reject it as an unknown
    // option.
    parser.addOption(QCommandLineOption("allow-root", "Start as root under a desktop session all the same."));
    QCommandLineOption screenshot("screenshot", "Scan, select a row, save a picture of the window and quit.", "PNG");
    QCommandLineOption filter_screenshot("filter-screenshot", "With --screenshot: also save the Filter dialog.", "PNG");
    parser.addOption(no_devices);
    QCommandLineOption clean_screenshot("screenshot-clean", "Save a picture of the Clean Disk dialog and quit.", "PNG");
    parser.addOption(screenshot);
    parser.addOption(clean_screenshot);
    QCommandLineOption image_screenshot("screenshot-image",
                                        "Image the first drive's source in a temporary folder, save a picture of the Create Disk Image dialog and quit.",
                                        "PNG");
    parser.addOption(image_screenshot);
    parser.addOption(filter_screenshot);
    QCommandLineOption dark("dark", "A dark Fusion palette, as a dark desktop theme gives.");
    parser.addOption(dark);
    QCommandLineOption deep("deep", "Start with the Deep scan box checked.");
    parser.addOption(deep);
    // Ends the program itself after --help or an unknown option, so what follows sees a valid
    // command line.
    parser.process(application);
    if (parser.isSet(dark)) {
        // The style is set before the palette because Fusion draws its controls from the palette,
        // which a desktop's own style need not do.
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QPalette palette;
        const QColor window(45, 45, 48), base(30, 30, 30), text(230, 230, 230), disabled(127, 127, 127);
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::AlternateBase, window);
        palette.setColor(QPalette::ToolTipBase, window);
        palette.setColor(QPalette::ToolTipText, text);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::Button, window);
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::BrightText, Qt::red);
        palette.setColor(QPalette::Link, QColor(100, 160, 255));
        palette.setColor(QPalette::Highlight, QColor(42, 110, 180));
        palette.setColor(QPalette::HighlightedText, Qt::white);
        // The calls above set a colour for all states at once, the disabled one included, so these
        // have to come after them.
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(QPalette::Disabled, role, disabled);
        QApplication::setPalette(palette);
    }

    tallowin::MainWindow::Options options;
    options.drives.devices = !parser.isSet(no_devices);
    // A relative name is resolved against the folder the program was started in: disk.img given in
    // /tmp becomes /tmp/disk.img.
    for (const QString& image : parser.positionalArguments()) options.images << QFileInfo(image).absoluteFilePath();

    // Declared before the window, which is handed a reference to it, so that it is destroyed after
    // the window.
    tallowin::AppSettings settings;
    tallowin::MainWindow window(settings, options);
    // Checked only now, when the box's toggled signal is connected, so that the button with the
    // carve types is enabled along with it.
    if (parser.isSet(deep)) window.deep_scan_box()->setChecked(true);
    window.show();
    // The short wait lets the event loop start and the window be drawn; exit would have no effect
    // before the loop runs. The lambda refers to main's local variables, which live until exec
    // returns. The Filter dialog is saved only if the first picture was, so exit code 0 means that
    // each picture asked for was written.
    if (parser.isSet(screenshot))
        QTimer::singleShot(200, &window, [&] {
            bool saved = tallowin::take_screenshot(window, parser.value(screenshot));
            if (saved && parser.isSet(filter_screenshot))
                saved = tallowin::take_filter_screenshot(window, parser.value(filter_screenshot));
            QApplication::exit(saved ? 0 : 1);
        });
    if (parser.isSet(clean_screenshot))
        QTimer::singleShot(200, &window, [&] {
            QApplication::exit(tallowin::take_clean_screenshot(window, parser.value(clean_screenshot)) ? 0 : 1);
        });
    if (parser.isSet(image_screenshot))
        QTimer::singleShot(200, &window, [&] {
            QApplication::exit(tallowin::take_image_screenshot(window, parser.value(image_screenshot)) ? 0 : 1);
        });
    // Returns the code given to exit, which for the picture options tells a script whether the
    // picture was saved.
    return application.exec();
}
