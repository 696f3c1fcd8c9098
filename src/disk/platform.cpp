/*
 * Turns drive letters into open byte sources and serves positional reads, writes, sizes and hole
 * queries on them. An open runs from open_volume through open_source to open_unpatched_source,
 * which picks an implementation by the kind of source; on the way back the result may be wrapped
 * to patch its first bytes, to share a held source or to report reads. Failures are recorded in
 * the Platform, which volumes reach by reference, so a volume must not outlive its Platform. A
 * changed mapping drops the held volume, so the next open for reading sees the change.
 */
#include "disk/platform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "disk/device_access.h"
#include "disk/image_file.h"

namespace tallowin {
namespace {

// 'C' and 'c' both give 'c', the key form of sources_, held_ and read_errors_. The inner cast is
// needed because tolower is undefined for negative char values other than EOF.
char normalize(char letter) { return static_cast<char>(std::tolower(static_cast<unsigned char>(letter))); }

// Serves a file or block device through one descriptor. Callers' offsets are relative to the
// volume, and start_ is added before each system call. A length_ of 0 sets no limit, so the volume
// runs to the end of the source.
class FileVolume final : public RawVolume {
public:
    // Takes ownership of fd, which the destructor closes, so nobody else may close it.
    FileVolume(int fd, Platform& platform, char letter, int64_t start, int64_t length)
        : fd_(fd), platform_(platform), letter_(letter), start_(start), length_(length) {}
    ~FileVolume() override { ::close(fd_); }

    // Loops until count bytes have arrived, the source ends or a read fails. A short result
    // therefore means the end of the source or of the window, while an error gives -1 even if
    // earlier rounds already filled part of destination.
    int64_t read_at(std::byte* destination, std::size_t count, int64_t offset) override {
        // window() may shrink count, so everything below works with the trimmed value.
        if (!window(count, offset)) return fail(EINVAL);
        if (count == 0) return 0;
        offset += start_;
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::pread(fd_, destination + done, count - done, offset + static_cast<int64_t>(done));
            if (n < 0) {
                // A signal interrupted the call before it moved a byte, so the same range is tried
                // again.
                if (errno == EINTR) continue;
                // Reported through note_read_failure rather than set_last_error, so that an EIO is
                // also counted against the letter.
                platform_.note_read_failure(letter_, errno);
                return -1;
            }
            if (n == 0) break;  // end of the source
            done += static_cast<std::size_t>(n);
        }
        return static_cast<int64_t>(done);
    }

    void will_read(std::size_t count, int64_t offset) override {
        if (offset < 0 || !window(count, offset)) return;
        ::posix_fadvise(fd_, static_cast<off_t>(start_ + offset), static_cast<off_t>(count), POSIX_FADV_WILLNEED);
    }

    int64_t data_at_or_after(int64_t offset) override {
        // The second test keeps start_ + offset from overflowing. Both cases give the offset back,
        // the answer of a source that cannot tell.
        if (offset < 0 || offset > std::numeric_limits<int64_t>::max() - start_) return offset;
        const off_t found = ::lseek(fd_, static_cast<off_t>(start_ + offset), SEEK_DATA);
        // ENXIO is how lseek says that no data lies at or after the position. Any other error
        // gives the offset back, so the caller reads on instead of skipping bytes that may matter.
        if (found < 0) return errno == ENXIO ? std::numeric_limits<int64_t>::max() : offset;
        const int64_t relative = static_cast<int64_t>(found) - start_;
        // Data beyond the window belongs to something else in the larger source. With start_ 1000
        // and length_ 500, data found at 1600 is relative 600, so nothing but holes is left for
        // this volume.
        if (length_ > 0 && relative >= length_) return std::numeric_limits<int64_t>::max();
        return std::max(relative, offset);
    }

