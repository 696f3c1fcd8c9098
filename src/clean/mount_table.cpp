/*
 * Turns the kernel's mount table into entries and answers three questions from them: where a disk
 * image or device is mounted, what is mounted at a folder, and which file backs a device. Text
 * read from /proc is cut into lines, then into fields, and the resulting table is handed by the
 * caller to the lookups, so it is a snapshot that must be read again after a mount changes.
 * Matching goes by device and inode numbers taken from stat and sysfs rather than by comparing
 * path text. Failed reads give empty results instead of errors.
 */
#include "clean/mount_table.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace tallowin {
namespace {

// mountinfo writes blanks, tabs, newlines and backslashes in names as \ooo.
std::string unescape(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The size test keeps the three digit reads inside the field. \040 gives 0*64 + 4*8 + 0 =
        // 32, a blank; a backslash without three octal digits after it is copied as it stands.
        if (field[i] == '\\' && field.size() - i >= 4) {
            const auto is_octal = [](char c) { return c >= '0' && c <= '7'; };
            if (is_octal(field[i + 1]) && is_octal(field[i + 2]) && is_octal(field[i + 3])) {
                out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// The views point into the caller's text, which must outlive them.
std::vector<std::string_view> split_blanks(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

std::optional<MountEntry> parse_line(std::string_view line) {
    // id parent major:minor root mount-point options [optional fields...] - type source super-options
    const auto fields = split_blanks(line);
    if (fields.size() < 7) return std::nullopt;
    // The first six fields are fixed and the optional ones vary in number, so type and source can
    // only be found from the dash.
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    // Also rejects a line without a dash, where the search stopped at fields.size().
    if (dash + 2 >= fields.size()) return std::nullopt;
    MountEntry entry;
    const std::string_view numbers = fields[2];
    const auto colon = numbers.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    entry.major = static_cast<unsigned>(std::strtoul(std::string(numbers.substr(0, colon)).c_str(), nullptr, 10));
    entry.minor = static_cast<unsigned>(std::strtoul(std::string(numbers.substr(colon + 1)).c_str(), nullptr, 10));
    // Names are unescaped only after the split; done earlier, a blank in a folder name would cut
    // it in two.
    entry.root = unescape(fields[3]);
    entry.mount_point = unescape(fields[4]);
    entry.fs_type = unescape(fields[dash + 1]);
    entry.source = unescape(fields[dash + 2]);
    return entry;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// An unreadable file gives an empty string, which the callers take as "no such attribute".
std::string read_first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The device numbers of the loop devices whose backing file is `image`.
std::vector<dev_t> loop_devices_of(const struct stat& image) {
    std::vector<dev_t> devices;
    DIR* dir = ::opendir("/sys/block");
    if (!dir) return devices;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("loop", 0) != 0) continue;
        const std::string backing = read_first_line("/sys/block/" + name + "/loop/backing_file");
        struct stat info {};
        if (backing.empty() || ::stat(backing.c_str(), &info) != 0 || !same_file(info, image)) continue;
        struct stat device {};
        // st_rdev is the number of the device itself; st_dev would be that of the file system
        // holding the node.
        if (::stat(("/dev/" + name).c_str(), &device) == 0 && S_ISBLK(device.st_mode)) devices.push_back(device.st_rdev);
    }
    ::closedir(dir);
    return devices;
}

bool is_fuse(const MountEntry& entry) { return entry.fs_type == "fuse" || entry.fs_type == "fuseblk" || entry.fs_type.rfind("fuse.", 0) == 0; }

std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
    std::vector<MountEntry> entries;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (auto entry = parse_line(line)) entries.push_back(std::move(*entry));
        // Without this break a last line with no newline would loop forever: npos + 1 wraps to 0
        // and nothing is removed.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return entries;
}

std::vector<MountEntry> read_mount_table() {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return parse_mountinfo(text.str());
}

std::vector<MountEntry> find_mounts_of_source(const std::string& source_path, const std::vector<MountEntry>& table) {
    std::vector<MountEntry> mounts;
    struct stat source {};
    if (::stat(source_path.c_str(), &source) != 0) return mounts;
    std::vector<dev_t> devices;
    if (S_ISBLK(source.st_mode)) devices.push_back(source.st_rdev);
    if (S_ISREG(source.st_mode)) devices = loop_devices_of(source);

    for (const auto& entry : table) {
        // A partition of a loop device (losetup -P) belongs to the image too.
        const dev_t mounted = ::makedev(entry.major, entry.minor);
        // Only an image file is widened to its partitions. A block device must match exactly, so
        // naming a whole disk does not find the mounts of its partitions.
        const dev_t whole = S_ISREG(source.st_mode) ? whole_disk_of(mounted) : mounted;
        bool match = false;
        for (const dev_t device : devices) match = match || device == mounted || device == whole;
        // A FUSE mount's device number need not lead to its image, so the source name is compared
        // as a file. Names without a leading slash are skipped, since stat would resolve them
        // against the working directory.
        if (!match && is_fuse(entry) && !entry.source.empty() && entry.source[0] == '/') {
            struct stat info {};
            match = ::stat(entry.source.c_str(), &info) == 0 && same_file(info, source);
        }
        if (match) mounts.push_back(entry);
    }
    return mounts;
}

// Prefers a mount showing the volume from its top; a bind mount of a subfolder is returned only
// when there is no such mount.
std::optional<MountEntry> find_mount_of_source(const std::string& source_path, const std::vector<MountEntry>& table) {
    const auto mounts = find_mounts_of_source(source_path, table);
    for (const auto& entry : mounts)
        if (entry.root == "/") return entry;
    if (!mounts.empty()) return mounts.front();
    return std::nullopt;
}

dev_t whole_disk_of(dev_t device) {
    const std::string base = "/sys/dev/block/" + std::to_string(::major(device)) + ":" + std::to_string(::minor(device));
    if (read_first_line(base + "/partition").empty()) return device;
    unsigned major_number = 0, minor_number = 0;
    char colon = 0;
    // The sysfs entry is a link into the parent disk's folder, so ".." reaches that disk. If its
    // dev file reads "7:0", a partition of it yields makedev(7, 0).
    std::istringstream parent(read_first_line(base + "/../dev"));
    if (parent >> major_number >> colon >> minor_number && colon == ':') return ::makedev(major_number, minor_number);
    return device;
}

std::optional<MountEntry> find_mount_at(const std::string& folder, const std::vector<MountEntry>& table) {
    // Resolves links and trailing slashes, as the comparison is exact: "/mnt/a/" would not equal
    // "/mnt/a".
    const std::string wanted = canonical(folder);
    // The last mount on a folder hides the earlier ones.
    for (auto it = table.rbegin(); it != table.rend(); ++it)
        if (it->mount_point == wanted) return *it;
    return std::nullopt;
}

std::string backing_file_of(const std::string& source) {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0 || !S_ISBLK(info.st_mode) || ::major(info.st_rdev) != 7) return source;
    const std::string backing = read_first_line("/sys/dev/block/" + std::to_string(::major(info.st_rdev)) + ":" +
                                                std::to_string(::minor(info.st_rdev)) + "/loop/backing_file");
    return backing.empty() ? source : backing;
}

}  // namespace tallowin
