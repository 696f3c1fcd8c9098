/*
 * Builds the window's drive list from the block devices in sysfs and the image files the user
 * added, and writes the text each drive is shown with. A refresh goes through get_drives: it
 * collects sources, splits partitioned ones into volumes, gives each a letter, lets describe map
 * and probe it, and then ties an earlier scan's findings to the new list. The file system of a
 * device is asked of several sources in turn, since an ordinary user may be refused the device
 * itself. Letters, origins and the problems already reported live in the builder between
 * refreshes, so a source keeps its letter and a bad image is not reported again for the same
 * reason.
 */
#include "app/drive_list.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <blkid/blkid.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/statvfs.h>

#include "commands/drive_probe.h"
#include "commands/partitions.h"
#include "disk/device_access.h"
#include "disk/image_file.h"
#include "lang/window_text.h"

namespace tallowin {
namespace fs = std::filesystem;
namespace {

constexpr int64_t kSysfsSectorBytes = 512;  // sysfs counts sizes in 512-byte units whatever the device's sectors
constexpr int64_t kMiB = 1048576;

// Why an image cannot be listed, or empty when it can be read.
std::string image_problem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return "a folder, not a disk image";
    // Limited to regular files because a device node reports a size of 0 even when it holds data.
    if (S_ISREG(info.st_mode) && info.st_size == 0) return "empty: 0 bytes";
    ImageOpenFailure failure;
    const auto image = open_image(path, failure);
    if (!image) {
        // The format picks the wording: a raw image can only fail with a system error, while the
        // other formats may bring a reason of their own, which is preferred over the errno text
        // when present.
        const ImageFormat format = detect_image_format(path);
        if (format == ImageFormat::raw) return std::string("cannot be opened: ") + std::strerror(failure.code);
        return std::string("not a readable ") + image_format_name(format) + " image: " +
               (failure.reason.empty() ? std::string(std::strerror(failure.code)) : failure.reason);
    }
    // Opening is not enough proof, so one boot sector is read through the image layer; a negative
    // count is an error and a count below 512 means the image ends too early.
    std::byte boot[512];
    const int64_t n = image->read_at(boot, sizeof boot, 0);
    if (n < 0) return std::string("cannot be read: ") + std::strerror(image->error());
    if (n < static_cast<int64_t>(sizeof boot)) return "too short to hold a boot sector";
    return {};
}

// The key a source's letter is kept under: a partition has its own.
std::string letter_key(const DriveOrigin& origin) {
    // Partition 2 of "/tmp/disk.img" gets "/tmp/disk.img#2", while an unpartitioned source (number
    // 0) is kept under its bare path.
    return origin.partition > 0 ? origin.path + "#" + std::to_string(origin.partition) : origin.path;
}

// A missing or unreadable file gives an empty string, which the callers take as "not there".
std::string read_first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Searching backwards from position 0 can match at the very start alone, so the rest of the text
// is not scanned.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// In sysfs a disk's partitions are subfolders that each hold a file named "partition". A folder
// that cannot be read counts as having none.
bool has_partitions(const fs::path& disk) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(disk, error))
        if (entry.is_directory(error) && fs::exists(entry.path() / "partition", error)) return true;
    return false;
}

// Optical drives and RAM disks are left out by name. A loop device counts once a file is attached
// to it; without one its backing_file is absent and reads as empty.
bool skipped_kind(const std::string& name, const fs::path& dir) {
    if (starts_with(name, "sr") || starts_with(name, "ram") || starts_with(name, "zram")) return true;
    if (starts_with(name, "loop")) return read_first_line(dir / "loop" / "backing_file").empty();
    return false;
}

// The file-system names of the drive list, from libblkid's or udev's words.
FileSystem map_fs_name(const std::string& type, const std::string& version) {
    // Both words cover FAT12, FAT16 and FAT32, so the version must decide; without a known version
    // the answer stays none and the caller can ask its next source.
    if (type == "vfat" || type == "msdos") {
        if (version == "FAT32") return FileSystem::fat32;
        if (version == "FAT12" || version == "FAT16") return FileSystem::fat;
        return FileSystem::none;
    }
    if (type == "ntfs") return FileSystem::ntfs;
    if (type == "exfat") return FileSystem::exfat;
    return FileSystem::none;
}