    // Unlike read_at, a failure after some progress returns the bytes already written, so a result
    // below count must be taken as an incomplete write. A result of -1 means nothing was written.
    int64_t write_at(const std::byte* source, std::size_t count, int64_t offset) override {
        if (!window(count, offset)) return fail(EINVAL);
        // A write that the window trims to nothing has nowhere to go and is an error, where
        // read_at reports a plain end. A caller's own request for zero bytes gets ENOSPC too.
        if (count == 0) return fail(ENOSPC);
        offset += start_;
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::pwrite(fd_, source + done, count - done, offset + static_cast<int64_t>(done));
            if (n < 0) {
                if (errno == EINTR) continue;
                platform_.set_last_error(errno);
                return done > 0 ? static_cast<int64_t>(done) : -1;
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return static_cast<int64_t>(done);
    }

    // Asks the kernel for a block device's size, because st_size does not give it. A file of 10000
    // bytes with start_ 4000 and length_ 8000 gives 6000: what is really there wins over the
    // mapped length.
    int64_t size() const override {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) return -1;
        int64_t bytes = -1;
        if (S_ISREG(info.st_mode)) {
            bytes = info.st_size;
        } else if (S_ISBLK(info.st_mode)) {
            uint64_t device_bytes = 0;
            if (::ioctl(fd_, BLKGETSIZE64, &device_bytes) != 0) return -1;
            bytes = static_cast<int64_t>(device_bytes);
        } else {
            return -1;
        }
        // A start beyond the source's end becomes 0; a negative result would read as an unknown
        // size.
        bytes = std::max<int64_t>(0, bytes - start_);
        return length_ > 0 ? std::min(bytes, length_) : bytes;
    }

private:
    // Cuts a transfer to the volume's window; false for a negative offset.
    bool window(std::size_t& count, int64_t offset) const {
        if (offset < 0) return false;
        // With length_ 1000, a count of 512 at offset 900 becomes 100, and at offset 1000 or later
        // it becomes 0. Comparing with length_ - offset avoids the sum of offset and count, which
        // could overflow.
        if (length_ > 0) count = offset >= length_ ? 0 : static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(count), length_ - offset));
        return true;
    }
    int64_t fail(int code) {
        platform_.set_last_error(code);
        return -1;
    }
    int fd_;
    Platform& platform_;
    char letter_;
    int64_t start_;
    int64_t length_;
};

// Serves an image held in memory. The buffer is shared with the mapping, so a write is seen by
// later opens and by whoever else holds the image. The unreadable ranges are copied, so a range
// added later does not reach a volume that is already open.
class MemoryVolume final : public RawVolume {
public:
    MemoryVolume(const VolumeSource& source, Platform& platform, char letter)
        : image_(source.memory), unreadable_(source.unreadable), platform_(platform), letter_(letter) {}

    int64_t read_at(std::byte* destination, std::size_t count, int64_t offset) override {
        if (offset < 0) return fail(EINVAL);
        // Both ranges are half-open. With 512 bad bytes at 1024, a read of 512 bytes at 512
        // succeeds, while one of 513 bytes fails as a whole and copies nothing.
        for (const auto& [bad_offset, bad_length] : unreadable_)
            if (offset < bad_offset + bad_length && bad_offset < offset + static_cast<int64_t>(count)) {
                platform_.note_read_failure(letter_, EIO);
                return -1;
            }
        const auto size = image_->size();
        const auto start = static_cast<uint64_t>(offset);
        if (start >= size) return 0;
        // The test above rules out start >= size, so the subtraction cannot wrap. In an image of
        // 1000 bytes, a read of 512 at 900 gives 100.
        const std::size_t n = std::min<uint64_t>(count, size - start);
        std::memcpy(destination, image_->data() + start, n);
        return static_cast<int64_t>(n);
    }

