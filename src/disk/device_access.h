#pragma once
// The one way a source is opened: directly first (root, the disk group, an
// image file the user owns); only when the system refuses a block device
// for want of rights (EACCES, EPERM) is UDisks2 asked for a descriptor, so
// a desktop user reads a card after polkit's prompt instead of running the
// program as root. A write asks for a read-write descriptor only when it
// starts. UDisks2's answer for a device is said once, in English, through
// the notices a MessageSink drains.
#include <string>
#include <vector>

#include "disk/message_sink.h"

namespace tallowin {

// Opens `path` like ::open(path, flags) (O_RDONLY or O_RDWR, with O_EXCL or
// O_NONBLOCK as the caller wants; O_CLOEXEC is always added). On failure
// returns -1 with errno set; `why`, when given, gets UDisks2's answer in
// words when it was asked and refused.
int open_source_fd(const std::string& path, int flags, std::string* why = nullptr);

// While one lives on this thread, open_source_fd never asks UDisks2 (the
// drive list probes every device; no listing may bring up a password prompt).
class DirectOpenOnly {
public:
    DirectOpenOnly();
    ~DirectOpenOnly();
    DirectOpenOnly(const DirectOpenOnly&) = delete;
    DirectOpenOnly& operator=(const DirectOpenOnly&) = delete;
};

// Closes the read-only descriptors UDisks2 gave that are kept for the next
// opens of the same device (kept a minute at most, so that one scan asks
// once): a descriptor left open would make the desktop's own exclusive opens
// of the device (formatting it) fail as busy. Called when the last hold of a
// source ends.
void drop_device_copies();

// The lines about UDisks2's answers not yet said, oldest first: a device
// opened through it, or refused with polkit's reason. Each device and
// answer is said once per process.
std::vector<std::string> take_device_notices();
// Says them in the sink's log as information.
void say_device_notices(MessageSink& sink);

}  // namespace tallowin
