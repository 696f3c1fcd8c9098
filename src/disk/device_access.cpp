#include "disk/device_access.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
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

// A read-only descriptor UDisks2 gave, copied for the opens that follow
// soon after (a scan opens its source several times outside its hold), so
// one scan asks UDisks2 and polkit once. Kept only while the path still
// names the same device, for a minute at most, until a write to it starts
// or the last source hold ends (drop_device_copies).
struct Given {
    int fd = -1;
    dev_t device = 0;
    std::chrono::steady_clock::time_point at;
};
constexpr std::chrono::seconds kGivenLifetime{60};
std::mutex given_mutex;
std::map<std::string, Given> given;

int reuse_given(const std::string& path, dev_t device) {
    std::lock_guard lock(given_mutex);
    const auto found = given.find(path);
    if (found == given.end()) return -1;
    if (found->second.device == device && std::chrono::steady_clock::now() - found->second.at < kGivenLifetime)
        return ::fcntl(found->second.fd, F_DUPFD_CLOEXEC, 3);
    ::close(found->second.fd);
    given.erase(found);
    return -1;
}

// Before a write: UDisks2 opens a device for writing exclusively, which a
// descriptor kept open here would make fail as busy.
void drop_given(const std::string& path) {
    std::lock_guard lock(given_mutex);
    if (const auto found = given.find(path); found != given.end()) {
        ::close(found->second.fd);
        given.erase(found);
    }
}

void keep_given(const std::string& path, dev_t device, int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return;
    std::lock_guard lock(given_mutex);
    if (const auto found = given.find(path); found != given.end()) ::close(found->second.fd);
    given[path] = {copy, device, std::chrono::steady_clock::now()};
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
    if (for_write) drop_given(path);
    else if (const int copy = reuse_given(path, info.st_rdev); copy >= 0) return copy;
    // polkit may ask: its agent shows the desktop's prompt (where there is
    // none, as on a console without pkttyagent, it refuses at once).
    const UdisksOpen answer = udisks_open_device(path, for_write, true);
    if (answer.fd >= 0) {
        notice(" UDisks2 opened " + path + " for " + purpose + " (polkit allowed it)");
        if (!for_write) keep_given(path, info.st_rdev, answer.fd);
        return answer.fd;
    }
    notice(std::string(" UDisks2 did not open ") + path + " for " + purpose + ": " + answer.reason);
    if (why) *why = "UDisks2 did not open it: " + answer.reason;
    // Where UDisks2 is not there the system's own refusal stands.
    errno = answer.service_missing ? refused : answer.error;
    return -1;
}

void drop_device_copies() {
    std::lock_guard lock(given_mutex);
    for (const auto& [path, kept] : given) ::close(kept.fd);
    given.clear();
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
