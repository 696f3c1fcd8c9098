#pragma once
// The disk-cleaning erasers. They work through the mounted file system only,
// never by writing sectors: they make the file system itself overwrite what
// deleted files left in free MFT records, in the slack after each file's end
// and in the free clusters.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clean/clean_files.h"
#include "core/file_system.h"
#include "core/services.h"
#include "core/session.h"
#include "lang/window_text.h"

namespace tallowin {

// The three fill patterns: zero bytes, 0xFF bytes, pseudo-random bytes.
class FillBuffers {
public:
    static constexpr std::size_t kSize = 8388608;
    FillBuffers() = default;
    ~FillBuffers();
    FillBuffers(const FillBuffers&) = delete;
    FillBuffers& operator=(const FillBuffers&) = delete;

    // Builds the buffers with a new random pattern unless they are ready.
    bool prepare();
    // The next prepare builds new buffers with a new random pattern.
    void invalidate() { ready_ = false; }
    bool ready() const { return ready_; }
    const std::byte* pattern(int i) const { return buffers_[i]; }

private:
    void release();
    std::byte* buffers_[3] = {nullptr, nullptr, nullptr};
    bool ready_ = false;
};

// What one cleaning run shares: the session (language, Stop), the host whose
// log and progress bar show the run (the Clean Disk dialog's own), the fill
// patterns and the cluster-tip counters.
struct CleanContext {
    CleanContext(Session& session_, Host& host_) : session(session_), host(host_) {}

    Session& session;
    Host& host;
    FillBuffers fill;  // FillBuffers with FillReady

    int64_t TipsUsedBytes = 0;
    int64_t TipsDoneBytes = 0;
    uint32_t TipsFileCount = 0;
    int32_t TipsClusterSize = 0;
    dev_t tips_device = 0;  // the volume being cleaned: the tip pass stays on it
    bool failed = false;    // the step in hand could not do all it should (its line is logged)

    void pump() {
        if (host.pump_events()) session.StopRequested = true;
    }
    bool stop_requested() const { return session.StopRequested; }
    void log(std::string_view line) { host.out_text(line, MessageKind::custom, false); }
    std::string text(Text id) const;
    std::string text(WindowText id) const;
    void progress(int64_t position) { host.set_progress(position); }
    void progress_start() {
        host.set_progress_max(100);
        host.set_progress(0);
    }
};

// The drive a run cleans.
struct CleanDrive {
    char letter = 0;       // its source under the session's platform; 0 when it has none
    FileSystem file_system = FileSystem::none;  // from the volume's boot sector
    std::string source;    // the disk image or device, for messages
    std::string root;      // its mount point with a trailing '/', empty when not mounted
    std::string mount_source;  // the mounted device, as the mount table names it (for the quota)
    std::string mount_type;    // the mounted file system's type, as the mount table names it ("vfat", "fuse", ...)
    bool whole_volume = true;  // mounted whole, not a folder of it bound elsewhere
    int64_t size_bytes = 0;    // the size of its source, 0 when unknown
};

// Writes `length` bytes at the file's position three times over: zero
// bytes, 0xFF bytes, then the random pattern, in pieces of at most 1 MiB.
// False when a piece cannot be written whole.
bool write_fill(CleanContext& context, FillFile& file, int64_t length);

// Removes a folder with everything in it, without following links or
// leaving its file system. True when it is gone.
bool delete_tree(const std::string& path);

// Fills every free MFT record of an NTFS volume with empty files in hidden
// TMPDIR folders until the MFT has to grow, then removes them. True when
// the MFT grew.
bool erase_directory_entries(CleanContext& context, const CleanDrive& drive);

// Overwrites the slack after the end of every file of the volume; each file
// keeps its bytes, size, attributes and times. False when the volume is not
// mounted, or when a file could not be opened, its tip not be written or its
// times not be restored (each named in the log).
bool erase_cluster_tips(CleanContext& context, const CleanDrive& drive, int32_t cluster_size, int64_t used_bytes);
void erase_tips_in_folder(CleanContext& context, std::string folder);
void erase_cluster_tip(CleanContext& context, const std::string& path, int64_t size);

// Fills all free space of the volume with vanishing files, the small last
// ones also taking free MFT records on NTFS. The fill never takes more than
// the volume reports free: while its files are being made it stays a margin
// short of that, and only once the file system has written out what it holds
// does a last file take the rest. True when the fill ran.
bool erase_free_space(CleanContext& context, const CleanDrive& drive);

// Whether the file system mounted at `root` keeps a file's own bytes when
// the cluster-tip eraser fills past the file's end three times over and cuts
// it back: a scratch file in the root is treated so and read back, then
// removed. Some FUSE daemons (fusefat) put the second write into the file's
// last cluster somewhere else in the file. nullopt when the check could not
// be made (no room, no rights).
std::optional<bool> tip_writes_are_safe(CleanContext& context, const std::string& root, int64_t cluster);

// The line for a drive whose volume is not mounted, when it is not; true
// when the drive has a root to work in.
bool check_mounted(CleanContext& context, const CleanDrive& drive);

}  // namespace tallowin
