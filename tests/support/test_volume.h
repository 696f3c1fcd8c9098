#pragma once
// Puts volumes under drive letters for tests: images composed in memory, or
// the committed fixture images.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/session.h"

namespace tallowin::testing {

using Image = std::shared_ptr<std::vector<std::byte>>;

Image make_image(std::size_t size);

// Maps the image under `letter`, probes it and appends it to DriveList as a
// checked drive; returns its index.
int add_memory_drive(Session& session, char letter, Image image);
int add_file_drive(Session& session, char letter, const std::string& path);

// A committed fixture, by its path below tests/fixtures.
std::string fixture_path(const std::string& relative);

// The whole content of a file.
std::vector<std::byte> read_file(const std::string& path);
Image load_image(const std::string& path);

std::string sha256_hex(const std::vector<std::byte>& bytes);
// The SHA-256 of a file's whole content, as sha256sum prints it.
std::string file_sha256(const std::string& path);

}  // namespace tallowin::testing
