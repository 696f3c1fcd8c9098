#pragma once
// The folder tree: "My Computer", one node per scanned drive, and below
// each drive its folders, existing and deleted, nested as on the disk.
#include <cstdint>

#include "core/session.h"
#include "views/tree_model.h"
#include "views/view_selection.h"

namespace tallowin {

// Empties the tree and adds its root "My Computer".
void reset_folder_tree(const Session& session, TreeModel& tree);

// A node for the drive as the last child of the root; returns its index.
int32_t add_drive_node(TreeModel& tree, const DriveInfo& drive, int32_t drive_index);

// Adds below `parent_node` the child folders of folder `folder_id`, each with
// its subtree. `parent_id` is that folder's own parent and `start` its index
// in the drive's folder table, which must be sorted by parent_id; a drive's
// root is (5, 5, 0). Each record gets at most one node, so a table whose
// folders name themselves or each other as parents cannot make it loop.
void build_folder_tree(TreeModel& tree, int32_t parent_node, const DriveInfo& drive, int32_t folder_id,
                       int32_t parent_id, int32_t start);

// The end of a scan: the root expanded one level and every level sorted
// alphabetically.
void finish_folder_tree(TreeModel& tree);

// What selecting a node shows: the root (or no node) all findings, a drive
// node the findings of the drive's root folder, a folder node the findings
// that lay directly in that folder.
ViewSelection folder_node_selection(const TreeModel& tree, int32_t node);

}  // namespace tallowin