    int64_t write_at(const std::byte* source, std::size_t count, int64_t offset) override {
        if (offset < 0) return fail(EINVAL);
        const auto size = image_->size();
        const auto start = static_cast<uint64_t>(offset);
        // The image does not grow. A write starting at or past its end fails, and one that crosses
        // the end is cut and returns the smaller count.
        if (start >= size) return fail(ENOSPC);
        const std::size_t n = std::min<uint64_t>(count, size - start);
        std::memcpy(image_->data() + start, source, n);
        return static_cast<int64_t>(n);
    }

    int64_t size() const override { return static_cast<int64_t>(image_->size()); }
    // Nothing is stored past the image's end, as for a file.
    int64_t data_at_or_after(int64_t offset) override {
        return offset >= size() ? std::numeric_limits<int64_t>::max() : offset;
    }

private:
    int64_t fail(int code) {
        platform_.set_last_error(code);
        return -1;
    }
    std::shared_ptr<std::vector<std::byte>> image_;
    std::vector<std::pair<int64_t, int64_t>> unreadable_;
    Platform& platform_;
    char letter_;
};

// The disk inside a container or a split raw image, through its reader; a
// volume's window as for a file. Nothing is ever written to it.
class ContainerVolume final : public RawVolume {
public:
    // Takes over the image reader, which lives exactly as long as this volume.
    ContainerVolume(std::unique_ptr<ImageFile> image, Platform& platform, int64_t start, int64_t length)
        : image_(std::move(image)), platform_(platform), start_(start), length_(length) {}

    int64_t read_at(std::byte* destination, std::size_t count, int64_t offset) override {
        if (offset < 0) return fail(EINVAL);
        if (length_ > 0) count = offset >= length_ ? 0 : static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(count), length_ - offset));
        if (count == 0) return 0;
        const int64_t n = image_->read_at(destination, count, start_ + offset);
        // A container's library fails where the container is damaged, which
        // says nothing of the medium beneath: not counted as a read error.
        return n < 0 ? fail(image_->error()) : n;
    }
    // open_unpatched_source refuses to open a container for writing, so this answers a write
    // attempted through a volume that was opened for reading.
    int64_t write_at(const std::byte*, std::size_t, int64_t) override { return fail(EROFS); }
    int64_t data_at_or_after(int64_t offset) override {
        if (offset < 0 || offset > std::numeric_limits<int64_t>::max() - start_) return offset;
        const int64_t found = image_->data_at_or_after(start_ + offset);
        // Tested before the subtraction, because INT64_MAX less start_ would look like an ordinary
        // offset and no longer mean that no data follows.
        if (found == std::numeric_limits<int64_t>::max()) return found;
        const int64_t relative = found - start_;
        if (length_ > 0 && relative >= length_) return std::numeric_limits<int64_t>::max();
        return std::max(relative, offset);
    }
    int64_t size() const override {
        const int64_t bytes = image_->size();
        if (bytes < 0) return -1;
        const int64_t inside = std::max<int64_t>(0, bytes - start_);
        return length_ > 0 ? std::min(inside, length_) : inside;
    }

private:
    int64_t fail(int code) {
        platform_.set_last_error(code);
        return -1;
    }
    std::unique_ptr<ImageFile> image_;
    Platform& platform_;
    int64_t start_;
    int64_t length_;
};

// A read-only share of a held source.
class SharedVolume final : public RawVolume {
public:
    // Each open for reading of a held letter gets its own share of one source. The shared
    // reference keeps the source open for a volume still in use after the hold has ended or the
    // mapping has changed; the last reference closes it.
    explicit SharedVolume(std::shared_ptr<RawVolume> volume) : volume_(std::move(volume)) {}
    int64_t read_at(std::byte* destination, std::size_t count, int64_t offset) override {
        return volume_->read_at(destination, count, offset);
    }
    int64_t write_at(const std::byte* source, std::size_t count, int64_t offset) override {
        return volume_->write_at(source, count, offset);
    }
    int64_t size() const override { return volume_->size(); }
    int64_t data_at_or_after(int64_t offset) override { return volume_->data_at_or_after(offset); }
    void will_read(std::size_t count, int64_t offset) override { volume_->will_read(count, offset); }

private:
    std::shared_ptr<RawVolume> volume_;
};

