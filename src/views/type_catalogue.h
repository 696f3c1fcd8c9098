#pragma once
// The file types: a fixed catalogue of types, the extension table that maps
// a name's extension to its type, and the Types tree with each type's count.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/session.h"
#include "views/tree_model.h"
#include "views/view_selection.h"

namespace tallowin {

struct FileTypeInfo {
    uint16_t id = 0;  // equal to the entry's position
    std::string_view name;
    int32_t count = 0;  // findings of this type
};

struct ExtensionInfo {
    std::string_view ext;  // with its leading dot, in capitals; empty for a name without a dot
    uint16_t type_id = 0;
};

inline constexpr std::size_t kTypeCount = 68;        // ids 0 to 67; 0 is never assigned
inline constexpr std::size_t kExtensionRowCount = 132;
inline constexpr uint16_t kOtherFilesType = 65;

using TypeCatalogue = std::array<FileTypeInfo, kTypeCount>;

// The extension table in search order: by type id, and within a type as
// listed. The first equal row wins, so .WKS (listed twice) is Lotus 123.
const std::array<ExtensionInfo, kExtensionRowCount>& extension_table();

// Every entry with its name and a count of 0.
void init_type_catalogue(TypeCatalogue& catalogue);

// The extension of a name: from its last dot to the end, dot included;
// empty without a dot.
std::string_view name_extension(std::string_view name);

// The type of a name by its extension; Other Files (65) when no row matches.
uint16_t type_of_name(std::string_view name);

// The types a family word stands for ("image", "document", "audio",
// "video", "archive", any letter case), by the catalogue's names; empty for
// any other word.
std::vector<uint16_t> type_family(std::string_view word);

// The catalogue's name of a type id, or empty.
std::string_view type_name(uint16_t type_id);

// Gives every finding its type, counts them afresh and draws the tree.
void assign_types(Session& session, TypeCatalogue& catalogue, TreeModel& tree);

// Rebuilds the Types tree from the counts: the root "My Computer" and one
// node "name (count)" per type with findings, sorted alphabetically.
void draw_types(const Session& session, const TypeCatalogue& catalogue, TreeModel& tree);

// The texts of the Types tree in the session's current language (the root
// and each type's name and count), its nodes kept and sorted again.
void retext_types(const Session& session, const TypeCatalogue& catalogue, TreeModel& tree);

// A type's name in the language whose block starts at `base`.
std::string shown_type_name(int32_t base, uint16_t type_id);

// A wiped finding leaves its type's count.
void remove_from_type_count(TypeCatalogue& catalogue, uint16_t type_id);

// What selecting a node of the Types tree shows: a type node its findings on
// every drive; the root, or no node, all findings.
ViewSelection type_node_selection(const TreeModel& tree, int32_t node);

}  // namespace tallowin
