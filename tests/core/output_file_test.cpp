// Creating a recovery's output files: names cut to the file system's limit,
// numbered names, folders held by files, and links that are never followed.
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/english_details.h"
#include "core/output_file.h"

namespace tallowin {
namespace {

namespace fs = std::filesystem;

// "文" 90 times: 270 bytes of UTF-8.
std::string cjk_name(int characters) {
    // Each character takes three bytes, so 85 of them fill a limit of 255 bytes exactly.
    std::string name;
    for (int i = 0; i < characters; ++i) name += "\xE6\x96\x87";
    return name;
}

// Checks that each lead byte is followed by its continuation bytes, which is what a cut in the
// wrong place would break.
bool valid_utf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: E6 means three bytes. A continuation byte (80 to BF) in
        // this place gives 0 and makes the text invalid.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

TEST(FitName, CutsOnACharacterBoundaryAndKeepsTheExtension) {
    struct Case {
        std::string name;
        int number;
        std::string expected;  // empty: only checked for length, boundary and extension
        std::string extension;
    } const cases[] = {
        {"short.txt", 0, "short.txt", ".txt"},
        {"short.txt", 2, "short (2).txt", ".txt"},
        {cjk_name(90) + ".txt", 0, cjk_name(83) + ".txt", ".txt"},  // 249 + 4 bytes; a 3-byte character more would not fit
        {cjk_name(90) + ".txt", 12, "", " (12).txt"},
        {cjk_name(90), 0, cjk_name(85), ""},
        {cjk_name(90) + ".part", 1, "", " (1).part"},
        {".hidden" + std::string(300, 'x'), 0, "", ""},
    };
    for (const Case& c : cases) {
        // Number and extension have to survive the cut: " (12).txt" takes 9 bytes, which leaves
        // 246 for the name, or 82 of the three-byte characters.
        const std::string fitted = numbered_name(c.name, c.number, 255);
        EXPECT_LE(fitted.size(), 255u) << c.name;
        EXPECT_TRUE(valid_utf8(fitted)) << fitted;
        EXPECT_TRUE(fitted.ends_with(c.extension)) << fitted;
        if (!c.expected.empty()) {
            EXPECT_EQ(fitted, c.expected);
        }
    }
    // A broken sequence is cut where the limit falls rather than lost whole.
    EXPECT_EQ(fit_name(std::string(300, '\x80'), 255).size(), 255u);
}

// A folder of its own for each test and process, with the target and a place outside it that links
// can point to. It must be created inside a running test, as it asks GoogleTest for the test's
// name.
struct Scratch {
    fs::path root;
    Scratch() {
        root = fs::temp_directory_path() /
               ("tallowin-output-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "target");
        fs::create_directories(root / "elsewhere");
    }
    // Tests declare the Scratch first, so it goes last, after their output files. Links are
    // removed themselves, not what they point to.
    ~Scratch() { fs::remove_all(root); }
    std::string target() const { return (root / "target").string(); }
    fs::path elsewhere() const { return root / "elsewhere"; }
};

// Folders are listed from the outside in: {"Docs", "Old"} stands for Docs/Old below the target.
OutputPlace place_in(const std::string& target, std::vector<std::string> folders, std::string name) {
    OutputPlace place;
    place.target_folder = target;
    place.folders = std::move(folders);
    place.name = std::move(name);
    return place;
}

TEST(CreateOutputFile, ALinkInTheTargetIsNeverFollowed) {
    Scratch scratch;
    fs::create_symlink(scratch.elsewhere(), scratch.target() + "/Docs");
    // This link points to a file that does not exist. Opening the name through the link would
    // create that file, and the check that the other folder is empty would fail.
    fs::create_symlink(scratch.elsewhere() / "x.txt", scratch.target() + "/x.txt");

    // A link where a folder goes: an error for that file.
    OutputFile through_folder = create_output_file(place_in(scratch.target(), {"Docs", "Old"}, "a.txt"));
    EXPECT_FALSE(through_folder.ok());
    EXPECT_EQ(through_folder.error, english::kLinkInTheWay);
    // The path names the link that stopped the work, not the file that was wanted below it.
    EXPECT_EQ(through_folder.path, scratch.target() + "/Docs");

    // A link with the file's name: the file takes the next name.
    OutputFile beside_link = create_output_file(place_in(scratch.target(), {}, "x.txt"));
    ASSERT_TRUE(beside_link.ok());
    EXPECT_EQ(beside_link.path, scratch.target() + "/x (1).txt");

    // Has to come before the test itself puts a.txt into this folder.
    EXPECT_TRUE(fs::is_empty(scratch.elsewhere()));
    std::string found;
    int64_t size = 0;
    // Puts a real file behind the Docs link, so the search would succeed if it followed the link.
    std::ofstream(scratch.elsewhere() / "a.txt") << "outside";
    EXPECT_FALSE(find_existing_file(place_in(scratch.target(), {"Docs"}, "a.txt"), found, size));
}

TEST(CreateOutputFile, AFolderNameHeldByAFileTakesTheNextNumberedName) {
    Scratch scratch;
    std::ofstream(scratch.target() + "/Docs") << "a file recovered before";
    // The second file must land in the same "Docs (1)": a numbered folder that exists already is
    // used again, not counted on to "Docs (2)".
    for (const char* name : {"a.txt", "b.txt"}) {
        OutputFile output = create_output_file(place_in(scratch.target(), {"Docs", "Old"}, name));
        ASSERT_TRUE(output.ok()) << output.error;
        EXPECT_EQ(output.path, scratch.target() + "/Docs (1)/Old/" + name);
    }
    std::string found;
    // Starts at -1, so that the 0 expected below shows the size was really set; nothing was
    // written to b.txt.
    int64_t size = -1;
    ASSERT_TRUE(find_existing_file(place_in(scratch.target(), {"Docs", "Old"}, "b.txt"), found, size));
    EXPECT_EQ(found, scratch.target() + "/Docs (1)/Old/b.txt");
    EXPECT_EQ(size, 0);
}

TEST(CreateOutputFile, ALongNameIsShortenedAndSaysSo) {
    Scratch scratch;
    const std::string name = cjk_name(90) + ".txt";
    OutputFile output = create_output_file(place_in(scratch.target(), {cjk_name(90)}, name));
    ASSERT_TRUE(output.ok()) << output.error;
    EXPECT_EQ(output.name, cjk_name(83) + ".txt");
    // Folder names are cut by the same limit: without an extension 85 characters fit, against 83
    // before ".txt".
    EXPECT_EQ(output.path, scratch.target() + "/" + cjk_name(85) + "/" + output.name);
    // 274 is the length of the name asked for, 90 * 3 + 4 bytes.
    EXPECT_EQ(output.note, english::name_shortened(274, 255));
    EXPECT_TRUE(fs::exists(output.path));

    OutputFile second = create_output_file(place_in(scratch.target(), {cjk_name(90)}, name));
    ASSERT_TRUE(second.ok());
    // " (1).txt" takes 8 bytes, so at most 82 characters fit before it, 254 bytes in all.
    EXPECT_TRUE(second.name.ends_with(" (1).txt"));
    EXPECT_LE(second.name.size(), 255u);

    // The rename updates name and path together. Simply adding ".part" to a name of 254 bytes
    // would make 259, so the limit is checked again.
    ASSERT_TRUE(second.rename_to_part());
    EXPECT_TRUE(second.name.ends_with(".part"));
    EXPECT_LE(second.name.size(), 255u);
    EXPECT_TRUE(fs::exists(second.path));
}

}  // namespace
}  // namespace tallowin
