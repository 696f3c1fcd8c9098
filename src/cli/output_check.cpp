#include "cli/output_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace tallowin {

bool output_written(std::ostream& out) {
    // A stream that failed earlier writes nothing more, so errno still holds
    // the reason of that failure; otherwise the flush below sets it.
    int reason = out ? 0 : errno;
    errno = 0;
    out.flush();
    const bool flushed = std::fflush(stdout) == 0;
    if (reason == 0) reason = errno;
    if (out && flushed && !std::ferror(stdout)) return true;
    std::cerr << "tallowin-cli: cannot write the output: " << (reason != 0 ? std::strerror(reason) : "write error")
              << '\n';
    return false;
}

}  // namespace tallowin
