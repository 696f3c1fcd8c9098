#pragma once
// A text of bounded length, counted in characters of the UTF-8 code page
// (the system code page on this platform). Assigning a longer text keeps its
// first characters; a cut never splits a multi-byte character.
#include <cstddef>
#include <string>
#include <string_view>

namespace tallowin {

// Byte length of the longest prefix of `text` holding at most `characters`
// UTF-8 characters.
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t characters);

template <std::size_t Capacity>
class ShortString {
public:
    static constexpr std::size_t capacity = Capacity;

    ShortString() = default;
    ShortString(std::string_view text) { assign(text); }  // NOLINT: implicit like the records' assignment
    ShortString(const char* text) { assign(text); }       // NOLINT
    ShortString(const std::string& text) { assign(text); }  // NOLINT
    ShortString& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    ShortString& operator=(const char* text) { return *this = std::string_view(text); }
    ShortString& operator=(const std::string& text) { return *this = std::string_view(text); }

    void assign(std::string_view text) { text_.assign(text.substr(0, utf8_prefix_bytes(text, Capacity))); }
    void clear() { text_.clear(); }

    const std::string& str() const { return text_; }
    std::string_view view() const { return text_; }
    bool empty() const { return text_.empty(); }
    std::size_t bytes() const { return text_.size(); }
    operator std::string_view() const { return text_; }  // NOLINT

    friend bool operator==(const ShortString& a, std::string_view b) { return a.text_ == b; }

private:
    std::string text_;
};

}  // namespace tallowin
