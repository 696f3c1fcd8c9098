#include "views/folder_tree.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/services.h"

namespace tallowin {

void reset_folder_tree(const Session& session, TreeModel& tree) {
    tree.clear();
    TreeNode root;
    root.text = text(session, Text::my_computer);
    root.image = tree_image::kComputer;
    tree.add(TreeModel::kNone, std::move(root));
}

int32_t add_drive_node(TreeModel& tree, const DriveInfo& drive, int32_t drive_index) {
    if (tree.empty()) return TreeModel::kNone;
    tree.node(tree.root()).image = tree_image::kComputer;
    TreeNode node;
    node.text = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive.letter)))) + ":\\";
    node.image = tree_image::kDrive;
    node.letter = drive.letter;
    node.drive_index = drive_index;
    node.folder_id = kRootFolderId;
    return tree.add(tree.root(), std::move(node));
}

namespace {

// One folder whose children are being added: the walk over the run of its
// children in the sorted table.
struct ChildWalk {
    int32_t node;
    int32_t folder_id;
    int32_t index;
    int32_t step;  // +1 upward, -1 downward
};

ChildWalk begin_walk(int32_t node, int32_t folder_id, int32_t parent_id, int32_t start) {
    // The children's run lies after the folder's own position when its
    // parent id is smaller than its id, and before it when it is larger.
    if (parent_id < folder_id) return {node, folder_id, start + 1, +1};
    if (parent_id == folder_id) return {node, folder_id, start, +1};
    return {node, folder_id, start - 1, -1};
}

bool walk_goes_on(const ChildWalk& walk, const DriveInfo& drive, int32_t count) {
    if (walk.step > 0)
        return walk.index < count && drive.folders[static_cast<std::size_t>(walk.index)].parent_id <= walk.folder_id;
    return walk.index >= 0 && drive.folders[static_cast<std::size_t>(walk.index)].parent_id >= walk.folder_id;
}

}  // namespace

void build_folder_tree(TreeModel& tree, int32_t parent_node, const DriveInfo& drive, int32_t folder_id,
                       int32_t parent_id, int32_t start) {
    const int32_t count = std::min<int32_t>(drive.folder_count, static_cast<int32_t>(drive.folders.size()));
    std::vector<bool> placed(static_cast<std::size_t>(std::max(count, 0)), false);
    // An explicit stack instead of recursion: a hostile table can nest
    // folders as deep as it has records.
    std::vector<ChildWalk> walks{begin_walk(parent_node, folder_id, parent_id, start)};
    while (!walks.empty()) {
        ChildWalk& walk = walks.back();
        if (!walk_goes_on(walk, drive, count)) {
            walks.pop_back();
            continue;
        }
        const int32_t index = walk.index;
        walk.index += walk.step;
        const FolderInfo& folder = drive.folders[static_cast<std::size_t>(index)];
        if (folder.parent_id != walk.folder_id || placed[static_cast<std::size_t>(index)]) continue;
        placed[static_cast<std::size_t>(index)] = true;

        TreeNode node;
        node.text = folder.name.str();
        node.image = folder.deleted ? tree_image::kDeletedFolder : tree_image::kFolder;
        node.letter = folder.letter;
        node.drive_index = tree.node(walk.node).drive_index;
        node.folder_index = index;
        node.folder_id = folder.id;
        const int32_t parent_folder = walk.folder_id;
        const int32_t child = tree.add(walk.node, std::move(node));
        // The child's subtree is complete before its next sibling is added.
        walks.push_back(begin_walk(child, folder.id, parent_folder, index));
    }
}

void finish_folder_tree(TreeModel& tree) {
    if (tree.empty()) return;
    tree.node(tree.root()).expanded = true;
    tree.sort_alphabetically();
}

ViewSelection folder_node_selection(const TreeModel& tree, int32_t node) {
    if (node == TreeModel::kNone || node >= tree.size()) return kAllFindings;
    const TreeNode& selected = tree.node(node);
    if (selected.level == 0) return kAllFindings;
    if (selected.level == 1) return {kRootFolderId, selected.letter, 0};
    return {selected.folder_id, selected.letter, 0};
}

}  // namespace tallowin
