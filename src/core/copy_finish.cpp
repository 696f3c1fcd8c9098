#include "core/copy_finish.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "core/date_time.h"

namespace tallowin {
namespace {

// The finding's modification time as the file's access and modification
// times, in the zone the finding's file system keeps them in. A time that cannot be set leaves
// the time of recovery, as --no-times would.
void restore_times(const FileInfo& file, int fd) {
    const auto seconds = finding_time_to_unix(file.modified, file);
    if (!seconds) return;
    const struct timespec times[2] = {{static_cast<time_t>(*seconds), 0}, {static_cast<time_t>(*seconds), 0}};
    ::futimens(fd, times);
}

// A "NAME.part" an earlier run left of this very file: now that NAME came
// back whole, the part is only in the way (a rerun would otherwise leave it
// beside the whole file for good).
void remove_stale_part(const OutputFile& output) {
    if (output.folder_fd < 0 || output.name.empty()) return;
    const std::string part = output.name + ".part";
    struct stat info {};
    if (::fstatat(output.folder_fd, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
        ::unlinkat(output.folder_fd, part.c_str(), 0);
}

}  // namespace

FileOutcome finish_copy(const Session& session, const FileInfo& file, OutputFile& output, CopyTally tally,
                        int64_t size) {
    struct stat info {};
    const bool known = ::fstat(output.fd, &info) == 0;
    if (tally.write_error.empty() && known && info.st_size < tally.written) {
        // Only a hole is missing: setting the size costs the target nothing.
        if (::ftruncate(output.fd, static_cast<off_t>(tally.written)) != 0) {
            tally.write_errno = errno;
            tally.write_error = std::strerror(errno);
        }
    }
    FileOutcome outcome = copy_outcome(session, tally, size, output.path);
    outcome.note = output.note;
    // Every byte was copied, but the scan saw other files' content in the
    // clusters: the file is not what was deleted, and must not pass for it.
    if (outcome.kind == OutcomeKind::whole && file.status == status::kOverwritten)
        outcome.kind = OutcomeKind::overwritten;
    if (session.restore_times && (outcome.kind == OutcomeKind::whole || outcome.kind == OutcomeKind::incomplete ||
                                  outcome.kind == OutcomeKind::overwritten))
        restore_times(file, output.fd);
    if (outcome.kind == OutcomeKind::whole) remove_stale_part(output);
    if (tally.write_error.empty() && outcome.kind != OutcomeKind::stopped) {
        output.close_file();
        return outcome;
    }
    if (known && ::fstat(output.fd, &info) == 0 && info.st_size == 0) {
        output.discard();
        outcome.bytes_written = 0;
        return outcome;
    }
    if (output.rename_to_part()) outcome.target = output.path;
    return outcome;
}

FileOutcome give_up_copy(OutputFile& output, const std::string& why) {
    output.discard();
    FileOutcome outcome = not_done(FileAction::recovery, output.path, why);
    outcome.note = output.note;
    return outcome;
}

}  // namespace tallowin
