/*
 * Turns a path into an ImageFile that reads the disk inside it by position. For open_image,
 * detect_image_format picks the format; then a plain descriptor goes into a RawImage, or
 * open_container calls the opener for that format. The opener hands its handle or descriptors to
 * the object it returns, whose destructor releases them; until that hand-over, a failing opener
 * must release them itself. The library formats share LibraryImage, which receives the library's
 * close and read calls as functions. Failures to open are reported through ImageOpenFailure, later
 * read failures as -1 with the cause in error_.
 */
#include "disk/image_file.h"

#include "disk/device_access.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libewf.h>
#include <libqcow.h>
#include <libvhdi.h>
#include <libvmdk.h>

namespace tallowin {
namespace {

// Size of both the head and the tail probe. The tail check depends on it: a fixed VHD is
// recognised when its footer begins exactly this many bytes before the end of the file.
constexpr std::size_t kProbeBytes = 512;

bool starts_with(const std::array<unsigned char, kProbeBytes>& bytes, std::size_t have, std::string_view magic) {
    // The length test comes first so that a short file, whose unread probe bytes are still zero,
    // is not compared beyond what was read. The memcmp stays inside the array as long as a magic
    // is no longer than kProbeBytes.
    return have >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

// NAME.001 -> NAME.002 (same width); empty when the name has no numbered end.
std::string next_piece(const std::string& path) {
    const auto dot = path.rfind('.');
    // A missing dot and a dot at the very end both mean there is no number to raise.
    if (dot == std::string::npos || dot + 1 >= path.size()) return {};
    const std::string digits = path.substr(dot + 1);
    // At most six digits are accepted, so std::stoul below cannot overflow or throw. A dot in a
    // folder name is harmless: for "/a.001/disk" the text after the dot contains a slash and is
    // rejected here.
    if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    std::string next = std::to_string(std::stoul(digits) + 1);
    // The width must hold, so ".999" has no successor: 1000 needs four digits. Otherwise zeros
    // fill the gap: "disk.009" gives 10, padded by one zero to "disk.010".
    if (next.size() > digits.size()) return {};
    return path.substr(0, dot + 1) + std::string(digits.size() - next.size(), '0') + next;
}

bool is_first_piece(const std::string& path) {
    const auto dot = path.rfind('.');
    // The match is exact, so a split image is recognised from its three-digit first piece;
    // "disk.002" and "disk.0001" do not count.
    return dot != std::string::npos && path.compare(dot, std::string::npos, ".001") == 0;
}

// The text of a libyal error, its first line (the deepest cause; the others
// trace the library's own calls outwards), and frees it.
template <typename Error, typename Sprint, typename Free>
std::string error_text(Error*& error, Sprint sprint, Free free_error) {
    // A null error gives an empty text, which leaves the caller with the error code alone. The
    // pointer is taken by reference so that the caller's variable is cleared once the error is
    // freed and cannot be freed twice.
    if (!error) return {};
    std::array<char, 1024> text{};
    sprint(error, text.data(), text.size());
    free_error(&error);
    error = nullptr;
    std::string all(text.data());
    std::string first = all.substr(0, all.find('\n'));
    // "libvhdi_image_header_read_data: unsupported signature": the cause, without the function.
    if (const auto colon = first.find(": "); first.rfind("lib", 0) == 0 && colon != std::string::npos)
        first.erase(0, colon + 2);
    while (!first.empty() && (first.back() == '.' || first.back() == ' ' || first.back() == '\r')) first.pop_back();
    return first;
}

// Owns the descriptor it is given. Reads use pread, which ignores the file position, so the lseek
// calls in size and data_at_or_after do not disturb them.
class RawImage final : public ImageFile {
public:
    explicit RawImage(int fd) : fd_(fd) {}
    ~RawImage() override { ::close(fd_); }
    int64_t read_at(std::byte* destination, std::size_t count, int64_t offset) override {
        if (offset < 0) return error_ = EINVAL, -1;
        std::size_t done = 0;
        // pread may return fewer bytes than asked, so the loop goes on until the count is reached
        // or the end is met. An error after some bytes were read still returns -1, and the bytes
        // already in destination do not count.
        while (done < count) {
            const ssize_t n = ::pread(fd_, destination + done, count - done, offset + static_cast<int64_t>(done));
            if (n < 0) {
                if (errno == EINTR) continue;
                error_ = errno;
                return -1;
            }
            // End of the file or device: the caller gets the short count, which is 0 when offset
            // lies at or past the end.
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return static_cast<int64_t>(done);
    }
    int64_t size() const override {
        // Seeking to the end also works for a block device, for which stat reports a size of 0.
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        return end < 0 ? -1 : static_cast<int64_t>(end);
    }
    ImageFormat format() const override { return ImageFormat::raw; }
    int64_t data_at_or_after(int64_t offset) override {
        if (offset < 0) return offset;
        const off_t found = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
        // ENXIO says that no data follows offset, so the largest value tells the caller that
        // nothing is left. For other errors, such as a file system without SEEK_DATA, offset
        // itself is returned, which treats the place as data: slower, but nothing is skipped.
        if (found < 0) return errno == ENXIO ? std::numeric_limits<int64_t>::max() : offset;
        return std::max<int64_t>(found, offset);
    }

private:
    int fd_;
};

// The pieces of a split raw image, one after another.
class SplitRawImage final : public ImageFile {
public:
    // start is the piece's place in the joined disk, the sum of the lengths before it. read_at
    // relies on the pieces being in that order without gaps, and on length staying as it was at
    // opening.
    struct Piece {
        int fd;
        int64_t start;
        int64_t length;
    };
    explicit SplitRawImage(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {}
    ~SplitRawImage() override {
        for (const auto& piece : pieces_) ::close(piece.fd);
    }
    int64_t read_at(std::byte* destination, std::size_t count, int64_t offset) override {
        if (offset < 0) return error_ = EINVAL, -1;
        std::size_t done = 0;
        // Finds the first piece that ends after offset. With lengths 100, 100 and 50, offset 150
        // selects the second piece, which ends at 200. An offset of 250 or more selects none, and
        // the read returns 0.
        auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                      [](int64_t at, const Piece& p) { return at < p.start + p.length; });
        while (done < count && piece != pieces_.end()) {
            // Position inside the current piece. In the same example a read of 80 bytes at 150
            // takes 50 from position 50 of the second piece, then 30 from position 0 of the third
            // (150 + 50 - 200).
            const int64_t at = offset + static_cast<int64_t>(done) - piece->start;
            const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(count - done), piece->length - at));
            const ssize_t n = ::pread(piece->fd, destination + done, want, at);
            if (n < 0) {
                if (errno == EINTR) continue;
                error_ = errno;
                return -1;
            }
            // want is more than 0 while bytes of the piece remain, so 0 here is not the end of the
            // disk. Going on to the next piece would put its bytes at the wrong place.
            if (n == 0) {  // a piece shorter than when it was opened
                error_ = EIO;
                return -1;
            }
            done += static_cast<std::size_t>(n);
            // After a partial read the same piece is tried again from the new position; the
            // iterator moves on when all that was wanted from the piece has arrived.
            if (static_cast<std::size_t>(n) == want) ++piece;
        }
        return static_cast<int64_t>(done);
    }
    int64_t size() const override { return pieces_.empty() ? 0 : pieces_.back().start + pieces_.back().length; }
    ImageFormat format() const override { return ImageFormat::split_raw; }

private:
    std::vector<Piece> pieces_;
};

// A container read through its library. The libraries' handles are not
// shared between threads, so reads take turns.
template <typename Handle>
class LibraryImage final : public ImageFile {
public:
    LibraryImage(ImageFormat format, Handle* handle, int64_t size, std::function<void(Handle*)> close,
                 std::function<ssize_t(Handle*, void*, size_t, off64_t)> read)
        : format_(format), handle_(handle), size_(size), close_(std::move(close)), read_(std::move(read)) {}
    // The object owns the handle from construction on, and close_ must both close and free it.
    ~LibraryImage() override { close_(handle_); }
    int64_t read_at(std::byte* destination, std::size_t count, int64_t offset) override {
        if (offset < 0) return error_ = EINVAL, -1;
        // The end of the disk is settled here, before the library is asked. With count cut to what
        // remains, a result of 0 or less from read_ can be treated as damage instead of a normal
        // end.
        if (offset >= size_) return 0;
        count = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(count), size_ - offset));
        // Held for the whole loop, because one request may need several library calls on the same
        // handle.
        std::lock_guard lock(mutex_);
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = read_(handle_, destination + done, count - done, offset + static_cast<int64_t>(done));
            if (n <= 0) {  // the container is damaged where the disk's bytes should be
                error_ = EIO;
                return -1;
            }
            done += static_cast<std::size_t>(n);
        }
        return static_cast<int64_t>(done);
    }
    int64_t size() const override { return size_; }
    ImageFormat format() const override { return format_; }

