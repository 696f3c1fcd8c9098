#pragma once
// The platform layer beneath volume access. A drive letter names a source:
// a disk-image file, a block device, or (for tests and fuzzers) an image held
// in memory. Every access opens the source, works and closes it again,
// unless a SourceHold keeps it open for the length of a scan or a recovery.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/image_file.h"
#include "disk/vwin32.h"

namespace tallowin {

// The platform identifiers of the OS version record.
enum class PlatformId : int { win32s = 0, windows_9x = 1, nt = 2, other = 3 };

struct VolumeSource {
    std::string path;                                   // file or block device
    std::shared_ptr<std::vector<std::byte>> memory;     // in-memory image instead of a path
    bool read_only = false;                             // in-memory images can refuse writes
    // Byte ranges of an in-memory image whose reads fail with an I/O error,
    // as bad sectors of a failing medium do.
    std::vector<std::pair<int64_t, int64_t>> unreadable;
    // A volume inside a larger source (a partition of a whole-disk image or
    // device): where it starts, and its length (0: to the source's end).
    // Reads and writes of the volume never leave that window.
    int64_t offset = 0;
    int64_t length = 0;
    // A volume whose first sectors are damaged, read through the copy it
    // keeps of them: these bytes stand for its first ones in every read,
    // and nothing is written to it.
    std::shared_ptr<const std::vector<std::byte>> boot_region;
};

// One open source. Reads and writes are positional and never leave a short
// transfer unreported: the result is the byte count moved, -1 on failure.
class RawVolume {
public:
    virtual ~RawVolume() = default;
    virtual int64_t read_at(std::byte* destination, std::size_t count, int64_t offset) = 0;
    virtual int64_t write_at(const std::byte* source, std::size_t count, int64_t offset) = 0;
    // The bytes the source holds for this volume; -1 when unknown.
    virtual int64_t size() const = 0;
    // The first offset at or after `offset` where the source may hold
    // anything but zeros: past a hole of a sparse image file, which reads
    // as zeros without being stored. INT64_MAX when nothing but holes
    // follows; `offset` itself when the source cannot tell.
    virtual int64_t data_at_or_after(int64_t offset) { return offset; }
    // A hint that [offset, offset + count) will be read soon, so that the
    // disk can read it while the caller works on what it read before.
    virtual void will_read(std::size_t /*count*/, int64_t /*offset*/) {}
};

class Platform {
public:
    Platform();
    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // Drive letters, case-insensitive.
    void map_drive(char letter, std::string path, int64_t offset = 0, int64_t length = 0);
    void map_memory(char letter, std::shared_ptr<std::vector<std::byte>> image, bool read_only = false);
    void unmap(char letter);
    // Reads of the letter's volume see `bytes` in place of its first bytes
    // (a damaged boot region, from the copy the volume keeps of it); opens
    // for writing then fail with EROFS. Empty bytes: the volume's own again.
    void replace_boot_region(char letter, std::vector<std::byte> bytes);
    // Makes `length` bytes at `offset` of an in-memory image unreadable.
    void add_unreadable_range(char letter, int64_t offset, int64_t length);
    const VolumeSource* source(char letter) const;
    std::vector<char> mapped_letters() const;

    PlatformId platform_id() const { return platform_id_; }
    void set_platform_id(PlatformId id) { platform_id_ = id; }

    // Opens a letter's source; nullptr on failure with last_error() set to the
    // system's error code. Writes to a block device open it exclusively, so a
    // mounted volume refuses them instead of changing under its file system.
    std::unique_ptr<RawVolume> open_volume(char letter, bool for_write);
    // The size of a letter's source as it really is (whatever a boot sector
    // claims); -1 when it cannot be opened or sized.
    int64_t source_bytes(char letter);
    // RawVolume::data_at_or_after of a letter's source; `offset` when it
    // cannot be opened.
    int64_t data_at_or_after(char letter, int64_t offset);

    // While a letter is held (SourceHold), its first successful open for
    // reading stays open and later reads go through it, so thousands of
    // reads cost one descriptor. Each call still opens and fails as before
    // until one succeeds; writes always open the source afresh.
    void hold(char letter);
    void release(char letter);

    int last_error() const { return last_error_; }
    void set_last_error(int code) { last_error_ = code; }
    // A read of a letter's source failed with `code`: the last error, and
    // counted when it is an I/O error, as a failing medium gives.
    void note_read_failure(char letter, int code);
    // The reads of a letter's source that failed with an I/O error since
    // it was mapped or the count was cleared.
    int64_t read_errors(char letter) const;
    void clear_read_errors(char letter);
    // Why the last open failed in words, when the code alone does not say
    // it (a damaged container, a write to a read-only image); else empty.
    const std::string& last_error_text() const { return last_error_text_; }

    // The kind of image a letter's source is; raw for devices and memory.
    // Every kind but raw is opened read-only: an open for writing fails
    // with EROFS and read_only_reason() in last_error_text().
    ImageFormat source_format(char letter) const;

    // Called with every read a source serves (the letter, the offset in the
    // volume and the byte count), before the read: the benchmarks count
    // requests and model a device's latency with it. Empty: nothing called.
    using ReadObserver = std::function<void(char letter, int64_t offset, std::size_t count)>;
    void set_read_observer(ReadObserver observer) { read_observer_ = std::move(observer); }

    // The VWIN32 device of the 9x path, with its one shared handle.
    Vwin32Device& vwin32() { return *vwin32_; }

private:
    struct Held {
        int holders = 0;
        std::shared_ptr<RawVolume> volume;  // opened on the first read
    };
    std::unique_ptr<RawVolume> open_source(char letter, bool for_write);
    std::unique_ptr<RawVolume> open_unpatched_source(char letter, bool for_write);
    std::unique_ptr<RawVolume> observed(char letter, std::unique_ptr<RawVolume> volume);
    void forget_held_volume(char letter);

    std::map<char, VolumeSource> sources_;
    std::map<char, Held> held_;
    PlatformId platform_id_ = PlatformId::nt;
    int last_error_ = 0;
    std::string last_error_text_;
    ReadObserver read_observer_;
    std::map<char, int64_t> read_errors_;
    std::unique_ptr<Vwin32Device> vwin32_;
};

// Why an image of this kind refuses writes: "an E01 image is opened read-only: ...".
std::string read_only_reason(ImageFormat format);

// Keeps a drive letter's source open for reading while it lives.
class SourceHold {
public:
    SourceHold(Platform& platform, char letter) : platform_(platform), letter_(letter) { platform_.hold(letter_); }
    ~SourceHold() { platform_.release(letter_); }
    SourceHold(const SourceHold&) = delete;
    SourceHold& operator=(const SourceHold&) = delete;

private:
    Platform& platform_;
    char letter_;
};

}  // namespace tallowin
