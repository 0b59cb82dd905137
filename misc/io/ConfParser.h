#pragma once

#include <string>

#include "api/AbstractSettings.h"

class FileReader;
class PropertyDescriptor;

/// Reads and writes configuration files: one typed assignment per line, for example
///
///     int image.width = 640
///     float gi.hdCache.smoothing = 2.5
///     bool doAa = true
///     Vec3 color.exit = 0 0 1
///     string gi.primaryFile = "C:/primaryGI.dat"
///
/// Blank lines, lines starting with "#" (comments) and with "[" (section headings) are skipped.
/// Keys are those of the registered properties (PropertyDescriptor). The reader does not compare
/// a statement's type with the property's: a later typed read of the property reports it. After
/// a number, Vec3 or bool value only blanks or a "#" comment may follow.
class RARAZO_API ConfParser : public Noncopyable {
public:
    /// Assigns every statement of the file at `path` to `settings`, in file order. A file that
    /// does not exist is first written with every property's default when `createIfMissing` is
    /// set; a file that exists but cannot be read is never replaced. Throws
    /// Exception::FileAccess when the file cannot be opened or read, Exception::InputFormat
    /// (kind "configuration") for a malformed statement or an unregistered key, and
    /// Exception::TODO for an unknown type word; a null `settings` is refused with
    /// Exception::IllegalSettings. Statements before the failing one stay assigned.
    static void parse(const std::string& path, Abstract::Settings* settings, bool createIfMissing);

    /// Writes a file holding a short header and every registered property with its default.
    static void writeDefaults(const std::string& path);
    /// Writes every registered property with its current value in `settings` (typed reads, so a
    /// value of the wrong type throws Exception::PropertyTypeMismatch).
    ///
    /// Both writers build the file beside `path` and rename it into place once complete: a
    /// failure leaves any previous file untouched and throws Exception::FileAccess for `path`.
    /// A string value holding a line break would split its line and could smuggle in other
    /// statements, so it is refused with Exception::IllegalSettings.
    static void writeValues(const Abstract::Settings& settings, const std::string& path);

    /// One typed line, without its line end: "   int image.width      = 640". Floats keep the
    /// six significant digits of a text stream unless those would not read back as the same
    /// float, in which case they get the nine that do.
    static std::string formatLine(const PropertyDescriptor& descriptor, const PropertyValue& value);

private:
    ConfParser(const std::string& path, Abstract::Settings* settings);
    void run(FileReader& reader);
    void parseStatement(std::string& key, PropertyValue& value) const;
    [[noreturn]] void fail(const char* reason) const;

    /// Physical lines read so far (1 for the first line).
    unsigned lineNumber = 0;
    Abstract::Settings* settings;
    std::string path;
    /// The trimmed text of the line being parsed, for error messages.
    std::string currentLine;
};
