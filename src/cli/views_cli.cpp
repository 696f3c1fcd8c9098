#include "cli/views_cli.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <tuple>
#include <limits>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "carve/carve_search.h"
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

// The whole text has to be the number: "12a", " 12", an empty text and a value too large for int
// all give nullopt. A leading minus is accepted, so callers check the range themselves.
std::optional<int> number(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A day written yyyy-mm-dd.
std::optional<DateTime> parse_day(std::string_view text) {
    // Checking the length and both dashes first puts the three cuts below at fixed places.
    // "2024-3-05" has nine characters and is refused.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = number(text.substr(0, 4));
    const auto month = number(text.substr(5, 2));
    const auto day = number(text.substr(8, 2));
    if (!year || !month || !day) return std::nullopt;
    return encode_date_time(*year, *month, *day, 0, 0, 0);
}

// FROM..TO, FROM.. or ..TO: from the start of the first day to the end of
// the last, an end left open reaching as far as dates go.
bool parse_date_range(const std::string& range, std::optional<std::pair<DateTime, DateTime>>& bounds,
                      std::string& error) {
    const std::size_t dots = range.find("..");
    const std::string_view text(range);
    const std::string_view first = dots == std::string::npos ? text : text.substr(0, dots);
    const std::string_view last = dots == std::string::npos ? std::string_view{} : text.substr(dots + 2);
    // An empty side becomes an infinity, so nullopt is left to mean a day that could not be read.
    // "2024-01-01.." gives that day and plus infinity.
    const auto from = first.empty() ? std::optional<DateTime>(-std::numeric_limits<double>::infinity()) : parse_day(first);
    const auto to = last.empty() ? std::optional<DateTime>(std::numeric_limits<double>::infinity()) : parse_day(last);
    // Text without ".." is refused even when it is a valid day, and so is ".." alone, which would
    // limit nothing.
    if (dots == std::string::npos || !from || !to || (first.empty() && last.empty())) {
        error = "a date range is written FROM..TO, FROM.. or ..TO with days as yyyy-mm-dd, not \"" + range + "\"";
        return false;
    }
    // The dialog's own reading of a day: from its start to its end.
    FilterDialogValues values;
    values.date_checked = true;
    // An infinity is no day the dialog could hold, so 0 stands in for an open side. Whatever the
    // dialog makes of that 0 is dropped when the bounds are put together, where the infinity is
    // used instead.
    values.from_date = std::isfinite(*from) ? *from : 0;
    values.to_date = std::isfinite(*to) ? *to : 0;
    const TCustomFilter dated = filter_from_dialog(values);
    bounds = std::make_pair(std::isfinite(*from) ? dated.date_from : *from, std::isfinite(*to) ? dated.date_to : *to);
    return true;
}

// Decimal kilobytes ("2", "1.5") as bytes.
std::optional<int64_t> parse_kilobytes(const std::string& text) {
    double kilobytes = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), kilobytes);
    // from_chars also reads "inf" and "nan", hence the finite test. The upper limit is the int64_t
    // maximum divided by 2048, so multiplying by 1024 reaches at most about half the range and the
    // rounding cannot overflow.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(kilobytes) ||
        kilobytes < 0 || kilobytes > static_cast<double>(std::numeric_limits<int64_t>::max() / 2048))
        return std::nullopt;
    // "1.5" becomes 1536; fractions of a byte are rounded to the nearest.
    return static_cast<int64_t>(std::llround(kilobytes * 1024.0));
}

// Gives one element per character, so "?" in a pattern stands for a character and not a byte. Only
// a to z are raised to upper case; "é" and "É" stay different.
std::u32string code_points(std::string_view text) {
    std::u32string out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // Malformed bytes all become U+FFFD and therefore match one another, or a U+FFFD typed in
        // the pattern.
        if (c < 0) c = 0xFFFD;
        out += static_cast<char32_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return out;
}

// "*" and "?" over code points, iteratively with one point to come back to.
bool glob_matches(std::u32string_view name, std::u32string_view pattern) {
    std::size_t n = 0, p = 0, star = std::u32string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            // Remembers the star and first lets it cover nothing; resume is the place in the name
            // where the rest of the pattern is tried.
            star = p++;
            resume = n;
        } else if (star != std::u32string_view::npos) {
            // On a mismatch the latest star takes one more character and the rest is tried again.
            // With "ABCB" and "*B", the B at index 1 matches but leaves "CB" over, so the star
            // grows until the last B ends both.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    // Trailing stars may cover nothing, so "AB*" fits "AB"; anything else left over, as in "AB?",
    // means the name was too short.
    return p == pattern.size();
}

