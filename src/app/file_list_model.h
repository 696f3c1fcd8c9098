#pragma once
// The file list: one row per entry of ViewOrder, each produced on demand
// from the FoundFiles record that entry names; nothing is copied.
#include <QAbstractTableModel>

#include <string_view>

#include "core/session.h"

namespace tallowin {

// A finding's path as the list shows it: as it is, or, when a folder name in
// it is written right to left, with each name isolated so that the folders
// keep their order from the drive on.
QString displayed_path(std::string_view path);

class FileListModel final : public QAbstractTableModel {
public:
    static constexpr int kColumns = 7;
    static constexpr int kColumnWidths[kColumns] = {135, 165, 70, 0, 100, 100, 20};  // 0: the view's default

    explicit FileListModel(Session& session, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // ViewOrder was rebuilt with `rows` entries (0 empties the list).
    void reset_rows(int rows);
    // Check boxes changed: every row is drawn again.
    void refresh();
    // The captions follow the language.
    void retranslate();

    // The record a row shows, or nullptr.
    const FileInfo* file_at(int row) const;

private:
    Session& session_;
    int rows_ = 0;
};

}  // namespace tallowin