private:
    ImageFormat format_;
    Handle* handle_;
    int64_t size_;
    std::function<void(Handle*)> close_;
    std::function<ssize_t(Handle*, void*, size_t, off64_t)> read_;
    std::mutex mutex_;
};

// Opens an E01 image from one segment's path: libewf_glob finds the names of the segment files
// that belong together, and the handle is opened on the whole list. The name list is freed on each
// way out after the glob has succeeded.
std::unique_ptr<ImageFile> open_ewf(const std::string& path, ImageOpenFailure& failure) {
    libewf_error_t* error = nullptr;
    const auto why = [&] { return error_text(error, libewf_error_backtrace_sprint, libewf_error_free); };
    char** names = nullptr;
    int count = 0;
    if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count, &error) != 1) {
        failure = {EIO, why()};
        return nullptr;
    }
    libewf_handle_t* handle = nullptr;
    size64_t bytes = 0;
    // Records how far the chain below came: a handle may exist without being open, and the cleanup
    // closes it only if it was opened.
    bool opened = false;
    if (libewf_handle_initialize(&handle, &error) == 1 &&
        (opened = libewf_handle_open(handle, names, count, LIBEWF_OPEN_READ, &error) == 1) &&
        libewf_handle_get_media_size(handle, &bytes, &error) == 1) {
        libewf_glob_free(names, count, nullptr);
        // Segments cut short or damaged: their chunks would read as garbage.
        if (libewf_handle_segment_files_corrupted(handle, nullptr) != 0) {
            // Any result but 0 leads here, so a check that itself fails also counts as damage. No
            // LibraryImage owns the handle yet, so it is closed and freed by hand.
            failure = {EIO, "its segment files are cut short or damaged"};
            libewf_handle_close(handle, nullptr);
            libewf_handle_free(&handle, nullptr);
            return nullptr;
        }
        // From here the image object owns the handle. The read function passes no error pointer,
        // so a later failure reaches the caller as plain EIO without the library's text.
        return std::make_unique<LibraryImage<libewf_handle_t>>(
            ImageFormat::ewf, handle, static_cast<int64_t>(bytes),
            [](libewf_handle_t* h) { libewf_handle_close(h, nullptr); libewf_handle_free(&h, nullptr); },
            [](libewf_handle_t* h, void* b, size_t n, off64_t at) { return libewf_handle_read_random(h, b, n, at, nullptr); });
    }
    // The step that broke the chain left its cause in error; why() turns it into text and frees
    // it.
    failure = {EIO, why()};
    if (opened) libewf_handle_close(handle, nullptr);
    if (handle) libewf_handle_free(&handle, nullptr);
    libewf_glob_free(names, count, nullptr);
    return nullptr;
}