// The result starts with a blank and is bracketed, for instance " (14.50 GB)", ready to be
// appended to a drive's letter.
std::string size_text(double value, const char* unit) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, " (%.2f %s)", value, unit);
    return buffer;
}

// A size as a card's or a stick's package gives it: decimal units, one
// decimal below 10 ("1.5 MB", "64 GB").
std::string seller_size(int64_t bytes) {
    // Largest unit first, and the first that reaches about 1 wins: 1,500,000 bytes is far below 1
    // TB and 1 GB but 1.5 MB. 999,700,000 bytes is 0.9997 GB and so reads "1.0 GB", not "1000 MB".
    static constexpr std::pair<double, const char*> kUnits[] = {{1e12, "TB"}, {1e9, "GB"}, {1e6, "MB"}, {1e3, "KB"}};
    for (const auto& [unit, name] : kUnits) {
        const double value = static_cast<double>(bytes) / unit;
        if (value < 0.9995) continue;  // a unit whose figure would round to 1000 is the next one's 1.0
        char buffer[32];
        // The limit is 9.95 rather than 10 because 9.96 with one decimal would print as "10.0"; it
        // prints as "10" instead.
        std::snprintf(buffer, sizeof buffer, value < 9.95 ? "%.1f %s" : "%.0f %s", value, name);
        return buffer;
    }
    return std::to_string(bytes) + " B";
}

// An unknown type is shown in UDisks2's own word, and an empty one stays empty, which
// udisks_drive_text takes as a reason to leave the part out.
std::string udisks_fs_text(const UdisksBlock& block) {
    if (block.id_type == "vfat") return starts_with(block.id_version, "FAT") ? block.id_version : "FAT";
    if (block.id_type == "ntfs") return "NTFS";
    if (block.id_type == "exfat") return "exFAT";
    return block.id_type;
}

}  // namespace

// Lists what can hold a volume: partitions, and disks that have none. Errors while reading sysfs
// shorten the list instead of throwing.
std::vector<BlockDevice> list_block_devices(const std::string& sysfs_root) {
    std::vector<BlockDevice> devices;
    const fs::path block = fs::path(sysfs_root) / "class" / "block";
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(block, error)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, and letters are handed out in list order, so sorting keeps
    // the first assignment predictable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const fs::path dir = block / name;
        if (skipped_kind(name, dir)) continue;
        const bool partition = fs::exists(dir / "partition", error);
        // A disk with partitions is left out because its partitions have their own entries in the
        // same folder and are listed from there.
        if (!partition && has_partitions(dir)) continue;
        int64_t sectors = 0;
        std::istringstream(read_first_line(dir / "size")) >> sectors;
        const int64_t bytes = sectors * kSysfsSectorBytes;
        // Whole MiB are counted, so 2047 sectors (1,048,064 bytes) give 0 and are dropped while
        // 2048 give 1 and stay. A size that could not be read is 0 and goes the same way.
        if (bytes / kMiB <= 0) continue;
        devices.push_back({name, bytes});
    }
    return devices;
}

FileSystem blkid_file_system(const std::string& path) {
    // The probe is null when the path cannot be opened, for example for lack of rights; the answer
    // is then none, as for an unknown file system.
    blkid_probe probe = blkid_new_probe_from_filename(path.c_str());
    if (!probe) return FileSystem::none;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION);
    std::string type, version;
    // The safe probe returns 0 just for one unambiguous result. Nothing found, conflicting
    // signatures and errors leave both strings empty, which maps to none.
    if (blkid_do_safeprobe(probe) == 0) {
        // The value points into memory owned by the probe, so it is copied into the strings before
        // the probe is freed.
        const char* value = nullptr;
        if (blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0 && value) type = value;
        if (blkid_probe_lookup_value(probe, "VERSION", &value, nullptr) == 0 && value) version = value;
    }
    blkid_free_probe(probe);
    return map_fs_name(type, version);
}

// Reads udev's stored record of a device, which needs no access to the device itself. The numbers
// 13 and 16 are the lengths of the two prefixes; a missing file gives none.
FileSystem udev_file_system(const std::string& record_file) {
    std::ifstream in(record_file);
    std::string line, type, version;
    while (std::getline(in, line)) {
        if (starts_with(line, "E:ID_FS_TYPE=")) type = line.substr(13);
        if (starts_with(line, "E:ID_FS_VERSION=")) version = line.substr(16);
    }
    return map_fs_name(type, version);
}

