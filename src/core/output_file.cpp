/*
 * Picks a free name for a recovered file, creates it without replacing what is already there, and
 * writes its content. A place starts as a mere description; its folders are then entered one by
 * one through open descriptors, and the file is created, renamed or removed relative to the last
 * of them rather than by its full path. Names are cut to the folder's byte limit and numbered when
 * taken. The file object owns both descriptors, and keeps the folder's open after the file is
 * closed because renaming and discarding still need it.
 */
#include "core/output_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/english_details.h"

namespace tallowin {

// Makes one path component of a name read from the volume. Without the replaced separators and dot
// names, such a name could lead to another folder; a zero byte would end it early in the system
// calls.
std::string safe_component(std::string_view name) {
    if (name == "." || name == "..") return "_";
    std::string safe(name);
    for (char& c : safe)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    return safe;
}

namespace {

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first `limit` bytes of `text` or fewer, never ending inside a UTF-8
// character (a broken sequence is cut where the limit falls).
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // Steps back while the first byte left out continues a character. For "a" followed by the two
    // bytes of "é" and a limit of 2, that byte is the second half of "é", so the cut moves to 1
    // and "a" remains. A valid character has at most three continuation bytes, so four steps back
    // mean broken text.
    std::size_t end = limit;
    while (end > 0 && limit - end < 4 && continuation_byte(text[end])) --end;
    if (limit - end >= 4) end = limit;
    return text.substr(0, end);
}

// Where the extension starts ("." included); the end when there is none.
std::size_t extension_start(std::string_view name) {
    // A leading dot starts a hidden name, not an extension: ".profile" is all stem.
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

// Shortens the stem only, so suffix and extension survive. "report.txt" with " (2)" and a limit of
// 12 leaves 12 - 4 - 4 = 4 bytes of stem and gives "repo (2).txt".
std::string fit_with_suffix(std::string_view name, std::string_view suffix, std::size_t limit) {
    std::string_view stem = name.substr(0, extension_start(name));
    std::string_view extension = name.substr(stem.size());
    // An extension that leaves no room for a stem is not kept apart.
    if (extension.size() + suffix.size() >= limit) {
        stem = name;
        extension = {};
    }
    const std::size_t room = limit > extension.size() + suffix.size() ? limit - extension.size() - suffix.size() : 0;
    return std::string(utf8_prefix(stem, room)) + std::string(suffix) + std::string(extension);
}

std::size_t name_limit(int folder_fd) {
    // The call gives -1 both on failure and when there is no fixed limit; NAME_MAX stands in for
    // either.
    const long limit = ::fpathconf(folder_fd, _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : std::size_t{NAME_MAX};
}

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string collapse_separators(const std::string& path) {
    std::string out;
    for (const char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    return out;
}

// Bounds each search for a free name: numbers run from 0, the plain name, to 99999.
constexpr int kMaxNumber = 100000;

// Renames `from` to `to` in one folder unless `to` exists (false, errno
// EEXIST). A file system that cannot refuse atomically is asked first.
bool move_without_replacing(int folder_fd, const std::string& from, const std::string& to) {
    if (::renameat2(folder_fd, from.c_str(), folder_fd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Only these errors mean that the flag or the call is not supported. Any other, EEXIST
    // included, goes back with errno intact, since rename_to_part reads it to decide whether to
    // try the next number.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    struct stat info {};
    if (::fstatat(folder_fd, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(folder_fd, from.c_str(), folder_fd, to.c_str()) == 0;
}

}  // namespace

std::string fit_name(std::string_view name, std::size_t limit) {
    if (name.size() <= limit) return std::string(name);
    return fit_with_suffix(name, "", limit);
}

std::string numbered_name(std::string_view name, int n, std::size_t limit) {
    if (n == 0) return fit_name(name, limit);
    return fit_with_suffix(name, " (" + std::to_string(n) + ")", limit);
}

OutputPlace::OutputPlace(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "a.txt" gives the folder "." and "/a.txt" gives "/", so the folder is not left empty in
    // either case.
    if (slash == std::string::npos) {
        target_folder = ".";
        name = path;
    } else {
        target_folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

std::string OutputPlace::path() const {
    std::string out = target_folder;
    for (const std::string& folder : folders) out = join(out, folder);
    return collapse_separators(join(out, name));
}

// Describes the place without touching the disk; names are neither shortened nor numbered yet.
// With the structure kept, "C:\Docs\Old\" gives the folders "Docs" and "Old", below the upper-case
// drive letter if one was passed. "C:\" alone adds no folder.
OutputPlace undelete_place(std::string_view target_folder, std::string_view path, std::string_view name,
                           bool keep_structure, char drive_folder) {
    OutputPlace place;
    place.target_folder = std::string(target_folder);
    if (keep_structure && drive_folder != 0)
        place.folders.push_back(std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive_folder)))));
    const bool drive_path = path.size() >= 3 && path[1] == ':' && path[2] == '\\';
    if (keep_structure && !drive_path && !path.empty()) {
        // A path that names no drive ("Error": the folder could not be read)
        // has no folders to re-create; such files share one folder.
        place.folders.push_back("_unknown folder");
    } else if (keep_structure && path.size() > 3) {
        // The path is "C:\Folder\Sub\": each folder name becomes one component.
        std::string_view rest = path.substr(3);
        while (!rest.empty()) {
            const std::size_t end = rest.find('\\');
            const std::string_view component = rest.substr(0, end);
            // Doubled backslashes produce empty components, which are passed over.
            if (!component.empty()) place.folders.push_back(safe_component(component));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    place.name = safe_component(name);
    return place;
}

// Gives the path as planned, with `folder` ending in a slash. The file actually created may have
// another path, because numbering and shortening happen only in create_output_file.
std::string undelete_destination(std::string_view target_folder, std::string_view path, std::string_view name,
                                 bool keep_structure, std::string& folder) {
    const OutputPlace place = undelete_place(target_folder, path, name, keep_structure);
    std::string relative;
    for (const std::string& component : place.folders) relative += component + "/";
    folder = collapse_separators(std::string(target_folder) + "/" + relative);
    return collapse_separators(folder + "/" + place.name);
}

// Returns an empty text when the folder can be used or made. For "/mnt/a/b" with only "/mnt"
// present it climbs two levels and checks the rights on "/mnt". Only ENOENT makes it climb; other
// errors are reported at once.
std::string target_folder_problem(const std::string& folder) {
    if (folder.empty()) return "no folder was given";
    std::string path = folder;
    for (;;) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return path + " is not a folder";
            // Adding an entry to a folder takes both the write and the search right.
            if (::access(path.c_str(), W_OK | X_OK) != 0)
                return "no right to write into " + path + ": " + std::strerror(errno);
            return {};
        }
        if (errno != ENOENT) return path + ": " + std::strerror(errno);
        // Missing: it will be made in the nearest folder that exists.
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos) path = ".";
        else path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

bool create_folders(const std::string& folder, std::string& error) {
    std::string partial;
    // Runs one step past the end so that the last component is made too. For "/a/b" it makes "/a",
    // then "/a/b"; the empty text before the leading slash is skipped.
    for (std::size_t i = 0; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '/') {
            partial += folder[i];
            continue;
        }
        // EEXIST is accepted without checking that a folder holds the name; if it is something
        // else, the next mkdir or the later open fails.
        if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
            error = std::strerror(errno);
            return false;
        }
        if (i < folder.size()) partial += '/';
    }
    return true;
}

OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        close_file();
        if (folder_fd >= 0) ::close(folder_fd);
        // Leaving -1 behind keeps the moved-from object from closing descriptors that now belong
        // to this one.
        fd = std::exchange(other.fd, -1);
        folder_fd = std::exchange(other.folder_fd, -1);
        name = std::move(other.name);
        path = std::move(other.path);
        error = std::move(other.error);
        error_number = other.error_number;
        note = std::move(other.note);
    }
    return *this;
}

OutputFile::~OutputFile() {
    close_file();
    if (folder_fd >= 0) ::close(folder_fd);
}

void OutputFile::close_file() {
    if (fd >= 0) ::close(fd);
    // Makes a second call harmless; discard, rename_to_part and the destructor all call this.
    fd = -1;
}

void OutputFile::discard() {
    close_file();
    // The name is set only once a file was created, so a failed creation leaves nothing to remove
    // and an existing file is not deleted.
    if (folder_fd >= 0 && !name.empty()) ::unlinkat(folder_fd, name.c_str(), 0);
}

// Keeps a cut-short copy under a name that shows it. ".part" counts as the extension, so a second
// "a.jpg" becomes "a.jpg (1).part" and a long name loses bytes before it. On false, name and path
// still describe the file as it was.
bool OutputFile::rename_to_part() {
    close_file();
    if (folder_fd < 0 || name.empty()) return false;
    const std::size_t limit = name_limit(folder_fd);
    const std::string part = name + ".part";
    for (int n = 0; n < kMaxNumber; ++n) {
        const std::string candidate = numbered_name(part, n, limit);
        if (move_without_replacing(folder_fd, name, candidate)) {
            const std::size_t slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + candidate;
            name = candidate;
            return true;
        }
        if (errno != EEXIST) break;
    }
    return false;
}

namespace {

// `taken` is returned only without `create`, when the name to look at does not exist. It ends the
// walk as `failed` does, but sets no error.
enum class Step { found, taken, failed };

// Enters (creating it when `create` is set) the folder `wanted` below
// `folder_fd`, or the first of its numbered names that is a folder: a file
// of that name is passed by, a link stops the walk.
Step enter_folder(int folder_fd, const std::string& wanted, bool create, int& sub_fd, std::string& entered,
                  std::string& error, int& error_number) {
    const std::size_t limit = name_limit(folder_fd);
    for (int n = 0; n < kMaxNumber; ++n) {
        entered = numbered_name(wanted, n, limit);
        if (create && ::mkdirat(folder_fd, entered.c_str(), 0755) != 0 && errno != EEXIST) {
            error_number = errno;
            error = std::strerror(errno);
            return Step::failed;
        }
        sub_fd = ::openat(folder_fd, entered.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub_fd >= 0) return Step::found;
        // Saved because the fstatat below may overwrite errno, and the reason for the failed open
        // is the one to report.
        const int open_errno = errno;
        struct stat info {};
        if (::fstatat(folder_fd, entered.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (!create && errno == ENOENT) return Step::taken;  // nothing there: nothing recovered there yet
            error_number = open_errno;
            error = std::strerror(open_errno);
            return Step::failed;
        }
        if (S_ISLNK(info.st_mode)) {
            error_number = 0;
            error = english::kLinkInTheWay;
            return Step::failed;
        }
        // A folder that exists but cannot be opened is an error; taking the next number would
        // scatter the files over a second folder.
        if (S_ISDIR(info.st_mode)) {
            error_number = open_errno;
            error = std::strerror(open_errno);
            return Step::failed;
        }
        // A file holds the name: the folder takes the next numbered one.
    }
    error_number = EEXIST;
    error = std::strerror(EEXIST);
    return Step::failed;
}

// Opens the folder that `place`'s file goes into; -1 with `out.error` set
// (and `out.path` naming where it failed) when it cannot be had.
int open_place_folder(const OutputPlace& place, bool create, OutputFile& out) {
    out.path = place.target_folder;
    // Links are followed here, unlike in the folders below, which are opened with O_NOFOLLOW.
    int fd = ::open(place.target_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The target folder itself is the user's path: made when missing.
    if (fd < 0 && errno == ENOENT && create && create_folders(place.target_folder, out.error))
        fd = ::open(place.target_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        out.error_number = errno;
        out.error = std::strerror(errno);
        return -1;
    }
    for (const std::string& folder : place.folders) {
        int sub_fd = -1;
        std::string entered;
        const Step step = enter_folder(fd, folder, create, sub_fd, entered, out.error, out.error_number);
        ::close(fd);
        // Extended before the step is checked, so that on failure the path names the folder that
        // caused it, with its number if it got one.
        out.path = collapse_separators(join(out.path, entered));
        if (step != Step::found) return -1;
        fd = sub_fd;
    }
    return fd;
}

}  // namespace

// Tries the plain name or the place's number first, then counts up: with "a.txt" present the file
// becomes "a (1).txt". Success shows as an `fd` of 0 or more; otherwise the error fields say why
// and the path names the last attempt.
OutputFile create_output_file(const OutputPlace& place) {
    OutputFile out;
    out.folder_fd = open_place_folder(place, true, out);
    // Copied because each attempt below overwrites `out.path` with its candidate.
    const std::string folder_path = out.path;
    if (out.folder_fd < 0) return out;
    const std::size_t limit = name_limit(out.folder_fd);
    for (int n = std::max(place.number, 0); n < kMaxNumber; ++n) {
        const std::string candidate = numbered_name(place.name, n, limit);
        // O_EXCL: never an existing file, and never through a link of that name.
        const int fd = ::openat(out.folder_fd, candidate.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        out.path = collapse_separators(join(folder_path, candidate));
        if (fd >= 0) {
            out.fd = fd;
            out.name = candidate;
            // Compares the wanted name without its number, so a stem shortened merely to make room
            // for " (1)" gets no note.
            if (place.name.size() > limit) out.note = english::name_shortened(place.name.size(), limit);
            return out;
        }
        if (errno != EEXIST) {
            out.error_number = errno;
            out.error = std::strerror(errno);
            return out;
        }
    }
    out.error_number = EEXIST;
    out.error = std::strerror(EEXIST);
    return out;
}

// Looks up the one name the place's number gives, creating nothing. Links and anything else but
// regular files do not count, and `path` and `size` are set only on true.
bool find_existing_file(const OutputPlace& place, std::string& path, int64_t& size) {
    OutputFile walk;
    walk.folder_fd = open_place_folder(place, false, walk);
    if (walk.folder_fd < 0) return false;
    const std::string name = numbered_name(place.name, place.number, name_limit(walk.folder_fd));
    struct stat info {};
    if (::fstatat(walk.folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return false;
    path = collapse_separators(join(walk.path, name));
    size = info.st_size;
    return true;
}

// Continues after partial writes and interrupted calls. A result below `size` means failure, with
// the reason in errno.
int64_t write_fully(int fd, const void* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, static_cast<const char*>(data) + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) {
            // A write of zero bytes sets no errno, so one is supplied to give the caller a reason.
            errno = ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<int64_t>(done);
}

BufferedOutput::BufferedOutput(int fd, int64_t expected) : fd_(fd) {
    buffer_.reserve(static_cast<std::size_t>(std::clamp<int64_t>(expected, 0, kCapacity)));
}

// The bytes are copied, and written once the buffer reaches kCapacity. A true result may therefore
// mean they are still in memory; the last ones need a flush.
bool BufferedOutput::append(const std::byte* data, std::size_t size) {
    buffer_.insert(buffer_.end(), data, data + size);
    return buffer_.size() < kCapacity || flush();
}

// Moves ahead without writing, and the gap reads as zeros once something is written beyond it. The
// buffer goes out first, or its bytes would land after the gap.
bool BufferedOutput::skip(int64_t size) {
    if (!flush()) return false;
    if (size > 0 && ::lseek(fd_, static_cast<off_t>(size), SEEK_CUR) < 0) {
        lost_ = size;
        return false;
    }
    return true;
}

bool BufferedOutput::flush() {
    const int64_t written = write_fully(fd_, buffer_.data(), buffer_.size());
    lost_ = static_cast<int64_t>(buffer_.size()) - written;
    // Cleared on failure too: unwritten bytes are counted in `lost_` and not tried again.
    buffer_.clear();
    return lost_ == 0;
}

}  // namespace tallowin