// The types a --type argument names: a type by its number or its catalogue
// name (case of a to z aside), a family word (image, document, audio, video,
// archive), or a file extension with or without its dot (jpg, .JPG).
std::vector<uint16_t> parse_type(const std::string& text) {
    // Numbers are tried first and only as a whole, so "7z" goes on to the names and extensions. A
    // number outside 1 to kTypeCount - 1 gives an empty list, which parse_view_arguments may still
    // take as an extension.
    if (const auto id = number(text)) {
        if (*id >= 1 && *id < static_cast<int>(kTypeCount)) return {static_cast<uint16_t>(*id)};
        return {};
    }
    for (uint16_t id = 1; id < kTypeCount; ++id)
        if (compare_upper_ascii(type_name(id), text) == 0) return {id};
    if (auto family = type_family(text); !family.empty()) return family;
    // Brought to the form it is compared in, upper case with its dot: "jpg" and ".JPG" both become
    // ".JPG".
    const std::string extension = upper_ascii(text.starts_with('.') ? text : "." + text);
    for (const ExtensionInfo& row : extension_table())
        if (text.size() > 0 && row.ext == extension) return {row.type_id};
    return {};
}

// A word that can be a file's extension: up to eight letters and digits,
// with or without its dot ("md", ".tar").
bool extension_word(std::string_view text) {
    // The dot goes before the length is checked, so eight characters may follow it. A second dot
    // is not an allowed character, which refuses "tar.gz". Underscore and hyphen are allowed as
    // well.
    if (text.starts_with('.')) text.remove_prefix(1);
    if (text.empty() || text.size() > 8) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// The extension of a name, dot included, upper case; empty when none.
std::string name_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // A dot at the very start does not begin an extension, so ".profile" has none; "a.tar.gz"
    // gives ".GZ".
    if (dot == std::string_view::npos || dot == 0) return {};
    return upper_ascii(name.substr(dot));
}

// Either kind of match is enough: "--type image --type md" keeps the pictures and the .MD files
// alike. The extensions in the request are already upper case with their dot, so plain equality
// works.
bool of_requested_type(const ViewRequest& request, const FileInfo& file) {
    if (std::find(request.type_ids.begin(), request.type_ids.end(), file.type_id) != request.type_ids.end())
        return true;
    if (request.extensions.empty()) return false;
    const std::string extension = name_extension(file.type_name());
    return std::find(request.extensions.begin(), request.extensions.end(), extension) != request.extensions.end();
}

// Both slashes separate and empty parts are dropped, so "C:\Docs\" and "C:/Docs" both give "C:"
// and "Docs".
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
        // The backslash the split removed is put back for the first part, because a drive node's
        // text is compared as "C:\". For "c:/docs/old" the walk looks for "c:\" under the root,
        // then "docs", then "old", with a to z in any case.
        const std::string wanted = i == 0 ? parts[0] + "\\" : parts[i];
        std::optional<int32_t> found;
        for (const int32_t child : tree.node(node).children)
            if (compare_upper_ascii(tree.node(child).text, wanted) == 0) {
                found = child;
                break;
            }
        // One missing folder fails the whole path; the nearest parent is not used in its place.
        if (!found) return std::nullopt;
        node = *found;
    }
    return node;
}

}  // namespace

// Makes the two spellings of an accented letter equal: "e" followed by U+0301 becomes the single
// U+00E9. If ICU reports a failure the text comes back unchanged, so a caller always has something
// to compare.
std::string nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Text already in normal form is returned from the original bytes and not from the UTF-16
    // copy, in which malformed sequences have been replaced.
    if (normalizer->isNormalized(source, status) && U_SUCCESS(status)) return std::string(text);
    // ICU functions do nothing when handed a failed status, so an error from the check above must
    // be cleared before normalising.
    status = U_ZERO_ERROR;
    const icu::UnicodeString normal = normalizer->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    normal.toUTF8String(out);
    return out;
}

