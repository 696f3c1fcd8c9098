// The file types: the catalogue, the extension table, type assignment and
// the Types tree.
#include <algorithm>
#include <clocale>

#include <gtest/gtest.h>

#include "findings.h"
#include "support/recording_host.h"
#include "tree_lines.h"
#include "views/type_catalogue.h"
#include "lang/lang_text.h"
#include "lang/language_table.h"
#include "lang/window_text.h"

namespace tallowin {
namespace {

using testing::add_finding;
using testing::RecordingHost;
using testing::tree_lines;

TEST(ExtensionTable, IsOrderedByTypeWithWksTwiceAndNoRowForGenericEmail) {
    const auto& rows = extension_table();
    // The exact number of rows is pinned, so adding an extension means changing it here too.
    ASSERT_EQ(rows.size(), 132u);
    int wks_rows = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            // Equal neighbours are allowed because a type may have several extensions; .JPG and
            // .JPEG both give type 9.
            EXPECT_LE(rows[i - 1].type_id, rows[i].type_id) << i;
        }
        // Type 62 is in the catalogue as "Generic Email", but no extension leads to it.
        EXPECT_NE(rows[i].type_id, 62) << i;
        EXPECT_GE(rows[i].type_id, 1) << i;
        EXPECT_LE(rows[i].type_id, 67) << i;
        // A row may have an empty extension, which has no first character to check.
        if (!rows[i].ext.empty()) {
            EXPECT_EQ(rows[i].ext[0], '.') << i;
            EXPECT_LE(rows[i].ext.size(), 7u) << i;
            // Extensions are stored in upper case, so a lookup has to bring the name's extension
            // to upper case before comparing.
            for (const char c : rows[i].ext) EXPECT_FALSE(c >= 'a' && c <= 'z') << rows[i].ext;
        }
        if (rows[i].ext == ".WKS") {
            // The first .WKS row must be type 21 and the second 32. The lookup takes the earlier
            // one, which is why "data.wks" gives 21 in the next test.
            EXPECT_EQ(rows[i].type_id, ++wks_rows == 1 ? 21 : 32);
        }
    }
    EXPECT_EQ(wks_rows, 2);

    TypeCatalogue catalogue;
    init_type_catalogue(catalogue);
    for (std::size_t id = 0; id < catalogue.size(); ++id) {
        // The catalogue is indexed by type id, so an entry's position and its id must agree. Only
        // entry 0, which stands for no type, has no name.
        EXPECT_EQ(catalogue[id].id, id);
        EXPECT_EQ(catalogue[id].count, 0);
        EXPECT_EQ(catalogue[id].name.empty(), id == 0) << id;
    }
    // Ids 0 to 67 make 68 entries.
    EXPECT_EQ(catalogue.size(), 68u);
    EXPECT_EQ(catalogue[62].name, "Generic Email");
    EXPECT_EQ(catalogue[67].name, "Application");
}