// A source whose reads are reported to an observer first.
class ObservedVolume final : public RawVolume {
public:
    // Copies the observer, so setting another one on the Platform does not affect volumes that are
    // already open.
    ObservedVolume(std::unique_ptr<RawVolume> volume, char letter, const Platform::ReadObserver& observer)
        : volume_(std::move(volume)), letter_(letter), observer_(observer) {}
    int64_t read_at(std::byte* destination, std::size_t count, int64_t offset) override {
        observer_(letter_, offset, count);
        return volume_->read_at(destination, count, offset);
    }
    int64_t write_at(const std::byte* source, std::size_t count, int64_t offset) override {
        return volume_->write_at(source, count, offset);
    }
    int64_t size() const override { return volume_->size(); }
    int64_t data_at_or_after(int64_t offset) override { return volume_->data_at_or_after(offset); }
    void will_read(std::size_t count, int64_t offset) override { volume_->will_read(count, offset); }

private:
    std::unique_ptr<RawVolume> volume_;
    char letter_;
    Platform::ReadObserver observer_;
};

// A volume read with other bytes in place of its first ones.
class BootRegionVolume final : public RawVolume {
public:
    BootRegionVolume(std::unique_ptr<RawVolume> volume, std::shared_ptr<const std::vector<std::byte>> region)
        : volume_(std::move(volume)), region_(std::move(region)) {}
    // Reads the volume first and then overlays the region, so a failed read stays a failure and no
    // more than the bytes really delivered are replaced.
    int64_t read_at(std::byte* destination, std::size_t count, int64_t offset) override {
        const int64_t got = volume_->read_at(destination, count, offset);
        const auto region_end = static_cast<int64_t>(region_->size());
        if (got <= 0 || offset >= region_end || offset < 0) return got;
        // With a region of 8192 bytes, a read of 512 at offset 8000 has its first 192 bytes
        // replaced and keeps the volume's own for the other 320.
        const int64_t end = std::min(offset + got, region_end);
        std::memcpy(destination, region_->data() + offset, static_cast<std::size_t>(end - offset));
        return got;
    }
    int64_t write_at(const std::byte*, std::size_t, int64_t) override { return -1; }
    int64_t size() const override { return volume_->size(); }
    // Replaced bytes count as data even where the volume beneath has a hole, so a caller that
    // skips holes still reads them.
    int64_t data_at_or_after(int64_t offset) override {
        return offset < static_cast<int64_t>(region_->size()) ? offset : volume_->data_at_or_after(offset);
    }
    void will_read(std::size_t count, int64_t offset) override { volume_->will_read(count, offset); }

private:
    std::unique_ptr<RawVolume> volume_;
    std::shared_ptr<const std::vector<std::byte>> region_;
};

}  // namespace

// The device is given a Platform still under construction. vwin32_ is declared last, so the other
// members are ready by then and are destroyed after it; keep it last.
Platform::Platform() : vwin32_(std::make_unique<Vwin32Device>(*this)) {}
Platform::~Platform() = default;

// The whole record is replaced, so a boot region or unreadable ranges set earlier for the letter
// are gone.
void Platform::map_drive(char letter, std::string path, int64_t offset, int64_t length) {
    sources_[normalize(letter)] = VolumeSource{std::move(path), nullptr, false, {}, offset, length, nullptr};
    forget_held_volume(letter);
}

void Platform::map_memory(char letter, std::shared_ptr<std::vector<std::byte>> image, bool read_only) {
    sources_[normalize(letter)] = VolumeSource{{}, std::move(image), read_only, {}, 0, 0, nullptr};
    forget_held_volume(letter);
}

void Platform::unmap(char letter) {
    sources_.erase(normalize(letter));
    forget_held_volume(letter);
}

