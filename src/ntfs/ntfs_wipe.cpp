#include "ntfs/ntfs_wipe.h"

#include "core/file_outcome.h"

#include <algorithm>
#include <cstring>

#include "ntfs/ntfs_attribute_list.h"
#include "ntfs/ntfs_file_record.h"
#include "ntfs/ntfs_names.h"
#include "ntfs/ntfs_record_set.h"
#include "core/services.h"

namespace tallowin {

int64_t ntfs_record_position(const NtfsVolume& volume, int64_t entry_cluster, int32_t entry_offset) {
    return entry_cluster * volume.cluster_size() + entry_offset;
}

std::vector<int64_t> ntfs_record_blocks(const NtfsVolume& volume, int32_t number) {
    const int64_t cluster = volume.cluster_size();
    const int64_t record_size = volume.RecordSize;
    if (cluster <= 0 || record_size <= 0 || number < 0 || record_size % kSectorBytes != 0) return {};
    std::vector<int64_t> blocks;
    for (int64_t at = 0; at < record_size; at += kSectorBytes) {
        const int64_t mft_byte = number * record_size + at;
        int64_t lcn = 0;
        int64_t left = 0;
        if (!volume.mft_runs().find(mft_byte / cluster, lcn, left) || lcn == 0) return {};
        // With clusters smaller than a block, the block's clusters must lie
        // together on the volume for one sector write to reach them.
        if (left * cluster - mft_byte % cluster < kSectorBytes) return {};
        blocks.push_back(lcn * cluster + mft_byte % cluster);
    }
    return blocks;
}

namespace {

class RecordWipe {
public:
    RecordWipe(Session& session, NtfsVolume& volume, const FileInfo& file)
        : session_(session), volume_(volume), file_(file) {}

    // Finds the record where the scan found it and checks that it may go;
    // false with `reason` set when it may not.
    bool check(std::string& reason) {
        if (file_.entry_cluster <= 0) return fail(reason, "the scan found no place for its record");
        if (!volume_.load_mft()) return fail(reason, "the volume's MFT cannot be loaded");
        std::vector<int64_t> blocks = ntfs_record_blocks(volume_, file_.entry_id);
        if (blocks.empty()) return fail(reason, "its record lies outside the MFT");
        if (blocks.front() != ntfs_record_position(volume_, file_.entry_cluster, file_.entry_offset))
            return fail(reason, "its record no longer lies where the scan found it");
        if (!read_record(blocks, record_)) return fail(reason, "its record cannot be read");
        // The record may have been given to another file since the scan.
        if (!has_file_signature(record_)) return fail(reason, "its record no longer begins with \"FILE\"");
        if (record_flags(record_) & ntfs_record::kFlagInUse) return fail(reason, "its record is in use again");
        if (u16le(record_, ntfs_record::kUsaOffset) >= ntfs_record::kMinUsaOffsetWithNumber &&
            u32le(record_, ntfs_record::kRecordNumber) != static_cast<uint32_t>(file_.entry_id))
            return fail(reason, "the record at its place is record " +
                                    std::to_string(u32le(record_, ntfs_record::kRecordNumber)) + ", not " +
                                    std::to_string(file_.entry_id));
        // A record given to another file that was deleted in turn is free
        // again, but it is not the file the scan found.
        if (u16le(record_, ntfs_record::kSequenceNumber) != file_.entry_sequence)
            return fail(reason, "its record was given to another file since the scan");
        std::vector<std::byte> fixed = record_;
        bool torn = false;
        if (!apply_fixups(fixed, &torn))
            return fail(reason, torn ? "its record is torn (an interrupted write)" : "its record is damaged");
        records_.push_back({std::move(blocks), std::move(fixed)});
        // Names and runs continue in the extension records that the record's
        // attribute list names; they go with it.
        add_extension_records();
        std::vector<Bytes> views;
        for (const Target& record : records_) views.emplace_back(record.fixed);
        NameText name;
        name = wide_to_ansi(choose_record_name(views).name);
        if (name.str() != file_.name.str()) return fail(reason, "its record now holds the name \"" + name.str() + "\"");
        return true;
    }

    // Zeroes the record's blocks; false with `error` set when a write fell short.
    bool write_zeros(std::string& error) {
        TBuffer writer(session_.platform, session_.host, std::string(1, session_.DriveList.at(static_cast<std::size_t>(file_.drive_index)).letter), session_.SmallBufferSectors);
        const std::vector<std::byte> zeros(kSectorBytes, std::byte{0});
        bool first = true;
        for (const Target& record : records_) {
            for (const int64_t block : record.blocks) {
                const int64_t written = writer.write_sectors(1, zeros.data(), block / kSectorBytes);
                if (written != kSectorBytes) {
                    const int code = session_.platform.last_error();
                    error = !first ? "the record was zeroed only in part"
                                   : std::string("the volume refused the write") +
                                         (code != 0 ? std::string(" (") + std::strerror(code) + ")" : "");
                    return false;
                }
                first = false;
            }
        }
        return true;
    }

private:
    // One record to zero: the volume position of each of its blocks, and its
    // content with the fix-ups undone.
    struct Target {
        std::vector<int64_t> blocks;
        std::vector<std::byte> fixed;
    };

