#include <gtest/gtest.h>

#include "tests/host/SceneReaderFixture.h"

// Malformed scene, OBJ, MTL and configuration files that once made the readers crash, hang, read
// out of bounds or fail without saying where (most found by the fuzz targets of fuzz/). Each
// must give a clean Exception::InputFormat naming the file and the line, and leave nothing in
// the caller's scene.
namespace {

using MalformedInputTest = SceneReaderFixture;

TEST_F(MalformedInputTest, FailsCleanlyWithFileAndLine) {
    const BadInput cases[] = {
        {"configuration line with an unknown type word",
         {{"s.scn", "include conf c.conf\n"},
          {"c.conf", "int raycaster.maxDepth = 7\n# note\nstringS renderStamp = \"x\"\n"}},
         "c.conf",
         3,
         "unknown type word 'stringS'"},
    };
    for (const BadInput& c : cases) expectRefused(c);
}

}  // namespace
