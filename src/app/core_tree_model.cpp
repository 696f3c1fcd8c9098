/*
 * Presents the core's tree to Qt views without copying its nodes. An index carries the node number
 * as its internal id, and the texts and children are read from the tree when a view asks. The one
 * thing kept here is each node's row under its parent, which parent() and index_of() need. That
 * table is as old as the last reset(), so reset() must follow every change of the tree's
 * structure.
 */
#include "app/core_tree_model.h"

namespace tallowin {

// The tree is held by reference and must outlive the model.
CoreTreeModel::CoreTreeModel(const TreeModel& tree, std::vector<QIcon> icons, QObject* parent)
    : QAbstractItemModel(parent), tree_(tree), icons_(std::move(icons)) {
    reset();
}

const std::vector<int32_t>& CoreTreeModel::children_of(int32_t node) const {
    return node == TreeModel::kNone ? tree_.roots() : tree_.node(node).children;
}

int32_t CoreTreeModel::node_of(const QModelIndex& index) const {
    return index.isValid() ? static_cast<int32_t>(index.internalId()) : TreeModel::kNone;
}

// Nodes added since the last reset() lie beyond the table and get an invalid index.
QModelIndex CoreTreeModel::index_of(int32_t node) const {
    if (node < 0 || node >= static_cast<int32_t>(row_in_parent_.size())) return {};
    return createIndex(row_in_parent_[static_cast<std::size_t>(node)], 0, static_cast<quintptr>(node));
}

// Only column 0 has children, as Qt expects of tree models.
QModelIndex CoreTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0)) return {};
    const auto& children = children_of(node_of(parent));
    if (row >= static_cast<int>(children.size())) return {};
    return createIndex(row, 0, static_cast<quintptr>(children[static_cast<std::size_t>(row)]));
}

QModelIndex CoreTreeModel::parent(const QModelIndex& child) const {
    const int32_t node = node_of(child);
    // An index kept from a larger tree may name a node that is gone, so it is treated as having no
    // parent.
    if (node == TreeModel::kNone || node >= tree_.size()) return {};
    return index_of(tree_.node(node).parent);
}

int CoreTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return 0;
    const int32_t node = node_of(parent);
    if (node != TreeModel::kNone && node >= tree_.size()) return 0;
    return static_cast<int>(children_of(node).size());
}

int CoreTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant CoreTreeModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const int32_t node = node_of(index);
    if (node >= tree_.size()) return {};
    const TreeNode& item = tree_.node(node);
    if (role == Qt::DisplayRole) return QString::fromStdString(item.text);
    // An image number that is negative or past the icon list falls through to the empty value, and
    // the item is drawn without an icon.
    if (role == Qt::DecorationRole && item.image >= 0 && item.image < static_cast<int>(icons_.size()))
        return icons_[static_cast<std::size_t>(item.image)];
    return {};
}

// Views drop their indexes between the two reset calls, while the table is rebuilt. If node 5 is
// the third child of node 2, its entry becomes 2.
void CoreTreeModel::reset() {
    beginResetModel();
    row_in_parent_.assign(static_cast<std::size_t>(tree_.size()), 0);
    for (int32_t node = 0; node < tree_.size(); ++node) {
        const auto& children = tree_.node(node).children;
        for (std::size_t row = 0; row < children.size(); ++row)
            row_in_parent_[static_cast<std::size_t>(children[row])] = static_cast<int32_t>(row);
    }
    // Top-level nodes are in no node's child list, so they need a pass of their own.
    for (std::size_t row = 0; row < tree_.roots().size(); ++row)
        row_in_parent_[static_cast<std::size_t>(tree_.roots()[row])] = static_cast<int32_t>(row);
    endResetModel();
}

void CoreTreeModel::node_changed(int32_t node) {
    const QModelIndex at = index_of(node);
    if (at.isValid()) emit dataChanged(at, at);
}

}  // namespace tallowin
