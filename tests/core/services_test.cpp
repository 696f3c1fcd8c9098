// The shared services: sizes, status words, UTF-16 names, bounded strings,
// folder look-up and the growth of the result arrays.
#include <clocale>
#include <cmath>

#include <gtest/gtest.h>

#include "core/date_time.h"
#include "core/services.h"
#include "support/recording_host.h"

namespace tallowin {
namespace {

using testing::RecordingHost;

// Below 1000000 bytes the unit is 1024 and the result a whole number; from there on it is 1000000
// with two decimals. Halves go to the even number: 1536 is 1.5 and gives 2, 2560 is 2.5 and also
// gives 2. Mb is the largest unit, so 3000000000 stays 3000.00 Mb.
TEST(FormatSize, UsesDecimalMegabytesAndBinaryKilobytes) {
    std::setlocale(LC_NUMERIC, "C");
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 b"},          {1023, "1023 b"},       {1024, "1 Kb"},       {1536, "2 Kb"},
        {2560, "2 Kb"},      {999999, "977 Kb"},     {1000000, "1.00 Mb"}, {1048576, "1.05 Mb"},
        {-5, "-5 b"},        {3000000000, "3000.00 Mb"},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(format_size(bytes), expected) << bytes;
}

TEST(FormatSize, FollowsTheLocaleDecimalSeparator) {
    // setlocale returns null and changes nothing when the locale is not installed, so skipping
    // here leaves no state behind.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale on this machine";
    EXPECT_EQ(format_size(1048576), "1,05 Mb");
    // The locale belongs to the whole process and must be put back for later tests. The check
    // above is an EXPECT, so this line runs even when it fails.
    std::setlocale(LC_NUMERIC, "C");
}

// Both ends of each range are tried: 1 to 33, 34 to 66 and 67 to 99, with 0 and 100 standing
// alone. Values just outside, 101 and -4, give an empty text.
TEST(StatusText, NamesEachRangeInclusively) {
    RecordingHost host;
    Session session(host);
    const std::pair<int, const char*> cases[] = {
        {0, "Overwritten"}, {1, "Bad"},    {33, "Bad"},        {34, "Middle"},    {66, "Middle"},
        {67, "Good"},       {99, "Good"},  {100, "Very Good"}, {-1, "Error"},     {-2, "Compressed"},
        {-3, "Encrypted"},  {101, ""},     {-4, ""},
    };
    for (const auto& [status, expected] : cases) EXPECT_EQ(status_text(session, status), expected) << status;
}

TEST(WideToAnsi, ConvertsToUtf8UpToTheFirstZero) {
    EXPECT_EQ(wide_to_ansi(u""), "");
    EXPECT_EQ(wide_to_ansi(u"Résumé"), "Résumé");
    // The explicit length keeps the zero and the letters after it in the string; built from the
    // literal alone, it would already end at "ab".
    EXPECT_EQ(wide_to_ansi(std::u16string(u"ab\0cd", 5)), "ab");
    EXPECT_EQ(wide_to_ansi(u"\U0001F600"), "\xF0\x9F\x98\x80");
    // Unpaired surrogates and the padding noncharacter have no character.
    EXPECT_EQ(wide_to_ansi(std::u16string{u'a', char16_t(0xD800), u'b'}), "a?b");
    EXPECT_EQ(wide_to_ansi(std::u16string{char16_t(0xDC00)}), "?");
    EXPECT_EQ(wide_to_ansi(std::u16string{u'x', char16_t(0xFFFF)}), "x?");
}

// Capacity counts characters, not bytes: two Chinese characters fit in ShortString<2> although
// they take six bytes in UTF-8. A character is kept whole or dropped, never split.
TEST(ShortString, KeepsWholeCharactersUpToTheCapacity) {
    ShortString<5> fs = "FAT32X";
    EXPECT_EQ(fs.str(), "FAT32");
    NameText long_name = std::string(300, 'a');
    EXPECT_EQ(long_name.str().size(), 255u);
    // 254 ASCII characters and then a two-byte one: 255 characters, 256 bytes.
    NameText accented = std::string(254, 'a') + "éé";
    EXPECT_EQ(accented.str(), std::string(254, 'a') + "é");
    ShortString<2> cjk = "中文字";
    EXPECT_EQ(cjk.str(), "中文");
}

TEST(SharedText, CopiesShareOneTextAndAssigningMakesANewOne) {
    PathText path = std::string(300, 'p');
    EXPECT_EQ(path.bytes(), 255u);  // cut like a ShortString
    PathText copy = path;
    // Equal data pointers prove that the copy shares the text; comparing contents would pass for a
    // separate copy too.
    EXPECT_EQ(copy.str().data(), path.str().data());
    copy = std::string_view("C:\\Docs\\");
    EXPECT_EQ(copy, "C:\\Docs\\");
    EXPECT_EQ(path.bytes(), 255u);  // the first one keeps its text
    copy = "";
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(copy.str(), "");
    FileInfo a;
    a.path = "C:\\Music\\";
    FileInfo b = a;
    b.path = "D:\\";
    EXPECT_EQ(a.path, "C:\\Music\\");
}

// The array's size is the room allocated, not the number of findings: the 5001st append adds
// another 5000 slots. Loops over findings must therefore stop at FoundCount.
TEST(FoundFiles, GrowInBlocksOf5000) {
    RecordingHost host;
    Session session(host);
    for (int i = 0; i < 5000; ++i) append_file(session);
    EXPECT_EQ(session.FoundFiles.size(), 5000u);
    append_file(session);
    EXPECT_EQ(session.FoundFiles.size(), 10000u);
    EXPECT_EQ(session.FoundCount, 5001);
}

TEST(Folders, FindFolderAnswersTheFirstRecordWithAnId) {
    RecordingHost host;
    Session session(host);
    session.DriveList.emplace_back();
    session.DriveList[0].letter = 'c';
    // The file system is set before any folder is appended; the last check expects its name from a
    // folder record.
    session.DriveList[0].file_system = FileSystem::fat32;
    append_folder(session, 7, 5, "Docs", false);
    append_folder(session, 7, 6, "Later", true);
    std::string name;
    int32_t parent = 0;
    ASSERT_TRUE(find_folder(session, 7, name, parent));
    EXPECT_EQ(name, "Docs");
    EXPECT_EQ(parent, 5);
    EXPECT_FALSE(find_folder(session, 8, name, parent));
    // Folder records also grow in blocks, here of 1000, so two appended folders already give a
    // size of 1000.
    EXPECT_EQ(session.DriveList[0].folders.size(), 1000u);
    EXPECT_EQ(session.DriveList[0].folders[1].fs_name(), "FAT32");
}

TEST(DateTime, EncodesAndFormatsDaysSince1899) {
    EXPECT_EQ(format_list_date(0), "1899-12-30 00:00");
    EXPECT_EQ(format_iso_date(0), "1899-12-30T00:00:00");
    const auto date = encode_date_time(2007, 8, 22, 15, 37, 14);
    ASSERT_TRUE(date);
    // The whole part counts days from 1899-12-30 and the fraction is the time of day, so floor
    // leaves 39316 for 2007-08-22.
    EXPECT_DOUBLE_EQ(std::floor(*date), 39316.0);
    EXPECT_EQ(format_iso_date(*date), "2007-08-22T15:37:14");
    EXPECT_FALSE(encode_date_time(2019, 2, 29, 0, 0, 0));
    EXPECT_TRUE(encode_date_time(2020, 2, 29, 0, 0, 0));
    // 2000-01-01 00:00 UTC as a FILETIME.
    EXPECT_EQ(format_iso_date(filetime_to_date_time(125911584000000000ULL)), "2000-01-01T00:00:00");
}

}  // namespace
}  // namespace tallowin