// Both sides go through the same normalising and folding, so "report" is found in "Old
// Report.doc". A "*" or "?" in the pattern switches from searching inside the name to matching it
// whole. An empty pattern is found in every name.
bool name_matches(std::string_view name, std::string_view pattern) {
    const std::u32string wanted = code_points(nfc(pattern));
    const std::u32string have = code_points(nfc(name));
    if (wanted.find_first_of(U"*?") != std::u32string::npos) return glob_matches(have, wanted);
    return have.find(wanted) != std::u32string::npos;
}

// Tests that are not set are skipped, and the rest must all hold. The limits themselves are
// outside: with 100 KB given as the lower limit, a file of exactly 102400 bytes fails. The name
// comes last, as it costs a normalisation for each file.
bool RowTests::passes(const FileInfo& file) const {
    if (larger_than && !(file.size > *larger_than)) return false;
    if (smaller_than && !(file.size < *smaller_than)) return false;
    if (modified && !(file.modified > modified->first && file.modified < modified->second)) return false;
    if (created && !(file.created > created->first && file.created < created->second)) return false;
    if (name && !name_matches(file.name.view(), *name)) return false;
    return true;
}

void add_view_options(CLI::App& command, ViewArguments& arguments) {
    const std::vector<std::string> sort_names(kSortNames.begin(), kSortNames.end());
    command.add_option("--sort", arguments.sort, "Order of the rows: none, filename, path, status, size, created, modified")
        ->check(CLI::IsMember(sort_names));
    command.add_option("--name", arguments.name,
                       "Only files whose name contains TEXT (a to z in any case, Unicode compared in normal form "
                       "C), or matches it whole when it holds the wildcards * and ?");
    command.add_option("--modified", arguments.modified,
                       "Only files modified strictly within FROM..TO, FROM.. or ..TO (days as yyyy-mm-dd)");
    command.add_option("--created", arguments.created,
                       "Only files created strictly within FROM..TO, FROM.. or ..TO (days as yyyy-mm-dd)");
    command.add_option("--at-least", arguments.at_least_kb, "Only files larger than KB kilobytes (1.5 for 1536 bytes)")
        ->type_name("KB");
    command.add_option("--at-most", arguments.at_most_kb, "Only files smaller than KB kilobytes")->type_name("KB");
    command.add_flag("--hide-overwritten", arguments.hide_overwritten, "Hide files rated Overwritten");
    command.add_flag("--hide-temporary", arguments.hide_temporary,
                     "Hide files whose name holds TEMP or TMP, or whose folder holds TEMP");
    command.add_option("--type", arguments.type,
                       "Only files of this type: its number or name (see `types`), any extension (jpg, md), "
                       "or image, document, audio, video, archive; repeat for several")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command.add_option("--folder", arguments.folder,
                       "Only the files deleted directly from this folder, e.g. C:\\Docs (see `tree`)");
    add_deep_options(command, arguments.deep);
}

void add_deep_options(CLI::App& command, DeepArguments& arguments) {
    command.add_flag("--deep", arguments.deep,
                     "After each drive's scan, read the whole volume once for what its structures no longer "
                     "describe: an earlier file system's records and folders (after a quick format), and files "
                     "by their content (carving)");
    command.add_option("--carve-types", arguments.carve_types,
                       "Carve only these types (extensions: jpg,png,...; none for no carving); implies --deep")
        ->delimiter(',')
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("TYPES");
}

bool parse_deep_arguments(const DeepArguments& arguments, Session::DeepScanOptions& deep, std::string& error) {
    deep = {};
    deep.enabled = arguments.deep || !arguments.carve_types.empty();
    const std::vector<std::string_view> known = carve_type_names();
    for (std::string type : arguments.carve_types) {
        if (type.starts_with('.')) type.erase(0, 1);
        for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (type == "none") {
            deep.carve = false;
            continue;
        }
        if (std::find(known.begin(), known.end(), type) == known.end()) {
            std::string list;
            for (std::string_view name : known) list += (list.empty() ? "" : ", ") + std::string(name);
            error = "no carve type \"" + type + "\": the carver knows " + (list.empty() ? "none" : list) +
                    ", or none for no carving";
            return false;
        }
        if (std::find(deep.carve_types.begin(), deep.carve_types.end(), type) == deep.carve_types.end())
            deep.carve_types.push_back(type);
    }
    if (!deep.carve) deep.carve_types.clear();
    return true;
}

