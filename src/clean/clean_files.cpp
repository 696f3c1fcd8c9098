/*
 * Wraps the Linux calls for filling files, for reading and putting back a file's attributes and
 * times, and for asking a volume how much room it has. Attributes are looked for as ntfs-3g shows
 * them first, then through the FAT ioctl, and last, where there is a counterpart, in mode bits or
 * inode flags. A file's kind and times must be read before it is written, because restoring works
 * from those saved values after the writing descriptors are closed.
 */
#include "clean/clean_files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/quota.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tallowin {
namespace {

// ntfs-3g shows a file's NTFS attributes as this 32-bit value, big-endian,
// and its creation time as an 8-byte NTFS time.
constexpr const char* kNtfsAttributes = "system.ntfs_attrib_be";
constexpr const char* kNtfsCreationTime = "system.ntfs_crtime";
// These are the FILE_ATTRIBUTE_* bits of Windows.
constexpr uint32_t kNtfsReadOnly = 0x0001;
constexpr uint32_t kNtfsHidden = 0x0002;
constexpr uint32_t kNtfsSparse = 0x0200;
constexpr uint32_t kNtfsCompressed = 0x0800;
constexpr uint32_t kNtfsEncrypted = 0x4000;

// Exactly four bytes must come back; any other outcome gives nullopt, which callers take as a sign
// to try another way. The bytes 00 00 08 01 give 0x0801, compressed and read-only.
std::optional<uint32_t> ntfs_attributes(int fd) {
    unsigned char value[4];
    if (::fgetxattr(fd, kNtfsAttributes, value, sizeof value) != static_cast<ssize_t>(sizeof value)) return std::nullopt;
    return (uint32_t{value[0]} << 24) | (uint32_t{value[1]} << 16) | (uint32_t{value[2]} << 8) | value[3];
}

// Replaces the whole value, so callers start from the attributes just read and change one bit.
bool set_ntfs_attributes(int fd, uint32_t attributes) {
    const unsigned char value[4] = {static_cast<unsigned char>(attributes >> 24), static_cast<unsigned char>(attributes >> 16),
                                    static_cast<unsigned char>(attributes >> 8), static_cast<unsigned char>(attributes)};
    return ::fsetxattr(fd, kNtfsAttributes, value, sizeof value, 0) == 0;
}

}  // namespace

// Takes over the descriptor, which close() closes. Whether writes are direct is read from the
// descriptor itself, because it may lack O_DIRECT even when the mode asks for it.
FillFile::FillFile(int fd, FillMode mode, int64_t position) : fd_(fd), mode_(mode), position_(position) {
    direct_ = mode == FillMode::direct && (::fcntl(fd, F_GETFL) & O_DIRECT) != 0;
}

FillFile::~FillFile() { close(); }

// The position moves with each part that pwrite accepts, so after a failure it stands behind the
// bytes that did get written, not back at the start.
bool FillFile::write(const std::byte* data, std::size_t count) {
    const int64_t start = position_;
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd_, data + done, count - done, position_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EINVAL && direct_) {
            // The file system takes no direct write of this shape: go on
            // through the page cache and drop the pieces from it instead.
            ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_DIRECT);
            // Stays off for the rest of this file's life; the retry carries on from the bytes
            // already done.
            direct_ = false;
            continue;
        }
        if (n <= 0) {
            // A return of 0 sets no errno, so it is recorded as a full disk.
            last_error_ = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
        position_ += n;
    }
    // Also reached by the very piece that switched direct writing off. The range begins at the
    // saved start, since position_ has moved on by now.
    if (mode_ == FillMode::direct && !direct_) {
        // Only clean pages can be dropped, so the piece is written out first.
        ::sync_file_range(fd_, start, static_cast<off_t>(count),
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        ::posix_fadvise(fd_, start, static_cast<off_t>(count), POSIX_FADV_DONTNEED);
    }
    return true;
}

// Can be called again, as the destructor does after an explicit close: the descriptor and the name
// are both cleared. The descriptor is closed before the name is removed, so that a FUSE daemon is
// not told to unlink a file still open here.
void FillFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!named_path_.empty()) ::unlink(named_path_.c_str());
    named_path_.clear();
}

