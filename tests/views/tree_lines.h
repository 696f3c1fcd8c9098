#pragma once
// A tree as indented lines ("  " per level, the text, then "#" and the
// image), for comparing whole trees in one assertion.
#include <string>
#include <vector>

#include "views/tree_model.h"

namespace tallowin::testing {

inline std::vector<std::string> tree_lines(const TreeModel& tree) {
    std::vector<std::string> lines;
    for (const int32_t index : tree.preorder()) {
        const TreeNode& node = tree.node(index);
        lines.push_back(std::string(2 * static_cast<std::size_t>(node.level), ' ') + node.text + "#" +
                        std::to_string(node.image));
    }
    return lines;
}

}  // namespace tallowin::testing
