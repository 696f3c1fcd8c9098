/*
 * Overwrites a stretch of a file in three passes and holds small helpers for cleaning: text
 * lookup, tree removal and the check that a drive is mounted. The fill buffers belong to the
 * context, are mapped on the first write_fill and serve later calls until release unmaps them.
 */
#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

#include <ftw.h>
#include <sys/mman.h>
#include <unistd.h>

#include "clean/erasers.h"
#include "core/services.h"

namespace tallowin {
namespace {

constexpr std::size_t kPiece = 1048576;

}  // namespace

FillBuffers::~FillBuffers() { release(); }

void FillBuffers::release() {
    for (auto*& buffer : buffers_) {
        if (buffer) ::munmap(buffer, kSize);
        buffer = nullptr;
    }
    ready_ = false;
}

bool FillBuffers::prepare() {
    if (ready_) return true;
    release();
    // Fresh anonymous pages are page-aligned, as direct writes need, and zero.
    for (auto*& buffer : buffers_) {
        void* memory = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure as MAP_FAILED, not null. The failed slot is still null here, so
        // release unmaps just the buffers mapped before it.
        if (memory == MAP_FAILED) {
            release();
            return false;
        }
        buffer = static_cast<std::byte*>(memory);
    }
    std::memset(buffers_[1], 0xFF, kSize);
    std::mt19937_64 generator(static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    // Copies whole 8-byte values, so kSize has to be a multiple of 8.
    for (std::size_t i = 0; i < kSize; i += 8) {
        const uint64_t value = generator();
        std::memcpy(buffers_[2] + i, &value, 8);
    }
    ready_ = true;
    return true;
}

std::string CleanContext::text(Text id) const { return tallowin::text(session, id); }

std::string CleanContext::text(WindowText id) const { return window_text(session.LanguageBase, id); }

bool write_fill(CleanContext& context, FillFile& file, int64_t length) {
    if (!context.fill.prepare()) return false;
    for (int i = 0; i < 3; ++i) {
        context.pump();
        if (i > 0) file.rewind(length);
        // A length of 2621440 goes out as 1048576, 1048576 and 524288 bytes; a length of 0 writes
        // nothing and still succeeds.
        for (int64_t left = length; left > 0;) {
            const auto piece = static_cast<std::size_t>(std::min<int64_t>(left, kPiece));
            if (!file.write(context.fill.pattern(i), piece)) return false;
            left -= static_cast<int64_t>(piece);
            context.pump();
        }
    }
    return true;
}

namespace {

int remove_entry(const char* path, const struct stat*, int type, struct FTW*) {
    // Whatever cannot be removed is left, and the walk goes on with the rest.
    if (type == FTW_DP)
        ::rmdir(path);
    else
        ::unlink(path);
    return 0;
}

}  // namespace

bool delete_tree(const std::string& path) {
    if (path.empty()) return false;
    // FTW_DEPTH visits a folder after its contents, so rmdir can find it empty; FTW_PHYS keeps
    // links from being followed and FTW_MOUNT keeps the walk on one file system. Since
    // remove_entry hides failures, access tells whether the path is really gone.
    return ::nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) == 0 && ::access(path.c_str(), F_OK) != 0;
}

bool check_mounted(CleanContext& context, const CleanDrive& drive) {
    if (!drive.root.empty()) return true;
    context.log(" The drive is not mounted; mount it to clean it: " + (drive.source.empty() ? std::string("?") : drive.source));
    return false;
}

}  // namespace tallowin