// Serves both VHD and VHDX, since libvhdi reads either; format is stored just to be reported by
// the image.
std::unique_ptr<ImageFile> open_vhdi(const std::string& path, ImageFormat format, ImageOpenFailure& failure) {
    libvhdi_error_t* error = nullptr;
    libvhdi_file_t* file = nullptr;
    size64_t bytes = 0;
    uint32_t disk_type = 0;
    bool opened = false;
    if (libvhdi_file_initialize(&file, &error) == 1 &&
        (opened = libvhdi_file_open(file, path.c_str(), LIBVHDI_OPEN_READ, &error) == 1) &&
        libvhdi_file_get_disk_type(file, &disk_type, &error) == 1 &&
        libvhdi_file_get_media_size(file, &bytes, &error) == 1) {
        // Without its parent such a disk would lack the unchanged blocks, so it is refused with
        // ENOTSUP even though the library opened it. This branch falls through to the cleanup
        // below, as a library failure does.
        if (disk_type == LIBVHDI_DISK_TYPE_DIFFERENTIAL) {
            failure = {ENOTSUP, "a differencing disk holds only changes to its parent disk: open the parent disk"};
        } else {
            return std::make_unique<LibraryImage<libvhdi_file_t>>(
                format, file, static_cast<int64_t>(bytes),
                [](libvhdi_file_t* f) { libvhdi_file_close(f, nullptr); libvhdi_file_free(&f, nullptr); },
                [](libvhdi_file_t* f, void* b, size_t n, off64_t at) { return libvhdi_file_read_buffer_at_offset(f, b, n, at, nullptr); });
        }
    } else {
        failure = {EIO, error_text(error, libvhdi_error_backtrace_sprint, libvhdi_error_free)};
    }
    if (opened) libvhdi_file_close(file, nullptr);
    if (file) libvhdi_file_free(&file, nullptr);
    return nullptr;
}

