// Free MFT records are overwritten by letting the file system hand every one
// of them to a new empty file: once the MFT has to grow, none is left.
#include <algorithm>
#include <cstdio>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "clean/erasers.h"
#include "clean/ntfs_volume_data.h"

namespace tallowin {
namespace {

constexpr uint32_t kFilesPerFolder = 3000;
constexpr uint32_t kProgressEveryFiles = 500;
constexpr uint32_t kQueryEveryFiles = 20;
constexpr uint32_t kMaxFolders = 1000000;

std::string numbered(const char* format, uint32_t number) {
    char name[32];
    std::snprintf(name, sizeof name, format, number);
    return name;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool all_digits(std::string_view name, std::size_t count) {
    return name.size() == count && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether a folder is one this eraser made: a folder, hidden where the file
// system keeps that mark, that holds nothing but the empty numbered files
// the eraser creates.
bool made_by_eraser(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    if (const auto hidden = is_hidden(fd); hidden && !*hidden) {
        ::close(fd);
        return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ours = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        if (!all_digits(name, 12) || ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_size != 0) {
            ours = false;
            break;
        }
    }
    ::closedir(dir);
    return ours;
}

// A new hidden TMPDIR folder.
bool make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        set_hidden(fd);
        ::close(fd);
    }
    return true;
}

}  // namespace

bool erase_directory_entries(CleanContext& context, const CleanDrive& drive) {
    if (drive.file_system != FileSystem::ntfs) {
        context.log(context.text(Text::not_ntfs_drive));
        return false;
    }
    if (!check_mounted(context, drive)) return false;
    auto data = query_ntfs_volume_data(context.session, drive.letter, drive.root);
    if (!data || data->bytes_per_record <= 0) {
        context.progress(100);
        return false;
    }
    const int64_t initial = data->mft_valid_data_length;
    const int64_t estimate = std::max<int64_t>(1, initial / data->bytes_per_record);
    int64_t last_length = initial;
    bool query_ok = true;

    context.progress_start();
    int64_t position = 0;
    uint32_t files = 0;
    uint32_t folders = 0;
    std::vector<std::string> created;
    std::string folder;
    for (;;) {
        context.pump();
        if (files % kFilesPerFolder == 0) {
            // A folder of the name that an interrupted run left is removed;
            // anything else of that name is the user's and stays.
            folder = drive.root + numbered("TMPDIR%06u", folders);
            ++folders;
            while (exists(folder) && !made_by_eraser(folder) && folders < kMaxFolders) {
                context.log(context.text(WindowText::clean_not_ours) + folder);
                folder = drive.root + numbered("TMPDIR%06u", folders);
                ++folders;
            }
            if (exists(folder) && made_by_eraser(folder)) delete_tree(folder);
            if (!make_folder(folder)) break;
            created.push_back(folder);
        }
        const std::string path = folder + "/" + numbered("%012u", files);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) break;
        ++files;
        if (files % kProgressEveryFiles == 0) {
            position = std::min<int64_t>(50, int64_t{files} * 3000 / estimate);
            context.progress(position);
        }
        ::close(fd);
        if (files % kQueryEveryFiles == 0) {
            data = query_ntfs_volume_data(context.session, drive.letter, drive.root);
            query_ok = data.has_value();
            if (data) last_length = data->mft_valid_data_length;
        }
        if (!query_ok || last_length > initial || context.stop_requested()) break;
    }
    const bool grew = last_length > initial;

    // Everything this run created goes, whatever ended the loop.
    const int64_t start = position;
    const auto count = static_cast<int64_t>(created.size());
    for (int64_t k = 1; k <= count; ++k) {
        const std::string& path = created[static_cast<std::size_t>(k - 1)];
        if (!exists(path)) continue;
        context.progress(start + (100 - start) * k / count);
        delete_tree(path);
        context.pump();
    }
    settle(drive.root);
    context.progress(100);
    return grew;
}

}  // namespace tallowin
