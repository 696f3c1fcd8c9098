// Sorts 1,000,000 made-up findings by each key, and rebuilds the visible rows
// for one folder, one type and the whole list with the filter on; reports the
// times and peak memory.
#include <algorithm>
#include <iostream>
#include <random>
#include <string>

#include "bench_support.h"
#include "core/services.h"
#include "views/folder_filter.h"
#include "views/result_sort.h"
#include "views/type_catalogue.h"

namespace {

using namespace tallowin;

// With 2000 folders this gives about 500 findings per folder, so the one-folder rebuild keeps
// roughly one row in 2000.
constexpr int32_t kFindings = 1000000;
constexpr int32_t kFolders = 2000;
constexpr int kRebuildRounds = 5;

const char* const kWords[] = {"report", "Invoice", "photo", "IMG", "draft", "Budget", "notes", "temp", "backup",
                              "Résumé", "meeting", "scan", "letter", "data", "old", "final", "copy", "Summary"};
// The empty entry leaves about one name in 16 without an extension.
const char* const kExtensions[] = {".doc", ".JPG", ".txt", ".pdf", ".xls", ".tmp", ".dat", ".png", ".zip",
                                   ".mp3", ".html", ".exe", "", ".jpeg", ".rtf", ".bak"};

// The number wraps at 9973, so serials 5 and 9978 both carry a 5 and equal names can occur among
// the findings. All draws come from the caller's generator, so adding or reordering one here
// changes every finding made after it.
std::string made_up_name(std::mt19937& random, int32_t serial) {
    std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
    std::uniform_int_distribution<std::size_t> extension(0, std::size(kExtensions) - 1);
    std::string name = kWords[word(random)];
    if (random() % 2) name += std::string(" ") + kWords[word(random)];
    name += " " + std::to_string(serial % 9973);
    return name + kExtensions[extension(random)];
}

// A folder path per folder id, two to four levels deep.
std::vector<std::string> made_up_paths(std::mt19937& random) {
    std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
    std::vector<std::string> paths;
    for (int32_t i = 0; i < kFolders; ++i) {
        std::string path = "C:\\";
        // The depth is drawn once, in the loop's initialiser, and gives one to four folders under
        // the root. Every level of a path carries the same number: folder 100 may become
        // C:\notes3\scan3\, since 100 % 97 is 3.
        for (uint32_t level = 0, depth = 1 + random() % 4; level < depth; ++level)
            path += std::string(kWords[word(random)]) + std::to_string(i % 97) + "\\";
        paths.push_back(path);
    }
    return paths;
}

// The fixed seed gives the same findings on every run with the same standard library, so times
// from two builds can be compared. The paths are drawn first, from the same generator, so a change
// to them changes the findings too.
void fill(Session& session) {
    std::mt19937 random(20240615);
    const auto paths = made_up_paths(random);
    std::uniform_int_distribution<int> status(-3, 100);
    std::uniform_int_distribution<int64_t> size(1, 50'000'000);
    std::uniform_real_distribution<double> date(30000.0, 45000.0);
    for (int32_t i = 0; i < kFindings; ++i) {
        // Read before the append, so the id is the number of findings already there, without this
        // one.
        const int32_t entry_id = session.FoundCount;
        FileInfo& file = append_file(session);
        const int32_t folder = static_cast<int32_t>(random() % kFolders);
        file.entry_id = entry_id;
        file.file_system = FileSystem::fat32;
        file.letter = 'c';
        file.name = made_up_name(random, i);
        file.path = paths[static_cast<std::size_t>(folder)];
        // Path and id come from the same draw, so findings with one folder id share one path. Ids
        // run from 6 to 2005, which is why main asks for folder 17 as 6 + 17.
        file.folder_id = 6 + folder;
        file.size = size(random);
        // Drawn as int because uniform_int_distribution does not accept 8-bit types; -3 to 100
        // fits int8_t, so the cast loses nothing.
        file.status = static_cast<int8_t>(status(random));
        file.created = date(random);
        // Adds between about 6.7 and 10, so the modified date is later than the created one:
        // created 36000 with a draw of 36000 gives 36008.
        file.modified = file.created + 10.0 * date(random) / 45000.0;
    }
}

// The best of several rounds, by processor time (wall time in `wall`).
template <typename Step>
double best_time(Step step, double& wall) {
    // Far above what a round takes, so the first round sets both best and wall.
    double best = 1e9;
    for (int round = 0; round < kRebuildRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = bench::cpu_seconds();
        step();
        const double cpu = bench::cpu_seconds() - cpu_start;
        // The wall time kept belongs to the round with the least processor time and need not be
        // the shortest one. The step runs in every round, so it must give the same result when
        // repeated.
        if (cpu < best) {
            best = cpu;
            wall = bench::seconds_since(start);
        }
    }
    return best;
}

}  // namespace

