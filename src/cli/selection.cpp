#include "cli/selection.h"

namespace tallowin {
namespace {

// Names are compared after upper-casing the letters a to z only.
std::string upper_ascii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

void check(Session& session, int32_t index) {
    FileInfo& file = session.FoundFiles[static_cast<std::size_t>(index)];
    if (file.checked) return;
    file.checked = true;
    session.SelectedBytes += file.size;
}

}  // namespace

std::optional<int64_t> check_selected(Session& session, const std::vector<int32_t>& listing,
                                      const SelectionArguments& arguments, std::string& error) {
    int64_t count = 0;
    if (arguments.all) {
        for (const int32_t index : listing) check(session, index), ++count;
        return count;
    }
    for (const int64_t position : arguments.indices) {
        if (position < 0 || position >= static_cast<int64_t>(listing.size())) {
            error = "index " + std::to_string(position) + " is not in the listing of " + std::to_string(listing.size()) +
                    " findings (indices start at 0)";
            return std::nullopt;
        }
        check(session, listing[static_cast<std::size_t>(position)]);
        ++count;
    }
    if (!arguments.name.empty()) {
        const std::string wanted = upper_ascii(arguments.name);
        for (const int32_t index : listing)
            if (upper_ascii(session.FoundFiles[static_cast<std::size_t>(index)].name.view()).find(wanted) !=
                std::string::npos)
                check(session, index), ++count;
    }
    return count;
}

}  // namespace tallowin
