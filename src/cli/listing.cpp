#include "cli/listing.h"

#include <algorithm>
#include <array>

#include "cli/terminal_text.h"
#include "core/date_time.h"
#include "core/services.h"
#include "views/type_catalogue.h"

namespace tallowin {
namespace {

std::size_t display_width(const std::string& text) {
    std::size_t width = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
    return width;
}

}  // namespace

std::vector<int32_t> all_findings(const Session& session) {
    std::vector<int32_t> indices;
    const auto findings = session.findings();
    for (std::size_t i = 0; i < findings.size(); ++i)
        if (!findings[i].name.empty()) indices.push_back(static_cast<int32_t>(i));
    return indices;
}

void print_table(std::ostream& out, const Session& session, const std::vector<int32_t>& indices, bool terminal) {
    const auto shown = [terminal](std::string text) { return terminal ? escape_controls(text) : text; };
    constexpr std::size_t kColumns = 7;
    std::vector<std::array<std::string, kColumns>> rows;
    rows.push_back({"#", text(session, Text::column_filename), text(session, Text::column_path), text(session, Text::column_status), text(session, Text::column_size), text(session, Text::column_date_created),
                    text(session, Text::column_date_modified)});
    for (const int32_t index : indices) {
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(index)];
        rows.push_back({std::to_string(file.list_number), shown(file.name.str()), shown(file.path.str()), status_text(session, file.status), format_size(file.size),
                        format_list_date(file.created), format_list_date(file.modified)});
    }
    std::array<std::size_t, kColumns> widths{};
    for (const auto& row : rows)
        for (std::size_t c = 0; c < kColumns; ++c) widths[c] = std::max(widths[c], display_width(row[c]));
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < kColumns; ++c) {
            line += row[c];
            if (c + 1 < kColumns) line += std::string(widths[c] - display_width(row[c]) + 2, ' ');
        }
        out << line << '\n';
    }
}

}  // namespace tallowin
