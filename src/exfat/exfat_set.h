#pragma once
// One file entry set read from a folder's bytes, with the checks that tell
// an intact set from one that was partly reused or damaged.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/records.h"
#include "disk/le.h"
#include "exfat/exfat_volume.h"

namespace tallowin {

struct EntrySet {
    // As the file entry says, and how many secondaries of the right kind
    // follow it in the folder.
    int secondary_count = 0;
    int secondaries_read = 0;
    uint16_t stored_checksum = 0;
    uint16_t attributes = 0;
    uint32_t created = 0;
    uint32_t modified = 0;
    uint8_t created_10ms = 0;
    uint8_t modified_10ms = 0;
    uint8_t created_utc = 0;
    uint8_t modified_utc = 0;
    bool stream_found = false;
    uint8_t flags = 0;
    int name_length = 0;
    uint16_t name_hash = 0;
    uint64_t valid_length = 0;
    uint64_t data_length = 0;
    uint32_t first_cluster = 0;
    std::u16string name;  // as far as the name entries read hold it

    // The checks; a set that fails one keeps its readable name but not the
    // trust in its content.
    bool count_ok = false;
    bool checksum_ok = false;
    bool name_length_ok = false;
    bool hash_ok = false;

    bool intact() const { return count_ok && checksum_ok && name_length_ok && hash_ok; }
    bool folder() const { return (attributes & 0x10) != 0; }
    bool no_fat_chain() const { return (flags & 0x02) != 0; }
    int32_t entries() const { return 1 + secondaries_read; }
};

// Reads the set whose file entry begins `entries` (the folder's bytes from
// there on). `deleted`: the set's entries must have their InUse bit clear,
// else set. Nothing when the first entry is not a file entry of that kind.
// A hash is checked only against a trusted up-case table; an untrusted one
// passes it. Without `check` the checksum and hash are left unchecked
// (false): a live set's content is not rated.
std::optional<EntrySet> read_entry_set(Bytes entries, bool deleted, const UpcaseTable& upcase, bool check = true);

// What a finding keeps to know its set again (records.h says how the ten
// bytes are laid out); `next` is the folder's cluster after the one that
// holds the file entry.
std::array<uint8_t, 10> set_fingerprint(const EntrySet& set, uint32_t next);
bool fingerprint_matches(const std::array<uint8_t, 10>& fingerprint, const EntrySet& set);
uint32_t fingerprint_next_cluster(const std::array<uint8_t, 10>& fingerprint);
inline bool fingerprint_no_fat_chain(const std::array<uint8_t, 10>& fingerprint) { return (fingerprint[5] & 0x02) != 0; }

// The SetChecksum of the `count` entries at `entries`, taken with every
// entry's InUse bit set, as it was when the set was written.
uint16_t entry_set_checksum(Bytes entries, int count);

// The NameHash of a name through the up-case table.
uint16_t name_hash(std::u16string_view name, const UpcaseTable& upcase);

// A 32-bit exFAT timestamp and its 10 ms increment as a date-time in the
// time it was written in; 0 for an impossible one.
DateTime exfat_date_time(uint32_t timestamp, uint8_t tens_of_ms);

// The UTC offset field in minutes, or kLocalTimes when it is not valid.
int16_t exfat_utc_offset(uint8_t field);

}  // namespace tallowin