// Why the extents a VMDK descriptor names cannot be opened safely; empty
// when each is a plain file name, which the library then looks for beside
// the descriptor. The library joins a name that holds a separator to the
// descriptor's folder with the wrong length, reading past the name, and a
// name with a folder in it could reach any file of the system: extents are
// files beside their descriptor, so nothing else is let through.
std::string vmdk_extent_refusal(libvmdk_handle_t* handle) {
    constexpr int kMaxExtents = 4096;
    constexpr std::size_t kMaxName = 255;
    int extents = 0;
    // A count of 0 is refused along with a failed query, so the loop below has at least one extent
    // to check.
    if (libvmdk_handle_get_number_of_extents(handle, &extents, nullptr) != 1 || extents <= 0)
        return "its descriptor names no extent";
    if (extents > kMaxExtents) return "its descriptor names too many extents";
    for (int index = 0; index < extents; ++index) {
        libvmdk_extent_descriptor_t* extent = nullptr;
        if (libvmdk_handle_get_extent_descriptor(handle, index, &extent, nullptr) != 1 || extent == nullptr)
            return "its descriptor has an unreadable extent line";
        int type = 0;
        std::string name;
        bool readable = libvmdk_extent_descriptor_get_type(extent, &type, nullptr) == 1;
        // A zero extent has no file behind it, so its name is neither read nor judged.
        if (readable && type != LIBVMDK_EXTENT_TYPE_ZERO) {
            std::size_t size = 0;
            // The size includes the closing null: more than 1 means at least one character, and
            // kMaxName + 1 = 256 allows names of up to 255 bytes.
            readable = libvmdk_extent_descriptor_get_utf8_filename_size(extent, &size, nullptr) == 1 &&
                       size > 1 && size <= kMaxName + 1;
            if (readable) {
                std::vector<uint8_t> text(size);
                readable = libvmdk_extent_descriptor_get_utf8_filename(extent, text.data(), text.size(), nullptr) == 1;
                name.assign(reinterpret_cast<const char*>(text.data()), strnlen(reinterpret_cast<const char*>(text.data()), text.size()));
            }
        }
        // Freed before the checks that may return, so that no refusal leaks the extent.
        libvmdk_extent_descriptor_free(&extent, nullptr);
        if (!readable) return "its descriptor has an extent without a usable file name";
        if (type == LIBVMDK_EXTENT_TYPE_ZERO) continue;
        const bool plain = !name.empty() && name != "." && name != ".." &&
                           std::none_of(name.begin(), name.end(), [](char c) {
                               // The cast matters where char is signed: bytes of 0x80 and above
                               // would be negative, thus below 0x20, and names with non-ASCII
                               // UTF-8 letters would be refused. "disk-s001.vmdk" passes,
                               // "sub/disk.vmdk" does not.
                               return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
                           });
        if (!plain) return "its descriptor names an extent that is not a file beside it";
    }
    return {};
}

