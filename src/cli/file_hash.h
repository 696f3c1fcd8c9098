#pragma once
// Hashes of recovered files (recover --hash): in the JSON, and as a list in
// the target folder in the form sha256sum and md5sum read back (-c).
#include <map>
#include <optional>
#include <string>

#include "commands/workspace.h"

namespace tallowin {

enum class HashKind { sha256, md5 };

// "sha256" or "md5"; nullopt for anything else.
std::optional<HashKind> hash_kind_named(const std::string& name);
const char* hash_name(HashKind kind);

// The hash of the file at `path` as lower-case hex; nullopt with `error` set
// when it cannot be read.
std::optional<std::string> hash_file(const std::string& path, HashKind kind, std::string& error);

// The hashes of every file the last run left whole or incomplete in the
// target (skipped ones too), by index into FoundFiles. A file that cannot
// be read is reported on standard error and left out.
std::map<int32_t, std::string> hash_results(const Workspace& workspace, HashKind kind);

// Writes "hashes.txt" into `target_folder`: one line per file, "HASH  PATH"
// with the path below the target folder, escaped as sha256sum does. An
// earlier list of ours is replaced; a file of that name that is not one (a
// recovered "hashes.txt") is kept and the list takes the next free name.
// The path written, or empty with `error` set.
std::string write_hash_list(const Workspace& workspace, const std::map<int32_t, std::string>& hashes,
                            const std::string& target_folder, std::string& error);

}  // namespace tallowin
