// tallowin-cli info: what a source holds, without scanning it: the partition
// table with offsets and types, and each volume's geometry, label and serial.
#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/output_check.h"
#include "cli/sources.h"
#include "commands/volume_info.h"

namespace tallowin {
namespace {

// Filled by CLI11 while it parses the command line and read by run_info only after that, in the
// subcommand's callback.
struct InfoArguments {
    bool json = false;
    std::vector<std::string> sources;
};

// One volume's outcome, printed by volume_json or print_volume. Where geometry is empty, error is
// shown in its place, so both printers must test geometry before they read it.
struct VolumeReport {
    char letter = 0;
    std::string source;
    int partition = 0;
    int64_t offset = 0;
    std::optional<VolumeGeometry> geometry;
    std::string error;
};

// NTFS and exFAT have fixed names; every other value is taken as FAT and named by its width, so a
// fat_width of 16 gives "FAT16".
std::string file_system_word(const VolumeGeometry& geometry) {
    if (geometry.file_system == FileSystem::ntfs) return "NTFS";
    if (geometry.file_system == FileSystem::exfat) return "exFAT";
    return "FAT" + std::to_string(geometry.fat_width);
}

nlohmann::json volume_json(const VolumeReport& volume) {
    // The letter goes in as a one-character string because nlohmann::json would store a bare char
    // as a number. Where, and from which source, is written even for a volume that could not be
    // read, so its error can be placed.
    nlohmann::json object = {{"letter", std::string(1, volume.letter)},
                             {"source", volume.source},
                             {"partition", volume.partition},
                             {"offset", volume.offset}};
    if (!volume.geometry) {
        object["error"] = volume.error;
        return object;
    }
    const VolumeGeometry& g = *volume.geometry;
    object["file_system"] = file_system_word(g);
    object["sector_size"] = g.sector_bytes;
    object["cluster_size"] = g.cluster_bytes;
    object["volume_size"] = g.volume_bytes;
    object["serial"] = g.serial;
    // A negative sector means that no boot sector copy was used, written as null so that the key
    // is present for each readable volume. Both branches are wrapped in json to give the
    // conditional one type.
    object["boot_copy_sector"] = g.boot_copy_sector >= 0 ? nlohmann::json(g.boot_copy_sector) : nlohmann::json(nullptr);
    if (g.file_system == FileSystem::ntfs) {
        object["mft_offset"] = g.mft_offset;
        object["mft_mirror_offset"] = g.mft_mirror_offset;
        object["record_size"] = g.record_bytes;
    } else {
        object["label"] = g.label;
        object["fat_offset"] = g.fat_offset;
        object["fat_count"] = g.fat_count;
        object["fat_size"] = g.fat_bytes;
        // FAT32 and exFAT keep the root folder in a cluster chain, so its first cluster is given;
        // FAT12 and FAT16 keep it in a fixed area, so a byte offset is given. A reader of the JSON
        // finds one key or the other.
        if (g.fat_width == 32 || g.file_system == FileSystem::exfat) object["root_cluster"] = g.root_cluster;
        else object["root_offset"] = g.root_offset;
        object["data_offset"] = g.data_offset;
        object["data_clusters"] = g.data_clusters;
    }
    return object;
}

void print_volume(std::ostream& out, const VolumeReport& volume) {
    // toupper is undefined for negative char values, hence the cast to unsigned char, and it
    // returns an int, which would print as a number without the cast back.
    out << "Volume " << static_cast<char>(std::toupper(static_cast<unsigned char>(volume.letter))) << ": "
        << volume.source;
    if (volume.partition > 0) out << ", partition " << volume.partition;
    out << ", at byte " << volume.offset << '\n';
    if (!volume.geometry) {
        out << "  " << volume.error << '\n';
        return;
    }
    const VolumeGeometry& g = *volume.geometry;
    // Pads the label to 15 columns: "MFT:" is 4 long and gets 11 blanks. The subtraction is
    // unsigned, so a label longer than 15 characters would wrap to a huge count; keep new labels
    // within that.
    const auto line = [&](const char* what, const std::string& value) {
        out << "  " << what << std::string(15 - std::string_view(what).size(), ' ') << value << '\n';
    };
    line("File system:", file_system_word(g));
    if (g.boot_copy_sector >= 0)
        line("Boot sector:", "damaged; read from its copy at sector " + std::to_string(g.boot_copy_sector));
    line("Sector size:", std::to_string(g.sector_bytes) + " bytes");
    line("Cluster size:", std::to_string(g.cluster_bytes) + " bytes");
    line("Volume size:", std::to_string(g.volume_bytes) + " bytes");
    // NTFS has no FATs, root cluster or data area to show, so its lines end here; what follows is
    // for the FAT family and exFAT.
    if (g.file_system == FileSystem::ntfs) {
        line("MFT:", "at byte " + std::to_string(g.mft_offset) + ", records of " + std::to_string(g.record_bytes) +
                         " bytes");
        line("MFT mirror:", "at byte " + std::to_string(g.mft_mirror_offset));
        line("Serial:", g.serial);
        return;
    }
    line("FATs:", std::to_string(g.fat_count) + " at byte " + std::to_string(g.fat_offset) + ", " +
                      std::to_string(g.fat_bytes) + " bytes each");
    if (g.fat_width == 32 || g.file_system == FileSystem::exfat) line("Root folder:", "cluster " + std::to_string(g.root_cluster));
    else line("Root folder:", "at byte " + std::to_string(g.root_offset));
    line("Data area:", "at byte " + std::to_string(g.data_offset) + ", " + std::to_string(g.data_clusters) +
                           " clusters");
    line("Label:", g.label.empty() ? "(none)" : "\"" + g.label + "\"");
    line("Serial:", g.serial.empty() ? "(none)" : g.serial);
}

// Bad input ends the run before anything reaches standard output. Once reporting has begun, a
// volume that cannot be read only lowers the exit status and the remaining ones are still shown.
int run_info(const InfoArguments& arguments, const CliOptions& options) {
    std::string error;
    const auto sources = parse_sources(arguments.sources, error);
    if (!sources) {
        std::cerr << "tallowin-cli: " << error << '\n';
        return kExitBadInput;
    }
    // Each source is checked at the offset given with the options, or at its start when there is
    // none.
    for (const auto& source : *sources)
        if (const std::string problem = check_source(source.path, options.offset.value_or(0)); !problem.empty()) {
            std::cerr << "tallowin-cli: " << problem << '\n';
            return kExitBadInput;
        }
    // The drives of all sources are planned in one call, so the loop below has to pick out those
    // of each source by path.
    const auto drives = plan_drives(*sources, options.offset, error);
    if (!drives) {
        std::cerr << "tallowin-cli: " << error << '\n';
        return kExitBadInput;
    }
    int status = kExitOk;
    nlohmann::json report = nlohmann::json::array();
    for (const auto& source : *sources) {
        // With an offset given, the caller has said where the volume lies, so the partition table
        // is not read at all.
        const PartitionTable table = options.offset ? PartitionTable{} : read_partition_table(source.path);
        std::vector<VolumeReport> volumes;
        for (const DriveSource& drive : *drives) {
            if (drive.path != source.path) continue;
            VolumeReport volume{drive.letter, drive.path, drive.partition, drive.offset, std::nullopt, {}};
            // The error text is written straight into the report, which is why the report is built
            // before its geometry is read.
            volume.geometry = read_volume_geometry(drive.path, drive.offset, volume.error, drive.length);
            if (!volume.geometry) status = kExitIncomplete;
            volumes.push_back(std::move(volume));
        }
        if (arguments.json) {
            nlohmann::json partitions = nlohmann::json::array();
            for (const PartitionEntry& p : table.partitions)
                partitions.push_back({{"number", p.number},
                                      {"offset", p.offset},
                                      {"length", p.length},
                                      {"type", p.type},
                                      {"name", p.name},
                                      {"extended", p.extended},
                                      {"file_system", std::string(file_system_name(p.file_system))}});
            // The partitions and volumes arrays are present even when empty, and a source without
            // a table has null as its kind, so the shape is the same for each source.
            nlohmann::json item = {{"source", source.path},
                                   {"partition_table", table.kind.empty() ? nlohmann::json(nullptr)
                                                                          : nlohmann::json(table.kind)},
                                   {"partitions", partitions},
                                   {"volumes", nlohmann::json::array()}};
            for (const VolumeReport& volume : volumes) item["volumes"].push_back(volume_json(volume));
            report.push_back(std::move(item));
            continue;
        }
        std::cout << "Source: " << source.path << '\n';
        if (table.kind.empty()) {
            std::cout << "Partition table: none\n";
        } else {
            std::cout << "Partition table: " << (table.kind == "dos" ? "MBR (dos)" : table.kind) << '\n'
                      << "  #   Start (bytes)  Length (bytes)  Type  File system\n";
            for (const PartitionEntry& p : table.partitions) {
                char row[160];
                // An extended partition is a container for others, so it is marked as such before
                // its file system is looked at. The JSON report instead keeps the flag and the
                // file system apart.
                const std::string fs =
                    p.extended ? "(extended)" : p.file_system == FileSystem::none ? "-" : std::string(file_system_name(p.file_system));
                // The widths follow the header above: 14 and a blank match "Start (bytes)" with
                // its two blanks, 15 and a blank match "Length (bytes)" with its two. Change both
                // together.
                std::snprintf(row, sizeof row, "  %-3d %-14lld %-15lld %-5s %s\n", p.number,
                              static_cast<long long>(p.offset), static_cast<long long>(p.length), p.type.c_str(),
                              fs.c_str());
                std::cout << row;
                if (!p.name.empty()) std::cout << "      name: " << p.name << '\n';
            }
        }
        for (const VolumeReport& volume : volumes) print_volume(std::cout, volume);
    }
    // Names and labels come from the disk and may not be valid UTF-8; dump throws on such bytes by
    // default, while replace turns them into U+FFFD. The report is printed once, after the last
    // source, so that it forms a single document.
    if (arguments.json) std::cout << report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    // A report that did not reach its destination, on a full disk for example, counts as
    // incomplete even when every volume was read.
    return worse_status(status, output_written(std::cout) ? kExitOk : kExitIncomplete);
}

}  // namespace

void add_info_command(CLI::App& app, CliOptions& options) {
    // The callback runs during parsing, after this function has returned. Its copy of the shared
    // pointer keeps the arguments alive for it and for the option bindings; options is held by
    // reference and must outlive the parse.
    auto arguments = std::make_shared<InfoArguments>();
    CLI::App* info = app.add_subcommand(
        "info", "Show each source's partition table and each volume's geometry, label and serial, without scanning");
    info->add_flag("--json", arguments->json, "Print the report as JSON");
    info->add_option("SOURCE", arguments->sources, "Disk images or block devices; X=PATH picks the drive letter")
        ->required();
    info->callback([arguments, &options] { options.exit_code = run_info(*arguments, options); });
}

}  // namespace tallowin
