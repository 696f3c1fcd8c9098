/*
 * Decodes one exFAT file entry set, live or deleted, from folder bytes and measures how far it can
 * be believed. read_entry_set copies the raw fields, joins the name and sets the check flags,
 * using entry_set_checksum over the raw entries and name_hash over the decoded name. The
 * fingerprint functions pack identifying fields into ten bytes that can later be compared with a
 * set read anew. Times stay raw in EntrySet and are converted separately by the two time
 * functions. Nothing here reads the disk or keeps state between calls.
 */
#include "exfat/exfat_set.h"

#include "core/date_time.h"
#include "exfat/exfat_entry.h"

namespace tallowin {

// Each byte rotates the 16-bit sum right by one bit and is then added, with overflow dropped: a
// sum of 1 and a byte of 0x10 give 0x8000 + 0 + 0x10 = 0x8010. When the span is shorter than
// `count` entries, only the whole entries present are summed.
uint16_t entry_set_checksum(Bytes entries, int count) {
    uint16_t sum = 0;
    const auto add = [&sum](uint8_t byte) { sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + byte); };
    const std::size_t length = std::min(entries.size(), static_cast<std::size_t>(count) * exfat_entry::kSize);
    for (std::size_t entry = 0; entry + exfat_entry::kSize <= length; entry += exfat_entry::kSize) {
        // Deletion clears the InUse bit but leaves the stored checksum alone, so the bit is put
        // back here; without it a deleted set would not match.
        add(static_cast<uint8_t>(std::to_integer<uint8_t>(entries[entry]) | exfat_entry::kInUse));
        add(std::to_integer<uint8_t>(entries[entry + 1]));
        // The first entry's own checksum field is left out.
        const std::size_t from = entry == 0 ? exfat_entry::kSetChecksum + 2 : 2;
        // Bytes 2 and 3 are ordinary data in a secondary entry. The loop below starts at byte 4 at
        // the earliest, so they are added here to keep the byte order.
        if (entry != 0) {
            add(std::to_integer<uint8_t>(entries[entry + 2]));
            add(std::to_integer<uint8_t>(entries[entry + 3]));
        }
        for (std::size_t i = std::max<std::size_t>(from, 4); i < exfat_entry::kSize; ++i)
            add(std::to_integer<uint8_t>(entries[entry + i]));
    }
    return sum;
}

// The offsets must stay in step with the readers: fingerprint_next_cluster takes offset 6, and
// fingerprint_no_fat_chain in the header tests byte 5.
std::array<uint8_t, 10> set_fingerprint(const EntrySet& set, uint32_t next) {
    std::array<uint8_t, 10> fingerprint{};
    const MutableBytes bytes(reinterpret_cast<std::byte*>(fingerprint.data()), fingerprint.size());
    write_le<uint16_t>(bytes, 0, set.stored_checksum);
    write_le<uint16_t>(bytes, 2, set.name_hash);
    write_le<uint8_t>(bytes, 4, static_cast<uint8_t>(set.secondary_count));
    write_le<uint8_t>(bytes, 5, set.flags);
    write_le<uint32_t>(bytes, 6, next);
    return fingerprint;
}

// EntrySet does not hold the next cluster, so it is taken from the fingerprint and compares equal
// by construction. The checksum, name hash, secondary count and flags decide the match.
bool fingerprint_matches(const std::array<uint8_t, 10>& fingerprint, const EntrySet& set) {
    const auto expected = set_fingerprint(set, fingerprint_next_cluster(fingerprint));
    return expected == fingerprint;
}

uint32_t fingerprint_next_cluster(const std::array<uint8_t, 10>& fingerprint) {
    return u32le(as_bytes_of(fingerprint.data(), fingerprint.size()), 6);
}

// Each unit is up-cased and fed in low byte first, so names that differ only in case under the
// table get the same hash.
uint16_t name_hash(std::u16string_view name, const UpcaseTable& upcase) {
    uint16_t hash = 0;
    for (const char16_t unit : name) {
        const uint16_t upper = upcase.upper(static_cast<uint16_t>(unit));
        for (const uint8_t byte : {static_cast<uint8_t>(upper & 0xFF), static_cast<uint8_t>(upper >> 8)})
            hash = static_cast<uint16_t>(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + byte);
    }
    return hash;
}

