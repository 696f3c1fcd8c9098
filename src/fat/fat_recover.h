#pragma once
// Copies a deleted FAT file's content out of the volume.
#include <cstdint>
#include <span>
#include <string>

#include "disk/tbuffer.h"
#include "fat/fat_layout.h"
#include "core/file_outcome.h"
#include "core/output_file.h"
#include "core/session.h"

namespace tallowin {

// Copies the finding to a new file at `place` (or the next free numbered name
// beside it) and logs the result line. When the output file or the volume
// cannot be opened nothing is done (and no empty file is left); a copy cut
// short is kept as "NAME.part".
FileOutcome recover_fat_file(Session& session, const FileInfo& file, const OutputPlace& place);

// The first cluster after `cluster`, below `limit`, whose FAT entry is free;
// 0 when there is none.
uint32_t next_free_cluster(TBuffer& fat_reader, const FatLayout& layout, uint32_t cluster, uint32_t limit);

// next_free_cluster for one recovery, whose clusters only ever go forward
// and whose FAT does not change meanwhile: it remembers where its last
// search ended, so that the whole recovery reads each FAT entry at most once
// (a file on a full volume would otherwise rescan the rest of the FAT for
// every cluster copied).
class FreeClusterSearch {
public:
    // Clusters of `claimed` (ascending) are passed over as taken ones are.
    FreeClusterSearch(TBuffer& fat_reader, const FatLayout& layout, uint32_t limit,
                      std::span<const uint32_t> claimed = {})
        : reader_(fat_reader), layout_(layout), limit_(limit), claimed_(claimed) {}
    uint32_t next_after(uint32_t cluster);
    // From now on the search ends below `end` instead: a walk that ran off
    // the volume's last cluster goes on from cluster 2 up to its own start.
    void restart_below(uint32_t end);
    int64_t entries_read() const { return entries_read_; }

private:
    TBuffer& reader_;
    const FatLayout& layout_;
    uint64_t limit_;
    std::span<const uint32_t> claimed_;
    uint64_t searched_from_ = UINT64_MAX;  // the last search looked at the entries after this cluster...
    uint64_t found_ = 0;                   // ...up to this one, free (0: none below the limit)
    int64_t entries_read_ = 0;
};

}  // namespace tallowin
