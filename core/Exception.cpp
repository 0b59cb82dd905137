#include "core/Exception.h"

namespace Exception {

void todoAt(const char* location, int line) {
    throw TODO("STOP@" + std::string(location) + "(" + std::to_string(line) + ")");
}

std::string FileAccess::getMessage() const {
    return "Cannot open/read/write file '" + filename + "'";
}

std::string IllegalSettings::getMessage() const { return "Illegal settings:\n" + text + "\n"; }

namespace {

// The line is echoed for the reader's orientation; a line of many megabytes must not become a
// message of as many. Longer lines keep their first bytes, cut at a character boundary.
constexpr std::size_t MAX_ECHO = 200;

std::string echoed(const std::string& line) {
    if (line.size() <= MAX_ECHO) return line;
    std::size_t end = MAX_ECHO;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    return line.substr(0, end) + "...";
}

}  // namespace

std::string InputFormat::getMessage() const {
    return "Fatal error while parsing " + kind + " file '" + filename + "', line " +
           std::to_string(lineNumber) + ":" + echoed(lineText) + "\n-- " + reason;
}

std::string PropertyTypeMismatch::getMessage() const {
    return "Property " + name + " is " + actual + ", not " + requested + ".";
}

}  // namespace Exception
