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
    old_record,      // an MFT record of an earlier NTFS volume, found by the deep scan outside the current MFT
    old_folder,      // an entry of a folder cluster the current file system does not describe (FAT, exFAT), found by the deep scan
    carved,          // content found by its signature and structure alone; no record names it
};

constexpr std::string_view finding_origin_name(FindingOrigin origin) {
    switch (origin) {
        case FindingOrigin::folder: return "folder";
        case FindingOrigin::deleted_folder: return "deleted folder";
        case FindingOrigin::orphan: return "orphan";
        case FindingOrigin::stream: return "stream";
        case FindingOrigin::old_record: return "old record";
        case FindingOrigin::old_folder: return "old folder";
        case FindingOrigin::carved: return "carved";
    }
    return "folder";
}

}  // namespace tallowin
