#pragma once
// The product's addresses, in one place: the web site with its fixed pages,
// and the support mail.
namespace tallowin::links {

inline constexpr const char* kWebSite = "https://tallowin.example.org";
inline constexpr const char* kHelpPage = "https://tallowin.example.org/help/";
inline constexpr const char* kDownloadPage = "https://tallowin.example.org/download.html";
inline constexpr const char* kDonationPage = "https://tallowin.example.org/donation.html";
inline constexpr const char* kSupportMail = "mailto:support@tallowin.example.org";

// The help page shipped with the program, looked for beside the program and
// in its share folder.
inline constexpr const char* kHelpFileName = "tallowin-help.html";

}  // namespace tallowin::links