// Does nothing to a letter that is not mapped. Volumes already open keep the old region through
// their shared pointer.
void Platform::replace_boot_region(char letter, std::vector<std::byte> bytes) {
    if (const auto found = sources_.find(normalize(letter)); found != sources_.end())
        found->second.boot_region =
            bytes.empty() ? nullptr : std::make_shared<const std::vector<std::byte>>(std::move(bytes));
    forget_held_volume(letter);
}

void Platform::add_unreadable_range(char letter, int64_t offset, int64_t length) {
    if (const auto found = sources_.find(normalize(letter)); found != sources_.end())
        found->second.unreadable.emplace_back(offset, length);
    forget_held_volume(letter);
}

void Platform::note_read_failure(char letter, int code) {
    last_error_ = code;
    // Other codes say nothing about the state of the medium, so they set the last error without
    // being counted.
    if (code == EIO) ++read_errors_[normalize(letter)];
}

int64_t Platform::read_errors(char letter) const {
    const auto found = read_errors_.find(normalize(letter));
    return found == read_errors_.end() ? 0 : found->second;
}

void Platform::clear_read_errors(char letter) { read_errors_.erase(normalize(letter)); }

// The first hold creates an entry without a volume; the source is not opened until something asks
// to read it. Holds are counted, so each needs its own release.
void Platform::hold(char letter) { ++held_[normalize(letter)].holders; }

// With two holders, the first release leaves the source open and the second erases the entry with
// its reference to the volume. The device copies go when no letter at all is held any more.
void Platform::release(char letter) {
    const auto found = held_.find(normalize(letter));
    if (found != held_.end() && --found->second.holders <= 0) held_.erase(found);
    if (held_.empty()) drop_device_copies();  // a scan or a batch is over
}

// A changed source is opened afresh on the next read.
void Platform::forget_held_volume(char letter) {
    // The entry and its count stay, because the holders will still call release. Erasing it here
    // would end the hold early.
    if (const auto found = held_.find(normalize(letter)); found != held_.end()) found->second.volume.reset();
}

// The pointer leads into sources_: unmapping the letter invalidates it, and mapping the letter
// again changes what it points to.
const VolumeSource* Platform::source(char letter) const {
    const auto found = sources_.find(normalize(letter));
    return found == sources_.end() ? nullptr : &found->second;
}

// Letters come out in lower case and ascending order, as the map keeps its keys.
std::vector<char> Platform::mapped_letters() const {
    std::vector<char> letters;
    for (const auto& [letter, source] : sources_) letters.push_back(letter);
    return letters;
}

std::unique_ptr<RawVolume> Platform::open_volume(char letter, bool for_write) {
    const auto held = for_write ? held_.end() : held_.find(normalize(letter));
    // Opens for writing and letters without a hold come this way, each with a source of its own.
    if (held == held_.end()) return observed(letter, open_source(letter, for_write));
    if (!held->second.volume) {
        auto opened = open_source(letter, false);
        if (!opened) return nullptr;
        held->second.volume = std::move(opened);
    }
    // The held source is kept without an observer and each share is wrapped as it is handed out,
    // so a read is reported once and a newly set observer takes effect at the next open.
    return observed(letter, std::make_unique<SharedVolume>(held->second.volume));
}

std::unique_ptr<RawVolume> Platform::observed(char letter, std::unique_ptr<RawVolume> volume) {
    if (!volume || !read_observer_) return volume;
    return std::make_unique<ObservedVolume>(std::move(volume), normalize(letter), read_observer_);
}

int64_t Platform::source_bytes(char letter) {
    // This is a probe: the saved code is put back after the open, so a failure here does not
    // replace an error the caller has yet to report.
    const int saved_error = last_error_;
    const auto volume = open_volume(letter, false);
    last_error_ = saved_error;
    return volume ? volume->size() : -1;
}

