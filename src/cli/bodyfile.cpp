/*
 * Formats findings as body file lines, gathered in one buffer and written in large blocks.
 * body_name and seconds keep each field free of characters that would break the line format.
 */
#include "cli/bodyfile.h"

#include "cli/listing.h"
#include "core/date_time.h"

namespace tallowin {
namespace {

// A time that cannot be converted becomes 0, the same value the unknown times carry.
std::string seconds(DateTime value, const FileInfo& file) {
    const auto unix_time = finding_time_to_unix(value, file);
    return std::to_string(unix_time.value_or(0));
}

// "C:\Docs\" and "a.txt" as "C:/Docs/a.txt"; "|" would split the line.
std::string body_name(const FileInfo& file) {
    std::string name = file.path.str() + file.name.str();
    for (char& c : name) {
        if (c == '\\') c = '/';
        else if (c == '|' || c == '\n' || c == '\r') c = '_';
    }
    return name + " (deleted)";
}

}  // namespace

void write_bodyfile(std::ostream& out, const Session& session, const std::vector<int32_t>& indices) {
    std::string buffer;
    for (const int32_t index : indices) {
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(index)];
        // The MD5 field is 0 as no hash is computed here, and the mode, UID and GID are fixed
        // placeholders.
        buffer += "0|" + body_name(file) + "|" + entry_text(file) + "|r/rrwxrwxrwx|0|0|" + std::to_string(file.size) +
                  "|0|" + seconds(file.modified, file) + "|0|" + seconds(file.created, file) + "\n";
        // Writes out once 65536 bytes have gathered, which bounds memory on long lists; the write
        // after the loop sends the remainder.
        if (buffer.size() >= (std::size_t{1} << 16)) {
            out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            buffer.clear();
        }
    }
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    out.flush();
}

}  // namespace tallowin
