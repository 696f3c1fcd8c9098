/*
 * Gives findings their file types by name extension and shows the counts as a two-level tree.
 * assign_types drives the full pass: it resets the catalogue, sends each finding's name through
 * the extension map, counts the id that comes back and has draw_types build the tree. A type id is
 * also its position in the catalogue, and each type node carries it, which is how retext_types and
 * type_node_selection get from a node back to its type. remove_from_type_count changes the
 * catalogue alone, so the tree shows the new number only after a redraw or retext.
 */
#include "views/type_catalogue.h"

#include <string>
#include <unordered_map>

#include "core/services.h"
#include "lang/window_text.h"
#include "views/text_compare.h"

namespace tallowin {
namespace {

// Type names by id; they read the same in every language.
constexpr std::array<std::string_view, kTypeCount> kTypeNames = {
    "",  // 0: reserved
    "AutoCAD Drawing",
    "AutoCAD DX",
    "Bitmap",
    "COREL Draw",
    "Encapsulated Postscript",
    "Enhanced Metafile",
    "Font",
    "GIF graphics",
    "JPEG Standard Graphics",
    "PaintShop Pro",  // 10
    "PNG Graphics",
    "ShockWave Flash",
    "TIFF Graphics",
    "TrueType Font",
    "Windows Metafile",
    "XARA Graphics",
    "3d Studio Max",
    "Adobe PageMaker",
    "Help",
    "HTML Documents",  // 20
    "Lotus 123",
    "Lotus WordPro",
    "MS Excel WorkSheet",
    "MS OneNote",
    "MS Photodraw",
    "MS PowerPoint Presentation",
    "MS Project",
    "MS Publisher",
    "MS Visio Drawing",
    "MS Word Documents",  // 30
    "MS Write/WordPad",
    "MS Works 4 Database",
    "MS Outlook MSG",
    "MS Money",
    "MS Outlook Address",
    "MS Outlook Express",
    "MS Access Database",
    "PDF Document",
    "QuattroPro 7",
    "Rich Text Document",  // 40
    "SureThing CD Labeler",
    "Text Documents",
    "Unknown OLE",
    "WordPrefect 6 and 7",
    "WordPrefect Documents and Graphics v8",
    "XML Documents",
    "Cabinet compression",
    "GZIP compression",
    "LZH compression",
    "RAR compression",  // 50
    "TAR archive",
    "ZIP compression",
    "ASF,WMA,WMV Multimedia",
    "Audio Interchange",
    "AVI Multimedia",
    "Quicktime MOV Multimedia",
    "MP3 Music",
    "MPEG Multimedia",
    "Musical Instrument Digital Interface",
    "RealAudio",  // 60
    "WAFE Multimedia",
    "Generic Email",  // no extension leads here
    "Internet Favorites",
    "DBase-FoxPro Database",
    "Other Files",
    "Adobe Photoshop",
    "Application",  // 67
};

// Beside the classic rows, the present-day forms of the same kinds of file
// sit with their type: the Office Open XML files (.DOCX, .XLSX, .PPTX,
// .VSDX and their macro and template forms), Access's .ACCDB, .JFIF for
// JPEG, .TGZ for gzip, and the MPEG-4 containers .MP4 and .M4V. Without them
// the most common documents of today land in Other Files.
constexpr std::array<ExtensionInfo, kExtensionRowCount> kExtensions = {{
    {".DWG", 1},   {".DXF", 2},   {".BMP", 3},   {".CDR", 4},   {".EPS", 5},    {".EMF", 6},   {".FON", 7},
    {".GIF", 8},   {".JPG", 9},   {".JPEG", 9},  {".JFIF", 9},  {".PSP", 10},  {".PNG", 11},   {".SWF", 12},  {".TIF", 13},
    {".TIFF", 13}, {".EPX", 13},  {".NEF", 13},  {".TTF", 14},  {".WMF", 15},   {".XAR", 16},  {".MAX", 17},
    {".PMD", 18},  {".P65", 18},  {".HLP", 19},  {".HTM", 20},  {".HTML", 20},  {".SHTML", 20}, {".PHTML", 20},
    {".PHP", 20},  {".WK1", 21},  {".WK2", 21},  {".WK3", 21},  {".WK4", 21},   {".WKS", 21},  {".FM3", 21},
    {".WB1", 21},  {".123", 21},  {".LWP", 22},  {".XLS", 23},  {".XLA", 23},   {".XLT", 23},  {".XLSX", 23}, {".XLSM", 23}, {".XLSB", 23}, {".XLTX", 23},  {".ONE", 24},
    {".MIX", 25},  {".PPT", 26},  {".PPTX", 26}, {".PPTM", 26}, {".PPSX", 26},  {".MPP", 27},  {".PUB", 28},  {".PUZ", 28},   {".VSD", 29},  {".VSS", 29},
    {".VST", 29},  {".VSDX", 29},  {".DOC", 30},  {".DOT", 30},  {".ASD", 30},  {".DOCX", 30}, {".DOCM", 30}, {".DOTX", 30},  {".WRI", 31},   {".WDB", 32},  {".WPS", 32},
    {".WKS", 32},  {".MSG", 33},  {".MNY", 34},  {".WAB", 35},  {".PST", 35},   {".PAB", 35},  {".DBX", 36},
    {".MDB", 37},  {".ACCDB", 37},  {".PDF", 38},  {".QPW", 39},  {".RTF", 40},  {".DSN", 41},   {".STD", 41},  {".TXT", 42},
    {".$$$", 43},  {".WPD", 44},  {".WCM", 44},  {".WPT", 44},  {".WPG", 45},   {".XML", 46},  {".XSL", 46},
    {".SVG", 46},  {".CAB", 47},  {".GZ", 48},   {".GZIP", 48}, {".TGZ", 48}, {".LZH", 49},   {".RAR", 50},  {".TAR", 51},
    {".ZIP", 52},  {".JAR", 52},  {".ASF", 53},  {".WMA", 53},  {".WMV", 53},   {".ASX", 53},  {".AIF", 54},
    {".AIFF", 54}, {".AVI", 55},  {".MOV", 56},  {".MP", 57},   {".MP1", 57},   {".MP2", 57},  {".MP3", 57},
    {".MPG", 58},  {".MPEG", 58}, {".M1V", 58},  {".VRO", 58},  {".MP4", 58},  {".M4V", 58},  {".MID", 59},   {".MIDI", 59}, {".SIB", 60},
    {".LIB", 60},  {".WAV", 61},  {".MBX", 63},  {".URL", 63},  {".DBF", 64},   {".SCX", 64},  {".DBC", 64},
    {"", 65},      {".PSD", 66},  {".EXE", 67},  {".COM", 67},
}};

// Every row is filled: a short initializer list would leave rows of type 0.
static_assert(
    [] {
        for (const ExtensionInfo& row : kExtensions)
            if (row.type_id == 0) return false;
        return true;
    }(),
    "the extension table has fewer rows than declared");

// The table's search as a map: the first row of each extension wins, as a
// search from the first row would find it.
const std::unordered_map<std::string_view, uint16_t>& extension_map() {
    // Built once, on the first call, and then shared. The keys are views of the table's string
    // literals, which live as long as the program, so the map owns no text.
    static const auto map = [] {
        std::unordered_map<std::string_view, uint16_t> built;
        // try_emplace leaves an existing key alone: .WKS enters with type 21, and its later row
        // with type 32 has no effect.
        for (const ExtensionInfo& row : kExtensions) built.try_emplace(row.ext, row.type_id);
        return built;
    }();
    return map;
}

}  // namespace

const std::array<ExtensionInfo, kExtensionRowCount>& extension_table() { return kExtensions; }

void init_type_catalogue(TypeCatalogue& catalogue) {
    // The loop index becomes both position and id, the match that all later indexing by type id
    // relies on.
    for (std::size_t id = 0; id < kTypeCount; ++id)
        catalogue[id] = FileTypeInfo{static_cast<uint16_t>(id), kTypeNames[id], 0};
}

std::string_view name_extension(std::string_view name) {
    // Only the last dot counts: "backup.tar.gz" gives ".gz", and ".profile" is all extension. The
    // result is a view into the caller's text and must not outlive it.
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

uint16_t type_of_name(std::string_view name) {
    // The table is in capitals, so the extension is folded first: "Report.Xlsx" gives ".Xlsx",
    // then ".XLSX", then type 23. A name ending in a dot gives ".", which has no row and falls to
    // type 65.
    const std::string extension = upper_ascii(name_extension(name));
    const auto& map = extension_map();
    const auto found = map.find(extension);
    return found == map.end() ? kOtherFilesType : found->second;
}

std::vector<uint16_t> type_family(std::string_view word) {
    // Graphics, office and text documents, sound, moving pictures, and
    // compressed archives; "ASF,WMA,WMV Multimedia" is both sound and video.
    static const std::array<std::pair<std::string_view, std::vector<uint16_t>>, 5> kFamilies = {{
        {"IMAGE", {3, 4, 5, 6, 8, 9, 10, 11, 13, 15, 16, 66}},
        {"DOCUMENT", {18, 20, 21, 22, 23, 24, 26, 28, 29, 30, 31, 38, 39, 40, 42, 44, 45, 46}},
        {"AUDIO", {53, 54, 57, 59, 60, 61}},
        {"VIDEO", {53, 55, 56, 58}},
        {"ARCHIVE", {47, 48, 49, 50, 51, 52}},
    }};
    // The whole word has to match after folding: "Audio" finds its family, "audio files" does not.
    // The caller receives its own copy of the list.
    const std::string wanted = upper_ascii(word);
    for (const auto& [family, types] : kFamilies)
        if (family == wanted) return types;
    return {};
}

std::string_view type_name(uint16_t type_id) { return type_id < kTypeCount ? kTypeNames[type_id] : std::string_view{}; }

void assign_types(Session& session, TypeCatalogue& catalogue, TreeModel& tree) {
    // Must come before the loop, which only adds to the counts; without the reset a second run
    // would count the findings on top of the first.
    init_type_catalogue(catalogue);
    for (FileInfo& file : session.findings()) {
        file.type_id = type_of_name(file.type_name());
        // No range check is needed, because type_of_name returns either an id from the table, 67
        // at most, or kOtherFilesType.
        ++catalogue[file.type_id].count;
    }
    draw_types(session, catalogue, tree);
}

void draw_types(const Session& session, const TypeCatalogue& catalogue, TreeModel& tree) {
    // Node indexes held from the former tree mean nothing after this.
    tree.clear();
    TreeNode root;
    root.text = text(session, Text::my_computer);
    root.image = tree_image::kComputer;
    const int32_t root_index = tree.add(TreeModel::kNone, std::move(root));
    for (const FileTypeInfo& entry : catalogue) {
        // Entry 0 is skipped here too, since no finding is given type 0. The test also covers a
        // count that removals have taken below zero.
        if (entry.count <= 0) continue;
        TreeNode node;
        node.text = shown_type_name(session.LanguageBase, entry.id) + " (" + std::to_string(entry.count) + ")";
        node.image = entry.id + 1;
        node.type_id = entry.id;
        tree.add(root_index, std::move(node));
    }
    // The root is reached by its index again, because each add may have moved the node array.
    tree.node(root_index).expanded = true;
    // The order can only be settled now, as add appends in order of id. The compared text includes
    // the count in brackets.
    tree.sort_alphabetically();
}

std::string shown_type_name(int32_t base, uint16_t type_id) {
    // The look-up receives the catalogue's name, not the id, so a changed entry in kTypeNames also
    // changes what type_name_text is asked for.
    return type_name_text(base, type_name(type_id));
}

void retext_types(const Session& session, const TypeCatalogue& catalogue, TreeModel& tree) {
    if (tree.empty()) return;
    // Goes through the nodes in storage order, which sorting never changes. Nodes are neither
    // added nor dropped, so a type whose count has since fallen to 0 keeps its node and reads
    // "(0)".
    for (int32_t index = 0; index < tree.size(); ++index) {
        TreeNode& node = tree.node(index);
        if (node.level == 0) {
            node.text = text(session, Text::my_computer);
        } else if (node.type_id < kTypeCount) {
            node.text = shown_type_name(session.LanguageBase, node.type_id) + " (" +
                        std::to_string(catalogue[node.type_id].count) + ")";
        }
    }
    // Translated names can fall in another order than the old ones. Only the child lists move, so
    // a node index held elsewhere still names the same node.
    tree.sort_alphabetically();
}

void remove_from_type_count(TypeCatalogue& catalogue, uint16_t type_id) {
    // The check keeps an id past the end of the array from being used as an index. The count
    // itself has no lower bound here.
    if (type_id < kTypeCount) --catalogue[type_id].count;
}

ViewSelection type_node_selection(const TreeModel& tree, int32_t node) {
    // The upper bound catches an index kept from a larger tree, and any index from 0 up when the
    // tree is empty.
    if (node == TreeModel::kNone || node >= tree.size()) return kAllFindings;
    // The root was added without a type id, so it gives type 0.
    return {0, 0, tree.node(node).type_id};
}

}  // namespace tallowin
