#pragma once

#include <cstddef>
#include <string>

namespace hidapi {

// hidapi's texts (wchar_t, UTF-32 on Linux) as the UTF-16 that Windows returns;
// read up to the first NUL, never beyond max_length units.
std::u16string utf16_from_wide(const wchar_t *text, size_t max_length);

} // namespace hidapi
