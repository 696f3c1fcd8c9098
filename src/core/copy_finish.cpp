#include "core/copy_finish.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace tallowin {

FileOutcome finish_copy(const Session& session, OutputFile& output, CopyTally tally, int64_t size) {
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
