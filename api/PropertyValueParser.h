#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "api/AbstractSettings.h"

class PropertyDescriptor;

/// Turns the text of one property value into a checked PropertyValue. Every way a value reaches
/// the settings from outside (a configuration file, a scene's `include conf`, the command line's
/// `--set` and the host's own options) goes through here, so that each is refused for the same
/// reasons: a text that is not a value of its type, a type that is not the property's, and a
/// number outside the property's limits.
class RARAZO_API PropertyValueParser {
public:
    /// The two ways of writing a value.
    enum Syntax {
        /// As after the "=" of a configuration-file statement: a bool is "true" or "false", a
        /// Vec3 three numbers separated by blanks, a string the text between the first and the
        /// last double quote; a "#" comment may follow a number, Vec3 or bool.
        CONFIGURATION_FILE,
        /// As after the "=" of `--set key=value`: the whole text is the value; a bool may also be
        /// "1" or "0", a Vec3's numbers may be separated by commas, a string is taken as is.
        COMMAND_LINE,
    };

    /// What `parse` found: the value, or why it was refused.
    struct Result {
        PropertyValue value;
        /// Empty when the value was accepted. Otherwise one line without a final full stop: for
        /// a text that does not read as its type, the configuration reader's reasons ("cannot
        /// expand value", "incomplete line", "Invalid line format") or, on the command line,
        /// `"abc" is not an integer`; for a wrong type "image.width is an int, not a float"; for
        /// a number outside the limits "image.width must be between 1 and 10000000, not 0".
        std::string problem;
        /// Set when `problem` says that the text does not read as its type (a syntax error),
        /// rather than that a readable value does not fit the property.
        bool malformed = false;

        bool ok() const { return problem.empty(); }
    };

    /// The type code that a configuration-file type word names ("int", "float", "bool", "Vec3",
    /// "string", case-sensitive), or PROPERTY_NONE for any other word.
    static std::uint32_t typeOfWord(std::string_view word);

    /// Reads `text` as a value of type `type` (a type word's code, or the property's own type
    /// when the syntax carries none), then checks it against `descriptor` like `check`.
    static Result parse(const PropertyDescriptor& descriptor, std::uint32_t type,
                        std::string_view text, Syntax syntax);

    /// Empty when `value` has the property's type and lies within its inclusive limits (a NaN is
    /// within none); otherwise the one-line reason described for Result::problem.
    static std::string check(const PropertyDescriptor& descriptor, const PropertyValue& value);

    /// The property's limits in words: "between 1 and 10000000", "at least 0", "at most 5", or
    /// empty for a property without limits.
    static std::string range(const PropertyDescriptor& descriptor);
};
