#pragma once
// Disk images as people hold them: raw files and devices, raw images split
// into numbered pieces (disk.001, disk.002, ...), and the containers of
// forensic and virtual-machine tools (E01, VHD/VHDX, VMDK, QCOW2), read
// through the libraries made for them. A container is recognised by its
// content, whatever its name; every one of them is opened read-only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tallowin {

enum class ImageFormat { raw, split_raw, ewf, vhd, vhdx, vmdk, qcow };

// "raw", "split raw", "E01", "VHD", "VHDX", "VMDK", "QCOW2".
const char* image_format_name(ImageFormat format);

// The format of the file at `path` from its first and last bytes; raw for a
// device, an unreadable file or one no container claims. A readable file
// named NAME.001 whose NAME.002 exists beside it is a split raw image.
ImageFormat detect_image_format(const std::string& path);

// One opened image: positional reads of the disk it holds. A read past the
// end is short; -1 is a failure, with the system's error code in error().
class ImageFile {
public:
    virtual ~ImageFile() = default;
    virtual int64_t read_at(std::byte* destination, std::size_t count, int64_t offset) = 0;
    virtual int64_t size() const = 0;
    virtual ImageFormat format() const = 0;
    // As RawVolume::data_at_or_after: past the holes of a sparse raw image.
    virtual int64_t data_at_or_after(int64_t offset) { return offset; }
    int error() const { return error_; }

protected:
    int error_ = 0;
};

struct ImageOpenFailure {
    int code = 0;         // the system's error code
    std::string reason;   // why, in words, when a container's library said more than the code
};

// Opens the disk inside `path` for reading: a container through its library,
// the pieces of a split raw image as one; nullptr for a raw file or a device
// (read those directly) and for a failure, told apart by `failure.code`.
std::unique_ptr<ImageFile> open_container(const std::string& path, ImageFormat format, ImageOpenFailure& failure);

// Any source for reading, raw ones included; nullptr with `failure` set.
std::unique_ptr<ImageFile> open_image(const std::string& path, ImageOpenFailure& failure);

}  // namespace tallowin