// Only the text from the last dot counts: "archive.tar.gz" is looked up as .GZ, and "x.jpeg.bak"
// as .BAK, which is unknown and gives 65 despite the .jpeg. A leading dot counts as well, so
// ".txt" is a text document.
TEST(TypeOfName, UsesTheLastExtensionWithoutRegardToCase) {
    const std::pair<const char*, int> cases[] = {
        {"photo.JPEG", 9},     {"page.shtml", 20},  {"data.wks", 21},    {"report.Doc", 30},
        {"archive.tar.gz", 48}, {"song.mp", 57},     {"cost.$$$", 43},    {"tool.exe", 67},
        {"README", 65},        {"ends with dot.", 65}, {"odd.XYZ", 65},  {".txt", 42},
        {"x.jpeg.bak", 65},    {"too.longextension", 65},
        // Present-day forms of the same kinds of file.
        {"budget.xlsx", 23},   {"talk.PPTX", 26},   {"letter.docx", 30}, {"clip.mp4", 58},
        {"db.accdb", 37},      {"plan.vsdx", 29},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(type_of_name(name), type) << name;
}

TEST(TypeFamily, WordsGatherTheirTypesInAnyCase) {
    const auto images = type_family("Image");
    EXPECT_NE(std::find(images.begin(), images.end(), 9), images.end());
    const auto documents = type_family("document");
    // The expected type comes from type_of_name, so the test holds even if the type ids are
    // renumbered.
    EXPECT_NE(std::find(documents.begin(), documents.end(), type_of_name("a.docx")), documents.end());
    const auto archives = type_family("ARCHIVE");
    EXPECT_NE(std::find(archives.begin(), archives.end(), type_of_name("a.zip")), archives.end());
    // A word has to match as a whole: "image" is known but its plural is not. An unknown or empty
    // word gives an empty list, not every type.
    EXPECT_TRUE(type_family("images").empty());
    EXPECT_TRUE(type_family("").empty());
}

TEST(Types, CountsFindingsAndCaptionsTheTreeWithTheCounts) {
    // Fixes the order of the nodes, which the locale's collation decides.
    std::setlocale(LC_COLLATE, "C");
    RecordingHost host;
    Session session(host);
    for (const char* name : {"a.jpg", "b.JPEG", "c.doc", "NOEXT", "d.txt", "e.jpg"}) add_finding(session, {name});
    TypeCatalogue catalogue;
    TreeModel tree;
    assign_types(session, catalogue, tree);

    EXPECT_EQ(session.FoundFiles[1].type_id, 9);
    EXPECT_EQ(session.FoundFiles[3].type_id, 65);
    // Only types with findings get a node. a.jpg, b.JPEG and e.jpg make the 3 of the JPEG line,
    // and NOEXT is the one under Other Files.
    EXPECT_EQ(tree_lines(tree), (std::vector<std::string>{
                                    "My Computer#0",
                                    "  JPEG Standard Graphics (3)#10",
                                    "  MS Word Documents (1)#31",
                                    "  Other Files (1)#66",
                                    "  Text Documents (1)#43",
                                }));
    EXPECT_TRUE(tree.node(tree.root()).expanded);

    // A wipe of the only document leaves no node for its type.
    remove_from_type_count(catalogue, 30);
    // The changed count shows in the tree only once it is drawn again. Five lines become four, and
    // Other Files moves up to index 2.
    draw_types(session, catalogue, tree);
    EXPECT_EQ(tree_lines(tree).size(), 4u);
    EXPECT_EQ(tree_lines(tree)[2], "  Other Files (1)#66");

    // Counts start again with every assignment.
    assign_types(session, catalogue, tree);
    // The document is still among the session's findings, so counting them afresh brings the 1
    // back.
    EXPECT_EQ(catalogue[30].count, 1);
    EXPECT_EQ(catalogue[9].count, 3);
}

TEST(Types, OnlyNamesWithoutExtensionGiveOtherFiles) {
    RecordingHost host;
    Session session(host);
    for (const char* name : {"ONE", "TWO"}) add_finding(session, {name});
    TypeCatalogue catalogue;
    TreeModel tree;
    assign_types(session, catalogue, tree);
    EXPECT_EQ(tree_lines(tree), (std::vector<std::string>{"My Computer#0", "  Other Files (2)#66"}));
}

TEST(Types, NodesSelectTheirTypeOnEveryDrive) {
    RecordingHost host;
    Session session(host);
    add_finding(session, {"a.gif"});
    TypeCatalogue catalogue;
    TreeModel tree;
    assign_types(session, catalogue, tree);
    // The single finding makes a single node, so the first child must be the GIF type; at() throws
    // if the tree came out empty.
    const int32_t gif = tree.node(tree.root()).children.at(0);
    const ViewSelection by_type = type_node_selection(tree, gif);
    EXPECT_EQ(by_type.folder_id, 0);
    EXPECT_EQ(by_type.type_id, 8);
    // Type 0 means no limit by type, so the root and a missing selection both show the findings of
    // every type.
    EXPECT_EQ(type_node_selection(tree, tree.root()).type_id, 0);
    EXPECT_EQ(type_node_selection(tree, TreeModel::kNone).type_id, 0);
}

// Each catalogue name is a key of the language files' type names, so that
// every language can show it; the Types tree shows it in the current one.
TEST(Types, EveryNameIsTranslatedAndTheTreeFollowsTheLanguage) {
    // Starts at 1 because entry 0 has no name to translate.
    for (uint16_t id = 1; id < kTypeCount; ++id) {
        const std::string* english = type_name_entry(kEnglishBase, type_name(id));
        ASSERT_NE(english, nullptr) << type_name(id);
        EXPECT_EQ(*english, type_name(id));
    }
    testing::RecordingHost host;
    Session session(host);
    TypeCatalogue catalogue;
    init_type_catalogue(catalogue);
    // Set by hand, since drawing needs only the counts and no findings.
    catalogue[42].count = 2;  // Text Documents
    TreeModel tree;
    draw_types(session, catalogue, tree);
    // Changed after the tree was drawn, so that retext_types has to replace captions already in
    // place and keep the count of 2 in them.
    session.LanguageBase = 30000;
    retext_types(session, catalogue, tree);
    EXPECT_EQ(tree.node(tree.root()).text, lang_text(30000, Text::my_computer));
    EXPECT_EQ(tree.node(tree.node(tree.root()).children.at(0)).text, "Textdokumente (2)");
}

}  // namespace
}  // namespace tallowin