std::optional<EntrySet> read_entry_set(Bytes entries, bool deleted, const UpcaseTable& upcase, bool check) {
    using namespace exfat_entry;
    const uint8_t in_use = deleted ? 0 : kInUse;
    if (!fits(entries, 0, kSize) || u8(entries, kType) != (kDeletedFile | in_use)) return std::nullopt;
    EntrySet set;
    set.secondary_count = u8(entries, kSecondaryCount);
    set.stored_checksum = u16le(entries, kSetChecksum);
    set.attributes = u16le(entries, kAttributes);
    set.created = u32le(entries, kCreateTimestamp);
    set.modified = u32le(entries, kModifiedTimestamp);
    set.created_10ms = u8(entries, kCreate10ms);
    set.modified_10ms = u8(entries, kModified10ms);
    set.created_utc = u8(entries, kCreateUtcOffset);
    set.modified_utc = u8(entries, kModifiedUtcOffset);

    // The secondaries that follow, as long as they are this set's kind: the
    // stream extension first, then names (and any other secondaries).
    const int wanted = std::min(set.secondary_count, kMaxSecondaryCount);
    std::u16string name;
    int name_entries = 0;
    for (int i = 1; i <= wanted; ++i) {
        const std::size_t offset = static_cast<std::size_t>(i) * kSize;
        if (!fits(entries, offset, kSize)) break;
        const Bytes entry = slice(entries, offset, kSize);
        const uint8_t type = u8(entry, kType);
        // A primary entry, or one in the other InUse state, cannot belong to this set. Stopping
        // leaves secondaries_read below secondary_count, which fails count_ok.
        if ((type & kInUse) != in_use || (type & kSecondary) == 0) break;
        if (i == 1) {
            if (type != (kDeletedStream | in_use)) break;
            set.stream_found = true;
            set.flags = u8(entry, kFlags);
            set.name_length = u8(entry, kNameLength);
            set.name_hash = u16le(entry, kNameHash);
            set.valid_length = u64le(entry, kValidDataLength);
            set.first_cluster = u32le(entry, kFirstCluster);
            set.data_length = u64le(entry, kDataLength);
        } else if (type == (kDeletedName | in_use) && name_entries == i - 2) {
            // Names count only in an unbroken run right after the stream: the one at i = 2 needs
            // name_entries 0, the one at i = 3 needs 1. A name entry behind another kind of
            // secondary counts as read but adds no text.
            ++name_entries;
            for (int c = 0; c < kCharactersPerNameEntry; ++c)
                name.push_back(static_cast<char16_t>(u16le(entry, kNameCharacters + static_cast<std::size_t>(c) * 2)));
        }
        set.secondaries_read = i;
    }
    set.count_ok = set.secondary_count >= kMinSecondaryCount && set.secondary_count <= kMaxSecondaryCount &&
                   set.secondaries_read == set.secondary_count;
    // count_ok comes first because the sum covers 1 + secondary_count entries, which are known to
    // be present only once it holds.
    set.checksum_ok = check && set.count_ok && entry_set_checksum(entries, 1 + set.secondary_count) == set.stored_checksum;
    const int length_in_entries = name_entries * kCharactersPerNameEntry;
    // The length must end inside the last name entry. With 15 characters per entry and two
    // entries, a length of 20 passes (30 - 20 = 10), but 15 fails (30 - 15 = 15), since one entry
    // would have held it.
    set.name_length_ok = set.stream_found && set.name_length >= 1 && set.name_length <= length_in_entries &&
                         length_in_entries - set.name_length < kCharactersPerNameEntry;
    // The name is as long as the stream says, or, when that cannot be
    // trusted, as far as the name entries hold characters.
    if (set.name_length_ok) {
        name.resize(static_cast<std::size_t>(set.name_length));
    } else if (const auto end = name.find(u'\0'); end != std::u16string::npos) {
        name.resize(end);
    }
    set.name = std::move(name);
    set.hash_ok = check && set.name_length_ok && (!upcase.trusted || name_hash(set.name, upcase) == set.name_hash);
    return set;
}

DateTime exfat_date_time(uint32_t timestamp, uint8_t tens_of_ms) {
    if (timestamp == 0) return 0;
    // The field counts two-second steps and the 10 ms increment supplies the odd second: 10 with
    // an increment of 150 gives 20 + 1 = 21. An increment above 199 is ignored.
    const int seconds = static_cast<int>(timestamp & 0x1F) * 2 + (tens_of_ms <= 199 ? tens_of_ms / 100 : 0);
    const int minute = static_cast<int>((timestamp >> 5) & 0x3F);
    const int hour = static_cast<int>((timestamp >> 11) & 0x1F);
    const int day = static_cast<int>((timestamp >> 16) & 0x1F);
    const int month = static_cast<int>((timestamp >> 21) & 0x0F);
    const int year = 1980 + static_cast<int>(timestamp >> 25);
    // Whole seconds only, as every other engine's times.
    return encode_date_time(year, month, day, hour, minute, std::min(seconds, 59)).value_or(0);
}

int16_t exfat_utc_offset(uint8_t field) {
    if ((field & 0x80) == 0) return kLocalTimes;
    // A signed 7-bit count of 15-minute steps.
    const int steps = (field & 0x40) ? static_cast<int>(field & 0x7F) - 128 : static_cast<int>(field & 0x7F);
    // 0x84 holds 4 steps, so +60 minutes; 0xF8 holds 120 - 128 = -8 steps, so -120 minutes.
    return static_cast<int16_t>(steps * 15);
}

}  // namespace tallowin
