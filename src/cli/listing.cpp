#include "cli/listing.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <map>

#include "cli/terminal_text.h"
#include "core/date_time.h"
#include "core/services.h"
#include "views/type_catalogue.h"

namespace tallowin {
namespace {

constexpr std::size_t kColumns = 8;
// The entry column must stay the last: print_table hides it by showing one column fewer.
constexpr std::size_t kEntryColumn = 7;
// Names and paths cut to fit a terminal keep at least this many columns.
constexpr std::size_t kNarrowest = 12;

// One row's cells. Names and paths are views into the finding unless they
// had to be escaped; nothing of a row outlives the writing of its line.
struct Row {
    std::array<std::string, kColumns> owned;
    // Cells may point into `owned` of the same Row, so a copied Row would still view the strings
    // of the one it came from.
    std::array<std::string_view, kColumns> cells;
};

class TableWriter {
public:
    TableWriter(const Session& session, const TableOptions& options)
        : session_(session), terminal_(options.terminal), local_times_(options.local_times) {}

    // The widths names and paths are cut to; none until set.
    void set_limits(std::size_t name, std::size_t path) {
        limits_[1] = name;
        limits_[2] = path;
    }

    // Each owned string is assigned before its cell is set, because assigning can move the
    // characters a view points at. Refilling a row therefore makes views taken from it earlier
    // invalid.
    void fill(Row& row, const FileInfo& file) {
        row.owned[0] = std::to_string(file.list_number);
        row.cells[0] = row.owned[0];
        text_cell(row, 1, file.name.view());
        text_cell(row, 2, file.path.view());
        row.cells[3] = status(file.status);
        row.owned[4] = format_size(file.size);
        row.cells[4] = row.owned[4];
        row.owned[5] = table_date(file.created, file, local_times_);
        row.cells[5] = row.owned[5];
        row.owned[6] = table_date(file.modified, file, local_times_);
        row.cells[6] = row.owned[6];
        row.owned[kEntryColumn] = entry_text(file);
        row.cells[kEntryColumn] = row.owned[kEntryColumn];
    }

private:
    void text_cell(Row& row, std::size_t column, std::string_view text) {
        // Escaping comes before measuring and cutting, as it can change how many columns the text
        // takes.
        if (terminal_) {
            row.owned[column] = escape_controls(text);
            row.cells[column] = row.owned[column];
        } else {
            row.cells[column] = text;
        }
        // A limit of 0 means uncut, which is how the measuring pass sees the full widths.
        if (limits_[column] != 0 && display_width(row.cells[column]) > limits_[column]) {
            row.owned[column] = fit_width(row.cells[column], limits_[column]);
            row.cells[column] = row.owned[column];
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
    bool local_times_;
    std::array<std::size_t, kColumns> limits_{};
    std::map<int, std::string> statuses_;
};

// Narrows the path column, then the name column, until a row fits `columns`
// (never below kNarrowest, nor below the header).
void fit_columns(std::array<std::size_t, kColumns>& widths, std::size_t shown, std::size_t columns,
                 const std::array<std::string, kColumns>& header) {
    std::size_t total = 0;
    for (std::size_t c = 0; c < shown; ++c) total += widths[c] + (c + 1 < shown ? 2 : 0);
    // Column 2, the path, gives way first, and column 1, the name, only for what is still missing.
    // With a total of 100 for 80 columns and a path 50 wide with a floor of 12, the cut is min(38,
    // 20) = 20: the path drops to 30 and the name keeps its width.
    for (const std::size_t c : {std::size_t{2}, std::size_t{1}}) {
        if (total <= columns) return;
        const std::size_t floor = std::max(kNarrowest, display_width(header[c]));
        // Also keeps the unsigned subtraction below from wrapping when a column is already
        // narrower than its floor.
        if (widths[c] <= floor) continue;
        const std::size_t cut = std::min(widths[c] - floor, total - columns);
        widths[c] -= cut;
        total -= cut;
    }
}

}  // namespace

std::string entry_text(const FileInfo& file) {
    if (file.file_system == FileSystem::ntfs)
        return std::to_string(file.entry_id) + "-" + std::to_string(file.entry_sequence);
    return std::to_string(file.entry_cluster) + ":" + std::to_string(file.entry_offset);
}

std::string table_date(DateTime value, const FileInfo& file, bool local_times) {
    // Content found by its signature carries no time at all.
    if (file.origin == FindingOrigin::carved) return {};
    if (value == 0) return format_list_date(value);
    if (finding_times_local(file)) return format_list_date(value);
    const std::string as_kept = format_list_date(value) + finding_zone_suffix(file);
    if (!local_times) return as_kept;
    const auto seconds = finding_time_to_unix(value, file);
    if (!seconds) return as_kept;
    const auto time = static_cast<std::time_t>(*seconds);
    std::tm local{};
    if (::localtime_r(&time, &local) == nullptr) return as_kept;
    const auto converted = encode_date_time(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                            local.tm_min, local.tm_sec);
    return converted ? format_list_date(*converted) : as_kept;
}

std::vector<int32_t> all_findings(const Session& session) {
    std::vector<int32_t> indices;
    const auto findings = session.findings();
    // Nameless entries are skipped but still counted, so the numbers stay positions in the whole
    // list.
    for (std::size_t i = 0; i < findings.size(); ++i)
        if (!findings[i].name.empty()) indices.push_back(static_cast<int32_t>(i));
    return indices;
}

void print_table(std::ostream& out, const Session& session, const std::vector<int32_t>& indices,
                 const TableOptions& options) {
    // Two passes, the column widths first, so that no table of a million
    // rows is held whole: each row is formatted again when it is written.
    const std::array<std::string, kColumns> header = {
        "#", text(session, Text::column_filename), text(session, Text::column_path), text(session, Text::column_status),
        text(session, Text::column_size), text(session, Text::column_date_created), text(session, Text::column_date_modified),
        "Entry"};
    const std::size_t shown = options.long_form ? kColumns : kColumns - 1;
    std::array<std::size_t, kColumns> widths{};
    for (std::size_t c = 0; c < shown; ++c) widths[c] = display_width(header[c]);
    TableWriter writer(session, options);
    Row row;
    for (const int32_t index : indices) {
        writer.fill(row, session.FoundFiles[static_cast<std::size_t>(index)]);
        for (std::size_t c = 0; c < shown; ++c) widths[c] = std::max(widths[c], display_width(row.cells[c]));
    }
    if (options.columns > 0) {
        fit_columns(widths, shown, options.columns, header);
        writer.set_limits(widths[1], widths[2]);
    }

    constexpr std::size_t kFlushAt = std::size_t{1} << 16;
    std::string buffer;
    buffer.reserve(kFlushAt + 4096);
    const auto append_line = [&](const auto& cells) {
        for (std::size_t c = 0; c < shown; ++c) {
            buffer += cells[c];
            if (c + 1 < shown) buffer.append(widths[c] - std::min(widths[c], display_width(cells[c])) + 2, ' ');
        }
        // Empty last cells (a carved file has no dates) leave no blanks behind.
        while (!buffer.empty() && buffer.back() == ' ') buffer.pop_back();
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
