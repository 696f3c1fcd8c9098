#pragma once
// The carver: files found by their content alone, in the clusters no
// finding claims and the current file system does not use. Each format has
// a small file of its own that tells where a file that begins at a place
// ends; nothing here knows a file system.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/deep_search.h"
#include "core/file_outcome.h"
#include "core/output_file.h"

namespace tallowin {

struct Session;
struct FileInfo;

// The types the carver knows, by the extension its findings get ("jpg",
// "png", ...), in the order the option lists them.
std::vector<std::string_view> carve_type_names();

// The carver for the drive at Session::CurrentDrive, narrowed to
// Session::deep_scan.carve_types (every type when empty); null when there
// is nothing to carve.
std::unique_ptr<DeepSearcher> make_carve_searcher(Session& session);

// The copy of a carved finding (origin carved) to `place`.
FileOutcome recover_carved_file(Session& session, const FileInfo& file, const OutputPlace& place);

}  // namespace tallowin
