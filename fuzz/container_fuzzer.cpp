// A disk-image container (E01, VHD/VHDX, VMDK, QCOW2) read through its
// library: the input is put in an in-memory file, recognised, opened, and a
// few bounded reads are made at its start, its middle and its end. Every
// failure must be an answer, never a crash or a hang.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "disk/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tallowin;
    const int fd = ::memfd_create("container", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        const ImageFormat format = detect_image_format(path);
        ImageOpenFailure failure;
        if (format != ImageFormat::raw && format != ImageFormat::split_raw) {
            if (const auto image = open_container(path, format, failure)) {
                std::vector<std::byte> buffer(4096);
                const int64_t bytes = image->size();
                for (const int64_t at : {int64_t{0}, std::max<int64_t>(0, bytes / 2), std::max<int64_t>(0, bytes - 1024)}) {
                    const int64_t n = image->read_at(buffer.data(), buffer.size(), at);
                    if (n > static_cast<int64_t>(buffer.size())) __builtin_trap();
                }
            } else if (failure.code == 0) {
                __builtin_trap();  // a failure without a reason
            }
        }
    }
    ::close(fd);
    return 0;
}
