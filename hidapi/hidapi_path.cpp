/*
 * Turns a hidapi device path into a Windows-style HID interface path and back. encode keeps only
 * lower-case letters, digits, '.', '-' and '_', turns '/' into '&', and escapes every other byte
 * as %xx; the result is framed by a fixed prefix, the ids and a fixed suffix. Because '&' and '%'
 * are themselves always escaped, decode can reverse encode exactly. hidapi_path_from_interface
 * lowers the case, checks the frame, and decodes what lies between.
 */
#include "hidapi/hidapi_path.h"

#include <cstdio>

namespace hidapi {
namespace {

const std::u16string prefix = u"\\\\?\\hid#";
const std::u16string suffix = u"#{4d1e55b2-f16f-11cf-88cb-001111000030}";

std::u16string ascii(const std::string &text)
{
    // Widens each char into one unit; only ASCII text reaches it here.
    return std::u16string(text.begin(), text.end());
}

bool kept_as_is(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

int hex_value(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// '/' becomes '&' (the separator of Windows instance ids); any byte that could
// clash with the path's own separators or break its lower case becomes %xx.
std::string encode(const std::string &path)
{
    std::string out;
    for (char c : path) {
        if (kept_as_is(c)) {
            out += c;
        } else if (c == '/') {
            out += '&';
        } else {
            char escaped[4];
            // Example: 'A' becomes "%41". A byte of 0x80 or above is cast to unsigned char first,
            // so it prints as two digits; escaped holds '%', two digits and the NUL.
            std::snprintf(escaped, sizeof escaped, "%%%02x", static_cast<unsigned char>(c));
            out += escaped;
        }
    }
    return out;
}

std::optional<std::string> decode(const std::u16string &encoded)
{
    std::string out;
    for (size_t i = 0; i < encoded.size(); ++i) {
        const char16_t c = encoded[i];
        if (c == u'&') {
            out += '/';
        } else if (c == u'%') {
            // Both hex digits must lie inside the string; a '%' in the last two places is
            // rejected.
            if (i + 2 >= encoded.size())
                return std::nullopt;
            const int high = hex_value(encoded[i + 1]);
            const int low = hex_value(encoded[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (c < 0x80 && kept_as_is(static_cast<char>(c))) {
            out += static_cast<char>(c);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

} // namespace

std::u16string hidapi_interface_path(uint16_t vendor_id, uint16_t product_id, const std::string &hidapi_path)
{
    char ids[24];
    // Example: vendor 0x04d8 and product 0x003c give "vid_04d8&pid_003c#", 18 characters, within
    // the 24 of ids.
    std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x#", vendor_id, product_id);
    return prefix + ascii(ids) + ascii(encode(hidapi_path)) + suffix;
}

std::optional<std::string> hidapi_path_from_interface(const std::u16string &any_case_path)
{
    // Windows paths are case-insensitive; every letter this encoding keeps is lower case.
    std::u16string interface_path = any_case_path;
    for (char16_t &c : interface_path) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    const size_t ids_length = std::u16string(u"vid_xxxx&pid_xxxx#").size();
    // Only the '#' that closes the ids is checked; the id digits themselves are not.
    if (interface_path.size() < prefix.size() + ids_length + suffix.size()
        || interface_path.compare(0, prefix.size(), prefix) != 0
        || interface_path.compare(interface_path.size() - suffix.size(), suffix.size(), suffix) != 0
        || interface_path[prefix.size() + ids_length - 1] != u'#')
        return std::nullopt;
    const size_t start = prefix.size() + ids_length;
    return decode(interface_path.substr(start, interface_path.size() - suffix.size() - start));
}

} // namespace hidapi
