#pragma once
// Where a recovered file goes, and creating it without ever replacing a file
// that is already there.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <string_view>

namespace tallowin {

// A name or folder name read from a volume, made safe as one path component:
// "." and ".." alone, path separators and NUL become "_", so no component can
// lead outside the target folder.
std::string safe_component(std::string_view name);

// The destination of a finding: the target folder, then (keeping the
// structure) the folders of its path below the drive, then its name, with
// "/" separators and no repeated separators. `folder` receives the folder
// part, which the caller creates when the structure is kept. A path that
// names no drive (the "Error" of a folder that could not be read) puts the
// file in "_unknown folder" below the target.
std::string undelete_destination(std::string_view target_folder, std::string_view path, std::string_view name,
                                 bool keep_structure, std::string& folder);

// Creates every missing folder of `folder`; false with `error` set on failure.
bool create_folders(const std::string& folder, std::string& error);

// An output file created for writing. An existing file is never replaced:
// "name.ext" becomes "name (1).ext", "name (2).ext", ... The path actually
// created is in `path`.
struct OutputFile {
    int fd = -1;
    std::string path;
    std::string error;  // the system's message when creation failed
    int error_number = 0;  // and its errno
    bool ok() const { return fd >= 0; }
};

OutputFile create_unique_file(const std::string& wanted_path);

// Writes all of `data`; returns the bytes written (fewer on a short write,
// with errno set).
int64_t write_fully(int fd, const void* data, std::size_t size);

// Gathers a recovery's output into large writes: one system call per
// cluster would cost more than reading the cluster.
class BufferedOutput {
public:
    explicit BufferedOutput(int fd);

    // Queues bytes; false when a flush was needed and fell short.
    bool append(const std::byte* data, std::size_t size);
    // Writes what is queued; false on a short write, with errno set and
    // `lost` holding the bytes that did not reach the file.
    bool flush();
    int64_t lost() const { return lost_; }

private:
    static constexpr std::size_t kCapacity = std::size_t{1} << 20;
    int fd_;
    std::vector<std::byte> buffer_;
    int64_t lost_ = 0;
};

}  // namespace tallowin