    static bool fail(std::string& reason, std::string why) {
        reason = std::move(why);
        return false;
    }

    bool read_record(const std::vector<int64_t>& blocks, std::vector<std::byte>& record) {
        record.assign(blocks.size() * kSectorBytes, std::byte{0});
        for (std::size_t i = 0; i < blocks.size(); ++i)
            if (!read_block(blocks[i], MutableBytes(record).subspan(i * kSectorBytes, kSectorBytes))) return false;
        return true;
    }

    // The sequence numbers an extension record of this file may hold for
    // its base record: the base record's own, and the one before it, which
    // the base record held while the file lived (freeing a record counts its
    // sequence number up, past 0xFFFF to 1; a record numbered 0 stays 0).
    bool base_sequence_matches(uint16_t referenced) const {
        const uint16_t now = file_.entry_sequence;
        if (referenced == now) return true;
        if (now == 0) return false;
        const uint16_t before = now == 1 ? 0xFFFF : static_cast<uint16_t>(now - 1);
        return referenced == before;
    }

    // Adds the extension records of the base record's attribute list that
    // still belong to this file: a free "FILE" record that is the record it
    // says, sound, and whose base reference names this record, number and
    // sequence. Others (reused, torn, unreadable) are left alone, and the
    // base record is wiped without them.
    void add_extension_records() {
        const auto list = read_attribute_list(volume_, records_.front().fixed);
        if (!list) return;
        std::vector<int64_t> seen;
        for (const AttributeListEntry& entry : attribute_list_entries(*list)) {
            const int64_t number = entry.record;
            if (number == file_.entry_id || number <= 0 || number >= volume_.RecordCount) continue;
            if (std::find(seen.begin(), seen.end(), number) != seen.end()) continue;
            seen.push_back(number);
            Target extension{ntfs_record_blocks(volume_, static_cast<int32_t>(number)), {}};
            std::vector<std::byte> raw;
            if (extension.blocks.empty() || !read_record(extension.blocks, raw)) continue;
            if (!has_file_signature(raw) || (record_flags(raw) & ntfs_record::kFlagInUse)) continue;
            if (u16le(raw, ntfs_record::kUsaOffset) >= ntfs_record::kMinUsaOffsetWithNumber &&
                u32le(raw, ntfs_record::kRecordNumber) != static_cast<uint32_t>(number))
                continue;
            const uint64_t base = u64le(raw, ntfs_record::kBaseRecord);
            if ((base & ntfs_attr_list::kRecordNumberMask) != static_cast<uint64_t>(file_.entry_id) ||
                !base_sequence_matches(static_cast<uint16_t>(base >> 48)))
                continue;
            extension.fixed = raw;
            if (!apply_fixups(extension.fixed)) continue;
            records_.push_back(std::move(extension));
        }
    }

    // One 512-byte block, read by its byte position: a cluster may be
    // smaller than the block.
    bool read_block(int64_t position, MutableBytes block) {
        // Writes go by whole 512-byte sectors.
        if (position % kSectorBytes != 0) return false;
        return volume_.read_at(block, position);
    }

    Session& session_;
    NtfsVolume& volume_;
    const FileInfo& file_;
    std::vector<std::byte> record_;  // the base record as it lies on disk
    std::vector<Target> records_;    // the base record first, then its extension records
};

}  // namespace

namespace {

FileOutcome wipe(Session& session, const FileInfo& file) {
    const std::string name = file.name.str();
    const DriveInfo& drive = session.DriveList.at(static_cast<std::size_t>(file.drive_index));
    NtfsVolume volume(session);
    if (!volume.open_ntfs_volume(drive.letter)) return not_done(FileAction::wipe, name, "");
    RecordWipe wipe(session, volume, file);
    std::string problem;
    const bool allowed = wipe.check(problem);
    volume.release_mft();
    if (!allowed) {
        FileOutcome outcome = not_done(FileAction::wipe, name, problem);
        outcome.nothing_written = true;
        return outcome;
    }
    if (!wipe.write_zeros(problem)) return not_done(FileAction::wipe, name, problem);
    FileOutcome outcome = finished(FileAction::wipe, name, session.StopRequested);
    outcome.line_end = " .";
    return outcome;
}

}  // namespace

FileOutcome wipe_ntfs_file(Session& session, const FileInfo& file) {
    FileOutcome outcome = wipe(session, file);
    log_outcome(session, outcome);
    return outcome;
}

}  // namespace tallowin
