#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "api/PropertyDescriptor.h"
#include "api/PropertyValueParser.h"

namespace {

class PropertyValueParserTest : public ::testing::Test {
protected:
    void SetUp() override { PropertyDescriptor::init(); }

    static const PropertyDescriptor& descriptor(const char* key) {
        const PropertyDescriptor* d = PropertyDescriptor::get(std::string(key));
        EXPECT_NE(d, nullptr) << key;
        return *d;
    }
};

TEST_F(PropertyValueParserTest, CheckNamesTheKeyAndWhatItAccepts) {
    struct Case {
        const char* key;
        PropertyValue value;
        const char* problem;  // empty: accepted
    };
    const Case cases[] = {
        {"image.width", PropertyValue::ofInt(1), ""},
        {"image.width", PropertyValue::ofInt(10000000), ""},
        {"image.width", PropertyValue::ofInt(0),
         "image.width must be between 1 and 10000000, not 0"},
        {"image.width", PropertyValue::ofInt(10000001),
         "image.width must be between 1 and 10000000, not 10000001"},
        {"image.width", PropertyValue::ofFloat(2.f), "image.width is an int, not a float"},
        {"system.maxNormalDev", PropertyValue::ofFloat(0.0005f),
         "system.maxNormalDev must be between 0.001 and 2, not 0.0005"},
        {"system.maxNormalDev", PropertyValue::ofFloat(std::nanf("")),
         "system.maxNormalDev must be between 0.001 and 2, not nan"},
        {"lights.spotThreshold", PropertyValue::ofFloat(1e30f), ""},
        {"lights.spotThreshold", PropertyValue::ofFloat(-1.f),
         "lights.spotThreshold must be at least 0, not -1"},
        {"doAa", PropertyValue::ofBool(false), ""},
        {"gi.primaryFile", PropertyValue::ofString("anything"), ""},
        {"color.exit", PropertyValue::ofInt(1), "color.exit is a Vec3, not an int"},
        {"doAa", PropertyValue::ofString("true"), "doAa is a bool, not a string"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PropertyValueParser::check(descriptor(c.key), c.value), c.problem) << c.key;
    }
}

// The two ways of writing a value differ only where the command line is more lenient; limits
// and types are checked the same way for both.
TEST_F(PropertyValueParserTest, ParsesBothSyntaxesAndChecksTheResult) {
    using P = PropertyValueParser;
    struct Case {
        const char* key;
        const char* typeWord;  // null: the property's own type
        const char* text;
        P::Syntax syntax;
        PropertyValue expected;  // when accepted
        const char* problem;     // empty: accepted
        bool malformed;
    };
    const PropertyValue none;
    const Case cases[] = {
        {"image.width", "int", " 640 # comment", P::CONFIGURATION_FILE, PropertyValue::ofInt(640),
         "", false},
        {"image.width", "int", "640abc", P::CONFIGURATION_FILE, none, "cannot expand value", true},
        {"image.width", "int", "4294967360", P::CONFIGURATION_FILE, none, "cannot expand value",
         true},
        {"image.width", "int", "-64", P::CONFIGURATION_FILE, none,
         "image.width must be between 1 and 10000000, not -64", false},
        {"image.width", "float", "64", P::CONFIGURATION_FILE, none,
         "image.width is an int, not a float", false},
        {"doAa", "bool", "1", P::CONFIGURATION_FILE, none, "incomplete line", true},
        {"doAa", "bool", "", P::CONFIGURATION_FILE, none, "incomplete line", true},
        {"doAa", nullptr, "1", P::COMMAND_LINE, PropertyValue::ofBool(true), "", false},
        {"doAa", nullptr, "yes", P::COMMAND_LINE, none, "\"yes\" is not true or false", true},
        {"color.exit", "Vec3", "1 2 3", P::CONFIGURATION_FILE, PropertyValue::ofVec3(1, 2, 3), "",
         false},
        {"color.exit", "Vec3", "1,2,3", P::CONFIGURATION_FILE, none, "cannot expand value", true},
        {"color.exit", nullptr, "1,2,3", P::COMMAND_LINE, PropertyValue::ofVec3(1, 2, 3), "",
         false},
        {"color.exit", nullptr, "1,2", P::COMMAND_LINE, none, "\"1,2\" is not three numbers", true},
        {"gi.primaryFile", "string", " \"a b\" ", P::CONFIGURATION_FILE,
         PropertyValue::ofString("a b"), "", false},
        {"gi.primaryFile", "string", "a b", P::CONFIGURATION_FILE, none, "Invalid line format",
         true},
        {"gi.primaryFile", nullptr, "\"a b\"", P::COMMAND_LINE, PropertyValue::ofString("\"a b\""),
         "", false},
        {"colorMapping.gamma", nullptr, "nan", P::COMMAND_LINE, none, "\"nan\" is not a number",
         true},
        {"colorMapping.gamma", "float", "inf", P::CONFIGURATION_FILE, none, "cannot expand value",
         true},
        {"colorMapping.gamma", nullptr, "0.05", P::COMMAND_LINE, none,
         "colorMapping.gamma must be between 0.1 and 10, not 0.05", false},
        {"progressive.maxPasses", nullptr, "99999999999", P::COMMAND_LINE, none,
         "\"99999999999\" is not an integer", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.text);
        const PropertyDescriptor& d = descriptor(c.key);
        const std::uint32_t type = c.typeWord ? P::typeOfWord(c.typeWord) : d.type;
        const P::Result r = P::parse(d, type, c.text, c.syntax);
        EXPECT_EQ(r.problem, c.problem);
        EXPECT_EQ(r.malformed, c.malformed);
        if (r.ok()) {
            EXPECT_EQ(r.value, c.expected);
        }
    }
}

TEST_F(PropertyValueParserTest, TypeWordsAreCaseSensitive) {
    EXPECT_EQ(PropertyValueParser::typeOfWord("Vec3"), PROPERTY_VEC3);
    EXPECT_EQ(PropertyValueParser::typeOfWord("vec3"), PROPERTY_NONE);
    EXPECT_EQ(PropertyValueParser::typeOfWord("double"), PROPERTY_NONE);
    EXPECT_EQ(PropertyValueParser::range(descriptor("lights.spotThreshold")), "at least 0");
    EXPECT_EQ(PropertyValueParser::range(descriptor("doAa")), "");
}

}  // namespace