std::unique_ptr<ImageFile> open_vmdk(const std::string& path, ImageOpenFailure& failure) {
    libvmdk_error_t* error = nullptr;
    libvmdk_handle_t* handle = nullptr;
    size64_t bytes = 0;
    bool opened = false;
    // The order of the chain below is a rule to keep: opening the handle reads the descriptor,
    // vmdk_extent_refusal then judges the names in it, and only after that may the library open
    // the extent files.
    std::string refusal;
    if (libvmdk_handle_initialize(&handle, &error) == 1 &&
        (opened = libvmdk_handle_open(handle, path.c_str(), LIBVMDK_OPEN_READ, &error) == 1) &&
        (refusal = vmdk_extent_refusal(handle)).empty() &&
        libvmdk_handle_open_extent_data_files(handle, &error) == 1 &&
        libvmdk_handle_get_media_size(handle, &bytes, &error) == 1) {
        return std::make_unique<LibraryImage<libvmdk_handle_t>>(
            ImageFormat::vmdk, handle, static_cast<int64_t>(bytes),
            [](libvmdk_handle_t* h) { libvmdk_handle_close(h, nullptr); libvmdk_handle_free(&h, nullptr); },
            [](libvmdk_handle_t* h, void* b, size_t n, off64_t at) { return libvmdk_handle_read_buffer_at_offset(h, b, n, at, nullptr); });
    }
    // A refusal comes with no library error, because the checks pass no error pointer, so its own
    // text is used. An empty refusal means that a library call failed and error holds the cause.
    failure = {EIO, refusal.empty() ? error_text(error, libvmdk_error_backtrace_sprint, libvmdk_error_free) : refusal};
    if (opened) libvmdk_handle_close(handle, nullptr);
    if (handle) libvmdk_handle_free(&handle, nullptr);
    return nullptr;
}

// Same pattern as the other library openers: on success the LibraryImage takes the file over, on
// failure the text is taken first, then the file is closed if opened and freed if created.
std::unique_ptr<ImageFile> open_qcow(const std::string& path, ImageOpenFailure& failure) {
    libqcow_error_t* error = nullptr;
    libqcow_file_t* file = nullptr;
    size64_t bytes = 0;
    bool opened = false;
    if (libqcow_file_initialize(&file, &error) == 1 &&
        (opened = libqcow_file_open(file, path.c_str(), LIBQCOW_OPEN_READ, &error) == 1) &&
        libqcow_file_get_media_size(file, &bytes, &error) == 1) {
        return std::make_unique<LibraryImage<libqcow_file_t>>(
            ImageFormat::qcow, file, static_cast<int64_t>(bytes),
            [](libqcow_file_t* f) { libqcow_file_close(f, nullptr); libqcow_file_free(&f, nullptr); },
            [](libqcow_file_t* f, void* b, size_t n, off64_t at) { return libqcow_file_read_buffer_at_offset(f, b, n, at, nullptr); });
    }
    failure = {EIO, error_text(error, libqcow_error_backtrace_sprint, libqcow_error_free)};
    if (opened) libqcow_file_close(file, nullptr);
    if (file) libqcow_file_free(&file, nullptr);
    return nullptr;
}

std::unique_ptr<ImageFile> open_split(const std::string& path, ImageOpenFailure& failure) {
    std::vector<SplitRawImage::Piece> pieces;
    int64_t start = 0;
    // Follows the numbers upward from path and stops at the first missing one, or when next_piece
    // runs out of digits.
    for (std::string name = path; !name.empty(); name = next_piece(name)) {
        const int fd = open_source_fd(name, O_RDONLY);
        // A missing file ends the series only after at least one piece was opened; a missing first
        // piece is a failure. Other errors, such as a refused permission, fail the whole image,
        // since stopping there would present a disk that is too short.
        if (fd < 0 && errno == ENOENT && !pieces.empty()) break;  // the last piece was the one before
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            failure = {fd < 0 ? errno : EINVAL, fd < 0 ? std::string{} : name + " is not a file"};
            if (fd >= 0) ::close(fd);
            // The pieces opened so far have no owner until SplitRawImage is built, so they are
            // closed here.
            for (const auto& piece : pieces) ::close(piece.fd);
            return nullptr;
        }
        pieces.push_back({fd, start, static_cast<int64_t>(info.st_size)});
        // The next piece begins where this one ends: lengths 100, 100 and 50 give starts 0, 100
        // and 200.
        start += info.st_size;
    }
    return std::make_unique<SplitRawImage>(std::move(pieces));
}

}  // namespace

