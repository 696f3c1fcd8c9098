#pragma once
// Where the volume still describes a finding, and the words the JSON uses.
#include <cstdint>
#include <string_view>

namespace tallowin {

enum class FindingOrigin : uint8_t {
    folder,          // an entry of a folder the live tree leads to (FAT), or a deleted MFT record's unnamed stream
    deleted_folder,  // an entry of a deleted folder that a path still reaches
    orphan,          // an entry of a folder that no path reaches any more
    stream,          // a named $DATA stream of a deleted MFT record
};

constexpr std::string_view finding_origin_name(FindingOrigin origin) {
    switch (origin) {
        case FindingOrigin::folder: return "folder";
        case FindingOrigin::deleted_folder: return "deleted folder";
        case FindingOrigin::orphan: return "orphan";
        case FindingOrigin::stream: return "stream";
    }
    return "folder";
}

}  // namespace tallowin
