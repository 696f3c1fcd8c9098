/*
 * Turns the filter dialog's values into a TCustomFilter and tests findings against it.
 * filter_from_dialog does the conversion to whole days and bytes once, so passes_filter only
 * compares. The tests are joined by "and", and the first that fails rejects the finding.
 */
#include "views/view_filter.h"

#include <cmath>

#include "core/services.h"
#include "views/text_compare.h"

namespace tallowin {
namespace {

// The last moment of the "To" day that the dialog lets through.
constexpr double kDayEnd = 0.99999999;

// A named stream (a download's Zone.Identifier, a thumbnail) is what an
// investigator looks for, whatever its file is called: never temporary.
bool looks_temporary(const FileInfo& file) {
    // Has to come first, or a stream of a file in a Temp folder would be hidden by the path test
    // below.
    if (file.is_stream()) return false;
    return contains_upper_ascii(file.name.view(), "TEMP") || contains_upper_ascii(file.path.view(), "TEMP") ||
           contains_upper_ascii(file.name.view(), "TMP");
}

}  // namespace

bool passes_filter(const TCustomFilter& filter, const FileInfo& file) {
    if (filter.name_on && !contains_upper_ascii(file.name.view(), filter.name_text)) return false;
    if (filter.date_on) {
        // Any kind other than kDateCreated selects the modified date.
        const DateTime when = filter.date_kind == kDateCreated ? file.created : file.modified;
        if (!(when > filter.date_from && when < filter.date_to)) return false;
    }
    if (filter.size_on) {
        const bool fits = filter.size_kind == kSizeAtMost ? file.size < filter.size_limit : file.size > filter.size_limit;
        if (!fits) return false;
    }
    if (filter.hide_overwritten && file.status == status::kOverwritten) return false;
    if (filter.hide_temporary && looks_temporary(file)) return false;
    return true;
}

TCustomFilter filter_from_dialog(const FilterDialogValues& values) {
    TCustomFilter filter;
    filter.name_on = values.name_checked;
    filter.name_text = values.name;
    filter.date_on = values.date_checked;
    filter.date_kind = static_cast<uint8_t>(values.date_kind);
    filter.date_from = std::trunc(values.from_date);
    // Whole numbers are days: a "To" value of 45001.25 becomes 45001.99999999, so 45001.5 passes
    // and 45002.0 does not.
    filter.date_to = std::trunc(values.to_date) + kDayEnd;
    filter.size_on = values.size_checked;
    filter.size_kind = static_cast<uint8_t>(values.size_kind);
    // The product is 64-bit, so limits of 4 GB and more fit; 10 KB becomes 10240.
    filter.size_limit = values.size_kb * 1024;
    filter.hide_overwritten = values.hide_overwritten;
    filter.hide_temporary = values.hide_temporary;
    return filter;
}

bool filter_is_on(const TCustomFilter& filter) {
    // Only the switches count: a filter with a name text but name_on false is off, and
    // passes_filter accepts every finding.
    return filter.name_on || filter.date_on || filter.size_on || filter.hide_overwritten || filter.hide_temporary;
}

std::string filter_status_text(const Session& session, const TCustomFilter& filter) {
    return text(session, filter_is_on(filter) ? Text::filter_on : Text::filter_off);
}

}  // namespace tallowin
