#pragma once
// The findings as the file list shows them, as a text table.
#include <ostream>
#include <vector>

#include "core/session.h"

namespace tallowin {

// Rows in the order of `indices` (into FoundFiles). For a `terminal`, control
// characters in names and paths are written out (escape_controls).
void print_table(std::ostream& out, const Session& session, const std::vector<int32_t>& indices, bool terminal);

// Every used finding with a name, in FoundFiles order.
std::vector<int32_t> all_findings(const Session& session);

}  // namespace tallowin
