#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "host/SettingsStore.h"
#include "misc/io/ConfParser.h"
#include "tests/misc/io/ScratchDir.h"

namespace {

/// Remembers every assignment, in order, so a test sees exactly what the reader did.
class RecordingSettings : public Abstract::Settings {
public:
    PropertyValue get(int id) const override {
        for (auto it = assigned.rbegin(); it != assigned.rend(); ++it) {
            if (it->first == id) return it->second;
        }
        return PropertyDescriptor::get(id)->defaultValue;
    }
    void set(int id, const PropertyValue& value) override { assigned.emplace_back(id, value); }

    std::vector<std::pair<int, PropertyValue>> assigned;
};

class ConfParserTest : public ::testing::Test {
protected:
    void SetUp() override { PropertyDescriptor::init(); }

    ScratchDir dir;
};

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(ConfParserTest, MalformedStatementsNameLineAndReason) {
    struct Case {
        const char* content;
        unsigned line;
        const char* lineText;  // as reported: trimmed
        const char* reason;
    };
    const Case cases[] = {
        // The key is one blank-delimited word, so it swallows an "=" written without a blank.
        {"float gi.hdCache.smoothing= 2.5", 1, "float gi.hdCache.smoothing= 2.5",
         "Invalid line format"},
        {"float gi.hdCache.smoothing=2.5", 1, "float gi.hdCache.smoothing=2.5",
         "Invalid line format"},
        {"int image.width", 1, "int image.width", "Invalid line format"},
        {"image.width = 640", 1, "image.width = 640", "Invalid line format"},
        {"string vfb.autosave.filename = \"abc", 1, "string vfb.autosave.filename = \"abc",
         "Invalid line format"},
        {"string vfb.autosave.filename = abc", 1, "string vfb.autosave.filename = abc",
         "Invalid line format"},
        {"bool doAa = yes", 1, "bool doAa = yes", "incomplete line"},
        {"bool doAa =", 1, "bool doAa =", "incomplete line"},
        {"bool doAa = True", 1, "bool doAa = True", "incomplete line"},
        {"int image.width = abc", 1, "int image.width = abc", "cannot expand value"},
        {"int image.width = 99999999999", 1, "int image.width = 99999999999",
         "cannot expand value"},
        // A stream would read 640 and 0 and drop the rest; the reader refuses instead.
        {"int image.width = 640abc", 1, "int image.width = 640abc", "cannot expand value"},
        {"int image.width = 0.5", 1, "int image.width = 0.5", "cannot expand value"},
        {"bool doAa = true false", 1, "bool doAa = true false", "cannot expand value"},
        {"float system.maxNormalDev = 1e999", 1, "float system.maxNormalDev = 1e999",
         "cannot expand value"},
        {"Vec3 color.exit = 1 2", 1, "Vec3 color.exit = 1 2", "cannot expand value"},
        {"Vec3 color.exit = 1 2 3 4", 1, "Vec3 color.exit = 1 2 3 4", "cannot expand value"},
        {"int no.such.key = 5", 1, "int no.such.key = 5", "unknown property"},
        {"double image.width = 1", 1, "double image.width = 1",
         "unknown type word 'double' (expected int, float, bool, Vec3 or string)"},
        // The type word must be the property's type, and a number must lie within its limits.
        {"float image.width = 64", 1, "float image.width = 64",
         "image.width is an int, not a float"},
        {"int image.width = -64", 1, "int image.width = -64",
         "image.width must be between 1 and 10000000, not -64"},
        {"bool image.width = true", 1, "bool image.width = true",
         "image.width is an int, not a bool"},
        {"# c\nint progressive.maxPasses = -1", 2, "int progressive.maxPasses = -1",
         "progressive.maxPasses must be between 0 and 9999, not -1"},
        {"int raycaster.maxDepth = 0", 1, "int raycaster.maxDepth = 0",
         "raycaster.maxDepth must be between 1 and 100, not 0"},
        {"int fb.internalResolutionMult = 100", 1, "int fb.internalResolutionMult = 100",
         "fb.internalResolutionMult must be between 1 and 4, not 100"},
        {"int pathtracingSamples = 100000", 1, "int pathtracingSamples = 100000",
         "pathtracingSamples must be between 1 and 12672, not 100000"},
        {"float lights.spotThreshold = -0.5", 1, "float lights.spotThreshold = -0.5",
         "lights.spotThreshold must be at least 0, not -0.5"},
        // Every physical line counts, comments and blank lines included.
        {"int image.width = 1\n\n# comment\nbool doAa = maybe", 4, "bool doAa = maybe",
         "incomplete line"},
        {"int image.width = 1\r\n  int image.height = x  \r\n", 2, "int image.height = x",
         "cannot expand value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const std::string path = dir.write("bad.conf", c.content);
        RecordingSettings settings;
        try {
            ConfParser::parse(path, &settings, false);
            ADD_FAILURE() << "no error";
        } catch (const Exception::InputFormat& e) {
            EXPECT_EQ(e.kind, "configuration");
            EXPECT_EQ(e.filename, path);
            EXPECT_EQ(e.lineNumber, c.line);
            EXPECT_EQ(e.lineText, c.lineText);
            EXPECT_EQ(e.reason, c.reason);
        }
    }
}

TEST_F(ConfParserTest, StatementsBeforeAnErrorStayAssigned) {
    const std::string path = dir.write("f.conf", "int image.width = 800\nint image.height = ?\n");
    RecordingSettings settings;
    EXPECT_THROW(ConfParser::parse(path, &settings, false), Exception::InputFormat);
    ASSERT_EQ(settings.assigned.size(), 1u);
    EXPECT_EQ(settings.assigned[0].second, PropertyValue::ofInt(800));
}

TEST_F(ConfParserTest, NullSettingsIsRefusedBeforeTouchingTheFile) {
    const std::string path = dir.path("never.conf");
    EXPECT_THROW(ConfParser::parse(path, nullptr, true), Exception::IllegalSettings);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Every refused statement of a file is reported when checking, each naming its line; the
// statements that pass are still assigned.
TEST_F(ConfParserTest, CheckReportsEveryRefusedLine) {
    const std::string path = dir.write(
        "f.conf", "int image.width = 0\nint image.height = 200\nfloat image.width = 1\nbogus\n");
    RecordingSettings settings;
    const std::vector<Exception::InputFormat> problems = ConfParser::check(path, &settings);
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].lineNumber, 1u);
    EXPECT_EQ(problems[1].lineNumber, 3u);
    EXPECT_EQ(problems[2].lineNumber, 4u);
    EXPECT_EQ(problems[2].reason, "Invalid line format");
    ASSERT_EQ(settings.assigned.size(), 1u);
    EXPECT_EQ(settings.assigned[0].second, PropertyValue::ofInt(200));
}

TEST_F(ConfParserTest, WellFormedStatements) {
    struct Case {
        const char* line;
        int id;
        PropertyValue expected;
    };
    const Case cases[] = {
        {"float gi.hdCache.smoothing = 2.5", 306, PropertyValue::ofFloat(2.5f)},
        {" \t float  gi.hdCache.smoothing\t=2.5 \t", 306, PropertyValue::ofFloat(2.5f)},
        {"float displace.maxWorldSize = 1e-05", 169, PropertyValue::ofFloat(1e-05f)},
        {"int image.width = 1", 110, PropertyValue::ofInt(1)},
        {"int image.width = 10000000", 110, PropertyValue::ofInt(10000000)},
        {"int image.width = 640 # a trailing comment", 110, PropertyValue::ofInt(640)},
        {"bool doAa = false", 176, PropertyValue::ofBool(false)},
        {"Vec3 color.exit = 0.5 -1 2e3", 193, PropertyValue::ofVec3(0.5f, -1.f, 2000.f)},
        {"string vfb.autosave.filename = \"\"", 178, PropertyValue::ofString("")},
        {"string vfb.autosave.filename = \"a \"b\" c\" ignored", 178,
         PropertyValue::ofString("a \"b\" c")},
        {"string gi.primaryFile =\"  D:/gi data.dat  \"", 134,
         PropertyValue::ofString("  D:/gi data.dat  ")},
        {"float colorMapping.gamma = 0.1", 330, PropertyValue::ofFloat(0.1f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RecordingSettings settings;
        ConfParser::parse(dir.write("f.conf", std::string(c.line) + "\n"), &settings, false);
        ASSERT_EQ(settings.assigned.size(), 1u);
        EXPECT_EQ(settings.assigned[0].first, c.id);
        EXPECT_EQ(settings.assigned[0].second, c.expected);
    }
}

TEST_F(ConfParserTest, CommentsSectionsAndBlankLinesAssignNothing) {
    const std::string path = dir.write(
        "f.conf",
        "#####\n   # indented comment\n[render]\n\n \t \r\n#int image.width = 1\n[x] = 3\n");
    RecordingSettings settings;
    ConfParser::parse(path, &settings, false);
    EXPECT_TRUE(settings.assigned.empty());
}

TEST_F(ConfParserTest, DefaultFileHasTheDocumentedLayoutAndReadsBackAsDefaults) {
    const std::string path = dir.path("defaults.conf");
    ConfParser::writeDefaults(path);
    const std::string text = ScratchDir::read(path);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    ASSERT_EQ(text.back(), '\n');

    const std::vector<std::string> lines = splitLines(text);
    ASSERT_EQ(lines.size(), 6u + 177u);
    const std::string border(53, '#');
    const std::string blank = "#" + std::string(51, ' ') + "#";
    EXPECT_EQ(lines[0], border);
    EXPECT_EQ(lines[1], blank);
    EXPECT_EQ(lines[2], blank);
    EXPECT_EQ(lines[3], "# format:                                           #");
    EXPECT_EQ(lines[4], "# type name   =   value                             #");
    EXPECT_EQ(lines[5], border);
    EXPECT_EQ(lines[6], "  bool exportOnly      = false");
    for (const char* expected : {
             "   int image.width      = 640",
             " float system.maxNormalDev      = 0.55",
             " float displace.maxWorldSize      = 1",
             "  Vec3 color.exit      = 0 0 1",
             "string gi.primaryFile      = \"C:/primaryGI.dat\"",
             "   int gi.photons.emitted      = 5000000",
             " float colorMapping.displayTemperature      = 6500",
         }) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }

    RecordingSettings settings;
    ConfParser::parse(path, &settings, false);
    ASSERT_EQ(settings.assigned.size(), 177u);
    for (unsigned i = 0; i < 177; ++i) {
        const PropertyDescriptor& d = *PropertyDescriptor::getNth(i);
        EXPECT_EQ(settings.assigned[i].first, d.id) << d.name;
        EXPECT_EQ(settings.assigned[i].second, d.defaultValue) << d.name;
    }
}

TEST_F(ConfParserTest, HeaderOnlyFileLeavesEveryPropertyUntouched) {
    ConfParser::writeDefaults(dir.path("full.conf"));
    const std::vector<std::string> lines = splitLines(ScratchDir::read(dir.path("full.conf")));
    std::string header;
    for (int i = 0; i < 6; ++i) header += lines[i] + "\n";

    SettingsStore store;
    store.set(PropertyId::IMAGE_WIDTH, PropertyValue::ofInt(123));
    ConfParser::parse(dir.write("header.conf", header), &store, false);
    EXPECT_EQ(store.getInt(PropertyId::IMAGE_WIDTH), 123);
    EXPECT_EQ(store.changedFromDefault().size(), 1u);
}

TEST_F(ConfParserTest, ValuesRoundTripThroughAFile) {
    SettingsStore written;
    written.set(PropertyId::GI_IC_FINAL_PRECOMP_RESOLUTION, PropertyValue::ofInt(-3));
    written.set(PropertyId::DO_AA, PropertyValue::ofBool(false));
    // 1/3 needs nine digits; 0.1 reads back from six.
    written.set(PropertyId::SYSTEM_MAX_NORMAL_DEV, PropertyValue::ofFloat(1.f / 3.f));
    written.set(PropertyId::COLOR_MAPPING_GAMMA, PropertyValue::ofFloat(0.1f));
    written.set(PropertyId::MB_OFFSET, PropertyValue::ofFloat(-1e-30f));
    written.set(PropertyId::COLOR_EXIT, PropertyValue::ofVec3(0.25f, -3.f, 1e7f));
    written.set(PropertyId::GI_PRIMARY_FILE,
                PropertyValue::ofString(" say \"hi\" # not a comment"));
    written.set(PropertyId::VFB_AUTOSAVE_FILENAME, PropertyValue::ofString(""));

    const std::string path = dir.path("values.conf");
    ConfParser::writeValues(written, path);
    const std::string text = ScratchDir::read(path);
    EXPECT_NE(text.find(" float colorMapping.gamma      = 0.1\n"), std::string::npos);

    SettingsStore read;
    ConfParser::parse(path, &read, false);
    for (unsigned i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
        const PropertyDescriptor& d = *PropertyDescriptor::getNth(i);
        EXPECT_EQ(read.get(d.id), written.get(d.id)) << d.name;
    }
    EXPECT_EQ(read.changedFromDefault().size(), 8u);
}

TEST_F(ConfParserTest, FailedWriteKeepsThePreviousFile) {
    struct Case {
        const char* name;
        int id;
        PropertyValue value;
    };
    const Case cases[] = {
        // A line break would end the line and could smuggle in further statements.
        {"line break", PropertyId::VFB_AUTOSAVE_FILENAME,
         PropertyValue::ofString("x\"\nint image.width = 1\nstring a = \"")},
        {"carriage return", PropertyId::GI_PRIMARY_FILE, PropertyValue::ofString("a\rb")},
        // The typed read of the writer reports a value of the wrong type.
        {"wrong type", PropertyId::IMAGE_WIDTH, PropertyValue::ofFloat(2.f)},
    };
    const std::string path = dir.path("keep.conf");
    ConfParser::writeDefaults(path);
    const std::string before = ScratchDir::read(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore store;
        store.set(c.id, c.value);
        EXPECT_THROW(ConfParser::writeValues(store, path), Exception::Abstract);
        EXPECT_EQ(ScratchDir::read(path), before);
        EXPECT_EQ(dir.entries(), 1u) << "no temporary file is left behind";
    }
}

TEST_F(ConfParserTest, PropertyOfAnUnknownTypeIsATodo) {
    PropertyValue odd;
    odd.type = 999;
    const PropertyDescriptor descriptor(999, 5000, "odd", odd);
    try {
        ConfParser::formatLine(descriptor, odd);
        FAIL() << "no error";
    } catch (const Exception::TODO& e) {
        EXPECT_EQ(e.getMessage(), "STOP@misc/io/ConfParser(177)");
    }
}

TEST_F(ConfParserTest, MissingFile) {
    const std::string path = dir.path("new.conf");
    RecordingSettings settings;
    try {
        ConfParser::parse(path, &settings, false);
        FAIL() << "no error";
    } catch (const Exception::FileAccess& e) {
        EXPECT_EQ(e.filename, path);
    }
    EXPECT_FALSE(std::filesystem::exists(path));

    ConfParser::parse(path, &settings, true);
    EXPECT_EQ(settings.assigned.size(), 177u);
    EXPECT_EQ(splitLines(ScratchDir::read(path)).size(), 6u + 177u);
}

TEST_F(ConfParserTest, UnreadableOrUncreatableFileIsNeverReplaced) {
    std::filesystem::create_directory(dir.path("folder.conf"));
    std::filesystem::create_symlink(dir.path("nowhere"), dir.path("dangling.conf"));
    for (const std::string& path :
         {dir.path("no/such/dir/x.conf"), dir.path("folder.conf"), dir.path("dangling.conf")}) {
        SCOPED_TRACE(path);
        RecordingSettings settings;
        try {
            ConfParser::parse(path, &settings, true);
            ADD_FAILURE() << "no error";
        } catch (const Exception::FileAccess& e) {
            EXPECT_EQ(e.filename, path);
        }
        EXPECT_TRUE(settings.assigned.empty());
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.path("folder.conf")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("dangling.conf")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("nowhere")));
    EXPECT_EQ(dir.entries(), 2u);
}

}  // namespace
