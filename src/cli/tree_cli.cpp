// The `types` and `tree` subcommands: the Types tree with its counts and the
// folder tree, as the window's navigation bar shows them after a scan.
#include <iostream>
#include <memory>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/cli_host.h"
#include "cli/commands.h"
#include "cli/global_options.h"
#include "cli/output_check.h"
#include "cli/terminal_text.h"
#include "cli/scan_run.h"
#include "cli/views_cli.h"
#include "views/tree_model.h"

namespace tallowin {
namespace {

struct TreeArguments {
    bool json = false;
    DeepArguments deep;
    std::vector<std::string> sources;
};

// Both subcommands share one implementation; this value picks the tree, the JSON fields and the
// help text.
enum class WhichTree { types, folders };

// Indents two spaces per level, so a node at level 3 starts in column 7. Names are escaped only
// for a terminal; a pipe or file gets them exactly as the tree holds them.
void print_tree(std::ostream& out, const TreeModel& tree, bool terminal) {
    for (const int32_t index : tree.preorder()) {
        const TreeNode& node = tree.node(index);
        out << std::string(2 * static_cast<std::size_t>(node.level), ' ')
            << (terminal ? escape_controls(node.text) : node.text);
        // Nodes above level 2 are left unmarked whatever their image, as level 1 holds the drives
        // in the folder tree.
        if (node.image == tree_image::kDeletedFolder && node.level >= 2) out << "  (deleted)";
        out << '\n';
    }
}

// One row per node in display order, so that no depth of tree makes the
// output recurse.
nlohmann::json tree_json(const TreeModel& tree, WhichTree which) {
    auto rows = nlohmann::json::array();
    for (const int32_t index : tree.preorder()) {
        const TreeNode& node = tree.node(index);
        nlohmann::json row = {{"level", node.level}, {"text", node.text}, {"image", node.image}};
        // The fields differ by tree and level: type_id appears only on level 1 of the types tree,
        // letter and folder_id from the drive level of the folder tree downward, and deleted only
        // on folders below a drive. A reader of the JSON must expect them to be absent elsewhere.
        if (which == WhichTree::types && node.level == 1) row["type_id"] = node.type_id;
        if (which == WhichTree::folders && node.level >= 1) {
            row["letter"] = std::string(1, node.letter);
            row["folder_id"] = node.folder_id;
            if (node.level >= 2) row["deleted"] = node.image == tree_image::kDeletedFolder;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

int run_tree(const TreeArguments& arguments, const CliOptions& options, WhichTree which) {
    Session::DeepScanOptions deep;
    if (std::string error; !parse_deep_arguments(arguments.deep, deep, error)) {
        std::cerr << "tallowin-cli: " << error << '\n';
        return kExitBadInput;
    }
    CliHost host;
    Session session(host);
    apply_global_options(session, options);
    session.deep_scan = deep;
    Workspace workspace(session);
    const int scan_status = scan_sources(workspace, host, arguments.sources, options.offset);
    if (scan_status == kExitBadInput) return scan_status;
    const TreeModel& tree = which == WhichTree::types ? workspace.views.types_tree : workspace.views.folder_tree;
    if (arguments.json)
        std::cout << tree_json(tree, which).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    else
        print_tree(std::cout, tree, ::isatty(STDOUT_FILENO) != 0);
    return worse_status(scan_status, output_written(std::cout) ? kExitOk : kExitIncomplete);
}

void add_tree_subcommand(CLI::App& app, CliOptions& options, WhichTree which) {
    auto arguments = std::make_shared<TreeArguments>();
    CLI::App* command = which == WhichTree::types
                            ? app.add_subcommand("types", "Scan the sources and print the file types found, with counts")
                            : app.add_subcommand("tree", "Scan the sources and print the folder tree of the findings");
    command->add_flag("--json", arguments->json, "Print the tree as JSON rows in display order");
    add_deep_options(*command, arguments->deep);
    command->add_option("SOURCE", arguments->sources, "Disk images or block devices; X=PATH picks the drive letter")
        ->required();
    command->callback([arguments, &options, which] { options.exit_code = run_tree(*arguments, options, which); });
}

}  // namespace

void add_types_command(CLI::App& app, CliOptions& options) { add_tree_subcommand(app, options, WhichTree::types); }

void add_tree_command(CLI::App& app, CliOptions& options) { add_tree_subcommand(app, options, WhichTree::folders); }

}  // namespace tallowin
