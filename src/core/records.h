#pragma once
// The records that describe a drive offered for scanning, a folder found on it
// and a deleted file found on it.
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/file_system.h"
#include "core/finding_origin.h"
#include "core/short_string.h"

namespace tallowin {

using NameText = ShortString<255>;
// A finding's folder path: the findings of one folder share it.
using PathText = SharedText<255>;

// Days since 30 December 1899 00:00, the time of day as the fraction; 0 = none.
using DateTime = double;

// Recovery status values.
namespace status {
inline constexpr int8_t kVeryGood = 100;
inline constexpr int8_t kOverwritten = 0;
inline constexpr int8_t kError = -1;
inline constexpr int8_t kCompressed = -2;
inline constexpr int8_t kEncrypted = -3;
}  // namespace status

// A finding's times carry no UTC offset: they are the local time of the
// machine that wrote them.
inline constexpr int16_t kLocalTimes = INT16_MIN;

// Folder id of every volume's root folder.
inline constexpr int32_t kRootFolderId = 5;

struct FolderInfo {
    int32_t id = 0;
    FileSystem file_system = FileSystem::none;
    char letter = 0;
    int32_t dir_cluster = 0;  // only in the FAT engine's private table
    int32_t parent_id = 0;
    NameText name;
    bool deleted = false;

    std::string_view fs_name() const { return file_system_name(file_system); }
};

// The entry_*, folder_id and first_cluster fields mean different things on
// the file systems; each says what it holds on FAT and on NTFS. exFAT fills
// them as FAT does, its entry set's file entry taking the short entry's place.
struct FileInfo {
    // In an order that leaves no gaps: a scan keeps one for each finding.
    int32_t drive_index = 0;
    FileSystem file_system = FileSystem::none;
    char letter = 0;
    // NTFS: 0 for the record's unnamed $DATA; n for its n-th named $DATA
    // stream, in the order RecordSet::stream_names gives them. The name is
    // then "NAME:STREAM". FAT: unused (0).
    uint16_t stream = 0;
    // FAT: the finding's position in FoundFiles when it was found (no number
    // of its own on the volume). NTFS: the number of its MFT record.
    int32_t entry_id = 0;
    // FAT: the first cluster of its content. NTFS: unused (0).
    int64_t first_cluster = 0;
    int64_t size = 0;
    int8_t status = 0;
    bool checked = false;
    uint16_t type_id = 0;
    // exFAT: the UTC offset in minutes that the modification time was
    // written with (the creation time is given in the same zone), or
    // kLocalTimes. FAT keeps local times, NTFS UTC: neither uses it.
    int16_t utc_offset_minutes = kLocalTimes;
    FindingOrigin origin = FindingOrigin::folder;
    DateTime created = 0;
    DateTime modified = 0;
    NameText name;
    PathText path;
    // Where the entry lies. FAT: the cluster of the directory holding its
    // short entry (0 for the FAT12/16 root region) and the entry's byte offset
    // in that cluster or region. NTFS: the cluster that holds the MFT record
    // and the record's byte offset in it; for origin old_record, where the
    // deep scan found the record anywhere on the volume: its first byte is
    // at entry_cluster * the current volume's cluster size + entry_offset.
    int64_t entry_cluster = 0;
    // Carved (origin carved): entry_cluster holds the volume byte its
    // content begins at, first_cluster the number its name gives (the
    // cluster it begins in when the drive's cluster geometry is known, else
    // its sector of 512 bytes), entry_offset 0. A file found in two pieces
    // keeps them in short_name_tail, which has no entry to describe: see
    // first_piece_bytes() and second_piece_offset().
    int32_t entry_offset = 0;
    // FAT: the id the walk gave the folder that holds the entry (the root is
    // kRootFolderId). NTFS: the MFT record number of the parent folder; for
    // origin old_record, the id of its folder in the drive's folder table
    // (the deep scan gives an earlier volume's folders ids past the MFT's).
    int32_t folder_id = 0;
    // The finding's number in the scan's unsorted listing (the command
    // line's "#" column); the same whatever order or filter the views show.
    // -1 until the scan numbers it.
    int32_t list_number = -1;
    // NTFS: the record's sequence number when the scan found it. NTFS counts
    // it up whenever the record is freed, so a record that was given to
    // another file (deleted in turn) since the scan no longer carries it.
    uint16_t entry_sequence = 0;
    // FAT: bytes 1 to 10 of the short entry's 8.3 name when the scan found
    // it (byte 0 is the deletion mark or the first letter). NTFS: unused.
    // exFAT: what identifies the entry set: its SetChecksum (0-1), the
    // stream's NameHash (2-3), the secondary count (4), the stream's flags
    // (5), and the folder's cluster after entry_cluster (6-9, 0 for none),
    // where a set that crosses a cluster's end goes on.
    std::array<uint8_t, 10> short_name_tail{};

