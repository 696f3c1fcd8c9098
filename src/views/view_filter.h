#pragma once
// The user's filter over the findings: part of the name, a date range, a
// size bound, and hiding overwritten and temporary files.
#include <cstdint>
#include <string>

#include "core/records.h"
#include "core/session.h"

namespace tallowin {

struct TCustomFilter {
    bool name_on = false;
    std::string name_text;  // must occur in the name
    bool date_on = false;
    uint8_t date_kind = 0;  // 0 = modified, 1 = created
    DateTime date_from = 0;  // the start of the "From" day
    DateTime date_to = 0;    // the "To" day plus 0.99999999
    bool size_on = false;
    uint8_t size_kind = 0;  // 0 = at least, 1 = at most
    int64_t size_limit = 0;  // bytes: the kilobytes typed times 1024
    bool hide_overwritten = false;
    bool hide_temporary = false;
};

inline constexpr uint8_t kDateModified = 0;
inline constexpr uint8_t kDateCreated = 1;
inline constexpr uint8_t kSizeAtLeast = 0;
inline constexpr uint8_t kSizeAtMost = 1;

// True when every test that is on accepts the finding. Bounds are strict: a
// date equal to either end, or a size equal to the limit, fails.
bool passes_filter(const TCustomFilter& filter, const FileInfo& file);

// What the filter dialog's controls hold when Set is pressed.
struct FilterDialogValues {
    bool name_checked = false;
    std::string name;
    bool date_checked = false;
    int date_kind = 0;
    DateTime from_date = 0;  // any time of the day; only the day counts
    DateTime to_date = 0;
    bool size_checked = false;
    int size_kind = 0;
    int64_t size_kb = 0;
    bool hide_overwritten = false;
    bool hide_temporary = false;
};

// The filter the dialog's Set button makes of its controls.
TCustomFilter filter_from_dialog(const FilterDialogValues& values);

// Whether any of the five switches is on.
bool filter_is_on(const TCustomFilter& filter);

// The status-bar text: "Filter ON" or "Filter OFF".
std::string filter_status_text(const Session& session, const TCustomFilter& filter);

}  // namespace tallowin
