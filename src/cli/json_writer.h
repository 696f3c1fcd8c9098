#pragma once
// Findings written as JSON while they are formatted: no document of all of
// them is ever held in memory.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/session.h"

namespace tallowin {

// `text` as a JSON string, quotes included; bytes that are not UTF-8 become
// U+FFFD.
void append_json_string(std::string& out, std::string_view text);

enum class JsonLayout {
    array,  // one indented array, as a document
    lines,  // one compact object per line (JSON Lines)
};

// The findings at `indices` (into FoundFiles), in that order.
void write_findings_json(std::ostream& out, const Session& session, const std::vector<int32_t>& indices,
                         JsonLayout layout);

}  // namespace tallowin
