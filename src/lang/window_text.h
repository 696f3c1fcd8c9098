#pragma once
// Texts of the window that the numbered string blocks do not hold (menu
// items, hints, questions and notices the window added on this platform).
// Each language file keeps them by name in its "window" section; a language
// without one shows the English text.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tallowin {

enum class WindowText : int {
    add_disk_image,        // drive menu item and its file dialog's title
    drive_device_hint,     // hint of a drive node: %1 is the device path
    drive_image_hint,      // hint of a drive node: %1 is the image's path
    same_volume_question,  // %1 the target folder, %2 the device
    preview_too_large,     // a JPEG above the preview's size limit
    preview_unreadable,    // a JPEG whose recovered bytes are no picture
    yes_button,
    no_button,
    device_rights,  // log line at start when no listed device may be read
    content_overwritten,  // after the name in the result line of a file recovered from overwritten clusters
};

// The names the language files use, in the order of the enum.
inline constexpr std::array<std::string_view, 10> kWindowTextNames = {
    "add_disk_image",    "drive_device_hint",  "drive_image_hint", "same_volume_question",
    "preview_too_large", "preview_unreadable", "yes_button",       "no_button",
    "device_rights",     "content_overwritten",
};

// The text in the language whose block starts at `base`, else English.
std::string window_text(int32_t base, WindowText id);

// The text exactly as the language's file holds it, or nullptr.
const std::string* window_table_entry(int32_t base, WindowText id);

}  // namespace tallowin
