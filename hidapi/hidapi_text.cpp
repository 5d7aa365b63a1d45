/*
 * Converts hidapi's wide strings to UTF-16: code points above 0xFFFF become surrogate pairs, and
 * those beyond 0x10FFFF become U+FFFD.
 */
#include "hidapi/hidapi_text.h"

namespace hidapi {

std::u16string utf16_from_wide(const wchar_t *text, size_t max_length)
{
    std::u16string out;
    for (size_t i = 0; i < max_length && text[i] != 0; ++i) {
        const auto code = static_cast<char32_t>(text[i]);
        if (code < 0x10000) {
            out += static_cast<char16_t>(code);
        } else if (code <= 0x10FFFF) {
            // Example: 0x1F600 gives offset 0xF600, so the pair is 0xD83D then 0xDE00.
            const char32_t offset = code - 0x10000;
            out += static_cast<char16_t>(0xD800 + (offset >> 10));
            out += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        } else {
            out += u'\uFFFD';
        }
    }
    return out;
}

} // namespace hidapi
