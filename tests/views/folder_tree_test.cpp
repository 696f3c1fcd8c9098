// The folder tree: its build from a drive's folder table, its order, and
// what selecting a node shows.
#include <clocale>

#include <gtest/gtest.h>

#include "findings.h"
#include "support/recording_host.h"
#include "tree_lines.h"
#include "views/folder_tree.h"
#include "views/result_sort.h"

namespace tallowin {
namespace {

using testing::RecordingHost;
using testing::tree_lines;

struct FolderRow {
    int32_t id;
    int32_t parent_id;
    const char* name;
    bool deleted = false;
};

class FolderTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::setlocale(LC_COLLATE, "C");
        DriveInfo drive;
        drive.letter = 'c';
        drive.file_system = FileSystem::ntfs;
        session.DriveList.push_back(drive);
        session.CurrentDrive = 0;
    }

    // Builds the drive's branch the way a scan does: sorted table, root 5.
    void build(std::initializer_list<FolderRow> rows) {
        for (const FolderRow& row : rows) append_folder(session, row.id, row.parent_id, row.name, row.deleted);
        DriveInfo& drive = session.DriveList[0];
        sort_folders(drive);
        reset_folder_tree(session, tree);
        drive_node = add_drive_node(tree, drive, 0);
        build_folder_tree(tree, drive_node, drive, kRootFolderId, kRootFolderId, 0);
        finish_folder_tree(tree);
    }

    RecordingHost host;
    Session session{host};
    TreeModel tree;
    int32_t drive_node = -1;
};

TEST_F(FolderTreeTest, NestsFoldersOnBothSidesOfTheirParentsAndSortsEveryLevel) {
    build({
        {10, 5, "Docs"},
        {11, 10, "Old", true},
        {12, 5, "Zeta"},
        {13, 5, "alpha"},
        {14, 10, "Old"},     // a sibling of the same name is a node of its own
        {40, 5, "High"},
        {7, 40, "Seven"},    // parent id above its own: its children lie before it
        {3, 7, "Three"},     // the walk down from here reaches the first entry
        {50, 99, "Orphan"},  // its parent was never listed
    });
    EXPECT_EQ(tree_lines(tree), (std::vector<std::string>{
                                    "My Computer#0",
                                    "  C:\\#1",
                                    "    Docs#2",
                                    "      Old#3",
                                    "      Old#2",
                                    "    High#2",
                                    "      Seven#2",
                                    "        Three#2",
                                    "    Zeta#2",
                                    "    alpha#2",
                                }));
    EXPECT_TRUE(tree.node(tree.root()).expanded);
}

TEST_F(FolderTreeTest, TablesWithParentCyclesNeverHang) {
    build({
        {10, 5, "Docs"},
        {60, 60, "Self"},
        {70, 71, "Ping"},
        {71, 70, "Pong"},
        {10, 10, "Again"},  // a second record of id 10 that names itself as parent
        {11, 10, "Child"},
    });
    // Every record gets at most one node; the cycles are out of the root's
    // reach. The second id 10 takes the children of id 10 that follow it.
    EXPECT_EQ(tree_lines(tree), (std::vector<std::string>{
                                    "My Computer#0",
                                    "  C:\\#1",
                                    "    Docs#2",
                                    "      Again#2",
                                    "        Child#2",
                                }));
}

TEST_F(FolderTreeTest, BuildsAChainAsDeepAsTheTableWithoutRecursing) {
    constexpr int32_t kDepth = 200000;
    for (int32_t i = 0; i < kDepth; ++i) append_folder(session, 6 + i, i == 0 ? 5 : 5 + i, "d", false);
    DriveInfo& drive = session.DriveList[0];
    sort_folders(drive);
    reset_folder_tree(session, tree);
    build_folder_tree(tree, add_drive_node(tree, drive, 0), drive, kRootFolderId, kRootFolderId, 0);
    ASSERT_EQ(tree.size(), kDepth + 2);
    EXPECT_EQ(tree.node(tree.size() - 1).level, kDepth + 1);
}

TEST_F(FolderTreeTest, NodesSelectAllFindingsTheDriveRootOrTheirFolder) {
    build({{10, 5, "Docs"}, {11, 10, "Old"}});
    const auto lines = tree.preorder();  // root, drive, Docs, Old
    ASSERT_EQ(lines.size(), 4u);
    const auto expect = [&](int32_t node, int32_t folder_id, char letter) {
        const ViewSelection selection = folder_node_selection(tree, node);
        EXPECT_EQ(selection.folder_id, folder_id) << node;
        EXPECT_EQ(selection.letter, letter) << node;
        EXPECT_EQ(selection.type_id, 0) << node;
    };
    expect(TreeModel::kNone, 0, 0);
    expect(lines[0], 0, 0);
    expect(lines[1], kRootFolderId, 'c');
    expect(lines[2], 10, 'c');
    expect(lines[3], 11, 'c');
}

TEST(TreeModel, SortsWithTheLocaleCollation) {
    if (!std::setlocale(LC_COLLATE, "en_US.UTF-8")) GTEST_SKIP() << "no English locale on this machine";
    TreeModel tree;
    const auto node = [](const char* text) {
        TreeNode made;
        made.text = text;
        return made;
    };
    const int32_t root = tree.add(TreeModel::kNone, node("root"));
    for (const char* text : {"beta", "Alpha", "alpha", "Beta"}) tree.add(root, node(text));
    tree.sort_alphabetically();
    std::vector<std::string> texts;
    for (const int32_t child : tree.node(root).children) texts.push_back(tree.node(child).text);
    // Letters before case, yet the two cases stay apart.
    EXPECT_EQ(texts, (std::vector<std::string>{"alpha", "Alpha", "beta", "Beta"}));
    std::setlocale(LC_COLLATE, "C");
}

}  // namespace
}  // namespace tallowin
