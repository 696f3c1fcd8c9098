// The preview's reading of recovered bytes: the raw files' TIFF directories
// (little- and big-endian, looping or pointing anywhere), the text
// detection and the hex view, over any input.
#include <string>

#include "commands/preview_content.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tallowin;
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    if (const auto jpeg = embedded_jpeg(bytes)) {
        // The preview found must lie inside the input.
        if (jpeg->data() < bytes.data() || jpeg->data() + jpeg->size() > bytes.data() + bytes.size()) __builtin_trap();
    }
    for (const char* name : {"photo.nef", "notes.txt", "data.bin", "page.pdf"}) {
        const PreviewContent preview = make_preview(name, bytes);
        if (preview.kind == PreviewKind::text && preview.text.size() > kPreviewTextBytes) __builtin_trap();
    }
    std::string encoding;
    if (const auto text = text_of(bytes, encoding, 16); text && text->size() > 16) __builtin_trap();
    return 0;
}
