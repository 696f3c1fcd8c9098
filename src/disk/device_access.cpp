#include "disk/device_access.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "disk/udisks_open.h"

namespace tallowin {
namespace {

thread_local int direct_only_depth = 0;
std::atomic<bool> prompt_allowed{true};

std::mutex notices_mutex;
std::vector<std::string> pending_notices;
std::set<std::string> said_notices;
std::atomic<bool> notices_waiting{false};

void notice(const std::string& line) {
    std::lock_guard lock(notices_mutex);
    if (!said_notices.insert(line).second) return;
    pending_notices.push_back(line);
    notices_waiting = true;
}

// The kernel's read-only flag of a block device, which sysfs shows to anyone.
bool block_device_read_only(const struct stat& info) {
    std::ifstream in("/sys/dev/block/" + std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev)) +
                     "/ro");
    int flag = 0;
    return (in >> flag) && flag != 0;
}

}  // namespace

DirectOpenOnly::DirectOpenOnly() { ++direct_only_depth; }
DirectOpenOnly::~DirectOpenOnly() { --direct_only_depth; }

void set_device_prompt(bool allowed) { prompt_allowed = allowed; }

int open_source_fd(const std::string& path, int flags, std::string* why) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd >= 0 || (errno != EACCES && errno != EPERM) || direct_only_depth > 0) return fd;
    const int refused = errno;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) {
        errno = refused;
        return -1;
    }
    const bool for_write = (flags & O_ACCMODE) != O_RDONLY;
    const char* purpose = for_write ? "writing" : "reading";
    if (for_write && block_device_read_only(info)) {
        // UDisks2 would hand out a descriptor whose every write fails.
        notice(" UDisks2 was not asked to open " + path + " for writing: the device is read-only");
        if (why) *why = "the device is read-only";
        errno = EROFS;
        return -1;
    }
    const UdisksOpen answer = udisks_open_device(path, for_write, prompt_allowed);
    if (answer.fd >= 0) {
        notice(" UDisks2 opened " + path + " for " + purpose + " (polkit allowed it)");
        return answer.fd;
    }
    notice(std::string(" UDisks2 did not open ") + path + " for " + purpose + ": " + answer.reason);
    if (why) *why = "UDisks2 did not open it: " + answer.reason;
    // Where UDisks2 is not there the system's own refusal stands.
    errno = answer.service_missing ? refused : answer.error;
    return -1;
}

std::vector<std::string> take_device_notices() {
    if (!notices_waiting) return {};
    std::lock_guard lock(notices_mutex);
    notices_waiting = false;
    return std::exchange(pending_notices, {});
}

void say_device_notices(MessageSink& sink) {
    for (const std::string& line : take_device_notices()) sink.out_text(line, MessageKind::information, false);
}

}  // namespace tallowin
