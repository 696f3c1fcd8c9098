#include "cli/sources.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/drive_probe.h"
#include "commands/partitions.h"
#include "core/services.h"
#include "disk/image_file.h"

namespace tallowin {

std::optional<std::vector<SourceArgument>> parse_sources(const std::vector<std::string>& arguments,
                                                         std::string& error) {
    std::vector<SourceArgument> sources;
    std::set<char> used;
    for (const auto& argument : arguments) {
        SourceArgument source;
        // The letter form needs something after the "=", so "c=" alone is taken as a path. A file
        // whose own name looks like "x=1" can be given as "./x=1", because its second character is
        // then a slash.
        if (argument.size() > 2 && argument[1] == '=' && std::isalpha(static_cast<unsigned char>(argument[0]))) {
            // Folding to lower case before the insert makes "C=" and "c=" collide as the same
            // letter.
            source.letter = static_cast<char>(std::tolower(static_cast<unsigned char>(argument[0])));
            source.path = argument.substr(2);
            if (!used.insert(source.letter).second) {
                error = std::string("drive letter ") + static_cast<char>(std::toupper(source.letter)) +
                        " is given to more than one source";
                return std::nullopt;
            }
        } else {
            source.path = argument;
        }
        sources.push_back(std::move(source));
    }
    return sources;
}

std::optional<std::vector<DriveSource>> plan_drives(const std::vector<SourceArgument>& sources,
                                                    std::optional<int64_t> offset, std::string& error) {
    std::vector<DriveSource> drives;
    std::set<char> used;
    // Chosen letters are reserved before any is handed out. With "a.img" and "c=b.img", a.img
    // comes first but gets d, since c is already taken by the second source.
    for (const auto& source : sources)
        if (source.letter != 0) used.insert(source.letter);
    char next_letter = 'c';
    // Hands out letters upward from c and never goes back, so a and b are used only when chosen.
    // Returns 0 once z is passed, which the loop below turns into an error.
    const auto free_letter = [&]() -> char {
        while (next_letter <= 'z' && used.contains(next_letter)) ++next_letter;
        if (next_letter > 'z') return 0;
        used.insert(next_letter);
        return next_letter++;
    };
    for (const auto& source : sources) {
        std::vector<DriveSource> parts;
        // A given offset names one volume, so the partition table is not consulted. The length of
        // 0 lets that volume run to the end of the source.
        if (offset) {
            parts.push_back({0, source.path, *offset, 0, 0, FileSystem::none});
        } else {
            for (const auto& volume : find_partition_volumes(source.path))
                parts.push_back({0, source.path, volume.offset, volume.length, volume.number, volume.file_system});
            // With no partition volume found, the source is treated as one volume starting at its
            // first byte.
            if (parts.empty()) parts.push_back({0, source.path, 0, 0, 0, FileSystem::none});
        }
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // Only the first volume takes the chosen letter. "e=disk.img" with three partitions
            // gives e, c and d when no other source claims those.
            parts[i].letter = i == 0 && source.letter != 0 ? source.letter : free_letter();
            if (parts[i].letter == 0) {
                error = "too many drives: there are no drive letters left";
                return std::nullopt;
            }
            drives.push_back(std::move(parts[i]));
        }
    }
    return drives;
}

std::string check_source(const std::string& path, int64_t offset) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return path + ": " + std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return path + ": is a folder, not a disk image or a device";
    if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) return path + ": is neither a disk image nor a block device";
    ImageOpenFailure failure;
    const auto image = open_image(path, failure);
    if (!image) {
        const ImageFormat format = detect_image_format(path);
        if (format == ImageFormat::raw)
            return path + ": cannot be opened: " + std::strerror(failure.code) +
                   (failure.reason.empty() ? std::string{} : "; " + failure.reason);
        return path + ": not a readable " + image_format_name(format) + " image" +
               (failure.reason.empty() ? std::string(": ") + std::strerror(failure.code) : ": " + failure.reason);
    }
    std::byte boot[512];
    const int64_t n = image->read_at(boot, sizeof boot, offset);
    if (n < 0) return path + ": cannot be read: " + std::strerror(image->error());
    if (n < static_cast<ssize_t>(sizeof boot)) return path + (offset > 0 ? ": too short to hold a boot sector at offset " + std::to_string(offset) : std::string(": too short to hold a boot sector"));
    return {};
}

void add_drives(Session& session, const std::vector<DriveSource>& drives) {
    for (const auto& source : drives) {
        if (source.partition > 0)
            out_text(session, " Partition " + std::to_string(source.partition) + " of " + source.path + ": " +
                                  std::string(file_system_name(source.file_system)));
        // The mapping comes before the probe because probe_drive is given only the letter, not the
        // path or offset behind it.
        session.platform.map_drive(source.letter, source.path, source.offset, source.length);
        DriveInfo drive = probe_drive(session, source.letter);
        drive.checked = true;
        session.DriveList.push_back(std::move(drive));
    }
}

}  // namespace tallowin
