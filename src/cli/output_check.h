#pragma once
// Whether the listing reached standard output: a full device or a reader that
// went away must not end in exit status 0.
#include <ostream>

namespace tallowin {

// Flushes `out` (standard output) and tells whether every byte was written;
// when not, one line on standard error names the system's reason
// ("No space left on device", "Broken pipe").
bool output_written(std::ostream& out);

}  // namespace tallowin