std::unique_ptr<FillFile> create_vanishing_file(const std::string& folder, const std::string& name, bool replace,
                                                FillMode mode, int& error) {
    const std::string path = folder + name;
    // Replacing removes the old name first, so that a link of that name to
    // some other file is never followed or cut short.
    if (replace && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = errno;
        return nullptr;
    }
    // O_EXCL makes creation fail on any existing name, a link included, even if one appears after
    // the unlink above.
    int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    if (mode == FillMode::write_through) flags |= O_DSYNC;
    int fd = mode == FillMode::direct ? ::open(path.c_str(), flags | O_DIRECT, 0600) : -1;
    if (fd < 0 && (mode != FillMode::direct || errno == EINVAL)) fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    set_hidden(fd);
    auto file = std::make_unique<FillFile>(fd, mode);
    // On FUSE the unlink is not even tried. Elsewhere a failed unlink also falls back to removal
    // on close.
    if (on_fuse(fd) || ::unlink(path.c_str()) != 0) file->remove_on_close(path);
    return file;
}

FileKind read_file_kind(int fd, const struct stat& info) {
    FileKind kind;
    if (const auto attributes = ntfs_attributes(fd)) {
        kind.read_only = (*attributes & kNtfsReadOnly) != 0;
        kind.compressed = (*attributes & kNtfsCompressed) != 0;
        kind.encrypted = (*attributes & kNtfsEncrypted) != 0;
        kind.sparse = (*attributes & kNtfsSparse) != 0;
    } else {
        uint32_t fat = 0;
        // Without FAT attributes a file is read-only when nobody has write permission: 0444 is,
        // 0644 is not.
        if (::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &fat) == 0)
            kind.read_only = (fat & ATTR_RO) != 0;
        else
            kind.read_only = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            kind.compressed = (flags & FS_COMPR_FL) != 0;
            kind.encrypted = (flags & FS_ENCRYPT_FL) != 0;
        }
    }
    // st_blocks counts units of 512 bytes whatever the cluster size. A file of 1048576 bytes with
    // 8 blocks holds 4096 and is sparse; so is a 10-byte file with no blocks. This can add to what
    // the NTFS attributes said, but never clears it.
    if (info.st_size > 0 && info.st_blocks * 512 < info.st_size) kind.sparse = true;
    return kind;
}

bool set_read_only(int fd, const struct stat& info, bool read_only) {
    if (const auto attributes = ntfs_attributes(fd))
        return set_ntfs_attributes(fd, read_only ? (*attributes | kNtfsReadOnly) : (*attributes & ~kNtfsReadOnly));
    // Making read-only puts back the permissions in `info`, so that must be the state from before
    // the file was made writable: 0444 becomes 0644 and then 0444 again.
    const mode_t mode = info.st_mode & 07777;
    return ::fchmod(fd, read_only ? mode : (mode | S_IWUSR)) == 0;
}

// Best effort: failures are not reported, and the other attribute bits are kept.
void set_hidden(int fd) {
    if (const auto attributes = ntfs_attributes(fd)) {
        set_ntfs_attributes(fd, *attributes | kNtfsHidden);
        return;
    }
    uint32_t fat = 0;
    if (::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &fat) == 0) {
        fat |= ATTR_HIDDEN;
        ::ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &fat);
    }
}

std::optional<bool> is_hidden(int fd) {
    if (const auto attributes = ntfs_attributes(fd)) return (*attributes & kNtfsHidden) != 0;
    uint32_t fat = 0;
    if (::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &fat) == 0) return (fat & ATTR_HIDDEN) != 0;
    return std::nullopt;
}

bool on_fuse(int fd) {
    // The type number that statfs gives for FUSE. A failed query counts as not FUSE.
    constexpr long kFuseMagic = 0x65735546;
    struct statfs info {};
    return ::fstatfs(fd, &info) == 0 && static_cast<long>(info.f_type) == kFuseMagic;
}

FileTimes read_times(int fd, const struct stat& info) {
    FileTimes times;
    times.access = info.st_atim;
    times.modification = info.st_mtim;
    // The creation time is kept as raw bytes and written back unchanged, so its byte order does
    // not matter here.
    std::array<char, 8> creation{};
    if (::fgetxattr(fd, kNtfsCreationTime, creation.data(), creation.size()) == static_cast<ssize_t>(creation.size()))
        times.creation = creation;
    return times;
}

bool restore_times(int fd, const FileTimes& times) {
    bool ok = true;
    if (times.creation)
        ok = ::fsetxattr(fd, kNtfsCreationTime, times.creation->data(), times.creation->size(), 0) == 0;
    const struct timespec both[2] = {times.access, times.modification};
    // futimens runs even if the creation time could not be set, so one failure does not cost the
    // other times.
    return ::futimens(fd, both) == 0 && ok;
}

