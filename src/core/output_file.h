#pragma once
// Where a recovered file goes, and creating it without ever replacing a file
// that is already there or writing anywhere outside the target folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin {

// A name or folder name read from a volume, made safe as one path component:
// "." and ".." alone, path separators and NUL become "_", so no component can
// lead outside the target folder.
std::string safe_component(std::string_view name);

// `name` cut to at most `limit` bytes, on a UTF-8 character boundary and
// keeping its extension; unchanged when it fits.
std::string fit_name(std::string_view name, std::size_t limit);

// The n-th choice of a name: `name` itself for 0, else "name (n).ext"; each
// cut to fit `limit` bytes, the number and the extension kept.
std::string numbered_name(std::string_view name, int n, std::size_t limit);

// Where one recovered file goes: the target folder the user chose (taken as
// it is, links and all), the folders below it, and the file's name. The
// folders and the name are each one safe component.
struct OutputPlace {
    std::string target_folder;
    std::vector<std::string> folders;
    std::string name;
    // The first choice of the name to try (numbered_name): an earlier file
    // of the same run took the choices below it.
    int number = 0;

    OutputPlace() = default;
    // A plain path: its last component is the name, the rest the target folder.
    OutputPlace(const std::string& path);  // NOLINT(google-explicit-constructor): a path is a place
    OutputPlace(const char* path) : OutputPlace(std::string(path)) {}  // NOLINT(google-explicit-constructor)

    // The path as it would be without numbering or shortening.
    std::string path() const;
};

// The place of a finding: the target folder, then (keeping the structure)
// a folder named by `drive_folder` when it is not 0 (the drive's letter, upper
// case), the folders of its path below the drive ("C:\Folder\Sub\"), then
// its name. A path that names no drive (the "Error" of a folder that could
// not be read) puts the file in "_unknown folder" below the target.
OutputPlace undelete_place(std::string_view target_folder, std::string_view path, std::string_view name,
                           bool keep_structure, char drive_folder = 0);

// undelete_place as one path, with "/" separators and no repeated ones;
// `folder` receives the folder part.
std::string undelete_destination(std::string_view target_folder, std::string_view path, std::string_view name,
                                 bool keep_structure, std::string& folder);

// Why `folder`, a target folder the user gave, cannot take recovered files:
// empty, a file or a device rather than a folder (or below one), or a folder
// (the nearest one that exists, for a folder still to be made) without the
// right to write into it. Empty when it can be used. Checked before a run
// starts, so that a bad target is not found file by file at the end.
std::string target_folder_problem(const std::string& folder);

// Creates every missing folder of `folder`, a path the user gave; false with
// `error` set on failure.
bool create_folders(const std::string& folder, std::string& error);

// An output file created for writing, with the folder it lies in held open
// so that everything done to it afterwards stays in that folder.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    int fd = -1;
    int folder_fd = -1;
    std::string name;   // in that folder
    std::string path;   // for the log: the target folder and every component below it
    std::string error;  // the system's message (or ours) when creation failed
    int error_number = 0;  // and its errno, 0 when not the system's
    std::string note;   // what became of the name on the way (shortened), empty when nothing

    bool ok() const { return fd >= 0; }
    void close_file();
    // Removes the file (nothing worth keeping was written).
    void discard();
    // Renames the closed file to "NAME.part" (or the next free numbered
    // name); false, file left as it is, when that fails.
    bool rename_to_part();
};

// Creates the output file of `place`: the target folder is opened, every
// folder below it created or entered by descriptor without following links,
// and the file created in the last one. A folder name held by a file gets
// the next free numbered name; a symbolic link in the way is an error. An
// existing file is never replaced: "name.ext" becomes "name (1).ext",
// "name (2).ext", ... (from the place's `number` on). A name longer than the target's file system allows is
// shortened (see `note`).
OutputFile create_output_file(const OutputPlace& place);

// The path of `place` (its name's choice `number`) if a regular file lies
// there already, found the way create_output_file would walk (no link
// followed); its size in `size`.
bool find_existing_file(const OutputPlace& place, std::string& path, int64_t& size);

// Writes all of `data`; returns the bytes written (fewer on a short write,
// with errno set).
int64_t write_fully(int fd, const void* data, std::size_t size);

// Gathers a recovery's output into large writes: one system call per
// cluster would cost more than reading the cluster.
class BufferedOutput {
public:
    // `expected` is how many bytes the file is to get: the buffer is taken
    // no larger than that (most recovered files are small).
    explicit BufferedOutput(int fd, int64_t expected = kCapacity);

    // Queues bytes; false when a flush was needed and fell short.
    bool append(const std::byte* data, std::size_t size);
    // Leaves `size` bytes of zeros as a hole: what is queued is written, then
    // the file position moves on without writing. False as flush, or when
    // the position cannot move (errno set, `lost` holding the bytes).
    bool skip(int64_t size);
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
