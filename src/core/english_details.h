#pragma once
// The English details that follow a translated prefix in result lines
// (" Error: " and "incomplete, 3 cluster(s) could not be read ..."). They are
// gathered here so that translating them later is one change.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tallowin::english {

inline constexpr const char* kNothingWiped = "nothing was wiped, ";
inline constexpr const char* kNoUsableGeometry = "the volume's boot sector gives no usable geometry";
inline constexpr const char* kRecordUnreadable = "the file's record can no longer be read";
inline constexpr const char* kRecordTorn = "the file's record is torn (an interrupted write left its blocks inconsistent)";
inline constexpr const char* kRecordWithoutContent = "the file's record holds no content";
inline constexpr const char* kContentOverwritten =
    "the scan rated its content overwritten: the copy holds what other files wrote over it";
inline constexpr const char* kDeepFindingNotWiped =
    "it was found by the deep scan, and its old place now belongs to the volume as it is";
inline constexpr const char* kLinkInTheWay = "a symbolic link in the target folder is in the way (links are not followed)";

// Said once for a drive whose source ends before its volume does.
inline std::string source_cut_short(int64_t source_bytes, int64_t volume_bytes) {
    return " The image is incomplete: " + std::to_string(source_bytes) + " of " + std::to_string(volume_bytes) +
           " bytes. The source ends at byte " + std::to_string(source_bytes) + " while the volume needs " +
           std::to_string(volume_bytes) + "; what lies past its end counts as unreadable";
}

inline std::string name_shortened(std::size_t bytes, std::size_t limit) {
    return "name shortened from " + std::to_string(bytes) + " bytes to the target's limit of " +
           std::to_string(limit);
}

inline std::string undecodable_units(int64_t units, const std::string& why) {
    return "incomplete, " + std::to_string(units) +
           " compression unit(s) could not be decompressed and were written as zeros (" + why + ")";
}

inline std::string unreadable_clusters(int64_t clusters) {
    return "incomplete, " + std::to_string(clusters) + " cluster(s) could not be read and were written as zeros";
}

inline std::string volume_ended(int64_t written, int64_t size) {
    return "incomplete, the volume ended after " + std::to_string(written) + " of " + std::to_string(size) + " bytes";
}

inline std::string run_list_ended(int64_t written, int64_t size) {
    return "incomplete, the run list ends after " + std::to_string(written) + " of " + std::to_string(size) +
           " bytes";
}

}  // namespace tallowin::english
