#include "api/PropertyValueParser.h"

#include <algorithm>
#include <cstdint>
#include <locale>
#include <sstream>
#include <vector>

#include "api/PropertyDescriptor.h"

namespace {

using Result = PropertyValueParser::Result;

Result refused(std::string problem) {
    Result r;
    r.problem = std::move(problem);
    r.malformed = true;
    return r;
}

Result accepted(PropertyValue value) {
    Result r;
    r.value = std::move(value);
    return r;
}

// A text stream in the classic locale: numbers are written with a point whatever locale the host
// has set. Streams refuse what does not fit the type (an int beyond 32 bits, a float beyond the
// float range, "nan", "inf"), which is what a value from outside must never be.
std::istringstream classicStream(std::string_view text) {
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    return in;
}

// The configuration file's value grammar: a stream stops at the first character that does not
// fit, so "640abc" or "0.5" for an int would silently become 640 or 0; only blanks or a "#"
// comment may follow the value.
Result parseFileValue(std::uint32_t type, std::string_view text) {
    if (type == PROPERTY_STRING) {
        // The text between the first and the last quote, inner quotes kept, no escapes.
        const std::size_t first = text.find('"');
        const std::size_t last = text.rfind('"');
        if (first == std::string_view::npos || first == last) return refused("Invalid line format");
        return accepted(
            PropertyValue::ofString(std::string(text.substr(first + 1, last - first - 1))));
    }
    std::istringstream in = classicStream(text);
    PropertyValue value;
    if (type == PROPERTY_INT) {
        std::int32_t v;
        if (!(in >> v)) return refused("cannot expand value");
        value = PropertyValue::ofInt(v);
    } else if (type == PROPERTY_FLOAT) {
        float v;
        if (!(in >> v)) return refused("cannot expand value");
        value = PropertyValue::ofFloat(v);
    } else if (type == PROPERTY_VEC3) {
        float x, y, z;
        if (!(in >> x >> y >> z)) return refused("cannot expand value");
        value = PropertyValue::ofVec3(x, y, z);
    } else {
        std::string word;
        if (!(in >> word)) return refused("incomplete line");
        if (word == "true") {
            value = PropertyValue::ofBool(true);
        } else if (word == "false") {
            value = PropertyValue::ofBool(false);
        } else {
            return refused("incomplete line");
        }
    }
    in >> std::ws;
    const int next = in.peek();
    if (next != std::char_traits<char>::eof() && next != '#') return refused("cannot expand value");
    return accepted(std::move(value));
}

// Reads all of `text` as T: blanks may surround it, nothing else.
template <class T>
bool parseWhole(std::string_view text, T& value) {
    std::istringstream in = classicStream(text);
    in >> value;
    if (in.fail()) return false;
    in >> std::ws;
    return in.eof();
}

Result parseCommandLineValue(std::uint32_t type, std::string_view text) {
    const auto notA = [&](const char* what) {
        return refused("\"" + std::string(text) + "\" is not " + what);
    };
    switch (type) {
        case PROPERTY_INT: {
            std::int32_t v;
            if (!parseWhole(text, v)) return notA("an integer");
            return accepted(PropertyValue::ofInt(v));
        }
        case PROPERTY_FLOAT: {
            float v;
            if (!parseWhole(text, v)) return notA("a number");
            return accepted(PropertyValue::ofFloat(v));
        }
        case PROPERTY_BOOL:
            if (text == "true" || text == "1") return accepted(PropertyValue::ofBool(true));
            if (text == "false" || text == "0") return accepted(PropertyValue::ofBool(false));
            return notA("true or false");
        case PROPERTY_VEC3: {
            std::string spaced(text);
            std::replace(spaced.begin(), spaced.end(), ',', ' ');
            std::istringstream in = classicStream(spaced);
            std::vector<std::string> parts;
            for (std::string part; in >> part;) parts.push_back(part);
            float v[3];
            if (parts.size() != 3) return notA("three numbers");
            for (std::size_t i = 0; i < 3; ++i) {
                if (!parseWhole(parts[i], v[i])) return notA("three numbers");
            }
            return accepted(PropertyValue::ofVec3(v[0], v[1], v[2]));
        }
        default: return accepted(PropertyValue::ofString(std::string(text)));
    }
}

std::string withArticle(std::uint32_t type) {
    switch (type) {
        case PROPERTY_INT: return "an int";
        case PROPERTY_FLOAT: return "a float";
        case PROPERTY_BOOL: return "a bool";
        case PROPERTY_VEC3: return "a Vec3";
        case PROPERTY_STRING: return "a string";
        default: return "of no known type";
    }
}

std::string scalarText(const PropertyValue& value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    if (value.type == PROPERTY_INT) {
        text << value.scalar.i;
    } else {
        text << value.scalar.f;
    }
    return text.str();
}

// Written as "not at or above" / "not at or below" so that a NaN float fails both.
bool belowMinimum(const PropertyValue& value, const PropertyValue& minimum) {
    if (minimum.type == PROPERTY_NONE) return false;
    if (value.type == PROPERTY_INT) return !(value.scalar.i >= minimum.scalar.i);
    return !(value.scalar.f >= minimum.scalar.f);
}

bool aboveMaximum(const PropertyValue& value, const PropertyValue& maximum) {
    if (maximum.type == PROPERTY_NONE) return false;
    if (value.type == PROPERTY_INT) return !(value.scalar.i <= maximum.scalar.i);
    return !(value.scalar.f <= maximum.scalar.f);
}

}  // namespace

