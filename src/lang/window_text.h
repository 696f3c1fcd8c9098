#pragma once
// Texts of the window that the numbered string blocks do not hold (menu
// items, hints, questions and notices the window added on this platform).
// Each language file keeps them by name in its "window" section; a language
// without one shows the English text.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
    wipe_mounted,            // %1 the source, %2 where it is mounted
    checked_hidden_note,     // %1 checked findings, %2 of them not in the list's rows
    undelete_hidden_question,  // the same counts, asked before an undelete
    open_failed,             // nothing opened a link or folder; %1 to copy
    drive_not_listed,        // log line: %1 an image, %2 why it is left out
    preview_overwritten,     // above the bytes of a finding rated Overwritten
    clean_times_not_restored,  // a cleaned file's times could not be set back; the path follows
    clean_left_behind,         // the cleaner's own file or folder is still there; the path follows
    clean_free_space_not_back, // %1 free clusters before the step, %2 after
    clean_not_ours,            // a folder of the cleaner's name that it did not make; the path follows
    clean_unhandled_volume,    // %1 the mount point, %2 its file system type
    clean_unsafe_driver,       // %1 the driver through which cluster tips are not cleaned
    clean_driver_unchecked,    // %1 the same, when the check of the driver could not be made
    content_overwritten,       // after the name in the result line of a file recovered from overwritten clusters
    no_volume_at_offset,       // after a drive error: %1 the source, %2 the byte offset looked at
    other_volume_at_offset,    // the same, when another file system lies there: %3 its name
    partitions_hold_no_volume, // %1 the source, %2 its partitions with what each holds
    unknown_partition_content, // what a partition holds when no file system is known: %1 the table's type
    volume_further_in,         // %1 where a FAT or NTFS boot sector of a disk without a table lies
    table_gone_hint,           // a disk without a table and without a volume found
    scan_read_errors,  // log line after a drive's scan: %1 reads of its source that failed with an I/O error
    wipe_read_only_image,  // %1 the source, %2 its container format: a wipe refused before it starts
    create_disk_image,  // drive menu item and the imaging dialog's title
    image_source_label,  // imaging dialog: the device or image to copy
    image_target_label,  // imaging dialog: the raw image file to write
    image_resume,  // imaging dialog: continue from an earlier run's map
    image_start,  // imaging dialog: the button that starts the copy
    image_progress,  // %1 copied, %2 unreadable, %3 not read yet, %4 the rate, %5 the time left
    image_target_on_source,  // %1 the source
    image_target_exists,  // %1 the file that is there
    image_no_room,  // %1 bytes needed, %2 free
    image_map_unusable,  // %1 the map, %2 why (in English)
    image_source_unreadable,  // %1 the source, %2 why (in English)
    image_target_unwritable,  // %1 the image, %2 why (in English)
    image_done,  // %1 copied, %2 unreadable, %3 the map
    image_stopped,  // %1 copied, %2 the map
    image_target_full,  // %1 the map
    image_write_failed,  // %1 the system's reason, %2 the map
    disk_image_filter,  // file dialog filter: the image formats
    all_files_filter,  // file dialog filter: every file
    lost_folder,               // the name of a folder no path reaches, whose own name is lost; %1 its number
    deep_scan,            // the check box beside Start Scan
    deep_scan_progress,   // %1 bytes read, %2 of the volume, %3 the rate, %4 the time left
    deep_scan_done,       // log line after a drive's deep pass: %1 bytes read, %2 findings it added
    old_volume,           // the folder of a drive's findings from an earlier file system
    carved_files,         // the folder of a drive's carved findings
    carve_types,          // the menu of the types the carver looks for
    udisks_sd_card,       // the kind of a drive in the drive list, from UDisks2: "SD card 64 GB, exFAT"
    udisks_usb_stick,     // the same for a USB stick
    udisks_disk,          // the same for any other disk whose model UDisks2 does not name
    udisks_loop,          // the same for a loop device (a disk image the system attached)
    root_desktop_refused, // the window will not start as root under a desktop session
    carve_hint,           // after a drive error on a readable source without a volume: a deep scan may carve it
    boot_copy_used,       // log line of a scan: the boot sector is damaged, its copy at sector %1 is read
};

// The names the language files use, in the order of the enum.
inline constexpr std::array<std::string_view, 63> kWindowTextNames = {
    "add_disk_image",    "drive_device_hint",  "drive_image_hint",    "same_volume_question",
    "preview_too_large", "preview_unreadable", "yes_button",          "no_button",
    "device_rights",     "wipe_mounted",       "checked_hidden_note", "undelete_hidden_question",
    "open_failed",       "drive_not_listed",   "preview_overwritten", "clean_times_not_restored",
    "clean_left_behind", "clean_free_space_not_back", "clean_not_ours", "clean_unhandled_volume",
    "clean_unsafe_driver", "clean_driver_unchecked", "content_overwritten", "no_volume_at_offset",
    "other_volume_at_offset", "partitions_hold_no_volume", "unknown_partition_content", "volume_further_in",
    "table_gone_hint",
    "scan_read_errors",
    "wipe_read_only_image",
    "create_disk_image",
    "image_source_label",
    "image_target_label",
    "image_resume",
    "image_start",
    "image_progress",
    "image_target_on_source",
    "image_target_exists",
    "image_no_room",
    "image_map_unusable",
    "image_source_unreadable",
    "image_target_unwritable",
    "image_done",
    "image_stopped",
    "image_target_full",
    "image_write_failed",
    "disk_image_filter",
    "all_files_filter",
    "lost_folder",
    "deep_scan",
    "deep_scan_progress",
    "deep_scan_done",
    "old_volume",
    "carved_files",
    "carve_types",
    "udisks_sd_card",
    "udisks_usb_stick",
    "udisks_disk",
    "udisks_loop",
    "root_desktop_refused",
    "carve_hint",
    "boot_copy_used",
};

// The text in the language whose block starts at `base`, else English.
std::string window_text(int32_t base, WindowText id);

// The text exactly as the language's file holds it, or nullptr.
const std::string* window_table_entry(int32_t base, WindowText id);

// A file type's name (the catalogue's English name) in the language whose
// block starts at `base`, kept in each file's "types" section; the English
// name when the language lacks it.
std::string type_name_text(int32_t base, std::string_view english);
const std::string* type_name_entry(int32_t base, std::string_view english);
// The English names a language's "types" section holds, in order.
std::vector<std::string> type_name_keys(int32_t base);

}  // namespace tallowin
