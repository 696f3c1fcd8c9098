/*
 * Turns the raw bytes of FAT directory entries into names, dates and yes/no checks for the scan
 * and the recovery. The functions keep no state and share one helper: trimmed_field cuts the
 * space-padded name fields for both short_name_bytes and own_dot_entry_of. Short names stay in OEM
 * bytes until oem_to_utf8 is called, so a caller can still find the deletion mark in the first
 * byte. Long-name parts are UTF-16 and are converted at once.
 */
#include "fat/fat_names.h"

#include "fat/fat_dir_entry.h"
#include "core/date_time.h"
#include "core/services.h"

namespace tallowin {

// Both words are packed bit fields. Date 0x5A21 gives day 1, month 1 and 45 years after 1980: 1
// January 2025.
DateTime fat_date_time(uint16_t date, uint16_t time) {
    const int day = date & 0x1F;
    const int month = (date >> 5) & 0x0F;
    const int year = (date >> 9) + 1980;
    // The seven year bits reach 2107; anything after 2050 is taken as garbage rather than a date.
    if (date == 0 || day == 0 || month == 0 || month > 12 || year > 2050) return 0;
    if (day > days_in_month(year, month)) return 0;
    // Seconds are stored in steps of two, so stored values 30 and 31 give 60 and 62 and fail the
    // range test below.
    const int seconds = (time & 0x1F) * 2;
    const int minutes = (time >> 5) & 0x3F;
    const int hours = time >> 11;
    if (seconds <= 59 && minutes <= 59 && hours <= 23)
        return encode_date_time(year, month, day, hours, minutes, seconds).value_or(0);
    // An impossible time does not cost the date: the result is midnight of that day.
    return encode_date_time(year, month, day, 0, 0, 0).value_or(0);
}

bool fat_name_valid(std::string_view name) {
    if (name.empty()) return false;
    if (name.find_first_of("\\/:*?\"<>|") != std::string_view::npos) return false;
    return name.front() != '\x14' && name.back() != '\x14';
}

bool fat_attr_acceptable(uint8_t a) {
    using namespace fat_dir;
    if (a & (kAttrReserved40 | kAttrReserved80)) return false;
    // The long-name attribute itself contains the volume-label bit, so only that exact value may
    // carry it.
    return !((a & kAttrVolumeLabel) && a != kAttrLongName);
}

std::string trimmed_field(Bytes field) {
    std::string text;
    for (const std::byte b : field) {
        if (b == std::byte{0}) break;
        text += static_cast<char>(b);
    }
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, and
    // accented letters at either end would be trimmed as blanks.
    const auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && is_blank(text[begin])) ++begin;
    while (end > begin && is_blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

namespace {

// Only A to Z: the upper half of the code page stays as stored, and the
// deletion mark 0xE5 in the first byte is not a letter.
std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

std::string short_name_bytes(Bytes entry) {
    const uint8_t case_flags = u8(entry, fat_dir::kCaseFlags);
    std::string name = trimmed_field(slice(entry, fat_dir::kName, fat_dir::kNameLength));
    std::string extension = trimmed_field(slice(entry, fat_dir::kExtension, fat_dir::kExtensionLength));
    if (case_flags & fat_dir::kLowerCaseBase) name = ascii_lower(std::move(name));
    if (case_flags & fat_dir::kLowerCaseExtension) extension = ascii_lower(std::move(extension));
    // With no extension no dot is added, so the "." entry stays ".".
    if (!extension.empty()) name += "." + extension;
    return name;
}

bool own_dot_entry_of(Bytes entry, uint32_t cluster) {
    // Callers may pass a whole cluster; only its first entry is looked at.
    if (entry.size() < fat_dir::kSize) return false;
    const uint32_t first = static_cast<uint32_t>(u16le(entry, fat_dir::kFirstClusterHigh)) << 16 |
                           u16le(entry, fat_dir::kFirstClusterLow);
    return trimmed_field(slice(entry, fat_dir::kName, fat_dir::kNameLength)) == "." &&
           trimmed_field(slice(entry, fat_dir::kExtension, fat_dir::kExtensionLength)).empty() &&
           (u8(entry, fat_dir::kAttributes) & fat_dir::kAttrDirectory) && first == cluster;
}

std::string oem_to_utf8(std::string_view bytes) {
    // Code page 437, upper half.
    static constexpr char16_t kHigh[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
        0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
        0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
        0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
        0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
        0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
        0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
        0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
        0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
        0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
    std::u16string wide;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Byte 0x81 takes kHigh[1], which is U+00FC.
        wide += b < 0x80 ? static_cast<char16_t>(b) : kHigh[b - 0x80];
    }
    return wide_to_ansi(wide);
}

namespace {

std::string run_text(Bytes entry, std::size_t offset, std::size_t units) {
    std::u16string run;
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t unit = u16le(entry, offset + 2 * i);
        if (unit == 0) break;  // the terminator and everything after it are dropped
        run += unit;
    }
    return wide_to_ansi(run);
}

}  // namespace

std::string long_name_part(Bytes entry) {
    using namespace fat_lfn;
    // Each run stops at its own zero unit only. When a name ends in an earlier run, the padding of
    // the later ones still comes through, as "?" characters that FatScan::next_entry strips.
    return run_text(entry, kRun1, kRun1Units) + run_text(entry, kRun2, kRun2Units) +
           run_text(entry, kRun3, kRun3Units);
}

}  // namespace tallowin