    std::string_view fs_name() const { return file_system_name(file_system); }

    // A carved file in two pieces: its first piece is first_piece_bytes()
    // long from entry_cluster, the rest lies at the volume byte
    // second_piece_offset(); both are 0 for a file in one piece. They take
    // short_name_tail's bytes (the first piece's length in 0-3, the second
    // piece's place in 4-9), so the findings of a large scan stay small;
    // set_pieces refuses a first piece of 4 GiB or more or a place past
    // 2^48 bytes, and the file then stays in one piece.
    int64_t first_piece_bytes() const {
        if (origin != FindingOrigin::carved) return 0;
        int64_t value = 0;
        for (int i = 3; i >= 0; --i) value = value << 8 | short_name_tail[static_cast<std::size_t>(i)];
        return value;
    }
    int64_t second_piece_offset() const {
        if (origin != FindingOrigin::carved) return 0;
        int64_t value = 0;
        for (int i = 9; i >= 4; --i) value = value << 8 | short_name_tail[static_cast<std::size_t>(i)];
        return value;
    }
    bool set_pieces(int64_t first_bytes, int64_t second_offset) {
        if (origin != FindingOrigin::carved || first_bytes < 0 || first_bytes >= (int64_t{1} << 32) ||
            second_offset < 0 || second_offset >= (int64_t{1} << 48))
            return false;
        for (std::size_t i = 0; i < 4; ++i) short_name_tail[i] = static_cast<uint8_t>(first_bytes >> (8 * i));
        for (std::size_t i = 0; i < 6; ++i) short_name_tail[4 + i] = static_cast<uint8_t>(second_offset >> (8 * i));
        return true;
    }
    // A named $DATA stream: of a deleted record of the MFT, or of a record
    // of an earlier volume found by the deep scan.
    bool is_stream() const {
        return origin == FindingOrigin::stream || (origin == FindingOrigin::old_record && stream != 0);
    }
    // What the type and the view see as the name: a stream's own name.
    std::string_view type_name() const {
        const std::string_view whole = name.view();
        if (!is_stream()) return whole;
        const auto colon = whole.rfind(':');
        return colon == std::string_view::npos ? whole : whole.substr(colon + 1);
    }
    // The name a recovery writes: "NAME:STREAM" as "NAME_STREAM", since a
    // colon breaks the copy of the folder onto a FAT, NTFS or SMB target.
    std::string recovered_name() const {
        std::string text = name.str();
        if (is_stream())
            for (char& c : text)
                if (c == ':') c = '_';
        return text;
    }
};

struct DriveInfo {
    char letter = 0;  // lower case
    double size_mb = 0;
    bool checked = false;
    FileSystem file_system = FileSystem::none;
    int32_t cluster_size = 0;
    // Where the cluster numbered heap_first_cluster begins, in volume bytes
    // (FAT and exFAT: the first data cluster, number 2; NTFS: cluster 0 at
    // the volume's first byte); -1 when the scan did not say. The carver
    // names its findings by cluster and looks for a file's second piece on
    // cluster boundaries with it.
    int64_t heap_offset = -1;
    uint32_t heap_first_cluster = 2;
    int64_t total_bytes = 0;   // what the source holds
    // What the volume's boot sector says it needs; more than total_bytes
    // when the source was cut short (a partial copy, a dd that stopped).
    int64_t volume_bytes = 0;
    int64_t free_bytes = 0;
    // The sector of the copy of the boot region the volume is read through,
    // because its own first sector is no boot sector; -1 for none.
    int64_t boot_copy_sector = -1;
    int32_t folder_count = 0;
    std::vector<FolderInfo> folders;
    // Index of the first record with each id in `folders`, so that looking a
    // folder up does not make a scan quadratic in the number of folders.
    std::unordered_map<int32_t, int32_t> folder_index;
    // FAT: the clusters the last scan saw another finding begin in, or a
    // deleted folder begin in (its "." entry naming it) or go on in, in
    // ascending order.
    // They look free in the FAT, but a recovery's walk over free clusters
    // must not take them as a part of some other file. exFAT: the folder
    // clusters the last scan walked, in ascending order, which the deep
    // scan leaves alone.
    std::vector<uint32_t> claimed_clusters;
    // FAT: what the last scan walked, in ascending order, so that the deep
    // scan after it neither walks it again nor reads it twice: every cluster
    // read as a folder's entries, and the first clusters of the folders
    // walked (live and deleted).
    std::vector<uint32_t> walked_clusters;
    std::vector<uint32_t> walked_folders;

    std::string_view fs_name() const { return file_system_name(file_system); }
};

}  // namespace tallowin
