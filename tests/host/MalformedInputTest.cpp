#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/Exception.h"
#include "tests/host/SceneReaderFixture.h"

// Malformed scene, OBJ, MTL and configuration files that once made the readers crash, hang, read
// out of bounds or fail without saying where (most found by the fuzz targets of fuzz/). Each
// must give a clean Exception::InputFormat naming the file and the line, and leave nothing in
// the caller's scene.
namespace {

struct Malformed {
    const char* name;
    std::map<std::string, std::string> files;  ///< the scene file is "s.scn"
    const char* failingFile;
    unsigned line;
    const char* reason;  ///< part of the message
};

using MalformedInputTest = SceneReaderFixture;

TEST_F(MalformedInputTest, FailsCleanlyWithFileAndLine) {
    const Malformed cases[] = {
        {"configuration line with an unknown type word",
         {{"s.scn", "include conf c.conf\n"},
          {"c.conf", "int raycaster.maxDepth = 7\n# note\nstringS renderStamp = \"x\"\n"}},
         "c.conf",
         3,
         "unknown type word 'stringS'"},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir files;
        for (const auto& [name, text] : c.files) files.write(name, text);
        Scene fresh;
        Rarazo::Stack<Abstract::RenderPass*, int> none;
        const std::string expected = files.path(c.failingFile);
        try {
            SceneReader::read(files.path("s.scn"), fresh, *settings, none);
            ADD_FAILURE() << "no error";
        } catch (const Exception::InputFormat& e) {
            EXPECT_EQ(e.filename, expected);
            EXPECT_EQ(e.lineNumber, c.line);
            const std::string message = e.getMessage();
            EXPECT_NE(message.find("'" + expected + "', line " + std::to_string(c.line) + ":"),
                      std::string::npos)
                << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        } catch (const Exception::Abstract& e) {
            ADD_FAILURE() << "not a located input error: " << e.getMessage();
        }
        EXPECT_EQ(fresh.groups.size() + fresh.materials.size() + fresh.maps.size() +
                      fresh.lights.size() + none.size(),
                  0);
    }
}

}  // namespace
