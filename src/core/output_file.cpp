#include "core/output_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallowin {

std::string safe_component(std::string_view name) {
    if (name == "." || name == "..") return "_";
    std::string safe(name);
    for (char& c : safe)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    return safe;
}

namespace {

std::string collapse_separators(const std::string& path) {
    std::string out;
    for (const char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    return out;
}

}  // namespace

std::string undelete_destination(std::string_view target_folder, std::string_view path, std::string_view name,
                                 bool keep_structure, std::string& folder) {
    std::string relative;
    const bool drive_path = path.size() >= 3 && path[1] == ':' && path[2] == '\\';
    if (keep_structure && !drive_path && !path.empty()) {
        // A path that names no drive ("Error": the folder could not be read)
        // has no folders to re-create; such files share one folder.
        relative = "_unknown folder/";
    } else if (keep_structure && path.size() > 3) {
        // The path is "C:\Folder\Sub\": each folder name becomes one component.
        std::string_view rest = path.substr(3);
        while (!rest.empty()) {
            const std::size_t end = rest.find('\\');
            const std::string_view component = rest.substr(0, end);
            if (!component.empty()) relative += safe_component(component) + "/";
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    folder = collapse_separators(std::string(target_folder) + "/" + relative);
    return collapse_separators(folder + "/" + safe_component(name));
}

bool create_folders(const std::string& folder, std::string& error) {
    std::string partial;
    for (std::size_t i = 0; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '/') {
            partial += folder[i];
            continue;
        }
        if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
            error = std::strerror(errno);
            return false;
        }
        if (i < folder.size()) partial += '/';
    }
    return true;
}

namespace {

// "dir/name.ext" with " (n)" before the extension.
std::string numbered_path(const std::string& path, int n) {
    const std::size_t slash = path.rfind('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= name_start) dot = path.size();
    return path.substr(0, dot) + " (" + std::to_string(n) + ")" + path.substr(dot);
}

}  // namespace

OutputFile create_unique_file(const std::string& wanted_path) {
    OutputFile out;
    for (int n = 0; n < 100000; ++n) {
        const std::string candidate = n == 0 ? wanted_path : numbered_path(wanted_path, n);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            out.fd = fd;
            out.path = candidate;
            return out;
        }
        if (errno != EEXIST) {
            out.error_number = errno;
            out.error = std::strerror(errno);
            out.path = candidate;
            return out;
        }
    }
    out.error_number = EEXIST;
    out.error = std::strerror(EEXIST);
    out.path = wanted_path;
    return out;
}

int64_t write_fully(int fd, const void* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, static_cast<const char*>(data) + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) {
            errno = ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<int64_t>(done);
}

BufferedOutput::BufferedOutput(int fd) : fd_(fd) { buffer_.reserve(kCapacity); }

bool BufferedOutput::append(const std::byte* data, std::size_t size) {
    buffer_.insert(buffer_.end(), data, data + size);
    return buffer_.size() < kCapacity || flush();
}

bool BufferedOutput::flush() {
    const int64_t written = write_fully(fd_, buffer_.data(), buffer_.size());
    lost_ = static_cast<int64_t>(buffer_.size()) - written;
    buffer_.clear();
    return lost_ == 0;
}

}  // namespace tallowin
