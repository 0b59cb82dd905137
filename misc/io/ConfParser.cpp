#include "misc/io/ConfParser.h"

#include <charconv>
#include <cstring>
#include <filesystem>
#include <locale>
#include <memory>
#include <sstream>
#include <string_view>

#include "api/PropertyDescriptor.h"
#include "api/PropertyValueParser.h"
#include "misc/io/FileReader.h"
#include "misc/io/FileWriter.h"

namespace {

constexpr const char* BLANKS = "\n\t\v\f\r ";

const char* const HEADER[] = {
    "#####################################################",
    "#                                                   #",
    "#                                                   #",
    "# format:                                           #",
    "# type name   =   value                             #",
    "#####################################################",
};

std::string trim(const std::string& text) {
    const std::size_t end = text.find_last_not_of(BLANKS);
    if (end == std::string::npos) return {};
    const std::size_t begin = text.find_first_not_of(BLANKS);
    return text.substr(begin, end + 1 - begin);
}

std::string formatFloat(float value) {
    // Six significant digits is what a text stream writes and what people expect to read; it
    // holds every default exactly. Values that need more (1/3, a slider's output) get the nine
    // digits that always read back as the same float, so a written file loses nothing.
    char text[32];
    auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    float back = 0.f;
    const auto read = std::from_chars(text, written.ptr, back);
    if (read.ec != std::errc() || back != value) {
        written = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 9);
    }
    return std::string(text, written.ptr);
}

bool isKnownType(std::uint32_t type) {
    switch (type) {
        case PROPERTY_INT:
        case PROPERTY_FLOAT:
        case PROPERTY_BOOL:
        case PROPERTY_VEC3:
        case PROPERTY_STRING:
            return true;
        default:
            return false;
    }
}

}  // namespace

ConfParser::ConfParser(const std::string& path, Abstract::Settings* settings)
    : settings(settings), path(path) {}

std::unique_ptr<FileReader> ConfParser::open(const std::string& path,
                                             const Abstract::Settings* settings,
                                             bool createIfMissing) {
    if (!settings) {
        throw Exception::IllegalSettings("No settings object to read '" + path + "' into");
    }
    try {
        return std::make_unique<FileReader>(path);
    } catch (const Exception::FileAccess&) {
        // Only a file that does not exist is created: one that exists but cannot be read (no
        // permission, a dangling link) is the user's and must not be replaced by defaults.
        std::error_code error;
        if (!createIfMissing || std::filesystem::symlink_status(path, error).type() !=
                                    std::filesystem::file_type::not_found) {
            throw;
        }
        writeDefaults(path);
        return std::make_unique<FileReader>(path);
    }
}

void ConfParser::parse(const std::string& path, Abstract::Settings* settings,
                       bool createIfMissing) {
    const std::unique_ptr<FileReader> reader = open(path, settings, createIfMissing);
    ConfParser(path, settings).run(*reader);
}

std::vector<Exception::InputFormat> ConfParser::check(const std::string& path,
                                                      Abstract::Settings* settings) {
    const std::unique_ptr<FileReader> reader = open(path, settings, false);
    std::vector<Exception::InputFormat> problems;
    ConfParser parser(path, settings);
    parser.problems = &problems;
    parser.run(*reader);
    return problems;
}

void ConfParser::run(FileReader& reader) {
    std::string line;
    while (reader.nextLine(line)) {
        ++lineNumber;
        currentLine = trim(line);
        if (currentLine.empty() || currentLine[0] == '#' || currentLine[0] == '[') continue;
        if (!problems) {
            statement();
            continue;
        }
        try {
            statement();
        } catch (const Exception::InputFormat& e) {
            problems->push_back(e);
        }
    }
}

void ConfParser::statement() const {
    std::istringstream in(currentLine);
    in.imbue(std::locale::classic());
    std::string typeWord;
    std::string key;
    char equals = 0;
    // The key is one blank-delimited word, so "key=value" swallows the "=" and fails here.
    if (!(in >> typeWord >> key >> equals) || equals != '=') fail("Invalid line format");
    const std::uint32_t type = PropertyValueParser::typeOfWord(typeWord);
    if (type == PROPERTY_NONE) {
        fail("unknown type word '" + typeWord + "' (expected int, float, bool, Vec3 or string)");
    }
    // Skipping an unknown key would silently drop the user's setting (often a typo).
    const PropertyDescriptor* descriptor = PropertyDescriptor::get(key);
    if (!descriptor) fail("unknown property");
    const std::streamoff valueStart = in.tellg();
    const std::string_view value =
        valueStart < 0 ? std::string_view()
                       : std::string_view(currentLine).substr(std::size_t(valueStart));
    // A value of the wrong type or beyond the property's limits is refused here, where the file
    // and the line are known: later it would only surface as a nameless type error, a render
    // that never ends or an allocation the machine cannot make.
    const PropertyValueParser::Result parsed = PropertyValueParser::parse(
        *descriptor, type, value, PropertyValueParser::CONFIGURATION_FILE);
    if (!parsed.ok()) fail(parsed.problem);
    settings->set(descriptor->id, parsed.value);
}

void ConfParser::fail(const std::string& reason) const {
    // The message echoes only the line's start; `check` may keep many refusals, so a huge line
    // is not copied whole into each.
    constexpr std::size_t KEPT = 1024;
    throw Exception::InputFormat(path, currentLine.substr(0, KEPT), reason, lineNumber,
                                 "configuration");
}

std::string ConfParser::formatLine(const PropertyDescriptor& descriptor,
                                   const PropertyValue& value) {
    if (!isKnownType(descriptor.type)) Exception::todoAt("misc/io/ConfParser", 177);
    checkPropertyType(value, descriptor.type);
    std::string text;
    switch (descriptor.type) {
        case PROPERTY_INT:
            text = std::to_string(value.scalar.i);
            break;
        case PROPERTY_FLOAT:
            text = formatFloat(value.scalar.f);
            break;
        case PROPERTY_BOOL: {
            // Look at the stored byte: a record filled through another member may hold a byte
            // that is not a valid bool, and only 1 means true.
            unsigned char byte;
            std::memcpy(&byte, &value.scalar, 1);
            text = byte == 1 ? "true" : "false";
            break;
        }
        case PROPERTY_VEC3:
            text = formatFloat(value.vec[0]) + " " + formatFloat(value.vec[1]) + " " +
                   formatFloat(value.vec[2]);
            break;
        case PROPERTY_STRING:
            if (value.text.find_first_of("\r\n") != std::string::npos) {
                throw Exception::IllegalSettings(std::string("Property ") + descriptor.name +
                                                 " holds a line break, which a configuration "
                                                 "file cannot store");
            }
            text = '"' + value.text + '"';
            break;
        default:
            break;
    }
    const std::string typeName = propertyTypeName(descriptor.type);
    return std::string(6 - typeName.size(), ' ') + typeName + " " + descriptor.name + "      = " +
           text;
}

void ConfParser::writeDefaults(const std::string& path) {
    FileWriter out;
    out.openReplacing(path);
    for (const char* line : HEADER) out << line << EOL;
    for (unsigned i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
        const PropertyDescriptor& d = *PropertyDescriptor::getNth(i);
        out << formatLine(d, d.defaultValue) << EOL;
    }
    out.commit();
}

void ConfParser::writeValues(const Abstract::Settings& settings, const std::string& path) {
    FileWriter out;
    out.openReplacing(path);
    for (unsigned i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
        const PropertyDescriptor& d = *PropertyDescriptor::getNth(i);
        out << formatLine(d, settings.get(d.id)) << EOL;
    }
    out.commit();
}