int main() {
    bench::SilentHost host;
    Session session(host);
    ViewState views;

    auto start = std::chrono::steady_clock::now();
    fill(session);
    // Runs before any rows of one type are asked for, and its time is part of the figure printed
    // next.
    assign_types(session, views.types, views.types_tree);
    std::cout << "views_bench: " << kFindings << " findings made in " << bench::seconds_since(start)
              << " s, peak memory " << bench::peak_memory_mib() << " MiB\n";

    // Indexed by the sort key's number, so the order must follow the keys. A new key needs a name
    // here: the array would still compile with a null pointer in the last place, which must not be
    // streamed.
    const char* const key_names[kSortKeyCount] = {"none", "filename", "path", "status", "size", "created", "modified"};
    std::mt19937 random(7);
    for (int key = 0; key < kSortKeyCount; ++key) {
        // Every sort starts from a shuffled list, as after a sort by another key.
        std::shuffle(session.FoundFiles.begin(), session.FoundFiles.begin() + session.FoundCount, random);
        // Taken after the shuffle, so that only the sort is timed.
        start = std::chrono::steady_clock::now();
        const double cpu_start = bench::cpu_seconds();
        sort_files(session, key);
        std::cout << "  sort by " << key_names[key] << ": " << bench::cpu_seconds() - cpu_start << " s processor, "
                  << bench::seconds_since(start) << " s wall\n";
    }

    double folder_wall = 0, type_wall = 0, filtered_wall = 0, named_wall = 0;
    const double folder = best_time([&] { set_folder_filter(session, views, 6 + 17, 'c', 0); }, folder_wall);
    // The count has to be read here, because the next rebuild replaces the rows.
    const std::size_t folder_rows = session.ViewOrder.size();
    const double type = best_time([&] { set_folder_filter(session, views, 0, 0, 42); }, type_wall);
    const std::size_t type_rows = session.ViewOrder.size();
    views.ViewFilter.hide_temporary = true;
    views.ViewFilter.hide_overwritten = true;
    views.ViewFilter.size_on = true;
    // Sizes are spread evenly up to 50,000,000 bytes, so about 2% of the findings lie below this 1
    // MiB limit.
    views.ViewFilter.size_limit = 1024 * 1024;
    const double filtered = best_time([&] { set_folder_filter(session, views, kAllFindings); }, filtered_wall);
    const std::size_t filtered_rows = session.ViewOrder.size();
    // The switches set above stay on, so this narrows the previous rows further. About one made-up
    // name in twelve holds "report", as its first or its second word.
    views.ViewFilter.name_on = true;
    views.ViewFilter.name_text = "report";
    const double named = best_time([&] { set_folder_filter(session, views, kAllFindings); }, named_wall);
    const std::size_t named_rows = session.ViewOrder.size();

    // Processor milliseconds, wall milliseconds in brackets.
    std::cout << "  rows of one folder: " << folder * 1000 << " ms (" << folder_wall * 1000 << " ms), "
              << folder_rows << " rows\n"
              << "  rows of one type: " << type * 1000 << " ms (" << type_wall * 1000 << " ms), " << type_rows
              << " rows\n"
              << "  all rows, overwritten, temporary and small files hidden: " << filtered * 1000 << " ms ("
              << filtered_wall * 1000 << " ms), " << filtered_rows << " rows\n"
              << "  the same and names holding \"report\": " << named * 1000 << " ms (" << named_wall * 1000
              << " ms), " << named_rows << " rows\n"
              << "  peak memory " << bench::peak_memory_mib() << " MiB\n";
    return 0;
}
