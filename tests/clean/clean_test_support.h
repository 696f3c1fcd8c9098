#pragma once
// What the cleaning tests check on files and images: contents, times,
// free counts, and byte patterns searched in a whole image.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace tallowin::testing {

std::vector<std::byte> text_bytes(const std::string& text);
// `size` bytes of a repeated marker, so that any piece of them can be found.
std::vector<std::byte> marked_content(const std::string& marker, std::size_t size);
void write_whole_file(const std::string& path, const std::vector<std::byte>& bytes);

// A live file as the tests compare it before and after a run.
struct FileState {
    std::vector<std::byte> content;
    struct timespec access {};
    struct timespec modification {};
    std::optional<std::string> creation;  // ntfs-3g only
    mode_t mode = 0;
    bool operator==(const FileState& other) const;
};
FileState file_state(const std::string& path);
// Sets old, fixed access and modification times, so that a change shows.
void set_old_times(const std::string& path);

// The names in a folder, without "." and "..".
std::set<std::string> folder_names(const std::string& folder);

// Where `needle` occurs in `haystack`, or nullopt.
std::optional<std::size_t> find_bytes(const std::vector<std::byte>& haystack, const std::vector<std::byte>& needle);

}  // namespace tallowin::testing
