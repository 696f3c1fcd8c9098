#pragma once
// The language files compiled into the program (generated at build time).
#include <span>
#include <string_view>

namespace tallowin {

struct EmbeddedLanguageFile {
    std::string_view file_name;
    const std::string_view* content;
};

std::span<const EmbeddedLanguageFile> embedded_language_files();

}  // namespace tallowin
