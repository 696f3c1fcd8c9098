#include "cli/listing.h"

#include <algorithm>
#include <array>
#include <map>

#include "cli/terminal_text.h"
#include "core/date_time.h"
#include "core/services.h"
#include "views/type_catalogue.h"

namespace tallowin {
namespace {

constexpr std::size_t kColumns = 7;

std::size_t display_width(std::string_view text) {
    std::size_t width = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
    return width;
}

// One row's cells. Names and paths are views into the finding unless they
// had to be escaped; nothing of a row outlives the writing of its line.
struct Row {
    std::array<std::string, kColumns> owned;
    std::array<std::string_view, kColumns> cells;
};

class TableWriter {
public:
    TableWriter(const Session& session, bool terminal) : session_(session), terminal_(terminal) {}

    void fill(Row& row, const FileInfo& file) {
        row.owned[0] = std::to_string(file.list_number);
        row.cells[0] = row.owned[0];
        text_cell(row, 1, file.name.view());
        text_cell(row, 2, file.path.view());
        row.cells[3] = status(file.status);
        row.owned[4] = format_size(file.size);
        row.cells[4] = row.owned[4];
        row.owned[5] = format_list_date(file.created);
        row.cells[5] = row.owned[5];
        row.owned[6] = format_list_date(file.modified);
        row.cells[6] = row.owned[6];
    }

private:
    void text_cell(Row& row, std::size_t column, std::string_view text) {
        if (terminal_) {
            row.owned[column] = escape_controls(text);
            row.cells[column] = row.owned[column];
        } else {
            row.cells[column] = text;
        }
    }

    // The status texts are few: each is made once.
    std::string_view status(int value) {
        auto found = statuses_.find(value);
        if (found == statuses_.end()) found = statuses_.emplace(value, status_text(session_, value)).first;
        return found->second;
    }

    const Session& session_;
    bool terminal_;
    std::map<int, std::string> statuses_;
};

}  // namespace

std::vector<int32_t> all_findings(const Session& session) {
    std::vector<int32_t> indices;
    const auto findings = session.findings();
    for (std::size_t i = 0; i < findings.size(); ++i)
        if (!findings[i].name.empty()) indices.push_back(static_cast<int32_t>(i));
    return indices;
}

void print_table(std::ostream& out, const Session& session, const std::vector<int32_t>& indices, bool terminal) {
    // Two passes, the column widths first, so that no table of a million
    // rows is held whole: each row is formatted again when it is written.
    const std::array<std::string, kColumns> header = {
        "#", text(session, Text::column_filename), text(session, Text::column_path), text(session, Text::column_status),
        text(session, Text::column_size), text(session, Text::column_date_created), text(session, Text::column_date_modified)};
    std::array<std::size_t, kColumns> widths{};
    for (std::size_t c = 0; c < kColumns; ++c) widths[c] = display_width(header[c]);
    TableWriter writer(session, terminal);
    Row row;
    for (const int32_t index : indices) {
        writer.fill(row, session.FoundFiles[static_cast<std::size_t>(index)]);
        for (std::size_t c = 0; c < kColumns; ++c) widths[c] = std::max(widths[c], display_width(row.cells[c]));
    }

    constexpr std::size_t kFlushAt = std::size_t{1} << 16;
    std::string buffer;
    buffer.reserve(kFlushAt + 4096);
    const auto append_line = [&](const auto& cells) {
        for (std::size_t c = 0; c < kColumns; ++c) {
            buffer += cells[c];
            if (c + 1 < kColumns) buffer.append(widths[c] - display_width(cells[c]) + 2, ' ');
        }
        buffer += '\n';
        if (buffer.size() >= kFlushAt) {
            out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            buffer.clear();
        }
    };
    append_line(header);
    for (const int32_t index : indices) {
        if (!out) return;  // a full device or a closed pipe: the caller reports it
        writer.fill(row, session.FoundFiles[static_cast<std::size_t>(index)]);
        append_line(row.cells);
    }
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
}

}  // namespace tallowin
