/*
 * Serves the found files to a Qt table view, working out each cell's text when the view asks for
 * it. A row number goes through the session's ViewOrder to an index into FoundFiles; file_at makes
 * that walk with a bounds check at both steps, and data answers an empty value where it fails. The
 * model's own state is only a row count, so whoever rebuilds ViewOrder has to call reset_rows
 * afterwards. Changes that leave the rows in place need only refresh.
 */
#include "app/file_list_model.h"

#include "core/date_time.h"
#include "core/services.h"

namespace tallowin {

namespace {

bool right_to_left(char32_t c) {
    const QChar::Direction direction = QChar::direction(c);
    return direction == QChar::DirR || direction == QChar::DirAL;
}

// Surrogate pairs are joined before the test: right-to-left scripts beyond U+FFFF would otherwise
// be looked up as two halves and missed. An unpaired half is tested as it stands.
bool holds_right_to_left(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (right_to_left(c)) return true;
    }
    return false;
}

}  // namespace

QString displayed_path(std::string_view path) {
    const QString text = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    if (!holds_right_to_left(text)) return text;
    // Neighbouring folder names written right to left would run together
    // and show in the reverse order. The path is embedded left to right,
    // and a left-to-right mark on each side of a separator ends every
    // name's run there: each name reads in its own direction and the
    // folders keep their order from the drive on.
    const QChar embed_left_to_right(0x202A), pop_direction(0x202C), left_to_right_mark(0x200E);
    // For display only: a path with two separators comes out six characters longer, two marks
    // around each separator plus the embedding and its end.
    QString shown(embed_left_to_right);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            shown += QString(left_to_right_mark) + c + left_to_right_mark;
        else
            shown += c;
    }
    return shown + pop_direction;
}

FileListModel::FileListModel(Session& session, QObject* parent) : QAbstractTableModel(parent), session_(session) {}

int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

const FileInfo* FileListModel::file_at(int row) const {
    // Both limits are needed, because ViewOrder may already have been rebuilt to another length
    // while rows_ still holds the count from the last reset_rows.
    if (row < 0 || row >= rows_ || row >= static_cast<int>(session_.ViewOrder.size())) return nullptr;
    const int32_t index = session_.ViewOrder[static_cast<std::size_t>(row)];
    if (index < 0 || index >= session_.FoundCount) return nullptr;
    return &session_.FoundFiles[static_cast<std::size_t>(index)];
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const FileInfo* file = file_at(index.row());
    if (!file) return {};
    if (role == Qt::CheckStateRole && index.column() == 0) return file->checked ? Qt::Checked : Qt::Unchecked;
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    switch (index.column()) {
        case 0: return QString::fromStdString(std::string(file->name.view()));
        case 1: return displayed_path(file->path.view());
        case 2: return QString::fromStdString(status_text(session_, file->status));
        case 3: return QString::fromStdString(format_size(file->size));
        // Content found by its signature carries no time at all.
        case 4: return file->origin == FindingOrigin::carved ? QString() : QString::fromStdString(format_list_date(file->created));
        case 5: return file->origin == FindingOrigin::carved ? QString() : QString::fromStdString(format_list_date(file->modified));
        // The last column is an empty filler; its tooltip is an invalid value rather than an empty
        // text.
        default: return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns) return {};
    if (section == 6) return QString();
    // The captions lie one after another from Text::column_filename in column order, so section 2
    // takes the third of them.
    return QString::fromStdString(text(session_, static_cast<Text>(static_cast<int>(Text::column_filename) + section)));
}

void FileListModel::reset_rows(int rows) {
    beginResetModel();
    // Asked for 10 rows with 8 entries in ViewOrder, the model shows 8; a negative count gives 0.
    rows_ = std::max(0, std::min<int>(rows, static_cast<int>(session_.ViewOrder.size())));
    endResetModel();
}

void FileListModel::refresh() {
    // Without rows the lower corner would be row -1, which is no valid index.
    if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, kColumns - 1));
}

void FileListModel::retranslate() { emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1); }

}  // namespace tallowin
