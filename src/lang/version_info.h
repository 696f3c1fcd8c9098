#pragma once
// The program's version text: the product name and file version read from a
// version block in the layout of a version resource (a root block holding
// the fixed file information, "StringFileInfo" with string tables,
// "VarFileInfo"). The program's own block is generated at build time and
// compiled in.
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "disk/le.h"

namespace tallowin {

inline constexpr const char* kUnableToLoadVersionInfo = "Unable to load version info resource";
inline constexpr const char* kInvalidVersionResource = "Invalid version resource";
inline constexpr const char* kKeyNotFound = "Key not found";

// The reader signals its failures with one of the three texts above.
class VersionInfoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TVersionStringValue {
    std::string Value;      // UTF-8
    uint32_t CodePage = 0;  // the last four hexadecimal digits of the string table's key
    uint32_t Language = 0;  // the first four
};

// The program's own version block, as generated at build time.
Bytes program_version_resource();

class TVersionInfo {
public:
    // The program's own block.
    TVersionInfo();
    // A block held elsewhere, which must outlive the reader; an empty one
    // cannot be loaded.
    explicit TVersionInfo(Bytes resource);
    virtual ~TVersionInfo() = default;
    TVersionInfo(const TVersionInfo&) = delete;
    TVersionInfo& operator=(const TVersionInfo&) = delete;

    // The value of the last string table's entry with this key in any letter
    // case; throws "Key not found" when there is none or the block is damaged.
    std::string GetValue(std::string_view key);
    const TVersionStringValue& GetStringValue(std::string_view key);

    // The file version held in the fixed part, when the block parses and has one.
    std::optional<std::array<uint16_t, 4>> fixed_file_version();

private:
    // True when the block was walked whole; a damaged block leaves nothing.
    bool Parse();
    void walk();
    void read_string_tables(std::size_t first_child, std::size_t end);

    Bytes Data;
    std::vector<std::pair<std::string, TVersionStringValue>> Strings;
    std::optional<Bytes> FixedInfo;  // none before parsing or when the root has no value
};

}  // namespace tallowin