bool parse_view_arguments(const ViewArguments& arguments, ViewRequest& request, std::string& error) {
    if (!parse_deep_arguments(arguments.deep, request.deep, error)) return false;
    TCustomFilter& filter = request.filter;
    RowTests& tests = request.tests;
    if (arguments.name) tests.name = nfc(*arguments.name);
    if (!arguments.modified.empty() && !parse_date_range(arguments.modified, tests.modified, error)) return false;
    if (!arguments.created.empty() && !parse_date_range(arguments.created, tests.created, error)) return false;
    for (const auto& [given, bound, option] : {std::tuple{&arguments.at_least_kb, &tests.larger_than, "--at-least"},
                                               std::tuple{&arguments.at_most_kb, &tests.smaller_than, "--at-most"}}) {
        if (!*given) continue;
        *bound = parse_kilobytes(**given);
        if (!*bound) {
            error = std::string(option) + " takes kilobytes as a number such as 100 or 1.5, not \"" + **given + "\"";
            return false;
        }
    }
    filter.hide_overwritten = arguments.hide_overwritten;
    filter.hide_temporary = arguments.hide_temporary;
    for (int key = 0; key < kSortKeyCount; ++key)
        if (arguments.sort == kSortNames[static_cast<std::size_t>(key)]) request.sort_key = key;
    for (const std::string& argument : arguments.type) {
        const auto types = parse_type(argument);
        if (types.empty() && extension_word(argument)) {
            request.extensions.push_back(upper_ascii(argument.starts_with('.') ? argument : "." + argument));
            continue;
        }
        if (types.empty()) {
            error = "no file type \"" + argument + "\": give a type's name or number (`tallowin-cli types` lists " +
                    "those found), an extension of up to 8 letters or digits such as jpg or md, or image, " +
                    "document, audio, video or archive";
            return false;
        }
        for (const uint16_t type : types)
            if (std::find(request.type_ids.begin(), request.type_ids.end(), type) == request.type_ids.end())
                request.type_ids.push_back(type);
    }
    request.folder = arguments.folder;
    return true;
}

// Needs a finished scan, since the folder is looked up in its tree. Returns false only for an
// unknown folder, and does so before the filter or the rows are changed.
bool apply_view_request(Workspace& workspace, const ViewRequest& request, std::string& error) {
    Session& session = workspace.session;
    ViewState& views = workspace.views;
    // One type is the Types tree's selection; several are that of all
    // findings, narrowed to those types below.
    const bool one_type = request.type_ids.size() == 1 && request.extensions.empty();
    ViewSelection selection{0, 0, one_type ? request.type_ids[0] : uint16_t{0}};
    if (!request.folder.empty()) {
        const auto node = find_folder_node(views.folder_tree, request.folder);
        if (!node) {
            error = "no folder \"" + request.folder + "\" in the folder tree; `tallowin-cli tree` shows it";
            return false;
        }
        // Replaces the whole selection, the type included, so a type given together with a folder
        // has to be tested row by row below.
        selection = folder_node_selection(views.folder_tree, *node);
    }
    views.ViewFilter = request.filter;
    // The filter is stored before this call and the sort comes after it, so that sorting works on
    // the rows the selection left.
    set_folder_filter(session, views, selection);
    if (request.sort_key) sort_view(session, views, *request.sort_key);
    // Several types, types inside a folder, and the command line's own tests
    // narrow the rows the window's selection left.
    const bool by_type = request.type_ids.size() + request.extensions.size() > 1 ||
                         (!request.folder.empty() && !request.type_ids.empty()) || !request.extensions.empty();
    if (by_type || request.tests.any()) {
        auto& rows = session.ViewOrder;
        // Removing in place keeps the remaining rows in their sorted order. Only the view shrinks;
        // FoundFiles is untouched and its indices stay valid.
        std::erase_if(rows, [&](int32_t index) {
            const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(index)];
            if (by_type && !of_requested_type(request, file)) return true;
            return !request.tests.passes(file);
        });
        // The host is told the new length because rows were taken out after the window's own steps
        // had run.
        session.host.set_list_rows(static_cast<int32_t>(rows.size()));
    }
    return true;
}

}  // namespace tallowin
