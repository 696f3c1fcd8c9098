/*
 * Asks for the conditions that narrow the file list: name, date range, size and two kinds of file
 * to hide. Check boxes switch their fields on and off, values gathers the whole form into one
 * plain struct, and set_filter turns that into a filter, applies it to the views and closes the
 * dialog. Cancel closes it without touching the views. Captions are set in retranslate alone,
 * which the constructor calls last, once every widget exists.
 */
#include "app/filter_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/ui_text.h"
#include "core/date_time.h"
#include "core/services.h"
#include "lang/version_info.h"
#include "views/folder_filter.h"

namespace tallowin {
namespace {

// The day both date fields show until the user changes them.
const QDate kDesignDate(2007, 6, 26);
// Day 0 of the program's date-times; earlier days have no whole-day form
// that the date test could compare.
const QDate kFirstDay(1899, 12, 30);
constexpr int kNameMaxLength = 255;
// The largest size that can be entered, in the unit shown beside the field; the smallest is 0.
constexpr int kSizeMaxKb = 999999;  // six digits
constexpr int kSizeStepKb = 100;

// Midnight at the start of the day. A date that cannot be encoded becomes 0, the same value as the
// first day the fields accept.
DateTime day_of(const QDate& date) {
    const auto day = encode_date_time(date.year(), date.month(), date.day(), 0, 0, 0);
    return day ? *day : 0;
}

// The field starts disabled to match its unchecked box; the box's toggled signal enables it later.
QDateEdit* date_field(QWidget* parent, const char* name) {
    auto* field = new QDateEdit(kDesignDate, parent);
    field->setObjectName(name);
    // Ten characters, year first: only whole, real days can be typed.
    field->setDisplayFormat("yyyy-MM-dd");
    // The lower bound keeps day values from going below 0, and the upper one is the last day that
    // four year digits can hold.
    field->setDateRange(kFirstDay, QDate(9999, 12, 31));
    field->setCalendarPopup(true);
    field->setEnabled(false);
    return field;
}

// The name comes from the version information; if that cannot be read, the fixed name keeps the
// window title from failing.
QString product_name() {
    try {
        TVersionInfo version;
        return QString::fromStdString(version.GetValue("ProductName"));
    } catch (const VersionInfoError&) {
        return "Tallowin";
    }
}

}  // namespace

FilterDialog::FilterDialog(Session& session, ViewState& views, QWidget* main_window)
    : QDialog(main_window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                               Qt::WindowStaysOnTopHint),
      session_(session),
      views_(views) {
    setObjectName("T_fileterForm");
    setModal(true);
    auto* column = new QVBoxLayout(this);
    // The layout sets the window's size from its contents, so longer captions in another language
    // widen the dialog and the user cannot resize it.
    column->setSizeConstraint(QLayout::SetFixedSize);  // a fixed border that fits the captions

    name_box_ = new QCheckBox(this);
    name_box_->setObjectName("NameHTMLCheckBox");
    name_edit_ = new QLineEdit(this);
    name_edit_->setObjectName("NameAdvEdit");
    name_edit_->setMaxLength(kNameMaxLength);
    name_edit_->setEnabled(false);
    // toggled fires only on a change, so the field is disabled by hand above to agree with the
    // box's initial state.
    connect(name_box_, &QCheckBox::toggled, name_edit_, &QWidget::setEnabled);
    column->addWidget(name_box_);
    column->addWidget(name_edit_);

    date_box_ = new QCheckBox(this);
    date_box_->setObjectName("DateHTMLCheckBox");
    date_kind_ = new QComboBox(this);
    date_kind_->setObjectName("DateALComboBox");
    // Two empty entries are made now because setItemText in retranslate can only change entries
    // that exist.
    date_kind_->addItems({QString(), QString()});
    date_kind_->setEnabled(false);
    from_label_ = new QLabel(this);
    from_label_->setObjectName("FromHTMLStaticText");
    from_date_ = date_field(this, "FromDateDBAdvSpinEdit");
    to_label_ = new QLabel(this);
    to_label_->setObjectName("ToHTMLStaticText");
    to_date_ = date_field(this, "ToDateDBAdvSpinEdit");
    // One box governs the kind of date and both ends of the range, so the three are switched
    // together.
    connect(date_box_, &QCheckBox::toggled, this, [this](bool on) {
        date_kind_->setEnabled(on);
        from_date_->setEnabled(on);
        to_date_->setEnabled(on);
    });
    auto* dates = new QHBoxLayout;
    dates->addWidget(from_label_);
    dates->addWidget(from_date_);
    dates->addSpacing(12);
    dates->addWidget(to_label_);
    dates->addWidget(to_date_);
    dates->addStretch();
    column->addWidget(date_box_);
    column->addWidget(date_kind_);
    column->addLayout(dates);

    size_box_ = new QCheckBox(this);
    size_box_->setObjectName("SizeHTMLCheckBox");
    size_kind_ = new QComboBox(this);
    size_kind_->setObjectName("SizeALComboBox");
    size_kind_->addItems({QString(), QString()});
    size_kind_->setEnabled(false);
    size_kb_ = new QSpinBox(this);
    size_kb_->setObjectName("SizeDBAdvSpinEdit");
    // The spin box holds typed values to this range as well; the arrows move by 100, so from 0
    // they give 100, 200 and so on.
    size_kb_->setRange(0, kSizeMaxKb);
    size_kb_->setSingleStep(kSizeStepKb);
    size_kb_->setEnabled(false);
    kb_label_ = new QLabel("Kb", this);
    kb_label_->setObjectName("HTMLStaticText3");
    connect(size_box_, &QCheckBox::toggled, this, [this](bool on) {
        size_kind_->setEnabled(on);
        size_kb_->setEnabled(on);
    });
    auto* sizes = new QHBoxLayout;
    sizes->addWidget(size_kind_);
    sizes->addWidget(size_kb_);
    sizes->addWidget(kb_label_);
    sizes->addStretch();
    column->addWidget(size_box_);
    column->addLayout(sizes);

    hide_overwritten_ = new QCheckBox(this);
    hide_overwritten_->setObjectName("OverwrittenHTMLCheckBox");
    hide_temporary_ = new QCheckBox(this);
    hide_temporary_->setObjectName("TemporaryHTMLCheckBox");
    column->addSpacing(6);
    column->addWidget(hide_overwritten_);
    column->addWidget(hide_temporary_);

    set_button_ = new QPushButton(this);
    set_button_->setObjectName("SetAdvToolButton");
    // Enter in the dialog presses this button, so it applies the filter.
    set_button_->setDefault(true);
    cancel_button_ = new QPushButton(this);
    cancel_button_->setObjectName("CancelAdvToolButton");
    connect(set_button_, &QPushButton::clicked, this, [this] { set_filter(); });
    connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(set_button_);
    buttons->addWidget(cancel_button_);
    column->addSpacing(6);
    column->addLayout(buttons);

    retranslate();
}

// The text is looked up in the session's current language and then converted for display with that
// language's base.
QString FilterDialog::caption(Text id) const { return ui_text(session_.LanguageBase, text(session_, id)); }

// Can be called again whenever the language changes. Typed values and check boxes are left alone,
// but both lists go back to their first entry.
void FilterDialog::retranslate() {
    name_box_->setText(caption(Text::filter_name_label));
    date_box_->setText(caption(Text::filter_modified_question));
    from_label_->setText(caption(Text::filter_from));
    to_label_->setText(caption(Text::filter_to));
    // The order of the entries has a meaning: values passes on the index, so 0 is the modified
    // date and 1 the created date. The size list works the same way, with 0 for at least and 1 for
    // at most.
    date_kind_->setItemText(0, caption(Text::filter_modified_date));
    date_kind_->setItemText(1, caption(Text::filter_created_date));
    date_kind_->setCurrentIndex(0);
    size_box_->setText(caption(Text::filter_size_question));
    size_kind_->setItemText(0, caption(Text::filter_at_least));
    size_kind_->setItemText(1, caption(Text::filter_at_most));
    size_kind_->setCurrentIndex(0);
    // The suffix is joined on without a blank, so any separator has to be part of the translated
    // text.
    setWindowTitle(product_name() + caption(Text::filter_title_suffix));
    set_button_->setText(caption(Text::set_filter));
    cancel_button_->setText(caption(Text::cancel));
    hide_overwritten_->setText(caption(Text::hide_overwritten));
    hide_temporary_->setText(caption(Text::hide_temporary));
}

// Disabled fields are read too. The matching checked flags tell whether a name, date or size
// counts, so a reader of the struct must look at the flag first.
FilterDialogValues FilterDialog::values() const {
    FilterDialogValues values;
    values.name_checked = name_box_->isChecked();
    values.name = name_edit_->text().toStdString();
    values.date_checked = date_box_->isChecked();
    values.date_kind = date_kind_->currentIndex();
    values.from_date = day_of(from_date_->date());
    values.to_date = day_of(to_date_->date());
    values.size_checked = size_box_->isChecked();
    values.size_kind = size_kind_->currentIndex();
    values.size_kb = size_kb_->value();
    values.hide_overwritten = hide_overwritten_->isChecked();
    values.hide_temporary = hide_temporary_->isChecked();
    return values;
}

void FilterDialog::set_filter() {
    // The views keep the filter and rebuild the rows; the window's host
    // redraws the list and its "Filter ON"/"Filter OFF" cell from it.
    apply_filter(session_, views_, filter_from_dialog(values()));
    // Closing comes last, so the views already hold the new filter when the dialog reports that it
    // was accepted.
    accept();
}

void FilterDialog::showEvent(QShowEvent* event) {
    // The position is worked out again at each showing, so the dialog follows a main window that
    // has moved. Without a parent the placement is left to Qt.
    if (QWidget* main = parentWidget()) move(main->frameGeometry().topLeft() + QPoint(kOffsetX, kOffsetY));
    QDialog::showEvent(event);
}

}  // namespace tallowin
