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

// Line breaks of every convention count one line each, wherever the reader's blocks of 1 MiB
// split them; the line number of a later fault shows a miscount.
TEST_F(MalformedInputTest, CountsLinesAcrossReadBlocks) {
    const std::string padding = "#" + std::string((std::size_t(1) << 20) - 2, 'x');
    const BadInput cases[] = {
        {"CR LF split by a block",
         {{"s.scn", "include obj g.obj\n"}, {"g.obj", padding + "\r\nf 1 2 3\n"}},
         "g.obj",
         2,
         "vertex index 1 is out of range"},
        {"CR ending a block",
         {{"s.scn", "include obj g.obj\n"}, {"g.obj", padding + "\rf 1 2 3\n"}},
         "g.obj",
         2,
         "vertex index 1 is out of range"},
        {"lone CR and LF",
         {{"s.scn", "include obj g.obj\n"}, {"g.obj", "#a\r#b\n\r\nf 1 2 3"}},
         "g.obj",
         4,
         "vertex index 1 is out of range"},
    };
    for (const BadInput& c : cases) expectRefused(c);
}

// A device or a binary file named by mistake has no line breaks: refused at 64 MiB, not read
// until memory runs out.
TEST_F(MalformedInputTest, RefusesAnEndlessLine) {
    ScratchDir files;
    const std::string scn = files.write("s.scn", "include obj /dev/zero\n");
    Scene fresh;
    Rarazo::Stack<Abstract::RenderPass*, int> none;
    try {
        SceneReader::read(scn, fresh, *settings, none);
        ADD_FAILURE() << "no error";
    } catch (const Exception::InputFormat& e) {
        EXPECT_EQ(e.filename, "/dev/zero");
        EXPECT_EQ(e.lineNumber, 1u);
        EXPECT_NE(e.getMessage().find("the line is longer than 64 MiB"), std::string::npos)
            << e.getMessage().substr(0, 300);
        EXPECT_LT(e.getMessage().size(), 400u) << "the refusal quotes only the line's start";
    }
    EXPECT_EQ(fresh.groups.size(), 0);
}

const char* const CAMERA_AT_ORIGIN = "camera perspective origin 0 0 5 target 0 0 0";

// Valid statements of features the renderer does not have yet: a sentence naming the feature
// and the line, not an internal stop at render time.
TEST_F(MalformedInputTest, UnsupportedFeaturesAreNamedAtTheirLine) {
    const BadInput cases[] = {
        {"emissive volume fractal",
         {{"s.scn", "include mtl m.mtl\ninclude obj f.obj\n"},
          {"m.mtl", "newmtl glow\nKe 1 1 1\n"},
          {"f.obj",
           "v 0 0 0\nusemtl glow\n#RARAZO volumeFractal transform 1 0 0 0 0 1 0 0 0 0 1 0\n"}},
         "f.obj",
         3,
         "emissive volume fractals are not supported"},
    };
    for (const BadInput& c : cases) expectRefused(c);
}

// An environment map that is missing, not an image, or given with a bad option.
TEST_F(MalformedInputTest, RefusesBadEnvironmentMaps) {
    const BadInput cases[] = {
        {"missing map", {{"s.scn", "enviro texmap sky.exr\n"}}, "sky.exr", 0, ""},
        {"not an image",
         {{"s.scn", "enviro texmap sky.exr\n"}, {"sky.exr", "no pixels here"}},
         "s.scn",
         1,
         "cannot decode image"},
        {"no file name", {{"s.scn", "enviro texmap\n"}}, "s.scn", 1, "missing file name"},
        // Too short for an option: the whole rest of the line is the file name.
        {"only options", {{"s.scn", "enviro texmap rotation 90\n"}}, "rotation 90", 0, ""},
        {"negative multiplier",
         {{"s.scn", "\nenviro texmap sky.exr multiplier -1\n"}},
         "s.scn",
         2,
         "multiplier must be from 0 to 1e10"},
        {"rotation not a number",
         {{"s.scn", "enviro texmap sky.exr rotation north\n"}},
         "s.scn",
         1,
         "north"},
    };
    for (const BadInput& c : cases) expectRefused(c);
}

