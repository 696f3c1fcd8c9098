#pragma once
// A text of bounded length, counted in characters of the UTF-8 code page
// (the system code page on this platform). Assigning a longer text keeps its
// first characters; a cut never splits a multi-byte character.
#include <cstddef>
#include <memory>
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

// A ShortString whose copies share one text instead of holding one each:
// the findings of a folder all keep the folder's path, and a scan of a
// large volume keeps hundreds of thousands of findings. Assigning a text
// makes a new one; copying and assigning a SharedText only shares it.
template <std::size_t Capacity>
class SharedText {
public:
    static constexpr std::size_t capacity = Capacity;

    SharedText() = default;
    SharedText(std::string_view text) { assign(text); }       // NOLINT: implicit like ShortString
    SharedText(const char* text) { assign(text); }            // NOLINT
    SharedText(const std::string& text) { assign(text); }     // NOLINT
    SharedText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    SharedText& operator=(const char* text) { return *this = std::string_view(text); }
    SharedText& operator=(const std::string& text) { return *this = std::string_view(text); }

    void assign(std::string_view text) {
        text = text.substr(0, utf8_prefix_bytes(text, Capacity));
        if (text.empty())
            text_.reset();
        else
            text_ = std::make_shared<const std::string>(text);
    }
    void clear() { text_.reset(); }

    const std::string& str() const { return text_ ? *text_ : empty_text(); }
    std::string_view view() const { return str(); }
    bool empty() const { return str().empty(); }
    std::size_t bytes() const { return str().size(); }
    operator std::string_view() const { return str(); }  // NOLINT

    friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }

private:
    static const std::string& empty_text() {
        static const std::string empty;
        return empty;
    }
    std::shared_ptr<const std::string> text_;
};

}  // namespace tallowin
