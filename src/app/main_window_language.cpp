// The main window's language column and the switch between languages.
#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/filter_dialog.h"
#include "app/main_window.h"
#include "app/ui_text.h"
#include "lang/language_table.h"

// The flags are compiled into this static library; a program linking it
// must register them before the first button asks for one.
static void register_flag_resources() { Q_INIT_RESOURCE(flags); }

namespace tallowin {
namespace {

constexpr int kLanguageButtonWidth = 26;
constexpr int kLanguageButtonHeight = 18;
constexpr int kLanguageButtonPitch = 19;  // from the top of one button to the next

}  // namespace

void MainWindow::build_language_buttons(QVBoxLayout* column) {
    register_flag_resources();
    column->setSpacing(kLanguageButtonPitch - kLanguageButtonHeight);
    for (const LanguageInfo& language : language_column()) {
        auto* button = new QToolButton(lang_strip_);
        button->setObjectName(QString::fromStdString(language.button));
        button->setFixedSize(kLanguageButtonWidth, kLanguageButtonHeight);
        button->setIcon(QIcon(":/flags/" + QString::fromStdString(language.code) + ".png"));
        button->setIconSize(QSize(16, 11));
        button->setAutoRaise(true);
        const int32_t base = language.base;
        connect(button, &QToolButton::clicked, this, [this, base] { set_language(base); });
        button->setToolTip(ui_text(language.base, language.own_name));
        column->addWidget(button, 0, Qt::AlignHCenter);
        language_buttons_.push_back(button);
    }
    column->addStretch();
}

void MainWindow::set_language(int32_t base) {
    // Each button names its language in that language, whatever the current one.
    const auto& column = language_column();
    for (std::size_t i = 0; i < language_buttons_.size() && i < column.size(); ++i)
        language_buttons_[i]->setToolTip(ui_text(column[i].base, column[i].own_name));
    session_.LanguageBase = base;
    // The main window, the filter dialog, then the dialogs' own hooks.
    retranslate();
    settings_.write_language(base);
}

QString MainWindow::window_tr(WindowText id) const {
    return ui_text(session_.LanguageBase, window_text(session_.LanguageBase, id));
}

}  // namespace tallowin
