#include "utils/String.h"

#include <climits>
#include <cwchar>

namespace String {

// The replacements mirror what the platform code-page converters produce for unconvertible input:
// the Unicode replacement character one way and the default character '?' the other.
namespace {
constexpr wchar_t REPLACEMENT_CHARACTER = L'\uFFFD';
constexpr char DEFAULT_CHARACTER = '?';
}  // namespace

std::wstring ascii2unicode(const std::string& text) {
    std::wstring result;
    result.reserve(text.size());
    std::mbstate_t state{};
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        wchar_t c;
        const std::size_t used = std::mbrtowc(&c, p, left, &state);
        if (used == 0) {  // an embedded zero byte
            result.push_back(L'\0');
            ++p;
            --left;
        } else if (used == std::size_t(-1) || used == std::size_t(-2)) {
            // Invalid (-1) or truncated at the end of the text (-2): replace one byte and restart
            // from a clean shift state.
            result.push_back(REPLACEMENT_CHARACTER);
            state = std::mbstate_t{};
            ++p;
            --left;
        } else {
            result.push_back(c);
            p += used;
            left -= used;
        }
    }
    return result;
}

std::string unicode2ascii(const std::wstring& text) {
    std::string result;
    result.reserve(text.size());
    std::mbstate_t state{};
    char buffer[MB_LEN_MAX];
    for (const wchar_t c : text) {
        const std::size_t used = std::wcrtomb(buffer, c, &state);
        if (used == std::size_t(-1)) {
            result.push_back(DEFAULT_CHARACTER);
            state = std::mbstate_t{};
        } else {
            result.append(buffer, used);
        }
    }
    return result;
}

}  // namespace String
