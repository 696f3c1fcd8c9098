#include "cli/sources.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/drive_probe.h"

namespace tallowin {

std::optional<std::vector<SourceArgument>> parse_sources(const std::vector<std::string>& arguments,
                                                         std::string& error) {
    std::vector<SourceArgument> sources;
    std::set<char> used;
    char next_letter = 'c';
    for (const auto& argument : arguments) {
        SourceArgument source;
        if (argument.size() > 2 && argument[1] == '=' && std::isalpha(static_cast<unsigned char>(argument[0]))) {
            source.letter = static_cast<char>(std::tolower(static_cast<unsigned char>(argument[0])));
            source.path = argument.substr(2);
        } else {
            while (used.contains(next_letter) && next_letter <= 'z') ++next_letter;
            if (next_letter > 'z') {
                error = "too many sources: there are no drive letters left";
                return std::nullopt;
            }
            source.letter = next_letter++;
            source.path = argument;
        }
        if (!used.insert(source.letter).second) {
            error = std::string("drive letter ") + static_cast<char>(std::toupper(source.letter)) +
                    " is given to more than one source";
            return std::nullopt;
        }
        sources.push_back(std::move(source));
    }
    return sources;
}

std::string check_source(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return path + ": " + std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return path + ": is a folder, not a disk image or a device";
    if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) return path + ": is neither a disk image nor a block device";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return path + ": cannot be opened: " + std::strerror(errno);
    char boot[512];
    const ssize_t n = ::pread(fd, boot, sizeof boot, 0);
    const int read_error = errno;
    ::close(fd);
    if (n < 0) return path + ": cannot be read: " + std::strerror(read_error);
    if (n < static_cast<ssize_t>(sizeof boot)) return path + ": too short to hold a boot sector";
    return {};
}

void add_drives(Session& session, const std::vector<SourceArgument>& sources) {
    for (const auto& source : sources) {
        session.platform.map_drive(source.letter, source.path);
        DriveInfo drive = probe_drive(session, source.letter);
        drive.checked = true;
        session.DriveList.push_back(std::move(drive));
    }
}

}  // namespace tallowin
