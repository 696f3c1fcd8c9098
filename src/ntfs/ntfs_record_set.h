#pragma once
// A file record together with the extension records that its own
// $ATTRIBUTE_LIST names. A record that outgrows its slot (a large folder's
// index, a very fragmented file's run list, many names) keeps some
// attributes, or later extents of one, in extension records; its name, its
// parent and its content are only whole with them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/le.h"
#include "ntfs/ntfs_names.h"
#include "ntfs/ntfs_record.h"
#include "ntfs/ntfs_runs.h"

namespace tallowin {

class NtfsVolume;

// One entry of an attribute list, the fields the engine uses.
struct AttributeListEntry {
    uint16_t type = 0;
    uint8_t name_length = 0;
    int64_t first_vcn = 0;
    int64_t record = 0;  // low 48 bits of the record reference
};

// The entries of an attribute list value in list order; a corrupt entry
// ends the list there.
std::vector<AttributeListEntry> attribute_list_entries(Bytes list);

// The value of a record's unnamed $ATTRIBUTE_LIST, resident or not; nullopt
// when the record has none, or it is larger than any sound list or cannot be
// read.
std::optional<std::vector<std::byte>> read_attribute_list(NtfsVolume& volume, Bytes record);

// The low 48 bits of a record's base reference: 0 for a base record, the
// base record's number for an extension record.
int64_t base_record_of(Bytes record);

// A record's unnamed $DATA across its records.
struct DataStream {
    // The extent at VCN 0: sizes, flags, and the whole value when resident.
    Attribute first;
    // Non-resident: the runs of every extent from VCN 0 on, as far as each
    // continues the one before.
    std::optional<RunMap> runs;
    // Clusters a walk over the content covers (the extents' last VCN + 1).
    int64_t span = 0;
};

class RecordSet {
public:
    // Copies `base` (record `number`) and reads the extension records its
    // attribute list names. An extension record that cannot be read, or
    // whose base reference names another record (its slot was reused), is
    // left out.
    RecordSet(NtfsVolume& volume, int32_t number, Bytes base);
    // A set of records already read: the base record first. For a record
    // found outside the MFT, whose extension records no MFT can locate.
    explicit RecordSet(std::vector<std::vector<std::byte>> records) : records_(std::move(records)) {}

    // The base record first, then the extension records in list order.
    const std::vector<std::vector<std::byte>>& records() const { return records_; }

    // The name and parent chosen among the $FILE_NAMEs of all the records.
    RecordName name() const;
    // The $DATA named `stream` (empty: the unnamed one): nullopt when no
    // record holds its first extent.
    std::optional<DataStream> data(std::u16string_view stream = {}) const;
    // The names of the named $DATA streams whose first extent some record
    // holds, each once, in the order the records hold them.
    std::vector<std::u16string> stream_names() const;

private:
    std::vector<std::vector<std::byte>> records_;
};

// A finding's stream of the record set: 0 the unnamed $DATA, n the n-th
// of stream_names(); nullopt when the record holds no such stream (any more).
std::optional<DataStream> stream_of(const RecordSet& records, uint16_t stream);

}  // namespace tallowin
