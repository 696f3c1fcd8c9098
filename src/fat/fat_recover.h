#pragma once
// Copies a deleted FAT file's content out of the volume.
#include <cstdint>
#include <string>

#include "disk/tbuffer.h"
#include "fat/fat_layout.h"
#include "core/file_outcome.h"
#include "core/session.h"

namespace tallowin {

// Copies the finding to a new file at `path` (or the next free numbered name
// beside it) and logs the result line. When the output file or the volume
// cannot be opened nothing is done (and no empty file is left).
FileOutcome recover_fat_file(Session& session, const FileInfo& file, const std::string& path);

// The first cluster after `cluster`, below `limit`, whose FAT entry is free;
// 0 when there is none.
uint32_t next_free_cluster(TBuffer& fat_reader, const FatLayout& layout, uint32_t cluster, uint32_t limit);

}  // namespace tallowin
