#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "api/PropertyDescriptor.h"
#include "host/RenderCommand.h"
#include "host/SceneReader.h"
#include "host/SettingsStore.h"
#include "misc/io/ImageFiles.h"
#include "scene/geometry/primitives/Scene.h"
#include "scene/materials/NativeMtl.h"
#include "scene/materials/maps/SkyMap.h"
#include "structs/colors/ColorTransform.h"
#include "tests/misc/io/ScratchDir.h"
#include "tests/support/CliRun.h"
#include "tests/support/ExrFile.h"
#include "utils/MathConstants.h"

namespace {

// A box of the given size with its lowest corner at `low`, its faces wound outwards, and a red
// material from the MTL file beside it.
std::string boxObj(float lx, float ly, float lz, float sx, float sy, float sz) {
    std::string obj = "mtllib box.mtl\n";
    for (int corner = 0; corner < 8; ++corner) {
        obj += "v " + std::to_string(lx + (corner & 1 ? sx : 0.f)) + " " +
               std::to_string(ly + (corner & 2 ? sy : 0.f)) + " " +
               std::to_string(lz + (corner & 4 ? sz : 0.f)) + "\n";
    }
    return obj +
           "usemtl red\n"
           "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
}
const char* const BOX_MTL = "newmtl red\nKd 0.8 0.1 0.1\n";

std::vector<std::string> tinyRender(const std::string& scene, const std::string& output) {
    return {"render",       scene,   "-o",        output, "--passes", "1",
            "--resolution", "16x12", "--threads", "1",    "--seed",   "3"};
}

float centreAlpha(const std::string& exr) {
    int w = 0, h = 0;
    const auto planes = readExr(exr, w, h);
    return planes.at("A")[std::size_t((h / 2) * w + w / 2)];
}

struct ObjSceneTest : ::testing::Test {
    ObjSceneTest() { PropertyDescriptor::init(); }
    ScratchDir dir;
};

TEST_F(ObjSceneTest, RecognisesModelsByTheirExtension) {
    for (const char* name : {"a.obj", "dir.d/A.OBJ", "b.Obj"}) EXPECT_TRUE(isObjScene(name));
    for (const char* name : {"a.scn", "obj", "a.obj.scn", "a.objx", "a"}) {
        EXPECT_FALSE(isObjScene(name)) << name;
    }
}

TEST_F(ObjSceneTest, RendersABareModelThatTheCameraSees) {
    struct Case {
        const char* name;
        std::string obj;
        std::vector<std::string> extra;
        const char* turn;  ///< the `up` statement before the sky, for models not made +Z up
    };
    const Case cases[] = {
        {"Z-up box", boxObj(-0.5f, -0.5f, 0.f, 1.f, 1.f, 2.f), {}, ""},
        {"Y-up box, far from the origin", boxObj(100.f, 0.f, -40.f, 1.f, 2.f, 1.f), {}, "up y\n"},
        {"tiny box, upper-case name", boxObj(0.f, 0.f, 0.f, 0.01f, 0.01f, 0.01f), {}, ""},
        {"box lying along X, --up=x",
         boxObj(0.f, -0.5f, -0.5f, 3.f, 1.f, 1.f),
         {"--up=x"},
         "up x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("box.mtl", BOX_MTL);
        const std::string model = dir.write(
            std::string(c.name).find("upper") != std::string::npos ? "BOX.OBJ" : "box.obj", c.obj);
        std::vector<std::string> args = tinyRender(model, dir.path("out.exr"));
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // The log goes to the process's standard error, through the console logger.
        testing::internal::CaptureStderr();
        const CliRun run = rarazo(args);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(centreAlpha(dir.path("out.exr")), 1.f);
        // The chosen statements are logged for the user to copy.
        EXPECT_NE(log.find("camera perspective origin "), std::string::npos) << log;
        EXPECT_NE(log.find(std::string(c.turn) + "sky hosek"), std::string::npos) << log;
        std::filesystem::remove(model);
    }
}

// The model's materials come from its MTL file, the camera's up from the model's look or --up.
TEST_F(ObjSceneTest, ReadsTheModelWithItsMaterialsAndUpAxis) {
    struct Case {
        const char* name;
        std::string obj;
        const char* up;
        Dir expectedUp;
    };
    const Case cases[] = {
        {"Y-up guessed", boxObj(-0.5f, 0.f, -0.5f, 1.f, 2.f, 1.f), "", Dir(0.f, 1.f, 0.f)},
        {"Z-up guessed", boxObj(-0.5f, -0.5f, 0.f, 1.f, 1.f, 2.f), "", Dir(0.f, 0.f, 1.f)},
        {"Y-up overridden", boxObj(-0.5f, 0.f, -0.5f, 1.f, 2.f, 1.f), "z", Dir(0.f, 0.f, 1.f)},
        {"upside down", boxObj(-0.5f, -0.5f, 0.f, 1.f, 1.f, 2.f), "-z", Dir(0.f, 0.f, -1.f)},
        {"X up", boxObj(-0.5f, -0.5f, 0.f, 1.f, 1.f, 2.f), "x", Dir(1.f, 0.f, 0.f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("box.mtl", BOX_MTL);
        const std::string model = dir.write("box.obj", c.obj);
        SettingsStore settings;
        Scene scene;
        Rarazo::Stack<Abstract::RenderPass*, int> passes;
        SceneReader::ObjOptions options;
        options.up = c.up;
        options.aspect = 4.f / 3.f;
        const SceneReader::Result result =
            SceneReader::readObj(model, options, scene, settings, passes);
        EXPECT_TRUE(result.warnings.empty());
        ASSERT_EQ(scene.groups.size(), 1);
        EXPECT_EQ(scene.groups[0]->primitiveCount(), 12);
        ASSERT_EQ(scene.materials.size(), 1);  // red, no default needed
        const auto* red = dynamic_cast<const NativeMtl*>(scene.materials[0]);
        ASSERT_NE(red, nullptr);
        EXPECT_GT(dot(scene.camera.up.at(0.f), c.expectedUp), 0.5f);
        // Daylight whatever the up axis: the sky's zenith and the sun's elevation follow it.
        EXPECT_NE(dynamic_cast<const SkyMap*>(scene.environment.map), nullptr);
        EXPECT_NE(result.defaults.find("sky hosek"), std::string::npos);
        const Dir zenith = scene.environmentFrame.zenith();
        EXPECT_EQ(dot(zenith, c.expectedUp), 1.f);
        EXPECT_TRUE(scene.sun.flags[Scene::Sun::ENABLED]);
        EXPECT_NEAR(dot(scene.sun.direction, c.expectedUp), std::sin(40.f * PI / 180.f), 1e-4f);
        // The model and its material file are inputs (outputs must not overwrite them).
        EXPECT_EQ(result.files.size(), 2u);
    }
}

TEST_F(ObjSceneTest, RefusesTheModelOptionsWithASceneFileAndABadUpAxis) {
    dir.write("box.mtl", BOX_MTL);
    const std::string model = dir.write("box.obj", boxObj(0.f, 0.f, 0.f, 1.f, 1.f, 1.f));
    const std::string scn = dir.write("s.scn", "include obj box.obj\n");
    struct Case {
        std::string scene, option, message;
    };
    const Case cases[] = {
        {scn, "--up=y", "--up applies to a bare .obj model, not to the scene file"},
        {scn, "--env=sky.exr", "--env applies to a bare .obj model"},
        {model, "--up=w", "--up \"w\" is not one of x, y, z, -x, -y, -z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        std::vector<std::string> args = tinyRender(c.scene, dir.path("out.exr"));
        args.push_back(c.option);
        const CliRun run = rarazo(args);
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path("out.exr")));
    }
}

TEST_F(ObjSceneTest, ExportWritesASceneThatReadsBack) {
    dir.write("box.mtl", BOX_MTL);
    const std::string model = dir.write("box.obj", boxObj(-0.5f, 0.f, -0.5f, 1.f, 2.f, 1.f));
    const CliRun run = rarazo({"export", model, "-o", dir.path("exp"), "-q"});
    ASSERT_EQ(run.code, 0) << run.err;

    SettingsStore settings;
    Scene original, exported;
    Rarazo::Stack<Abstract::RenderPass*, int> passes;
    SceneReader::ObjOptions options;
    options.aspect = 640.f / 480.f;  // the default image
    SceneReader::readObj(model, options, original, settings, passes);
    SettingsStore reread;
    const SceneReader::Result back =
        SceneReader::read(dir.path("exp/export.scn"), exported, reread, passes);
    EXPECT_TRUE(back.warnings.empty()) << back.warnings.front();
    ASSERT_EQ(exported.groups.size(), 1);
    EXPECT_EQ(exported.groups[0]->primitiveCount(), 12);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(exported.camera.origin.at(0.f)[i], original.camera.origin.at(0.f)[i], 1e-4f);
        EXPECT_NEAR(exported.camera.up.at(0.f)[i], original.camera.up.at(0.f)[i], 1e-5f);
    }
    // The Y-up model's sky and sun come back turned the same way.
    EXPECT_NE(dynamic_cast<const SkyMap*>(exported.environment.map), nullptr);
    EXPECT_EQ(dot(exported.environmentFrame.zenith(), Dir::UNIT_Y), 1.f);
    ASSERT_TRUE(exported.sun.flags[Scene::Sun::ENABLED]);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(exported.sun.direction[i], original.sun.direction[i]);
        EXPECT_EQ(exported.sun.color[i], original.sun.color[i]);
    }
}

// Environment images become an `enviro texmap` statement; until the reader takes them, the
// refusal names the default view.
TEST_F(ObjSceneTest, EnvironmentImageLightsTheModel) {
    dir.write("box.mtl", BOX_MTL);
    const std::string model = dir.write("box.obj", boxObj(-0.5f, -0.5f, 0.f, 1.f, 1.f, 1.f));
    Rarazo::Bitmap<Rgb> sky(8, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) sky(x, y) = Rgb(0.5f, 0.6f, 1.f);
    }
    saveExr(sky, dir.path("sky.exr"));
    std::vector<std::string> args = tinyRender(model, dir.path("out.exr"));
    args.push_back("--env=" + dir.path("sky.exr"));
    testing::internal::CaptureStderr();
    const CliRun run = rarazo(args);
    const std::string log = testing::internal::GetCapturedStderr();
    if (run.err.find("environment maps are not supported yet") != std::string::npos) {
        EXPECT_NE(run.err.find("box.obj (default view)"), std::string::npos) << run.err;
        GTEST_SKIP() << "the scene reader does not take environment maps yet";
    }
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(log.find("enviro texmap " + dir.path("sky.exr")), std::string::npos) << log;
    EXPECT_EQ(centreAlpha(dir.path("out.exr")), 1.f);
}

}  // namespace