const char* image_format_name(ImageFormat format) {
    switch (format) {
    case ImageFormat::raw: return "raw";
    case ImageFormat::split_raw: return "split raw";
    case ImageFormat::ewf: return "E01";
    case ImageFormat::vhd: return "VHD";
    case ImageFormat::vhdx: return "VHDX";
    case ImageFormat::vmdk: return "VMDK";
    case ImageFormat::qcow: return "QCOW2";
    }
    // Reached by a value outside the enumerators, since each of those returns above.
    return "raw";
}

// Signatures at the head are tried first, then the VHD footer at the tail, then the name. A
// container that happens to be called NAME.001 is therefore opened as a container and not as a
// split raw image.
ImageFormat detect_image_format(const std::string& path) {
    // Only a file can be a container: a device is not opened to find out.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return ImageFormat::raw;
    const int fd = open_source_fd(path, O_RDONLY);
    if (fd < 0) return ImageFormat::raw;
    std::array<unsigned char, kProbeBytes> head{}, tail{};
    ssize_t have = -1, tail_have = -1;
    // Checked again on the open descriptor, because the path may name something else since the
    // stat. If so, have stays -1 and the answer is raw.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        have = ::pread(fd, head.data(), head.size(), 0);
        if (info.st_size >= static_cast<off_t>(kProbeBytes))
            tail_have = ::pread(fd, tail.data(), tail.size(), info.st_size - static_cast<off_t>(kProbeBytes));
    }
    ::close(fd);
    if (have <= 0) return ImageFormat::raw;
    const auto n = static_cast<std::size_t>(have);
    // The length 8 is spelled out because both signatures end in a zero byte, which a string_view
    // made from the bare literal would leave out.
    if (starts_with(head, n, std::string_view("EVF\x09\x0d\x0a\xff\x00", 8)) ||
        starts_with(head, n, std::string_view("EVF2\x0d\x0a\x81\x00", 8)))
        return ImageFormat::ewf;
    if (starts_with(head, n, "vhdxfile")) return ImageFormat::vhdx;
    if (starts_with(head, n, "conectix")) return ImageFormat::vhd;
    if (starts_with(head, n, "KDMV") || starts_with(head, n, "COWD") || starts_with(head, n, "# Disk DescriptorFile"))
        return ImageFormat::vmdk;
    if (starts_with(head, n, "QFI\xfb")) return ImageFormat::qcow;
    if (tail_have == static_cast<ssize_t>(kProbeBytes) && starts_with(tail, kProbeBytes, "conectix"))
        return ImageFormat::vhd;  // a fixed VHD: the disk's bytes, then the footer
    // Both pieces must exist: a lone NAME.001 is read as an ordinary raw file.
    if (is_first_piece(path) && ::access(next_piece(path).c_str(), F_OK) == 0) return ImageFormat::split_raw;
    return ImageFormat::raw;
}

std::unique_ptr<ImageFile> open_container(const std::string& path, ImageFormat format, ImageOpenFailure& failure) {
    // Cleared first so that a raw format returns nullptr with code 0, which is how callers tell it
    // from a failure.
    failure = {};
    switch (format) {
    case ImageFormat::raw: return nullptr;
    case ImageFormat::split_raw: return open_split(path, failure);
    case ImageFormat::ewf: return open_ewf(path, failure);
    case ImageFormat::vhd:
    case ImageFormat::vhdx: return open_vhdi(path, format, failure);
    case ImageFormat::vmdk: return open_vmdk(path, failure);
    case ImageFormat::qcow: return open_qcow(path, failure);
    }
    return nullptr;
}

std::unique_ptr<ImageFile> open_image(const std::string& path, ImageOpenFailure& failure) {
    const ImageFormat format = detect_image_format(path);
    // open_container is not called for raw, so a nullptr passed on from here is a failure with its
    // code set.
    if (format != ImageFormat::raw) return open_container(path, format, failure);
    failure = {};
    // Detection also answers raw for a missing or unreadable file, so it is this open that finds
    // the real error. errno is stored right after it, before another call can change it.
    const int fd = open_source_fd(path, O_RDONLY, &failure.reason);
    if (fd < 0) {
        failure.code = errno;
        return nullptr;
    }
    // The RawImage now owns the descriptor and closes it when destroyed.
    return std::make_unique<RawImage>(fd);
}

}  // namespace tallowin
