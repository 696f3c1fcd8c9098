// ZIP and the formats built on it (DOCX, XLSX, PPTX, ODT, ODS, ODP, EPUB,
// JAR): from the first local header to the end of the central directory
// whose offset and size meet it, with every central entry walked. The type
// comes from the first entry (an OpenDocument's or EPUB's "mimetype") and
// the central directory's names (an Office file's "word/", "xl/", "ppt/").
#include <cstring>
#include <vector>

#include "carve/carve_walker.h"

namespace tallowin::carve {
namespace {

constexpr std::size_t kLocalHeader = 30, kLocalNameLength = 26, kLocalExtraLength = 28;
constexpr std::size_t kCentralHeader = 46, kCentralNameLength = 28, kCentralExtraLength = 30,
                      kCentralCommentLength = 32;
constexpr int64_t kEndRecord = 22;
constexpr std::size_t kEndEntries = 10, kEndDirectorySize = 12, kEndDirectoryOffset = 16,
                      kEndCommentLength = 20;
constexpr int64_t kMimeBytes = kReachBack;
// The central directory is kept while the walk passes it, up to this size;
// a larger one is trusted by its end record alone.
constexpr std::size_t kLargestKeptDirectory = std::size_t{8} << 20;

struct Mime {
    std::string_view text, ext;
};
constexpr Mime kMimes[] = {
    {"application/vnd.oasis.opendocument.text", "odt"},
    {"application/vnd.oasis.opendocument.spreadsheet", "ods"},
    {"application/vnd.oasis.opendocument.presentation", "odp"},
    {"application/epub+zip", "epub"},
};

class ZipWalker : public Walker {
public:
    Want first() override { return Want::need(0, kLocalHeader); }
    std::string_view ext() const override { return ext_; }

    Want take(int64_t at, Bytes data) override {
        switch (step_) {
            case Step::local: {
                const int64_t name = u16le(data, kLocalNameLength), extra = u16le(data, kLocalExtraLength);
                if (name == 0 || name > 1024) return Want::not_this();
                step_ = Step::first_name;
                name_length_ = name;
                return Want::need(kLocalHeader, name + extra + kMimeBytes);
            }
            case Step::first_name:
                // The scan goes on from the first entry's data, which the
                // name's piece ends kMimeBytes into: no further back than a
                // want may reach.
                first_entry(data);
                step_ = Step::scan;
                return Want::scan_from(static_cast<int64_t>(kLocalHeader + data.size()) - kMimeBytes);
            case Step::scan: return scan(at, data);
            case Step::end_record: return end_record(at, data);
        }
        return Want::cut(at);
    }

private:
    enum class Step { local, first_name, scan, end_record };

    void first_entry(Bytes data) {
        const std::string_view name(reinterpret_cast<const char*>(data.data()), static_cast<std::size_t>(name_length_));
        if (name == "mimetype") {
            const Bytes content = slice_from(data, static_cast<std::size_t>(data.size() - kMimeBytes));
            for (const Mime& mime : kMimes)
                if (starts_with(content, mime.text)) ext_ = mime.ext;
        } else if (name == "[Content_Types].xml") {
            office_ = true;
        } else if (name.starts_with("META-INF/")) {
            ext_ = "jar";
        }
    }

    // Signatures of the local headers, central entries and end record.
    Want scan(int64_t at, Bytes data) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
        const std::size_t size = data.size();
        for (std::size_t i = 0; i + 4 <= size;) {
            const void* p = std::memchr(bytes + i, 'P', size - 3 - i);
            if (p == nullptr) break;
            i = static_cast<std::size_t>(static_cast<const uint8_t*>(p) - bytes);
            const int64_t here = at + static_cast<int64_t>(i);
            if (bytes[i + 1] == 'K' && here > 0) {
                const uint8_t a = bytes[i + 2], b = bytes[i + 3];
                if (a == 1 && b == 2 && directory_at_ < 0) {
                    directory_at_ = here;
                    directory_.clear();
                } else if (a == 3 && b == 4) {
                    directory_at_ = -1;  // that "central entry" lay in an entry's data
                } else if (a == 5 && b == 6) {
                    keep(at, data, i);
                    step_ = Step::end_record;
                    return Want::need(here, kEndRecord);
                }
            }
            ++i;
        }
        const std::size_t done = size > 3 ? size - 3 : size;
        keep(at, data, done);
        return Want::scan_from(at + static_cast<int64_t>(done));
    }

    // Keeps the bytes of the directory being passed, up to `until` in the piece.
    void keep(int64_t at, Bytes data, std::size_t until) {
        if (directory_at_ < 0) return;
        const int64_t kept_to = directory_at_ + static_cast<int64_t>(directory_.size());
        if (kept_to < at || directory_.size() > kLargestKeptDirectory) return;
        const auto from = static_cast<std::size_t>(kept_to - at);
        if (from < until) directory_.insert(directory_.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
                              data.begin() + static_cast<std::ptrdiff_t>(until));
    }

    Want end_record(int64_t at, Bytes data) {
        const int64_t entries = u16le(data, kEndEntries), size = int64_t{u32le(data, kEndDirectorySize)},
                      offset = int64_t{u32le(data, kEndDirectoryOffset)};
        const int64_t end = at + kEndRecord + u16le(data, kEndCommentLength);
        step_ = Step::scan;
        if (offset == 0xFFFFFFFF || size == 0xFFFFFFFF) return Want::end(end);  // ZIP64: the record is trusted
        // An end record whose directory does not meet it belongs to an
        // archive stored inside this one.
        if (offset + size != at) {
            directory_at_ = -1;
            return Want::scan_from(at + 4);
        }
        if (directory_.size() > kLargestKeptDirectory && directory_at_ == offset) return Want::end(end);
        if (directory_at_ != offset || static_cast<int64_t>(directory_.size()) != size) return Want::cut(offset);
        return walk_directory(entries) ? Want::end(end) : Want::cut(offset);
    }

    bool walk_directory(int64_t entries) {
        const Bytes all(directory_);
        std::size_t at = 0;
        for (int64_t n = 0; n < entries; ++n) {
            const Bytes entry = slice_from(all, at);
            if (!fits(entry, 0, kCentralHeader) || !starts_with(entry, "PK\x01\x02")) return false;
            const std::size_t name = u16le(entry, kCentralNameLength);
            const std::size_t length = kCentralHeader + name + u16le(entry, kCentralExtraLength) +
                                       u16le(entry, kCentralCommentLength);
            if (!fits(entry, 0, length)) return false;
            if (office_) office_name(slice(entry, kCentralHeader, name));
            at += length;
        }
        return at == all.size();
    }

    void office_name(Bytes name) {
        if (ext_ != "zip") return;
        if (starts_with(name, "word/")) ext_ = "docx";
        if (starts_with(name, "xl/")) ext_ = "xlsx";
        if (starts_with(name, "ppt/")) ext_ = "pptx";
    }

    Step step_ = Step::local;
    std::string_view ext_ = "zip";
    bool office_ = false;
    int64_t name_length_ = 0;
    int64_t directory_at_ = -1;
    std::vector<std::byte> directory_;
};

bool matches(Bytes s) { return starts_with(s, "PK\x03\x04") && u16le(s, 4) <= 63; }
constexpr std::string_view kExts[] = {"zip", "docx", "xlsx", "pptx", "odt", "ods", "odp", "epub", "jar"};

}  // namespace

const Format kZipFormat{kExts, "P", matches, [] { return std::unique_ptr<Walker>(new ZipWalker); }};

}  // namespace tallowin::carve
