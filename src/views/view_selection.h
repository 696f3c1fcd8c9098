#pragma once
// Which findings the list shows: a folder of one drive, a type, or all.
#include <cstdint>

namespace tallowin {

struct ViewSelection {
    int32_t folder_id = 0;  // 0 = no folder: by type, or all
    char letter = 0;        // the folder's drive; ignored without a folder
    uint16_t type_id = 0;   // 0 = every type; ignored with a folder
};

inline constexpr ViewSelection kAllFindings{};

}  // namespace tallowin
