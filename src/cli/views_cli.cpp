#include "cli/views_cli.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <vector>

#include "core/date_time.h"
#include "views/folder_filter.h"
#include "views/folder_tree.h"
#include "views/result_sort.h"
#include "views/text_compare.h"
#include "views/type_catalogue.h"

namespace tallowin {
namespace {

// The "Sort By" box's items, by key.
constexpr std::array<const char*, kSortKeyCount> kSortNames = {"none",   "filename", "path",    "status",
                                                               "size",   "created",  "modified"};

std::optional<int> number(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A day written yyyy-mm-dd.
std::optional<DateTime> parse_day(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = number(text.substr(0, 4));
    const auto month = number(text.substr(5, 2));
    const auto day = number(text.substr(8, 2));
    if (!year || !month || !day) return std::nullopt;
    return encode_date_time(*year, *month, *day, 0, 0, 0);
}

// FROM..TO as the dialog's date test of the given kind.
bool parse_date_range(const std::string& range, uint8_t kind, TCustomFilter& filter, std::string& error) {
    const std::size_t dots = range.find("..");
    const auto from = dots == std::string::npos ? std::nullopt : parse_day(std::string_view(range).substr(0, dots));
    const auto to = dots == std::string::npos ? std::nullopt : parse_day(std::string_view(range).substr(dots + 2));
    if (!from || !to) {
        error = "a date range is written FROM..TO with days as yyyy-mm-dd, not \"" + range + "\"";
        return false;
    }
    FilterDialogValues values;
    values.date_checked = true;
    values.date_kind = kind;
    values.from_date = *from;
    values.to_date = *to;
    const TCustomFilter dated = filter_from_dialog(values);
    filter.date_on = true;
    filter.date_kind = dated.date_kind;
    filter.date_from = dated.date_from;
    filter.date_to = dated.date_to;
    return true;
}

// The types a --type argument names: a type by its number or its catalogue
// name (case of a to z aside), a family word (image, document, audio, video,
// archive), or a file extension with or without its dot (jpg, .JPG).
std::vector<uint16_t> parse_type(const std::string& text) {
    if (const auto id = number(text)) {
        if (*id >= 1 && *id < static_cast<int>(kTypeCount)) return {static_cast<uint16_t>(*id)};
        return {};
    }
    for (uint16_t id = 1; id < kTypeCount; ++id)
        if (compare_upper_ascii(type_name(id), text) == 0) return {id};
    if (auto family = type_family(text); !family.empty()) return family;
    const std::string extension = upper_ascii(text.starts_with('.') ? text : "." + text);
    for (const ExtensionInfo& row : extension_table())
        if (text.size() > 0 && row.ext == extension) return {row.type_id};
    return {};
}

std::vector<std::string> path_components(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : path) {
        if (c == '\\' || c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// The node of the folder tree that a path like C:\Docs\Old names: the drive
// node, then a child per folder name.
std::optional<int32_t> find_folder_node(const TreeModel& tree, const std::string& path) {
    if (tree.empty()) return std::nullopt;
    const auto parts = path_components(path);
    if (parts.empty()) return std::nullopt;
    int32_t node = tree.root();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string wanted = i == 0 ? parts[0] + "\\" : parts[i];
        std::optional<int32_t> found;
        for (const int32_t child : tree.node(node).children)
            if (compare_upper_ascii(tree.node(child).text, wanted) == 0) {
                found = child;
                break;
            }
        if (!found) return std::nullopt;
        node = *found;
    }
    return node;
}

}  // namespace

void add_view_options(CLI::App& command, ViewArguments& arguments) {
    const std::vector<std::string> sort_names(kSortNames.begin(), kSortNames.end());
    command.add_option("--sort", arguments.sort, "Order of the rows: none, filename, path, status, size, created, modified")
        ->check(CLI::IsMember(sort_names));
    command.add_option("--name", arguments.name, "Only files whose name contains TEXT (a to z in any case)");
    auto* modified = command.add_option("--modified", arguments.modified,
                                        "Only files modified strictly within FROM..TO (days as yyyy-mm-dd)");
    auto* created = command.add_option("--created", arguments.created,
                                       "Only files created strictly within FROM..TO (days as yyyy-mm-dd)");
    modified->excludes(created);
    const auto kb_range = CLI::Range(int64_t{0}, std::numeric_limits<int64_t>::max() / 1024);
    auto* at_least =
        command.add_option("--at-least", arguments.at_least_kb, "Only files larger than KB kilobytes")->check(kb_range);
    auto* at_most =
        command.add_option("--at-most", arguments.at_most_kb, "Only files smaller than KB kilobytes")->check(kb_range);
    at_least->excludes(at_most);
    command.add_flag("--hide-overwritten", arguments.hide_overwritten, "Hide files rated Overwritten");
    command.add_flag("--hide-temporary", arguments.hide_temporary,
                     "Hide files whose name holds TEMP or TMP, or whose folder holds TEMP");
    auto* type = command.add_option("--type", arguments.type,
                                    "Only files of this type: its number or name (see `types`), an extension (jpg), "
                                    "or image, document, audio, video, archive; repeat for several")
                     ->allow_extra_args(false)
                     ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    auto* folder = command.add_option("--folder", arguments.folder,
                                      "Only the files deleted directly from this folder, e.g. C:\\Docs (see `tree`)");
    type->excludes(folder);
}

bool parse_view_arguments(const ViewArguments& arguments, ViewRequest& request, std::string& error) {
    TCustomFilter& filter = request.filter;
    if (arguments.name) {
        filter.name_on = true;
        filter.name_text = *arguments.name;
    }
    if (!arguments.modified.empty() && !parse_date_range(arguments.modified, kDateModified, filter, error)) return false;
    if (!arguments.created.empty() && !parse_date_range(arguments.created, kDateCreated, filter, error)) return false;
    if (arguments.at_least_kb || arguments.at_most_kb) {
        filter.size_on = true;
        filter.size_kind = arguments.at_most_kb ? kSizeAtMost : kSizeAtLeast;
        filter.size_limit = (arguments.at_most_kb ? *arguments.at_most_kb : *arguments.at_least_kb) * 1024;
    }
    filter.hide_overwritten = arguments.hide_overwritten;
    filter.hide_temporary = arguments.hide_temporary;
    for (int key = 0; key < kSortKeyCount; ++key)
        if (arguments.sort == kSortNames[static_cast<std::size_t>(key)]) request.sort_key = key;
    for (const std::string& argument : arguments.type) {
        const auto types = parse_type(argument);
        if (types.empty()) {
            error = "no file type \"" + argument + "\": give a type's name or number (`tallowin-cli types` lists " +
                    "those found), an extension such as jpg, or image, document, audio, video or archive";
            return false;
        }
        for (const uint16_t type : types)
            if (std::find(request.type_ids.begin(), request.type_ids.end(), type) == request.type_ids.end())
                request.type_ids.push_back(type);
    }
    request.folder = arguments.folder;
    return true;
}

bool apply_view_request(Workspace& workspace, const ViewRequest& request, std::string& error) {
    Session& session = workspace.session;
    ViewState& views = workspace.views;
    // One type is the Types tree's selection; several are that of all
    // findings, narrowed to those types below.
    ViewSelection selection{0, 0, request.type_ids.size() == 1 ? request.type_ids[0] : uint16_t{0}};
    if (!request.folder.empty()) {
        const auto node = find_folder_node(views.folder_tree, request.folder);
        if (!node) {
            error = "no folder \"" + request.folder + "\" in the folder tree; `tallowin-cli tree` shows it";
            return false;
        }
        selection = folder_node_selection(views.folder_tree, *node);
    }
    views.ViewFilter = request.filter;
    set_folder_filter(session, views, selection);
    if (request.sort_key) sort_view(session, views, *request.sort_key);
    if (request.type_ids.size() > 1) {
        auto& rows = session.ViewOrder;
        std::erase_if(rows, [&](int32_t index) {
            const uint16_t type = session.FoundFiles[static_cast<std::size_t>(index)].type_id;
            return std::find(request.type_ids.begin(), request.type_ids.end(), type) == request.type_ids.end();
        });
        session.host.set_list_rows(static_cast<int32_t>(rows.size()));
    }
    return true;
}

}  // namespace tallowin