// Takes the first line whose source field equals the device path exactly, and returns an empty
// string when the device is not mounted.
std::string mount_point(const std::string& mounts_file, const std::string& device) {
    std::ifstream in(mounts_file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string source, target;
        if (!(fields >> source >> target) || source != device) continue;
        // Blanks and tabs in mount points are written as octal escapes.
        std::string decoded;
        // "/media/My\040Disk" becomes "/media/My Disk": octal 040 is 32, a blank. The index skips
        // the three digits here and the backslash through the loop's own step.
        for (std::size_t i = 0; i < target.size(); ++i) {
            if (target[i] == '\\' && i + 3 < target.size() && std::isdigit(static_cast<unsigned char>(target[i + 1]))) {
                decoded += static_cast<char>(std::stoi(target.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                decoded += target[i];
            }
        }
        return decoded;
    }
    return "";
}

std::string drive_node_text(const DriveInfo& drive) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive.letter)));
    // The switch to GB comes at 1000 although the divisor is 1024, so 1000 MB shows as "0.98 GB"
    // and the figure before the point stays short.
    const std::string size = drive.size_mb < 1000 ? size_text(drive.size_mb, "MB") : size_text(drive.size_mb / 1024, "GB");
    return std::string(1, letter) + ":\\ " + size;
}

std::string udisks_drive_text(const UdisksBlock& block, int32_t base) {
    // A card is tested first, so one in a USB reader is still named a card. A USB drive that is
    // not removable is named by vendor and model like an internal disk.
    const bool sd = starts_with(block.media, "flash_sd") || starts_with(block.media, "flash_mmc") ||
                    block.connection_bus == "sdio";
    std::string model = block.drive_vendor;
    if (!block.drive_model.empty()) model += (model.empty() ? "" : " ") + block.drive_model;
    std::string text;
    if (sd) text = window_text(base, WindowText::udisks_sd_card);
    else if (!block.backing_file.empty()) text = window_text(base, WindowText::udisks_loop);
    else if (block.connection_bus == "usb" && block.removable) text = window_text(base, WindowText::udisks_usb_stick);
    else text = model.empty() ? window_text(base, WindowText::udisks_disk) : model;
    // Each later part is added only when known, giving for example a name followed by " 64 GB,
    // FAT32, \"PHOTOS\", /media/photos".
    if (block.size > 0) text += " " + seller_size(block.size);
    if (const std::string fs = udisks_fs_text(block); !fs.empty()) text += ", " + fs;
    if (!block.id_label.empty()) text += ", \"" + block.id_label + "\"";
    if (!block.mount_points.empty()) text += ", " + block.mount_points.front();
    return text;
}

void DriveListBuilder::add_image(const std::string& path) {
    if (std::find(images_.begin(), images_.end(), path) == images_.end()) images_.push_back(path);
}

