#include "cli/selection.h"

#include <unordered_map>


namespace tallowin {
namespace {

void check(Session& session, int32_t index) {
    FileInfo& file = session.FoundFiles[static_cast<std::size_t>(index)];
    if (file.checked) return;
    file.checked = true;
    session.count_checked(file.size, true);
}

}  // namespace

std::optional<int64_t> check_selected(Session& session, const std::vector<int32_t>& view,
                                      const SelectionArguments& arguments, std::string& error) {
    if (arguments.all) {
        for (const int32_t index : view) check(session, index);
        return static_cast<int64_t>(view.size());
    }
    std::unordered_map<int64_t, int32_t> row_of_number;
    for (const int32_t index : view)
        row_of_number.emplace(session.FoundFiles[static_cast<std::size_t>(index)].list_number, index);
    int64_t count = 0;
    for (const int64_t number : arguments.indices) {
        const auto row = row_of_number.find(number);
        if (row == row_of_number.end()) {
            error = "no row numbered " + std::to_string(number) + " in this listing; `tallowin-cli scan` with the " +
                    "same options shows the numbers in its \"#\" column";
            return std::nullopt;
        }
        if (!session.FoundFiles[static_cast<std::size_t>(row->second)].checked) ++count;
        check(session, row->second);
    }
    return count;
}

std::vector<int32_t> checked_rows(const Session& session, const std::vector<int32_t>& view) {
    std::vector<int32_t> rows;
    for (const int32_t index : view)
        if (session.FoundFiles[static_cast<std::size_t>(index)].checked) rows.push_back(index);
    return rows;
}

}  // namespace tallowin
