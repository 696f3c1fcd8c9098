#include "carve/carve_search.h"

#include "core/session.h"

namespace tallowin {

std::vector<std::string_view> carve_type_names() { return {}; }

std::unique_ptr<DeepSearcher> make_carve_searcher(Session&) { return nullptr; }

FileOutcome recover_carved_file(Session&, const FileInfo& file, const OutputPlace& place) {
    return not_done(FileAction::recovery, place.path(), "carved content is not known: " + file.name.str());
}

}  // namespace tallowin