// Letters are stored in lower case, so either case finds its source. The pointer leads into the
// map and must not be kept across release_letter.
const DriveOrigin* DriveListBuilder::origin(char letter) const {
    const auto found = origins_.find(static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
    return found == origins_.end() ? nullptr : &found->second;
}

bool DriveListBuilder::devices_need_rights(const Session& session) const {
    if (udisks_answered_) return false;  // UDisks2 opens them on request
    // One device that opens is enough to say the rights suffice; with no devices listed the answer
    // is also false. The non-blocking flag keeps the open from waiting on a device that is not
    // ready.
    bool refused = false;
    for (const DriveInfo& drive : session.DriveList) {
        const DriveOrigin* listed = origin(drive.letter);
        if (!listed || listed->image) continue;
        const int fd = ::open(listed->path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
            return false;
        }
        // A device that is gone is not a matter of rights.
        if (errno == EACCES || errno == EPERM) refused = true;
    }
    return refused;
}

// A key seen before gets its old letter back, even after refreshes in which the source was absent,
// unless the letter was released. New keys take the lowest free letter from c to z.
char DriveListBuilder::letter_for(const std::string& key) {
    if (const auto found = letters_.find(key); found != letters_.end()) return found->second;
    for (char letter = 'c'; letter <= 'z'; ++letter) {
        const bool used = std::any_of(letters_.begin(), letters_.end(), [&](const auto& e) { return e.second == letter; });
        if (!used) return letters_[key] = letter;
    }
    return 0;  // every letter is taken
}

// Both maps are cleared together; an origin left behind would make the freed letter still answer
// for its former source.
void DriveListBuilder::release_letter(const std::string& key) {
    const auto found = letters_.find(key);
    if (found == letters_.end()) return;
    origins_.erase(found->second);
    letters_.erase(found);
}

// Hands the list over and empties it, so a rejection is delivered once.
std::vector<RejectedImage> DriveListBuilder::take_rejected() { return std::exchange(rejected_, {}); }

DriveInfo DriveListBuilder::describe(Session& session, char letter, const DriveOrigin& origin, int64_t sysfs_size) {
    // The mapping must come before the probe, which reaches the source by its letter. Offset and
    // length confine a partition's letter to its own range.
    session.platform.map_drive(letter, origin.path, origin.offset, origin.length);
    DriveInfo drive = probe_drive(session, letter);  // cluster size and free space from the file system
    drive.letter = letter;
    if (origin.partition > 0) {
        // The partition's own volume: blkid and sysfs would describe the whole disk.
        if (origin.file_system != FileSystem::none) drive.file_system = origin.file_system;
    } else if (!origin.image) {
        // The size comes from sysfs because an unreadable device gives the probe nothing to
        // measure. The division is in integers, so size_mb holds whole MiB.
        drive.total_bytes = sysfs_size;
        drive.size_mb = static_cast<double>(sysfs_size / kMiB);
        // The order of answers is blkid, this boot sector result, UDisks2's description and last
        // udev's record; each later one is asked only while the type is still none.
        const FileSystem probed = drive.file_system;  // from the boot sector, when this user may read it
        drive.file_system = blkid_file_system(origin.path);
        if (drive.file_system == FileSystem::none) drive.file_system = probed;
        if (drive.file_system == FileSystem::none && origin.udisks)
            drive.file_system = map_fs_name(origin.udisks->id_type, origin.udisks->id_version);
        if (drive.file_system == FileSystem::none) {
            // The "dev" file holds the device numbers, such as "8:1", and udev names the record of
            // that block device "b8:1".
            const std::string dev = read_first_line(fs::path(sources_.sysfs_root) / "class" / "block" / origin.name / "dev");
            if (!dev.empty()) drive.file_system = udev_file_system((fs::path(sources_.udev_data) / ("b" + dev)).string());
        }
        std::string mounted = mount_point(sources_.mounts_file, origin.path);
        if (mounted.empty() && origin.udisks && !origin.udisks->mount_points.empty())
            mounted = origin.udisks->mount_points.front();
        // For a mounted device the kernel's figure replaces the probed one; it counts the blocks
        // open to ordinary users, in units of f_frsize.
        struct statvfs info {};
        if (!mounted.empty() && ::statvfs(mounted.c_str(), &info) == 0)
            drive.free_bytes = static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
    } else if (const FileSystem named = blkid_file_system(origin.path); named != FileSystem::none) {
        drive.file_system = named;
    }
    return drive;
}

void DriveListBuilder::get_drives(Session& session) {
    // Listing reads what this user may read; it never brings up polkit's prompt.
    const DirectOpenOnly direct;
    // The old list is kept until the end: its letters protect sources that results still name, and
    // its folder tables move to the new entries.
    std::vector<DriveInfo> old = std::move(session.DriveList);
    session.DriveList.clear();

    std::map<std::string, UdisksBlock> described;
    udisks_answered_ = false;
    if (sources_.devices && sources_.udisks) {
        if (auto blocks = udisks_blocks()) {
            udisks_answered_ = true;
            for (UdisksBlock& block : *blocks) described[block.device] = std::move(block);
        }
    }

    std::vector<std::pair<DriveOrigin, int64_t>> wanted;
    // A whole-disk image or device with a partition table is one drive per
    // FAT or NTFS partition, as on the command line.
    const auto add_source = [&](DriveOrigin origin, int64_t size) {
        // Only devices take a UDisks2 description; images go without one even if their path is
        // found.
        if (const auto found = described.find(origin.path); found != described.end() && !origin.image)
            origin.udisks = found->second;
        // No volumes found means the source is listed whole, as a volume without a partition table
        // would be.
        const auto volumes = find_partition_volumes(origin.path);
        if (volumes.empty()) {
            wanted.push_back({origin, size});
            return;
        }
        for (const PartitionVolume& volume : volumes) {
            DriveOrigin part = origin;
            part.partition = volume.number;
            part.offset = volume.offset;
            part.length = volume.length;
            part.file_system = volume.file_system;
            part.udisks.reset();  // it describes the whole disk
            part.name = origin.name + " #" + std::to_string(volume.number);
            wanted.push_back({part, volume.length});
        }
    };
    if (sources_.devices)
        for (const BlockDevice& device : list_block_devices(sources_.sysfs_root))
            add_source({(fs::path(sources_.dev_root) / device.name).string(), device.name, false}, device.size_bytes);
    for (const std::string& image : images_) {
        // An image that cannot be read is said once and takes no letter.
        if (std::string problem = image_problem(image); !problem.empty()) {
            // The last problem is remembered per image, so a repeated refresh stays silent but a
            // different problem is reported anew.
            if (said_[image] != problem) rejected_.push_back({image, problem});
            said_[image] = problem;
            continue;
        }
        add_source({image, fs::path(image).filename().string(), true}, 0);
    }

    for (const auto& [origin, size] : wanted) {
        const std::string key = letter_key(origin);
        // With all letters taken the result is 0 and the source is left out of the list.
        const char letter = letter_for(key);
        if (!letter) continue;
        origins_[letter] = origin;
        DriveInfo drive = describe(session, letter, origin, size);
        if (drive.size_mb <= 0) {
            // Too small to hold a volume: listed nowhere, and its letter is free again.
            if (origin.image && said_[origin.path] != "too small to hold a volume")
                rejected_.push_back({origin.path, "too small to hold a volume"});
            if (origin.image) said_[origin.path] = "too small to hold a volume";
            session.platform.unmap(letter);
            // A letter that results may still name stays taken.
            if (std::none_of(old.begin(), old.end(), [&](const DriveInfo& d) { return d.letter == letter; }))
                release_letter(key);
            continue;
        }
        // The image is good now, so its remembered problem is dropped; should it fail again later,
        // that is reported afresh.
        if (origin.image) said_.erase(origin.path);
        // When images are to be ticked, they are and devices are not; otherwise the drive with
        // letter c alone is.
        drive.checked = check_images_ ? origin.image : letter == 'c';
        session.DriveList.push_back(std::move(drive));
    }

    // Results of an earlier scan keep naming their drives: those still listed
    // take their folder tables along, those gone that findings refer to stay
    // at the end.
    if (session.FoundCount <= 0) return;
    // Findings name drives by position in the old list, so the positions in use are marked first;
    // indexes outside the list are ignored.
    std::vector<bool> referenced(old.size(), false);
    for (const FileInfo& file : session.findings()) {
        const int32_t drive = file.drive_index;
        if (drive >= 0 && drive < static_cast<int32_t>(old.size())) referenced[static_cast<std::size_t>(drive)] = true;
    }
    std::vector<int32_t> new_index(old.size(), -1);
    // Drives are matched by letter. With C, D and E before, and D gone but referenced, the new
    // list C, E gets D appended, so new_index becomes 0, 2, 1.
    for (std::size_t i = 0; i < old.size(); ++i) {
        auto same = std::find_if(session.DriveList.begin(), session.DriveList.end(),
                                 [&](const DriveInfo& d) { return d.letter == old[i].letter; });
        if (same == session.DriveList.end()) {
            // A drive that is gone and unreferenced is dropped; its entry stays -1, which no
            // finding will pick up.
            if (!referenced[i]) continue;
            old[i].checked = false;
            session.DriveList.push_back(std::move(old[i]));
            // Appending may move the vector's storage, so the iterator is taken again before its
            // position is computed.
            same = session.DriveList.end() - 1;
        } else {
            same->folders = std::move(old[i].folders);
            same->folder_count = old[i].folder_count;
            same->folder_index = std::move(old[i].folder_index);
        }
        new_index[i] = static_cast<int32_t>(same - session.DriveList.begin());
    }
    // Runs after the whole table is filled, so each finding is translated exactly once from its
    // old position.
    for (FileInfo& file : session.findings()) {
        if (file.drive_index >= 0 && file.drive_index < static_cast<int32_t>(new_index.size()))
            file.drive_index = new_index[static_cast<std::size_t>(file.drive_index)];
    }
}

}  // namespace tallowin
