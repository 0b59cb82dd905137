#pragma once

#include <charconv>
#include <string>

/// The shortest text that reads back as exactly `v`: how the engine writes scene numbers.
inline std::string exactText(float v) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::general);
    return std::string(text, end.ptr);
}

inline std::string exactText(float x, float y, float z) {
    return exactText(x) + " " + exactText(y) + " " + exactText(z);
}