bool restore_file_state(int folder_fd, const char* name, const struct stat& expected, const FileTimes& times,
                        bool read_only) {
    // Device and inode together identify the file, so another one found under the same name makes
    // the restore fail.
    const auto same = [&](const struct stat& info) {
        return info.st_dev == expected.st_dev && info.st_ino == expected.st_ino && S_ISREG(info.st_mode);
    };
    const auto equal = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    const struct timespec both[2] = {times.access, times.modification};
    const auto set_times = [&] {
        struct stat info {};
        return ::fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && same(info) &&
               ::utimensat(folder_fd, name, both, AT_SYMLINK_NOFOLLOW) == 0;
    };
    if (!set_times()) return false;
    if (read_only || times.creation) {
        // Opened for reading only: a descriptor that never wrote leaves the
        // times alone when it is closed.
        const int fd = ::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        // The name is opened anew, so the identity is checked on the descriptor too. O_NONBLOCK
        // keeps the open from waiting if a pipe has taken the name.
        struct stat info {};
        bool ok = fd >= 0 && ::fstat(fd, &info) == 0 && same(info);
        // `expected` carries the permissions from before the writing, which set_read_only puts
        // back.
        if (ok && read_only) ok = set_read_only(fd, expected, true);
        if (ok && times.creation)
            ok = ::fsetxattr(fd, kNtfsCreationTime, times.creation->data(), times.creation->size(), 0) == 0;
        if (ok && times.creation) {
            std::array<char, 8> creation{};
            ok = ::fgetxattr(fd, kNtfsCreationTime, creation.data(), creation.size()) ==
                     static_cast<ssize_t>(creation.size()) &&
                 creation == *times.creation;
        }
        if (fd >= 0) ::close(fd);
        if (!ok) return false;
    }
    if (!set_times()) return false;
    // Read back: what the file system now says is what was kept.
    struct stat after {};
    // Seconds and nanoseconds must both match, so a time that comes back rounded gives false.
    return ::fstatat(folder_fd, name, &after, AT_SYMLINK_NOFOLLOW) == 0 && same(after) &&
           equal(after.st_mtim, times.modification) && equal(after.st_atim, times.access);
}

bool query_volume_space(const std::string& root, VolumeSpace& space, int& error) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    const bool ok = query_volume_space(fd, space, error);
    ::close(fd);
    return ok;
}

void settle(const std::string& root) {
    // syncfs needs only some open descriptor on the file system; the root folder serves.
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::syncfs(fd);
    ::close(fd);
}

bool query_volume_space(int fd, VolumeSpace& space, int& error) {
    struct statvfs info {};
    if (::fstatvfs(fd, &info) != 0) {
        error = errno;
        return false;
    }
    // statvfs counts blocks in units of f_frsize, not of f_bsize, the preferred transfer size.
    space.cluster_bytes = static_cast<int64_t>(info.f_frsize);
    space.free_clusters = static_cast<int64_t>(info.f_bfree);
    space.total_clusters = static_cast<int64_t>(info.f_blocks);
    space.total_bytes = space.total_clusters * space.cluster_bytes;
    space.free_bytes = space.free_clusters * space.cluster_bytes;
    // The ext file systems keep a reserve that only root may write; it is
    // no quota, and root fills it too.
    const auto available = ::geteuid() == 0 ? info.f_bfree : info.f_bavail;
    // With 4096-byte blocks, 1000 free and 950 open to ordinary users, free_bytes is 4096000, but
    // a user other than root gets 3891200 here.
    space.available_bytes = static_cast<int64_t>(available) * space.cluster_bytes;
    return true;
}

// nullopt means that no limit is known, while 0 means that the limit is reached; callers must keep
// the two apart.
std::optional<int64_t> quota_room(const std::string& device) {
    // Quota limits do not hold for root (the kernel lets it past them).
    if (::geteuid() == 0 || device.empty()) return std::nullopt;
    struct dqblk quota {};
    if (::quotactl(QCMD(Q_GETQUOTA, USRQUOTA), device.c_str(), static_cast<int>(::geteuid()),
                   reinterpret_cast<caddr_t>(&quota)) != 0)
        return std::nullopt;
    if ((quota.dqb_valid & QIF_BLIMITS) == 0) return std::nullopt;
    uint64_t limit = quota.dqb_bhardlimit;
    // A limit of 0 means none, so the smaller one that is set counts. Hard 2000 and soft 1500 give
    // 1500 KiB, or 1536000 bytes; with 1000000 in use, 536000 remain.
    if (quota.dqb_bsoftlimit != 0 && (limit == 0 || quota.dqb_bsoftlimit < limit)) limit = quota.dqb_bsoftlimit;
    if (limit == 0) return std::nullopt;
    const uint64_t limit_bytes = limit * 1024;  // quota blocks are 1 KiB
    // Compared before subtracting, because the unsigned difference would wrap to a huge number
    // once usage is over the limit.
    return limit_bytes > quota.dqb_curspace ? static_cast<int64_t>(limit_bytes - quota.dqb_curspace) : 0;
}

}  // namespace tallowin
