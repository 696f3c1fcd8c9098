#pragma once
// The end of a recovery's copy into its output file, the same for every
// engine: what stays on the target and what the outcome says.
#include <cstdint>

#include "core/file_outcome.h"
#include "core/output_file.h"
#include "core/session.h"

namespace tallowin {

// Ends the copy of `size` bytes that `tally` describes. The file gets its
// full length (zeros at the end were left as a hole), or, when that is more
// than the target can hold, ends with the system's error. A copy cut short
// by a write error or by Stop never stays under the real name, where it
// would pass for a whole file: nothing written, it is removed; else it is
// kept as "NAME.part", which the outcome names. A file kept whole or
// incomplete takes `file`'s modification time when the session restores
// times, set through its descriptor before it is closed, so that no link
// swapped into the folders above it since it was created is followed.
FileOutcome finish_copy(const Session& session, const FileInfo& file, OutputFile& output, CopyTally tally,
                        int64_t size);

// Ends a recovery that copied nothing: an empty output file would only mislead.
FileOutcome give_up_copy(OutputFile& output, const std::string& why);

}  // namespace tallowin
