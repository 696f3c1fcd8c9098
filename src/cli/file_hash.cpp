#include "cli/file_hash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "core/output_file.h"

namespace tallowin {
namespace {

constexpr char kListName[] = "hashes.txt";

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The target's path below the target folder, or the whole path when it does
// not lie below it.
std::string relative_path(const std::string& path, const std::string& folder) {
    std::string prefix = folder;
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    prefix += '/';
    return path.starts_with(prefix) ? path.substr(prefix.size()) : path;
}

// A line of sha256sum's own form: a name holding a backslash or a line
// break is written escaped, the line starting with a backslash.
std::string list_line(const std::string& hash, const std::string& name) {
    std::string escaped;
    bool escape = false;
    for (const char c : name) {
        if (c == '\\') escaped += "\\\\", escape = true;
        else if (c == '\n') escaped += "\\n", escape = true;
        else if (c == '\r') escaped += "\\r", escape = true;
        else escaped += c;
    }
    return (escape ? "\\" : "") + hash + "  " + escaped + "\n";
}

// Whether the file at `path` is a list this program wrote (every line a hash
// and a name), which a new run may replace.
bool is_hash_list(const std::string& path) {
    std::ifstream in(path);
    if (!in) return false;
    static const std::regex line_form(R"(\\?[0-9a-f]{32}([0-9a-f]{32})?  .+)");
    std::string line;
    while (std::getline(in, line))
        if (!std::regex_match(line, line_form)) return false;
    return true;
}

}  // namespace

std::optional<HashKind> hash_kind_named(const std::string& name) {
    if (name == "sha256") return HashKind::sha256;
    if (name == "md5") return HashKind::md5;
    return std::nullopt;
}

const char* hash_name(HashKind kind) { return kind == HashKind::sha256 ? "sha256" : "md5"; }

std::optional<std::string> hash_file(const std::string& path, HashKind kind, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    EVP_DigestInit_ex(context.get(), kind == HashKind::sha256 ? EVP_sha256() : EVP_md5(), nullptr);
    std::vector<unsigned char> buffer(std::size_t{1} << 20);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    return hex;
}

std::map<int32_t, std::string> hash_results(const Workspace& workspace, HashKind kind) {
    std::map<int32_t, std::string> hashes;
    for (const BatchResult& result : workspace.results) {
        const FileOutcome& outcome = result.outcome;
        // Every file written under its own name: whole, with zeros where content
        // was missing, or with the overwritten content its clusters hold now.
        if (outcome.kind != OutcomeKind::whole && outcome.kind != OutcomeKind::incomplete &&
            outcome.kind != OutcomeKind::overwritten)
            continue;
        std::string error;
        if (auto hash = hash_file(outcome.target, kind, error)) hashes[result.index] = std::move(*hash);
        else std::cerr << "tallowin-cli: cannot hash " << outcome.target << ": " << error << '\n';
    }
    return hashes;
}

std::string write_hash_list(const Workspace& workspace, const std::map<int32_t, std::string>& hashes,
                            const std::string& target_folder, std::string& error) {
    std::string text;
    for (const BatchResult& result : workspace.results) {
        const auto hash = hashes.find(result.index);
        if (hash != hashes.end()) text += list_line(hash->second, relative_path(result.outcome.target, target_folder));
    }
    for (int n = 0; n < 1000; ++n) {
        const std::string path = OutputPlace(target_folder + "/" + numbered_name(kListName, n, 255)).path();
        const bool ours = ::access(path.c_str(), F_OK) == 0 && is_hash_list(path);
        if (::access(path.c_str(), F_OK) == 0 && !ours) continue;
        // Written beside it, then renamed over it: never half a list.
        const std::string temporary = path + ".new";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 || write_fully(fd, text.data(), text.size()) != static_cast<int64_t>(text.size()) ||
            ::fsync(fd) != 0) {
            error = std::strerror(errno);
            if (fd >= 0) ::close(fd);
            ::unlink(temporary.c_str());
            return {};
        }
        ::close(fd);
        if (::rename(temporary.c_str(), path.c_str()) != 0) {
            error = std::strerror(errno);
            ::unlink(temporary.c_str());
            return {};
        }
        return path;
    }
    error = "no free name for the list of hashes";
    return {};
}

}  // namespace tallowin