std::uint32_t PropertyValueParser::typeOfWord(std::string_view word) {
    // The words are the type names of messages, so that one list serves both directions.
    for (std::uint32_t type :
         {PROPERTY_INT, PROPERTY_FLOAT, PROPERTY_BOOL, PROPERTY_VEC3, PROPERTY_STRING}) {
        if (word == propertyTypeName(type)) return type;
    }
    return PROPERTY_NONE;
}

PropertyValueParser::Result PropertyValueParser::parse(const PropertyDescriptor& descriptor,
                                                       std::uint32_t type, std::string_view text,
                                                       Syntax syntax) {
    if (type != PROPERTY_INT && type != PROPERTY_FLOAT && type != PROPERTY_BOOL &&
        type != PROPERTY_VEC3 && type != PROPERTY_STRING) {
        Result r;
        r.problem = std::string(descriptor.name) + " cannot be given as a value of type code " +
                    std::to_string(type);
        return r;
    }
    Result r = syntax == CONFIGURATION_FILE ? parseFileValue(type, text)
                                            : parseCommandLineValue(type, text);
    if (r.ok()) r.problem = check(descriptor, r.value);
    return r;
}

std::string PropertyValueParser::check(const PropertyDescriptor& descriptor,
                                       const PropertyValue& value) {
    const std::string key = descriptor.name;
    if (value.type != descriptor.type) {
        return key + " is " + withArticle(descriptor.type) + ", not " + withArticle(value.type);
    }
    if (value.type != PROPERTY_INT && value.type != PROPERTY_FLOAT) return {};
    const PropertyValue& lo = descriptor.minValue;
    const PropertyValue& hi = descriptor.maxValue;
    if (!belowMinimum(value, lo) && !aboveMaximum(value, hi)) return {};
    return key + " must be " + range(descriptor) + ", not " + scalarText(value);
}

std::string PropertyValueParser::range(const PropertyDescriptor& descriptor) {
    const PropertyValue& lo = descriptor.minValue;
    const PropertyValue& hi = descriptor.maxValue;
    if (lo.type != PROPERTY_NONE && hi.type != PROPERTY_NONE) {
        return "between " + scalarText(lo) + " and " + scalarText(hi);
    }
    if (lo.type != PROPERTY_NONE) return "at least " + scalarText(lo);
    if (hi.type != PROPERTY_NONE) return "at most " + scalarText(hi);
    return {};
}
