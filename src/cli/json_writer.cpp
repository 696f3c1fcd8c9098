/*
 * Formats findings as JSON text by hand into one buffer, which is handed to the stream whenever it
 * passes 64 KiB, so memory use does not grow with the number of findings. write_findings_json
 * drives the loop and writes what stands between objects, append_finding lays out one object
 * through ObjectWriter, and string values go through append_json_string. That function lets only
 * valid UTF-8 through, so the output stays parseable whatever bytes a recovered name holds. The
 * status texts are cached for the length of one call.
 */
#include "cli/json_writer.h"

#include <charconv>
#include <string>
#include <unordered_map>

#include "cli/listing.h"
#include "core/date_time.h"
#include "core/services.h"
#include "views/type_catalogue.h"

namespace tallowin {
namespace {

// The length of the UTF-8 sequence at `i`, or 0 when it is not one.
std::size_t utf8_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    uint32_t minimum = 0;
    uint32_t code = 0;
    // The lead byte gives the length and the first bits of the code. C0 and C1 are left out
    // because they could only start overlong forms, and bytes above F4 would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, minimum = 0x80, code = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, minimum = 0x800, code = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, minimum = 0x10000, code = lead & 0x07;
    else return 0;
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: C3 A9 starts with 3 and becomes (3 << 6) | 0x29 =
        // 0xE9.
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Refuses what the byte ranges alone let through: overlong forms (E0 80 80 gives 0, below
    // 0x800), surrogates (ED A0 80 gives 0xD800) and codes past the end (F4 90 80 80 gives
    // 0x110000).
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

void append_number(std::string& out, int64_t value) {
    char buffer[24];
    // The longest int64_t, the minimum, takes 20 characters with its sign, so 24 are enough and
    // the error needs no check.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

// One finding's object; its keys in alphabetical order.
class ObjectWriter {
public:
    ObjectWriter(std::string& out, JsonLayout layout) : out_(out), layout_(layout) {}

    void begin() { out_ += layout_ == JsonLayout::array ? "  {" : "{"; }
    void end() {
        if (layout_ == JsonLayout::array) out_ += "\n  }";
        else out_ += '}';
    }
    // Puts the comma before each key but the first, so no field needs to know whether it is the
    // last. The name is written unescaped and must hold no quote, backslash or control character.
    void key(std::string_view name) {
        if (!first_) out_ += ',';
        first_ = false;
        if (layout_ == JsonLayout::array) out_ += "\n    ";
        out_ += '"';
        out_ += name;
        out_ += layout_ == JsonLayout::array ? "\": " : "\":";
    }
    void field(std::string_view name, int64_t value) {
        key(name);
        append_number(out_, value);
    }
    void field(std::string_view name, std::string_view value) {
        key(name);
        append_json_string(out_, value);
    }

private:
    std::string& out_;
    JsonLayout layout_;
    bool first_ = true;
};

// The status texts are few: each is made once per listing.
class StatusTexts {
public:
    explicit StatusTexts(const Session& session) : session_(session) {}
    // The returned view points into the map. An unordered_map does not move its elements when it
    // grows, so earlier views stay valid as long as this object lives.
    std::string_view operator()(int value) {
        auto found = texts_.find(value);
        if (found == texts_.end()) found = texts_.emplace(value, status_text(session_, value)).first;
        return found->second;
    }

private:
    const Session& session_;
    std::unordered_map<int, std::string> texts_;
};

void append_finding(std::string& out, StatusTexts& status_texts, const FileInfo& file, JsonLayout layout) {
    // NTFS keeps its times in UTC, marked "Z"; FAT keeps the local time of
    // the machine that wrote them, with no zone ("time_zone": "local");
    // exFAT keeps local times with their offset from UTC when it is known.
    const std::string zone_mark = finding_zone_suffix(file);
    // Content found by its signature carries no time: both are empty.
    const bool timeless = file.origin == FindingOrigin::carved;
    // The order of the calls below is the order of the keys; nothing sorts them, so a new field
    // has to be put in its alphabetical place by hand.
    ObjectWriter object(out, layout);
    object.begin();
    object.field("created", timeless ? std::string() : format_iso_date(file.created) + zone_mark);
    object.field("drive_index", file.drive_index);
    object.field("entry", entry_text(file));
    object.field("entry_cluster", file.entry_cluster);
    object.field("entry_id", file.entry_id);
    object.field("entry_offset", file.entry_offset);
    object.field("entry_sequence", file.entry_sequence);
    object.field("first_cluster", file.first_cluster);
    object.field("folder_id", file.folder_id);
    object.field("fs_name", file.fs_name());
    object.field("index", file.list_number);
    // A view of the single character selects the string overload; a bare char would convert to
    // int64_t and come out as a number.
    object.field("letter", std::string_view(&file.letter, 1));
    object.field("modified", timeless ? std::string() : format_iso_date(file.modified) + zone_mark);
    object.field("name", file.name.view());
    object.field("origin", finding_origin_name(file.origin));
    object.field("path", file.path.view());
    object.field("size", file.size);
    object.field("status", file.status);
    object.field("status_text", status_texts(file.status));
    object.field("time_zone", finding_zone_name(file));
    object.field("type_id", file.type_id);
    object.field("type_name", type_name(file.type_id));
    object.end();
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        // Most names are plain printable ASCII: copied a stretch at a time.
        std::size_t plain = i;
        // Stops at the first byte that needs a closer look: a control character, a quote, a
        // backslash or anything outside ASCII.
        while (plain < text.size()) {
            const auto p = static_cast<unsigned char>(text[plain]);
            if (p < 0x20 || p >= 0x80 || p == '"' || p == '\\') break;
            ++plain;
        }
        if (plain > i) {
            out.append(text.substr(i, plain - i));
            i = plain;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20) {
                        out += "\\u00";
                        out += kHex[c >> 4];
                        out += kHex[c & 0xF];
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        const std::size_t length = utf8_length(text, i);
        if (length == 0) {
            // Only one byte is skipped, so decoding picks up again at the next possible start. E2
            // 82 at the end of a text gives two U+FFFD, one for each byte.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    out += '"';
}

// The indices are used unchecked and must lie within FoundFiles.
void write_findings_json(std::ostream& out, const Session& session, const std::vector<int32_t>& indices,
                         JsonLayout layout) {
    constexpr std::size_t kFlushAt = std::size_t{1} << 16;
    std::string buffer;
    buffer.reserve(kFlushAt + 4096);
    StatusTexts status_texts(session);
    // An empty list gives "[]" and a newline in the array layout and nothing at all in the lines
    // layout.
    if (layout == JsonLayout::array) buffer += indices.empty() ? "[]" : "[\n";
    bool first = true;
    for (const int32_t index : indices) {
        if (layout == JsonLayout::array && !first) buffer += ",\n";
        first = false;
        append_finding(buffer, status_texts, session.FoundFiles[static_cast<std::size_t>(index)], layout);
        if (layout == JsonLayout::lines) buffer += '\n';
        if (buffer.size() >= kFlushAt) {
            out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            buffer.clear();
            // Leaves the array unclosed, since nothing more can be written anyway.
            if (!out) return;  // a full device or a closed pipe: the caller reports it
        }
    }
    if (layout == JsonLayout::array) buffer += indices.empty() ? "\n" : "\n]\n";
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // Flushed here so that a late write error already shows in the stream's state when the caller
    // looks at it.
    out.flush();
}

}  // namespace tallowin
