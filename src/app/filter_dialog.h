#pragma once
// The Filter dialog: part of the name, a date range, a size bound, hiding
// overwritten and temporary files. Made once with the main window and shown
// modally from its Filter button; Set hands the filter to the views, which
// rebuild the list and the status bar's "Filter ON"/"Filter OFF" cell.
#include <QDialog>

#include "core/session.h"
#include "lang/text_id.h"
#include "views/view_filter.h"
#include "views/view_state.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tallowin {

class FilterDialog final : public QDialog {
    Q_OBJECT

public:
    // Where the dialog places itself, from the main window's top-left corner.
    static constexpr int kOffsetX = 400;
    static constexpr int kOffsetY = 130;

    FilterDialog(Session& session, ViewState& views, QWidget* main_window);

    // The captions in the session's language; both lists back at their
    // first item. The filter in force is left alone.
    void retranslate();

    // What the controls hold now, as the dialog's Set would read them.
    FilterDialogValues values() const;

    // Set: the controls become the filter and the list is rebuilt.
    void set_filter();

    QCheckBox* name_box() const { return name_box_; }
    QLineEdit* name_edit() const { return name_edit_; }
    QCheckBox* date_box() const { return date_box_; }
    QComboBox* date_kind() const { return date_kind_; }
    QDateEdit* from_date() const { return from_date_; }
    QDateEdit* to_date() const { return to_date_; }
    QCheckBox* size_box() const { return size_box_; }
    QComboBox* size_kind() const { return size_kind_; }
    QSpinBox* size_kb() const { return size_kb_; }
    QCheckBox* hide_overwritten() const { return hide_overwritten_; }
    QCheckBox* hide_temporary() const { return hide_temporary_; }
    QPushButton* set_button() const { return set_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    QLabel* from_label() const { return from_label_; }
    QLabel* to_label() const { return to_label_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString caption(Text id) const;

    Session& session_;
    ViewState& views_;
    QCheckBox* name_box_ = nullptr;
    QLineEdit* name_edit_ = nullptr;
    QCheckBox* date_box_ = nullptr;
    QComboBox* date_kind_ = nullptr;
    QLabel* from_label_ = nullptr;
    QDateEdit* from_date_ = nullptr;
    QLabel* to_label_ = nullptr;
    QDateEdit* to_date_ = nullptr;
    QCheckBox* size_box_ = nullptr;
    QComboBox* size_kind_ = nullptr;
    QSpinBox* size_kb_ = nullptr;
    QLabel* kb_label_ = nullptr;
    QCheckBox* hide_overwritten_ = nullptr;
    QCheckBox* hide_temporary_ = nullptr;
    QPushButton* set_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
};

}  // namespace tallowin
