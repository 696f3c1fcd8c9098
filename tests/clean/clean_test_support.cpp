/*
 * Builds recognisable file contents, takes snapshots of live files and searches bytes for the
 * cleaning tests. A test writes a file, gives it old times with set_old_times, keeps a file_state,
 * runs an eraser and compares a second file_state with the first. Taking a snapshot must therefore
 * not alter the times it records.
 */
#include "clean_test_support.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "support/test_volume.h"

namespace tallowin::testing {

std::vector<std::byte> text_bytes(const std::string& text) {
    std::vector<std::byte> bytes(text.size());
    std::transform(text.begin(), text.end(), bytes.begin(), [](char c) { return static_cast<std::byte>(c); });
    return bytes;
}

// The last copy of the marker may be cut: "RO|" in 5,000 bytes gives 1,666 copies and then "RO".
// The marker must not be empty unless size is 0, because its length is the divisor.
std::vector<std::byte> marked_content(const std::string& marker, std::size_t size) {
    std::vector<std::byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>(marker[i % marker.size()]);
    return bytes;
}

void write_whole_file(const std::string& path, const std::vector<std::byte>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// timespec has no comparison of its own, so seconds and nanoseconds are compared one by one.
bool FileState::operator==(const FileState& other) const {
    return content == other.content && access.tv_sec == other.access.tv_sec && access.tv_nsec == other.access.tv_nsec &&
           modification.tv_sec == other.modification.tv_sec && modification.tv_nsec == other.modification.tv_nsec &&
           creation == other.creation && mode == other.mode;
}

FileState file_state(const std::string& path) {
    FileState state;
    struct stat info {};
    // A path that cannot be examined gives the default state, whose mode 0 matches no existing
    // file.
    if (::stat(path.c_str(), &info) != 0) return state;
    state.access = info.st_atim;
    state.modification = info.st_mtim;
    state.mode = info.st_mode;
    std::array<char, 8> creation{};
    // Where the attribute is missing the call fails and creation stays empty, so two such
    // snapshots still agree on it.
    if (::getxattr(path.c_str(), "system.ntfs_crtime", creation.data(), creation.size()) == 8)
        state.creation = std::string(creation.data(), creation.size());
    // Reading moves an old access time on a relatime mount; the times the
    // eraser must keep are put back.
    state.content = read_file(path);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return state;
}

void set_old_times(const std::string& path) {
    const struct timespec times[2] = {{981173106, 0}, {981173106, 0}};  // 2001-02-03
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// readdir promises no order; the set makes two listings comparable. A folder that cannot be opened
// gives an empty set.
std::set<std::string> folder_names(const std::string& folder) {
    std::set<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(dir);
    return names;
}

std::optional<std::size_t> find_bytes(const std::vector<std::byte>& haystack, const std::vector<std::byte>& needle) {
    const auto it = std::search(haystack.begin(), haystack.end(), std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
    if (it == haystack.end()) return std::nullopt;
    return static_cast<std::size_t>(it - haystack.begin());
}

}  // namespace tallowin::testing
