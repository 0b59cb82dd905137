#include "host/ErrorText.h"

#include <cctype>
#include <cstdio>

namespace ErrorText {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\r'; }

// The first `limit` bytes of a token, backed up to the start of a UTF-8 character so that no
// character is split.
std::size_t cutPoint(const std::string& text, std::size_t begin, std::size_t limit) {
    std::size_t end = begin + limit;
    while (end > begin && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}

void appendEscaped(std::string& line, char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
        // An escape sequence from a hostile input would reach the user's terminal otherwise.
        char text[8];
        std::snprintf(text, sizeof text, "\\x%02x", byte);
        line += text;
    } else {
        line += c;
    }
}

}  // namespace

std::string oneLine(const std::string& message) {
    std::size_t end = message.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(message[end - 1]))) --end;
    std::string line;
    std::size_t i = 0;
    while (i < end) {
        const char c = message[i];
        if (c == '\r') {
            ++i;
        } else if (c == '\n') {
            while (!line.empty() && (line.back() == ' ' || line.back() == ':')) line.pop_back();
            line += "; ";
            ++i;
        } else if (c == ' ') {
            line += c;
            ++i;
        } else {
            std::size_t tokenEnd = i;
            while (tokenEnd < end && !isBlank(message[tokenEnd])) ++tokenEnd;
            const bool cut = tokenEnd - i > MAX_TOKEN;
            const std::size_t shown = cut ? cutPoint(message, i, MAX_TOKEN) : tokenEnd;
            for (std::size_t k = i; k < shown; ++k) appendEscaped(line, message[k]);
            if (cut) line += "...";
            i = tokenEnd;
        }
    }
    return line;
}

}  // namespace ErrorText
