#pragma once
// The file operations the erasers need, in their Linux form: files written
// without flooding the page cache, files that vanish when closed, the
// attributes and times of a file, and the free space of a volume.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace tallowin {

// How a fill file is written.
enum class FillMode {
    direct,         // past the page cache (O_DIRECT) where the file system takes it, else dropped from it after each piece
    write_through,  // every write reaches the disk before it returns (O_DSYNC)
    plain,
};

// An open file with its own write position, as the erasers fill it.
class FillFile {
public:
    FillFile(int fd, FillMode mode, int64_t position = 0);
    ~FillFile();
    FillFile(const FillFile&) = delete;
    FillFile& operator=(const FillFile&) = delete;

    // Writes `count` bytes at the position and moves it past what was
    // written. A short write is a failed write: the disk is full.
    bool write(const std::byte* data, std::size_t count);
    // Moves the position back by `count` bytes.
    void rewind(int64_t count) { position_ = position_ >= count ? position_ - count : 0; }

    int fd() const { return fd_; }
    int64_t position() const { return position_; }
    void set_position(int64_t position) { position_ = position; }
    int last_error() const { return last_error_; }

    // Closes the file; a file that kept its name is removed now.
    void close();
    // The file keeps its name until it is closed and is removed then.
    void remove_on_close(std::string path) { named_path_ = std::move(path); }

private:
    int fd_;
    FillMode mode_;
    bool direct_ = false;
    int64_t position_;
    int last_error_ = 0;
    std::string named_path_;
};

// Creates `folder` + `name` for writing only, as a file that vanishes when it
// is closed: on a kernel file system it is unlinked at once and kept open,
// so it goes even when the process dies. On a FUSE file system it keeps its
// name until it is closed: a daemon works by names, and one that is told to
// unlink an open file either renames it (".fuse_hidden...") or gives its
// clusters back while they are still being written, so that they end up in
// other files. With `replace` an existing file of that name is replaced;
// without, creation fails on it. nullptr with `error` set to the errno value
// on failure.
std::unique_ptr<FillFile> create_vanishing_file(const std::string& folder, const std::string& name, bool replace,
                                                FillMode mode, int& error);

// What the file system says of a file, where it can say it (ntfs-3g's
// attribute extended attribute, the kernel's FAT attribute ioctl, the inode
// flags); sparse also when fewer blocks are allocated than the size needs.
struct FileKind {
    bool read_only = false;
    bool compressed = false;
    bool encrypted = false;
    bool sparse = false;
};
FileKind read_file_kind(int fd, const struct stat& info);

// Makes a file writable or read-only again, the way its file system keeps
// that (the NTFS read-only attribute, else the write permission bits).
bool set_read_only(int fd, const struct stat& info, bool read_only);

// Marks a file or folder hidden where the file system has such a mark.
void set_hidden(int fd);
// Whether a file or folder carries that mark; nullopt where the file system
// has none (ext4).
std::optional<bool> is_hidden(int fd);

// Whether the open file or folder lies on a FUSE file system.
bool on_fuse(int fd);

// A file's times as the erasers keep them: last access and last write, and
// the creation time where the file system exposes it (ntfs-3g).
struct FileTimes {
    struct timespec access {};
    struct timespec modification {};
    std::optional<std::array<char, 8>> creation;
};
FileTimes read_times(int fd, const struct stat& info);
bool restore_times(int fd, const FileTimes& times);
// Puts back what writing to the file `name` in the folder open as
// `folder_fd` changed, once every descriptor that wrote to it is closed:
// its read-only mark when `read_only`, its creation time where the file
// system keeps one, and its access and modification times; all without
// following a link that may have taken its name. Then reads the times back.
// ntfs-3g stamps a written file with the time of the next attribute change
// unless its times were set first, so they are set first and again last.
// False when the file is not the one `expected` describes or what was kept
// did not come back.
bool restore_file_state(int folder_fd, const char* name, const struct stat& expected, const FileTimes& times,
                        bool read_only);

// The free space of a mounted volume.
struct VolumeSpace {
    int64_t cluster_bytes = 0;   // the file system's fundamental block
    int64_t free_clusters = 0;
    int64_t total_clusters = 0;
    int64_t available_bytes = 0;  // what this process may write: root may also write the reserve for root
    int64_t total_bytes = 0;
    int64_t free_bytes = 0;
};
// False with `error` set when the volume cannot be asked.
bool query_volume_space(const std::string& root, VolumeSpace& space, int& error);
bool query_volume_space(int fd, VolumeSpace& space, int& error);

// Asks the file system mounted at `root` to write out everything it holds
// (syncfs), so that its own updates are on the volume before the next step.
void settle(const std::string& root);

// The bytes that a per-user disk quota still lets this user write on the
// block device `device`, or nullopt when no quota limits the user there.
std::optional<int64_t> quota_room(const std::string& device);

}  // namespace tallowin
