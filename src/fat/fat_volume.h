#pragma once
// A FAT volume opened for the recovery or the wipe of one finding: its
// directory reader and the geometry its boot sector gives.
#include <memory>
#include <optional>
#include <string>

#include "disk/tbuffer.h"
#include "fat/fat_layout.h"
#include "core/session.h"

namespace tallowin {

struct FatVolume {
    std::unique_ptr<TBuffer> dir_reader;
    FatLayout layout;
    std::string letter;
};

enum class FatOpenFailure { none, unreadable, no_geometry };

// Opens the drive's volume and reads its boot sector. On failure `failure`
// says why; an unreadable volume has already shown TBuffer's messages.
std::optional<FatVolume> open_fat_volume(Session& session, const DriveInfo& drive, FatOpenFailure& failure);

// Makes the directory reader's window hold at least `bytes`, re-creating the
// reader with enough sectors when it is too small.
void ensure_window(Session& session, FatVolume& volume, int64_t bytes);

}  // namespace tallowin
