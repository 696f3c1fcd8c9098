#pragma once
// A plain tree of captioned nodes, the core's side of the folder and Types
// trees: the window mirrors it into its tree widgets, the command line prints
// it. Nodes live in one array and refer to each other by index, so neither
// building nor freeing a deep tree recurses.
#include <cstdint>
#include <string>
#include <vector>

namespace tallowin {

// The pictures of the tree images.
namespace tree_image {
inline constexpr int kComputer = 0;
inline constexpr int kDrive = 1;
inline constexpr int kFolder = 2;
inline constexpr int kDeletedFolder = 3;
}  // namespace tree_image

struct TreeNode {
    std::string text;
    int image = 0;  // the selected image is always the same
    int32_t parent = -1;
    int32_t level = 0;  // 0 for the root
    std::vector<int32_t> children;
    bool expanded = false;

    // What the node stands for. Drive and folder nodes carry the letter and
    // folder id they select, so they keep naming the drive the results came
    // from whatever happens to the drive list later.
    char letter = 0;
    int32_t drive_index = -1;
    int32_t folder_index = -1;  // position in the drive's folder table
    int32_t folder_id = 0;
    uint16_t type_id = 0;  // Types tree: the catalogue entry; 0 for the root
};

class TreeModel {
public:
    static constexpr int32_t kNone = -1;

    void clear() {
        nodes_.clear();
        roots_.clear();
    }
    bool empty() const { return nodes_.empty(); }
    int32_t size() const { return static_cast<int32_t>(nodes_.size()); }

    // Adds a node as the last child of `parent` (kNone for a root); returns its index.
    int32_t add(int32_t parent, TreeNode node);

    TreeNode& node(int32_t index) { return nodes_.at(static_cast<std::size_t>(index)); }
    const TreeNode& node(int32_t index) const { return nodes_.at(static_cast<std::size_t>(index)); }

    // The first root, or kNone.
    int32_t root() const { return nodes_.empty() ? kNone : 0; }
    const std::vector<int32_t>& roots() const { return roots_; }

    // Sorts the children of every node by text (collate_less); equal texts
    // keep their order.
    void sort_alphabetically();

    // Every node in display order: each node before its children.
    std::vector<int32_t> preorder() const;

private:
    std::vector<TreeNode> nodes_;
    std::vector<int32_t> roots_;
};

}  // namespace tallowin
