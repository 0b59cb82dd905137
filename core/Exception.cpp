#include "core/Exception.h"

namespace Exception {

void todoAt(const char* location, int line) {
    throw TODO("STOP@" + std::string(location) + "(" + std::to_string(line) + ")");
}

std::string FileAccess::getMessage() const {
    return "Cannot open/read/write file '" + filename + "'";
}

std::string IllegalSettings::getMessage() const { return "Illegal settings:\n" + text + "\n"; }

std::string InputFormat::getMessage() const {
    return "Fatal error while parsing " + kind + " file '" + filename + "', line " +
           std::to_string(lineNumber) + ":" + lineText + "\n-- " + reason;
}

std::string PropertyTypeMismatch::getMessage() const {
    return "Property " + name + " is " + actual + ", not " + requested + ".";
}

}  // namespace Exception
