#pragma once

#include <string>

#include "core/Export.h"

/// Conversions between narrow text in the process's current multibyte encoding (the LC_CTYPE
/// locale, e.g. UTF-8) and wide text.
namespace String {

/// Narrow to wide. Never fails: a byte that does not start a valid character of the current
/// encoding, or an incomplete sequence at the end, becomes U+FFFD and conversion resumes at the
/// next byte. Embedded zero bytes are kept.
std::wstring ascii2unicode(const std::string& text);

/// Wide to narrow. Never fails: a character the current encoding cannot represent becomes '?'.
/// Embedded zero characters are kept.
std::string unicode2ascii(const std::wstring& text);

}  // namespace String
