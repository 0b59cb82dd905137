#pragma once

#include <memory>
#include <string>
#include <vector>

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
/// Keys are those of the registered properties (PropertyDescriptor). Every value is read and
/// checked by PropertyValueParser: the type word must be the property's type and a number must
/// lie within the property's limits. After a number, Vec3 or bool value only blanks or a "#"
/// comment may follow.
class RARAZO_API ConfParser : public Noncopyable {
public:
    /// Assigns every statement of the file at `path` to `settings`, in file order. A file that
    /// does not exist is first written with every property's default when `createIfMissing` is
    /// set; a file that exists but cannot be read is never replaced. Throws
    /// Exception::FileAccess when the file cannot be opened or read, and Exception::InputFormat
    /// (kind "configuration") for a malformed statement, an unknown type word, an unregistered
    /// key, a type word other than the property's type or a number outside the property's limits
    /// (the reason then names the key and its range, "progressive.maxPasses must be between 0
    /// and 9999, not -1"); a null `settings` is refused with Exception::IllegalSettings.
    /// Statements before the failing one stay assigned.
    static void parse(const std::string& path, Abstract::Settings* settings, bool createIfMissing);

    /// Like `parse` without creating a missing file, but reads on past a refused statement and
    /// returns every refusal in line order instead of throwing the first; the statements that
    /// pass are assigned. Still throws Exception::FileAccess and Exception::IllegalSettings.
    static std::vector<Exception::InputFormat> check(const std::string& path,
                                                     Abstract::Settings* settings);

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
    static std::unique_ptr<FileReader> open(const std::string& path,
                                            const Abstract::Settings* settings,
                                            bool createIfMissing);
    void run(FileReader& reader);
    /// Reads `currentLine` and assigns its value.
    void statement() const;
    [[noreturn]] void fail(const std::string& reason) const;

    /// Physical lines read so far (1 for the first line).
    unsigned lineNumber = 0;
    Abstract::Settings* settings;
    std::string path;
    /// The trimmed text of the line being parsed, for error messages.
    std::string currentLine;
    /// Where `check` collects refusals; null while `parse` runs, which throws the first.
    std::vector<Exception::InputFormat>* problems = nullptr;
};