// Values whose products overflow a float (NaN pixels) and cameras that see nothing.
TEST_F(MalformedInputTest, RefusesOverflowingValuesAndDegenerateCameras) {
    const std::string obj = "include obj g.obj\n";
    const BadInput cases[] = {
        {"emission colour",
         {{"s.scn", "include mtl m.mtl\n"}, {"m.mtl", "newmtl a\nKe 1 3e38 1\n"}},
         "m.mtl",
         2,
         "emission '3e38' is beyond 1e10"},
        {"grey emission",
         {{"s.scn", "include mtl m.mtl\n"}, {"m.mtl", "newmtl a\nKe -2e10\n"}},
         "m.mtl",
         2,
         "emission '-2e10' is beyond 1e10"},
        {"point light intensity",
         {{"s.scn", obj}, {"g.obj", "#RARAZO pointLight origin 0 0 0 color 1 1 1e11\n"}},
         "g.obj",
         1,
         "emission '1e11'"},
        {"sun radiance",
         {{"s.scn", "sun dirTo 0 0 1 color 1e20 1 1\n"}},
         "s.scn",
         1,
         "emission '1e20'"},
        {"environment radiance",
         {{"s.scn", "enviro color 1 1 5e10\n"}},
         "s.scn",
         1,
         "emission '5e10'"},
        {"vertex",
         {{"s.scn", obj}, {"g.obj", "v 0 0 0\nv 2e9 0 0\n"}},
         "g.obj",
         2,
         "coordinate '2e9' is beyond +-1e9"},
        {"normal",
         {{"s.scn", obj}, {"g.obj", "vn 0 0 1e20\n"}},
         "g.obj",
         1,
         "normal component '1e20'"},
        {"sphere placement",
         {{"s.scn", obj}, {"g.obj", "#RARAZO sphere transform 1 0 0 0 0 1 0 0 0 0 1 1e12\n"}},
         "g.obj",
         1,
         "transform entry '1e12'"},
        {"camera origin",
         {{"s.scn", "camera perspective origin 0 -1e20 0 target 0 0 0\n"}},
         "s.scn",
         1,
         "origin '-1e20' is beyond"},
        {"camera target",
         {{"s.scn", "camera ortho origin 0 0 0 target 0 0 3e9\n"}},
         "s.scn",
         1,
         "target '3e9' is beyond"},
        {"camera looking at itself",
         {{"s.scn", "camera perspective origin 1 1 1 target 1 1 1\n"}},
         "s.scn",
         1,
         "the camera's target is its origin"},
        {"tiny field of view",
         {{"s.scn", std::string(CAMERA_AT_ORIGIN) + " fov 1e-9\n"}},
         "s.scn",
         1,
         "the field of view 1e-9 is too narrow"},
        {"zero field of view",
         {{"s.scn", std::string(CAMERA_AT_ORIGIN) + " fov 0\n"}},
         "s.scn",
         1,
         "between 0 and pi radians"},
        {"half-turn field of view",
         {{"s.scn", std::string(CAMERA_AT_ORIGIN) + " fov 3.1416\n"}},
         "s.scn",
         1,
         "between 0 and pi radians"},
        {"zero ortho width",
         {{"s.scn", "camera ortho origin 0 0 5 target 0 0 0 width 0\n"}},
         "s.scn",
         1,
         "the camera width must be positive"},
        {"tiny ortho width",
         {{"s.scn", "camera ortho origin 0 0 1e5 target 0 0 0 width 1e-3\n"}},
         "s.scn",
         1,
         "the camera width 1e-3 is too small"},
        {"image plane holding the view",
         {{"s.scn", "camera generalPlane origin 0 0 5 target 0 0 0 xVect 1 0 0 yVect 0 0 1\n"}},
         "s.scn",
         1,
         "must not contain the view direction"},
        {"generalPlane field of view",
         {{"s.scn",
           "camera generalPlane origin 0 0 5 target 0 0 0 xVect 1 0 0 yVect 0 1 0 fov "
           "1e-7\n"}},
         "s.scn",
         1,
         "too narrow"},
    };
    for (const BadInput& c : cases) expectRefused(c);
}

}  // namespace
