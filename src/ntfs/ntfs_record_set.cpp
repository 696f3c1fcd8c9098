/*
 * Gathers a base record and the extension records its attribute list names, and answers for them
 * as if they were one record. The constructor fetches and splits the list, then copies each
 * extension that still belongs to the base into records_, after the base and in list order. name,
 * data and stream_names search these copies. The order matters, since the first one met wins among
 * equal namespaces and for the first $DATA extent.
 */
#include "ntfs/ntfs_record_set.h"

#include <algorithm>

#include "ntfs/ntfs_attribute_list.h"
#include "ntfs/ntfs_file_record.h"
#include "ntfs/ntfs_volume.h"

namespace tallowin {
namespace {

// Attribute lists are small; a larger one is not believed.
constexpr int64_t kMaxAttributeListBytes = 256 * 1024;

}  // namespace

std::vector<AttributeListEntry> attribute_list_entries(Bytes list) {
    using namespace ntfs_attr_list;
    std::vector<AttributeListEntry> entries;
    std::size_t at = 0;
    while (fits(list, at, kMinEntrySize)) {
        const Bytes entry = list.subspan(at);
        const std::size_t length = u16le(entry, kEntryLength);
        // Entries read before this point are kept; a length of 0 would otherwise never move the
        // walk forward.
        if (length < kMinEntrySize || length > entry.size()) break;  // a corrupt list ends here
        entries.push_back({static_cast<uint16_t>(u32le(entry, kType) & 0xFFFF), u8(entry, kNameLength),
                           static_cast<int64_t>(u64le(entry, kFirstVcn)),
                           static_cast<int64_t>(u64le(entry, kRecordReference) & kRecordNumberMask)});
        at += length;
    }
    return entries;
}

std::optional<std::vector<std::byte>> read_attribute_list(NtfsVolume& volume, Bytes record) {
    const auto list = find_attribute(record, ntfs_attr::kAttributeList, 0);
    if (!list) return std::nullopt;
    std::vector<std::byte> content;
    if (list->non_resident()) {
        const int64_t size = attribute_data_size(*list);
        // The size comes from the record itself, so it is bounded before it sets the allocation.
        if (size <= 0 || size > kMaxAttributeListBytes) return std::nullopt;
        content.resize(static_cast<std::size_t>(size));
        if (!volume.read_attribute(*list, content)) return std::nullopt;
    } else {
        const Bytes value = list->value();
        content.assign(value.begin(), value.end());
    }
    return content;
}

int64_t base_record_of(Bytes record) {
    return static_cast<int64_t>(u64le(record, ntfs_record::kBaseRecord) & ntfs_attr_list::kRecordNumberMask);
}

RecordSet::RecordSet(NtfsVolume& volume, int32_t number, Bytes base) {
    records_.emplace_back(base.begin(), base.end());
    const auto list = read_attribute_list(volume, base);
    if (!list) return;
    std::vector<int64_t> wanted;
    // The base is already in the set, and the list may name one extension for several attributes;
    // each is wanted once.
    for (const AttributeListEntry& entry : attribute_list_entries(*list))
        if (entry.record != number && std::find(wanted.begin(), wanted.end(), entry.record) == wanted.end())
            wanted.push_back(entry.record);
    for (const int64_t extension : wanted) {
        // The range is tested on the 64-bit number, before the cast below could cut it down to
        // another record's number.
        if (extension <= 0 || extension >= volume.RecordCount) continue;
        std::vector<std::byte> record(static_cast<std::size_t>(volume.RecordSize));
        RecordLocation where;
        // An extension that cannot be read is left out; the set may then lack names or extents.
        if (!volume.ReadFileRecord(static_cast<int32_t>(extension), record, where)) continue;
        // A freed extension record may have been taken by another file since the list was written;
        // its base reference then names that file.
        if (base_record_of(record) != number) continue;
        records_.push_back(std::move(record));
    }
}

RecordName RecordSet::name() const {
    std::vector<Bytes> views(records_.begin(), records_.end());
    return choose_record_name(views);
}

std::optional<DataStream> RecordSet::data(std::u16string_view stream_name) const {
    // The first extent: the base record's own $DATA, else the one at VCN 0
    // in an extension record.
    std::optional<Attribute> first;
    for (const auto& record : records_) {
        for_each_attribute_named(record, ntfs_attr::kData, stream_name, [&](const Attribute& attribute) {
            if (!first && (!attribute.non_resident() || attribute.first_vcn() == 0)) first = attribute;
        });
        if (first) break;
    }
    if (!first) return std::nullopt;
    DataStream stream{*first, std::nullopt, first->non_resident() ? first->cluster_span() : 0};
    if (!first->non_resident()) return stream;
    stream.runs = RunMap::decode(*first);  // well-formed attributes hold only sound run lists

    std::vector<Attribute> extents;
    for (const auto& record : records_)
        for_each_attribute_named(record, ntfs_attr::kData, stream_name, [&](const Attribute& attribute) {
            if (attribute.non_resident() && attribute.first_vcn() > 0) extents.push_back(attribute);
        });
    // The sort is stable, so of two extents with the same first VCN the one from the earlier
    // record is tried first and the other can be skipped as a repeat.
    std::stable_sort(extents.begin(), extents.end(),
                     [](const Attribute& a, const Attribute& b) { return a.first_vcn() < b.first_vcn(); });
    for (const Attribute& extent : extents) {
        if (extent.first_vcn() <= stream.runs->last_vcn()) continue;  // a repeat
        // A gap ends the content there; what lies beyond is out of reach.
        if (!stream.runs->append(extent)) break;
        // The span follows the last extent joined: with VCNs 0 to 99 and 100 to 199 mapped and the
        // next extent at 300, it stays 200.
        stream.span = extent.cluster_span();
    }
    return stream;
}

std::vector<std::u16string> RecordSet::stream_names() const {
    std::vector<std::u16string> names;
    for (const auto& record : records_) {
        std::size_t offset = u16le(record, ntfs_record::kFirstAttribute);
        while (const auto attribute = detail::next_attribute(record, offset)) {
            if (attribute->type() != ntfs_attr::kData || attribute->name_length() == 0) continue;
            // A later extent carries the name of its stream and is no stream of its own.
            if (attribute->non_resident() && attribute->first_vcn() != 0) continue;
            std::u16string name = attribute->name();
            if (name.empty() || !detail::well_formed(*attribute)) continue;
            // Names stay in the order first met, because stream_of uses their positions as stream
            // numbers.
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
        }
    }
    return names;
}

std::optional<DataStream> stream_of(const RecordSet& records, uint16_t stream) {
    if (stream == 0) return records.data();
    const auto names = records.stream_names();
    if (stream > names.size()) return std::nullopt;
    // Named streams count from 1: stream 2 is names[1], and 0 has been answered above.
    return records.data(names[stream - 1]);
}

}  // namespace tallowin
