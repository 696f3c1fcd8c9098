#include "support/test_volume.h"

#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include <openssl/evp.h>

#include "commands/drive_probe.h"

namespace tallowin::testing {

Image make_image(std::size_t size) { return std::make_shared<std::vector<std::byte>>(size); }

namespace {

// The letter must be mapped already, which is why both callers map before they call. The index
// returned holds only while no earlier entry leaves DriveList.
int add_drive(Session& session, char letter) {
    DriveInfo drive = probe_drive(session, letter);
    drive.checked = true;
    session.DriveList.push_back(std::move(drive));
    return static_cast<int>(session.DriveList.size()) - 1;
}

}  // namespace

int add_memory_drive(Session& session, char letter, Image image) {
    session.platform.map_memory(letter, std::move(image));
    return add_drive(session, letter);
}

int add_file_drive(Session& session, char letter, const std::string& path) {
    session.platform.map_drive(letter, path);
    return add_drive(session, letter);
}

std::string fixture_path(const std::string& relative) { return std::string(TALLOWIN_FIXTURES_DIR) + "/" + relative; }

std::vector<std::byte> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!chars.empty()) std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

Image load_image(const std::string& path) { return std::make_shared<std::vector<std::byte>>(read_file(path)); }

std::string sha256_hex(const std::vector<std::byte>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::ostringstream out;
    // The width applies to one output only and is set anew for each byte, so 10 prints as "0a";
    // the cast prints a number, not a character.
    for (unsigned int i = 0; i < length; ++i) out << std::hex << std::setw(2) << std::setfill('0') << int(digest[i]);
    return out.str();
}

std::string file_sha256(const std::string& path) { return sha256_hex(read_file(path)); }

}  // namespace tallowin::testing
