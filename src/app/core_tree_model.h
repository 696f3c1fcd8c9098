#pragma once
// The folder or Types tree of the core (a TreeModel) as a Qt item model:
// the window's tree views show it, and rebuild it when the core says it
// changed. Each item's internal id is its node's index in the TreeModel.
#include <vector>

#include <QAbstractItemModel>
#include <QIcon>

#include "views/tree_model.h"

namespace tallowin {

class CoreTreeModel final : public QAbstractItemModel {
public:
    // The icons by a node's image index; nodes without one show none.
    CoreTreeModel(const TreeModel& tree, std::vector<QIcon> icons, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The core tree changed: every index is new.
    void reset();
    // One node's text changed.
    void node_changed(int32_t node);

    // The node of an index (TreeModel::kNone for the invisible top).
    int32_t node_of(const QModelIndex& index) const;
    QModelIndex index_of(int32_t node) const;

private:
    const std::vector<int32_t>& children_of(int32_t node) const;

    const TreeModel& tree_;
    std::vector<QIcon> icons_;
    std::vector<int32_t> row_in_parent_;  // per node, refreshed on reset
};

}  // namespace tallowin