int64_t Platform::data_at_or_after(char letter, int64_t offset) {
    const int saved_error = last_error_;
    const auto volume = open_volume(letter, false);
    last_error_ = saved_error;
    return volume ? volume->data_at_or_after(offset) : offset;
}

std::string read_only_reason(ImageFormat format) {
    return format == ImageFormat::split_raw
               ? std::string("a split raw image is opened read-only: nothing is written to it")
               : std::string(format == ImageFormat::ewf ? "an " : "a ") + image_format_name(format) +
                     " image is opened read-only: nothing is written to evidence or to a virtual machine's disk";
}

// Examines the path on each call, with nothing cached. An unmapped letter also gives raw, so raw
// does not show that a source exists.
ImageFormat Platform::source_format(char letter) const {
    const VolumeSource* source = this->source(letter);
    if (!source || source->memory || source->path.empty()) return ImageFormat::raw;
    return detect_image_format(source->path);
}

std::unique_ptr<RawVolume> Platform::open_source(char letter, bool for_write) {
    const VolumeSource* source = this->source(letter);
    if (source && source->boot_region) {
        if (for_write) {
            last_error_ = EROFS;
            last_error_text_ = "its boot sector is damaged and only its copy is read: nothing is written to it";
            return nullptr;
        }
        auto volume = open_unpatched_source(letter, false);
        if (!volume) return nullptr;
        // The region is shared with the mapping, so it stays valid for this volume if the mapping
        // drops it.
        return std::make_unique<BootRegionVolume>(std::move(volume), source->boot_region);
    }
    return open_unpatched_source(letter, for_write);
}

// The order of the tests matters. Memory comes first because such a source has an empty path.
// Containers come next, since opening one as a plain file would serve its stored bytes instead of
// the disk inside. What is left is opened by descriptor.
std::unique_ptr<RawVolume> Platform::open_unpatched_source(char letter, bool for_write) {
    const VolumeSource* source = this->source(letter);
    if (!source) {
        last_error_ = ENOENT;
        return nullptr;
    }
    if (source->memory) {
        if (for_write && source->read_only) {
            last_error_ = EROFS;
            return nullptr;
        }
        return std::make_unique<MemoryVolume>(*source, *this, letter);
    }
    last_error_text_.clear();
    if (const ImageFormat format = detect_image_format(source->path); format != ImageFormat::raw) {
        if (for_write) {
            last_error_ = EROFS;
            last_error_text_ = read_only_reason(format);
            return nullptr;
        }
        ImageOpenFailure failure;
        auto image = open_container(source->path, format, failure);
        if (!image) {
            // A failure without a code becomes EIO, so that last_error() does not show 0 after a
            // failed open.
            last_error_ = failure.code ? failure.code : EIO;
            last_error_text_ = std::string("not a readable ") + image_format_name(format) + " image" +
                               (failure.reason.empty() ? std::string{} : ": " + failure.reason);
            return nullptr;
        }
        return std::make_unique<ContainerVolume>(std::move(image), *this, source->offset, source->length);
    }
    int flags = for_write ? O_RDWR : O_RDONLY;
    if (for_write) {
        struct stat info {};
        // On Linux, O_EXCL without O_CREAT makes opening a block device fail with EBUSY while it
        // is mounted or otherwise claimed. It is added for block devices alone, as its effect on
        // other files is undefined without O_CREAT.
        if (::stat(source->path.c_str(), &info) == 0 && S_ISBLK(info.st_mode)) flags |= O_EXCL;
    }
    std::string why;
    const int fd = open_source_fd(source->path, flags, &why);
    if (fd < 0) {
        // errno is saved before another call can change it, and the text below is built from the
        // saved value.
        last_error_ = errno;
        if (!why.empty()) last_error_text_ = std::string("cannot be opened: ") + std::strerror(last_error_) + "; " + why;
        return nullptr;
    }
    return std::make_unique<FileVolume>(fd, *this, letter, source->offset, source->length);
}

}  // namespace tallowin
