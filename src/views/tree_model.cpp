/*
 * Builds, sorts and walks a tree whose links are positions in one node array. Sorting rearranges
 * only the lists of positions, so an index returned by add stays valid until clear.
 */
#include "views/tree_model.h"

#include <algorithm>

#include "views/text_compare.h"

namespace tallowin {

int32_t TreeModel::add(int32_t parent, TreeNode node) {
    const auto index = static_cast<int32_t>(nodes_.size());
    node.parent = parent;
    node.children.clear();
    if (parent == kNone) {
        node.level = 0;
        roots_.push_back(index);
    } else {
        // An unknown parent throws here, before anything is changed. The reference must not be
        // used after the push_back below, which may move the array.
        TreeNode& owner = this->node(parent);
        node.level = owner.level + 1;
        owner.children.push_back(index);
    }
    nodes_.push_back(std::move(node));
    return index;
}

void TreeModel::sort_alphabetically() {
    const auto by_text = [this](int32_t a, int32_t b) { return collate_less(node(a).text, node(b).text); };
    std::stable_sort(roots_.begin(), roots_.end(), by_text);
    for (TreeNode& owner : nodes_) std::stable_sort(owner.children.begin(), owner.children.end(), by_text);
}

std::vector<int32_t> TreeModel::preorder() const {
    std::vector<int32_t> order;
    order.reserve(nodes_.size());
    std::vector<int32_t> pending(roots_.rbegin(), roots_.rend());
    while (!pending.empty()) {
        const int32_t index = pending.back();
        pending.pop_back();
        order.push_back(index);
        const auto& children = node(index).children;
        // Children go on the stack in reverse so that the first is popped first: children 1 and 2
        // are pushed as 2, 1.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return order;
}

}  // namespace tallowin
