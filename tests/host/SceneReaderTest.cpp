#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>

#include "api/PropertyIds.h"
#include "components/renderPasses/PassColors.h"
#include "components/renderPasses/ZDepthPass.h"
#include "core/Exception.h"
#include "misc/io/ImageFiles.h"
#include "scene/geometry/primitives/Sphere.h"
#include "scene/geometry/primitives/Triangle.h"
#include "scene/geometry/primitives/VolumeFractal.h"
#include "scene/lights/PointLight.h"
#include "scene/materials/NativeMtl.h"
#include "scene/materials/NonShadedMtl.h"
#include "scene/materials/maps/EnvironmentMap.h"
#include "structs/colors/ColorTransform.h"
#include "tests/host/SceneReaderFixture.h"

namespace {

void expectNear(const Rgb& actual, const Rgb& expected, float tolerance, const char* what) {
    EXPECT_NEAR(actual.r, expected.r, tolerance) << what;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << what;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << what;
}

void expectNear(const Dir& actual, const Dir& expected, float tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

using SceneReaderTest = SceneReaderFixture;

TEST_F(SceneReaderTest, ReadsTheCornellBox) {
    // The demo scenes live beside the tests' folder in the source tree.
    const std::filesystem::path root =
        std::filesystem::path(RARAZO_TEST_DATA).parent_path().parent_path();
    const SceneReader::Result result = read((root / "scenes/cornell/cornell.scn").string());
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
    EXPECT_EQ(settings->getInt(PropertyId::IMAGE_WIDTH), 512);

    ASSERT_EQ(scene.groups.size(), 1);
    ASSERT_EQ(scene.instances.size(), 1);
    ASSERT_EQ(scene.materials.size(), 4);
    const SceneInstance& instance = *scene.instances[0];
    EXPECT_EQ(instance.group, scene.groups[0]);
    EXPECT_FALSE(instance.isAnimated());
    EXPECT_EQ(instance.tm, AffineTm::IDENTITY);
    ASSERT_EQ(instance.materials.size(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(instance.materials[i], scene.materials[i]);

    // 16 quads: floor, ceiling, back, two side walls, the light and five faces per box.
    const SceneGeometryGroup& g = group();
    EXPECT_EQ(g.vertices.size(), 28);
    EXPECT_EQ(g.normals.size(), 16);
    ASSERT_EQ(g.primitiveCount(), 32);
    std::map<int, int> perMaterial;
    for (const Abstract::Primitive* p : g.primitives) ++perMaterial[int(p->materialIndex)];
    EXPECT_EQ(perMaterial, (std::map<int, int>{{0, 26}, {1, 2}, {2, 2}, {3, 2}}));

    // Material colours read back through the colour passes' conversion.
    const Rgb kd[3] = {Rgb(0.73f), Rgb(0.63f, 0.065f, 0.05f), Rgb(0.14f, 0.45f, 0.091f)};
    for (int i = 0; i < 3; ++i) {
        const auto* m = dynamic_cast<const NativeMtl*>(scene.materials[i]);
        ASSERT_NE(m, nullptr);
        expectNear(PassColors::reflectanceToRgb(m->data.diffuse.value), kd[i], 1e-4f, "Kd");
        EXPECT_EQ(m->emissionType(), Abstract::EmissionType::NONE);
    }
    const auto* light = dynamic_cast<const NativeMtl*>(scene.materials[3]);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->emissionType(), Abstract::EmissionType::UNIFORM);
    expectNear(xyzToRgb(light->data.emission.value), Rgb(17.f, 12.f, 4.f), 1e-3f, "Ke");

    // The light faces down into the box, the floor up.
    for (const Abstract::Primitive* p : g.primitives) {
        const auto* t = dynamic_cast<const Triangle*>(p);
        ASSERT_NE(t, nullptr);
        const Dir& n = g.normals[int(t->normalIndex[0])];
        if (p->materialIndex == 3) {
            EXPECT_LT(n.z, -0.99f);
        }
    }
    EXPECT_GT(g.normals[0].z, 0.99f);

    const CameraData& camera = scene.camera;
    EXPECT_EQ(camera.type, CameraData::PERSPECTIVE);
    EXPECT_FLOAT_EQ(camera.fov.value, 0.686f);
    expectNear(Dir(camera.origin.value), Dir(2.78f, -8.f, 2.73f), 1e-6f, "origin");
    expectNear(camera.horizontal.value, Dir(1.f, 0.f, 0.f), 1e-6f, "horizontal");
    expectNear(camera.vertical.value, Dir(0.f, 0.f, 1.f), 1e-6f, "vertical");
}

// Every demo scene reads without a warning; the scenes that show a feature have it.
TEST_F(SceneReaderTest, ReadsTheDemoScenes) {
    struct Case {
        const char* scene;
        int primitives;  ///< triangles and analytic primitives placed by all instances
        int materials;
        bool bokeh;
        int groups;
        int instances;
        int moving;  ///< motion-blurred instances
    };
    const Case cases[] = {
        {"materials", 2 * 14 + 2 + 12, 14, false, 1, 1, 0},
        // The ground, the sun and 1500 pebbles; 500 gems of eight faces, one group for all.
        {"instances", 2 + 1 + 1500 + 500 * 8, 8, false, 2, 1 + 500, 100},
        {"dof", 2 * 24 * 44 + 2 + 11 + 11 + 2, 12, true, 1, 1, 0},
        // Thirteen quads of the room and nine boxes of furniture, a ball; sky and sun only.
        {"daylight", 2 * (13 + 9 * 6) + 1, 8, false, 1, 1, 0},
        // The ground and five spheres under an environment image.
        {"hdri", 2 + 5, 6, false, 1, 1, 0},
        // The floor, the light, a box and two spheres.
        {"caustic", 2 + 2 + 12 + 2, 5, false, 1, 1, 0},
    };
    const std::filesystem::path root =
        std::filesystem::path(RARAZO_TEST_DATA).parent_path().parent_path() / "scenes";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        Scene fresh;
        const SceneReader::Result result = SceneReader::read(
            (root / c.scene / (std::string(c.scene) + ".scn")).string(), fresh, *settings, passes);
        EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
        EXPECT_EQ(fresh.groups.size(), c.groups);
        ASSERT_EQ(fresh.instances.size(), c.instances);
        int placed = 0, moving = 0;
        for (const SceneInstance* instance : fresh.instances) {
            placed += instance->group->primitiveCount();
            moving += instance->isAnimated();
        }
        EXPECT_EQ(placed, c.primitives);
        EXPECT_EQ(moving, c.moving);
        EXPECT_EQ(fresh.materials.size(), c.materials);
        EXPECT_EQ(fresh.camera.dofEnabled, c.bokeh);
        EXPECT_EQ(fresh.camera.bokehEnabled, c.bokeh);
    }
}

// The extension lines the scene export writes, one of each.
TEST_F(SceneReaderTest, ReadsTheExportExtensions) {
    dir.write("export.conf", "   int raycaster.maxDepth      = 7\n");
    dir.write("export.mtl",
              "newmtl material_0\nKa 0 0 0\nKd 0.5 0.5 0.5\nKs 0 0 0\nKe 0 0 0\nNs 1e+07\nNi 1.5\n"
              "#RARAZO reflectFresnel 1\n#RARAZO refract 0.25 0.25 0.25\n"
              "#RARAZO refractGlossiness 0.5\n#RARAZO translucency 0 0 0\n"
              "#RARAZO roundedCorners 0.01\n#RARAZO opacity 1 1 1\n"
              "#RARAZO attenuation 0.1 0.2 0.3\n#RARAZO twosidedGlass\n"
              "newmtl material_1\n#RARAZO NonShadedMtl 10110\nKe 1 2 3\n");
    dir.write("export.obj",
              "#RARAZO pointLight origin 1 2 3 color 4 5 6 attenuate 0\n"
              "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvt 0 0\nvt 1 0\nvt 0 1\n"
              "usemtl material_1\nf 1/1/1 2/2/1 3/3/1\n"
              "usemtl material_0\n"
              "#RARAZO sphere transform 2 0 0 1 0 2 0 2 0 0 2 3\n"
              "#RARAZO volumeFractal transform 1 0 0 0 0 1 0 0 0 0 1 0 raymarchingSteps 64 "
              "maxIterations 8 cdgEpsilon 0.001 type 1 bulbPowFactor 8 precisionSteps 4 "
              "valueAdaptivity 0 boxR 0.5 boxS 2 boxF 1\n");
    const std::string scn = dir.write(
        "export.scn",
        "# Automatic Rarazo scene export - main file\n# comments start with #\n\n"
        "include conf export.conf\ninclude mtl  export.mtl\ninclude obj export.obj\n\n"
        "camera ortho origin 0 0 10 target 0 0 0 roll 0 width 4\n"
        "sun dirTo 0 0 2 color 1 1 1 halfAngleSize 0.01\n"
        "enviro color 0.1 0.2 0.3\n"
        "renderPass ZDepthPass depth 0 100\nrenderPass AlphaPass alpha\n"
        "Portal (0 0 0), (1 0 0), ( 0 1 0)\n");
    const SceneReader::Result result = read(scn);
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
    EXPECT_EQ(settings->getInt(PropertyId::RAYCASTER_MAX_DEPTH), 7);

    ASSERT_EQ(scene.materials.size(), 2);
    const auto* native = dynamic_cast<const NativeMtl*>(scene.materials[0]);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->maxRayDepth, 7) << "materials are made after the configuration";
    const NativeMtlData& d = native->data;
    EXPECT_NEAR(d.refractIor.value, 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(d.reflectFresnel.value, 0.f);
    EXPECT_GT(d.reflectGlossiness.value, 0.99999f);
    EXPECT_FLOAT_EQ(d.refractGlossiness.value, 0.5f);
    EXPECT_FLOAT_EQ(d.roundedCorners, 0.01f);
    EXPECT_TRUE(d.twosidedGlass);
    expectNear(PassColors::reflectanceToRgb(d.attenuation), Rgb(0.1f, 0.2f, 0.3f), 1e-4f, "att");
    const auto* flat = dynamic_cast<const NonShadedMtl*>(scene.materials[1]);
    ASSERT_NE(flat, nullptr);
    expectNear(xyzToRgb(flat->color.value), Rgb(1.f, 2.f, 3.f), 1e-4f, "NonShadedMtl Ke");
    // Digits are mask bits 0, 1, 3, 2, 4: "10110" sets bits 0, 3 and 2.
    EXPECT_EQ(flat->visibilityMask, 0b01101);

    ASSERT_EQ(scene.lights.size(), 1);
    const auto* point = dynamic_cast<const PointLight*>(scene.lights[0]);
    ASSERT_NE(point, nullptr);
    EXPECT_FALSE(point->inverseSquare);
    expectNear(Dir(point->position.value), Dir(1.f, 2.f, 3.f), 0.f, "light position");
    expectNear(xyzToRgb(point->intensity.value), Rgb(4.f, 5.f, 6.f), 1e-4f, "light colour");

    const SceneGeometryGroup& g = group();
    ASSERT_EQ(g.primitiveCount(), 3);
    EXPECT_EQ(g.primitives[0]->materialIndex, 1u);
    const auto* triangle = dynamic_cast<const Triangle*>(g.primitives[0]);
    ASSERT_NE(triangle, nullptr);
    EXPECT_EQ(triangle->getMapIndex(2), 2u);
    const auto* sphere = dynamic_cast<const Sphere*>(g.primitives[1]);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->materialIndex, 0u);
    EXPECT_EQ(sphere->tm, AffineTm(2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3));
    const auto* fractal = dynamic_cast<const VolumeFractal*>(g.primitives[2]);
    ASSERT_NE(fractal, nullptr);
    EXPECT_EQ(fractal->getParams().type, VolumeFractal::MANDELBOX);
    EXPECT_EQ(fractal->getParams().raymarchingSteps, 64);
    EXPECT_FLOAT_EQ(fractal->getParams().cdgEpsilon, 0.001f);

    EXPECT_EQ(scene.camera.type, CameraData::ORTHOGONAL);
    EXPECT_FLOAT_EQ(scene.camera.orthoWidth.value, 4.f);
    EXPECT_TRUE(scene.sun.flags[Scene::Sun::ENABLED]);
    expectNear(scene.sun.direction, Dir(0.f, 0.f, 1.f), 1e-6f, "sun direction");
    EXPECT_FLOAT_EQ(scene.sun.size, 0.01f);
    expectNear(xyzToRgb(scene.environment.value), Rgb(0.1f, 0.2f, 0.3f), 1e-5f, "enviro");
    EXPECT_EQ(scene.environment.map, nullptr);
    EXPECT_EQ(scene.maps.size(), 0);

    ASSERT_EQ(passes.size(), 2);
    const auto* depth = dynamic_cast<const ZDepthPass*>(passes[0]);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->name, "depth");
    EXPECT_FLOAT_EQ(depth->invRange, 0.01f);
    EXPECT_EQ(passes[1]->name, "alpha");
    ASSERT_EQ(result.portals.size(), 1u);
    expectNear(Dir(result.portals[0].b), Dir(1.f, 0.f, 0.f), 0.f, "portal");
}

// "enviro texmap FILE [rotation DEGREES] [multiplier M]": options after a file name with a
// blank, the map replacing the colour, the file listed among the inputs, broken texels cleared
// with a warning that counts them, and an image that is not 2:1 refused at its line.
TEST_F(SceneReaderTest, ReadsEnvironmentMaps) {
    Rarazo::Bitmap<XYZ> sky(8, 4, XYZ(1.f, 1.f, 1.f));
    sky(1, 1) = XYZ(-1.f, 1.f, 1.f);
    sky(2, 2) = XYZ(std::nanf(""), 1.f, 1.f);
    saveExr(sky, dir.path("my sky.exr"));
    const SceneReader::Result result =
        SceneReader::read(dir.write("s.scn",
                                    "enviro color 1 0 0\n"
                                    "enviro texmap my sky.exr rotation 90 multiplier 2\n"),
                          scene, *settings, passes);
    const auto* map = dynamic_cast<const EnvironmentMap*>(scene.environment.map);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(scene.environment.hasMap());
    EXPECT_TRUE(scene.environment.isBlack()) << "the map replaces the colour";
    EXPECT_FLOAT_EQ(map->rotationRadians(), 0.5f * float(M_PI));
    EXPECT_FLOAT_EQ(map->multiplier(), 2.f);
    EXPECT_EQ(map->texelGrid(), Pixel(8, 4));
    EXPECT_NE(std::find(result.files.begin(), result.files.end(), dir.path("my sky.exr")),
              result.files.end());
    const auto counted =
        std::find_if(result.warnings.begin(), result.warnings.end(),
                     [](const std::string& w) { return w.find("texels") != w.npos; });
    ASSERT_NE(counted, result.warnings.end());
    EXPECT_NE(counted->find("s.scn:2: 2 texels"), std::string::npos) << *counted;
    Rarazo::Bitmap<XYZ> pixels;
    map->getBitmap(pixels);
    // Half floats carry the texels; the negative component is cleared, the others kept.
    EXPECT_EQ(pixels(1, 1).x, 0.f);
    EXPECT_NEAR(pixels(1, 1).y, 2.f, 1e-2f);
    EXPECT_NEAR(pixels(1, 1).z, 2.f, 1e-2f);
    EXPECT_TRUE(pixels(2, 2).isFinite());
    EXPECT_NEAR(pixels(0, 0).y, 2.f, 1e-2f);

    saveExr(Rarazo::Bitmap<XYZ>(8, 8, XYZ(1.f, 1.f, 1.f)), dir.path("square.exr"));
    Scene other;
    try {
        SceneReader::read(dir.write("q.scn", "\nenviro texmap square.exr\n"), other, *settings,
                          passes);
        ADD_FAILURE() << "a square map was taken";
    } catch (const Exception::InputFormat& e) {
        EXPECT_EQ(e.lineNumber, 2u);
        EXPECT_NE(e.getMessage().find("8 x 8 pixels"), std::string::npos) << e.getMessage();
    }
}

TEST_F(SceneReaderTest, CameraFrames) {
    struct Case {
        const char* line;
        Dir horizontal, vertical;
    };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {"camera perspective origin 0 0 0 target 0 5 0", Dir(1, 0, 0), Dir(0, 0, 1)},
        {"camera perspective origin 0 0 0 target 0 5 0 roll 1.5707963", Dir(0, 0, -1),
         Dir(1, 0, 0)},
        {"camera perspective origin 1 1 1 target 1 1 -4", Dir(1, 0, 0), Dir(0, 1, 0)},
        {"camera perspective origin 0 0 0 target 3 3 0", Dir(h, -h, 0), Dir(0, 0, 1)},
        {"camera generalPlane origin 0 0 0 target 0 1 0 xVect 2 0 0 yVect 0 0 -3", Dir(2, 0, 0),
         Dir(0, 0, -3)},
    };
    for (const Case& c : cases) {
        Scene fresh;
        dir.write("c.scn", std::string(c.line) + "\n");
        SceneReader::read(dir.path("c.scn"), fresh, *settings, passes);
        expectNear(fresh.camera.horizontal.value, c.horizontal, 1e-6f, c.line);
        expectNear(fresh.camera.vertical.value, c.vertical, 1e-6f, c.line);
    }
}

TEST_F(SceneReaderTest, CameraLens) {
    struct Case {
        const char* line;
        bool dof, bokeh;
        float fStop, filmWidth;
        int blades;
    };
    const CameraData defaults;
    const Case cases[] = {
        {"camera perspective origin 0 0 0 target 0 5 0", false, false, defaults.fStop,
         defaults.filmWidth, defaults.bokehBlades},
        {"camera perspective origin 0 0 0 target 0 5 0 fStop 2.8", true, false, 2.8f,
         defaults.filmWidth, defaults.bokehBlades},
        {"camera perspective origin 0 0 0 target 0 5 0 fov 0.5 filmWidth 0.5 fStop 1.4 "
         "bokehBlades 5",
         true, true, 1.4f, 0.5f, 5},
        {"camera generalPlane origin 0 0 0 target 0 1 0 xVect 1 0 0 yVect 0 0 1 bokehBlades 7 "
         "fStop 4",
         true, true, 4.f, defaults.filmWidth, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Scene fresh;
        dir.write("c.scn", std::string(c.line) + "\n");
        SceneReader::read(dir.path("c.scn"), fresh, *settings, passes);
        const CameraData& camera = fresh.camera;
        EXPECT_EQ(camera.dofEnabled, c.dof);
        EXPECT_EQ(camera.bokehEnabled, c.bokeh);
        EXPECT_FLOAT_EQ(camera.fStop, c.fStop);
        EXPECT_FLOAT_EQ(camera.filmWidth, c.filmWidth);
        EXPECT_EQ(camera.bokehBlades, c.blades);
    }
}

TEST_F(SceneReaderTest, ResolvesNamesAgainstTheNamingFile) {
    std::filesystem::create_directories(dir.dir / "geo" / "maps");
    std::filesystem::create_directories(dir.dir / "mat");
    Rarazo::Bitmap<XYZ> red(1, 1, XYZ::RED);
    saveExr(red, dir.path("mat/red.exr"));
    dir.write("mat/m.mtl", "newmtl m\nmap_Kd red.exr\n");
    dir.write("geo/g.obj", "mtllib ../mat/m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m\nf 1 2 3\n");
    const std::string scn = dir.write("s.scn", "include obj geo/g.obj\n");
    const SceneReader::Result result = read(scn);
    ASSERT_EQ(result.warnings.size(), 1u) << "only the missing camera";
    ASSERT_EQ(scene.materials.size(), 1);
    EXPECT_EQ(scene.maps.size(), 1);
    const auto* m = dynamic_cast<const NativeMtl*>(scene.materials[0]);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->data.diffuse.map, scene.maps[0]);
}


const std::string OBJ = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

TEST_F(SceneReaderTest, BadInputNamesFileAndLine) {
    const BadInput cases[] = {
        {"missing scene file", {}, "s.scn", 0, ""},
        {"missing include", {{"s.scn", "include obj gone.obj\n"}}, "gone.obj", 0, ""},
        {"missing texture",
         {{"s.scn", "include mtl m.mtl\n"}, {"m.mtl", "newmtl a\nmap_Kd -bm 2 gone.png\n"}},
         "gone.png", 0, ""},
        {"undecodable texture",
         {{"s.scn", "include mtl m.mtl\n"}, {"m.mtl", "newmtl a\n\nmap_Ks bad.png\n"},
          {"bad.png", "not an image"}},
         "m.mtl", 3, "cannot decode image"},
        {"unknown scene statement", {{"s.scn", "# a comment\nlamp 1 2 3\n"}}, "s.scn", 2,
         "unknown statement 'lamp'"},
        {"camera without target", {{"s.scn", "camera perspective origin 0 0 0 fov 1\n"}}, "s.scn",
         1, "needs an origin and a target"},
        {"camera with a word for a number",
         {{"s.scn", "camera perspective origin 0 x 0 target 1 1 1\n"}}, "s.scn", 1,
         "expected a number, not 'x'"},
        {"blades without an f-number",
         {{"s.scn", "camera perspective origin 0 0 0 target 0 1 0 bokehBlades 6\n"}}, "s.scn", 1,
         "bokehBlades needs fStop"},
        {"fractional blade count",
         {{"s.scn", "camera perspective origin 0 0 0 target 0 1 0 fStop 2 bokehBlades 5.5\n"}},
         "s.scn", 1, "bokehBlades must be a whole number from 3 to 64"},
        {"zero f-number", {{"s.scn", "camera perspective origin 0 0 0 target 0 1 0 fStop 0\n"}},
         "s.scn", 1, "fStop must be positive"},
        {"lens of an orthographic camera",
         {{"s.scn", "camera ortho origin 0 0 0 target 0 1 0 fStop 2\n"}}, "s.scn", 1,
         "unknown parameter 'fStop'"},
        {"mask pass", {{"s.scn", "renderPass RgbMaskPass m\n"}}, "s.scn", 1,
         "cannot be read from a scene file"},
        {"pass without its parameter", {{"s.scn", "renderPass ZDepthPass z 0\n"}}, "s.scn", 1,
         "missing render pass name or parameter"},
        // A pass's name names its channels in the image files.
        {"pass named like the beauty's red", {{"s.scn", "renderPass WorldZPass R\n"}}, "s.scn",
         1, "the render pass name 'R' is taken"},
        {"pass named like the alpha",
         {{"s.scn", "# passes\nrenderPass ZDepthPass z 0 9\nrenderPass AlphaPass A\n"}},
         "s.scn", 3, "the render pass name 'A' is taken"},
        {"colour pass named G", {{"s.scn", "renderPass ShadingNormalPass G\n"}}, "s.scn", 1,
         "the render pass name 'G' is taken"},
        {"two passes of one name",
         {{"s.scn", "renderPass WorldZPass z\nrenderPass ZDepthPass z 0 100\n"}}, "s.scn", 2,
         "a render pass named 'z' is already defined"},
        {"a pass giving another pass's channel name",
         {{"s.scn", "renderPass ShadingNormalPass n\nrenderPass WorldZPass n.G\n"}}, "s.scn", 2,
         "would write channel 'n.G', which the render pass 'n' writes"},
        {"portal with two corners", {{"s.scn", "Portal (0 0 0), (1 0 0)\n"}}, "s.scn", 1,
         "three corner points"},
        {"bad configuration",
         {{"s.scn", "include conf c.conf\n"}, {"c.conf", "int image.width 5\n"}}, "c.conf", 1,
         "Invalid line format"},
        {"NaN coordinate", {{"s.scn", "include obj g.obj\n"}, {"g.obj", "v 0 0 0\nv 0 nan 0\n"}},
         "g.obj", 2, "'nan' is not finite"},
        {"infinite coordinate", {{"s.scn", "include obj g.obj\n"}, {"g.obj", "v 1e39 0 0\n"}},
         "g.obj", 1, "'1e39' is not finite"},
        {"face index out of range", {{"s.scn", "include obj g.obj\n"}, {"g.obj", OBJ + "f 1 2 4\n"}},
         "g.obj", 4, "vertex index 4 is out of range"},
        {"face index zero", {{"s.scn", "include obj g.obj\n"}, {"g.obj", OBJ + "f 0 1 2\n"}},
         "g.obj", 4, "vertex index 0"},
        {"two-corner face", {{"s.scn", "include obj g.obj\n"}, {"g.obj", OBJ + "f 1 2\n"}}, "g.obj",
         4, "at least three corners"},
        {"unknown obj extension",
         {{"s.scn", "include obj g.obj\n"}, {"g.obj", "#RARAZO torus radius 1\n"}}, "g.obj", 1,
         "unknown extension 'torus'"},
        {"singular sphere",
         {{"s.scn", "include obj g.obj\n"},
          {"g.obj", "#RARAZO sphere transform 1 0 0 0 0 0 0 0 0 0 1 0\n"}},
         "g.obj", 1, "singular transform"},
        {"malformed colour",
         {{"s.scn", "include mtl m.mtl\n"}, {"m.mtl", "newmtl a\nKd 1 x 1\n"}}, "m.mtl", 2,
         "expected a number, not 'x'"},
        {"statement before newmtl", {{"s.scn", "include mtl m.mtl\n"}, {"m.mtl", "Kd 1 1 1\n"}},
         "m.mtl", 1, "before the first newmtl"},
        {"material defined twice",
         {{"s.scn", "include mtl m.mtl\n"}, {"m.mtl", "newmtl a\nnewmtl a\n"}}, "m.mtl", 2,
         "already defined at"},
        {"unknown mtl extension",
         {{"s.scn", "include mtl m.mtl\n"}, {"m.mtl", "newmtl a\n#RARAZO sparkle 1\n"}}, "m.mtl",
         2, "unknown extension 'sparkle'"},
        // The lines a scene export writes so that nothing is lost.
        {"unknown scene extension", {{"s.scn", "#RARAZO sky 1\n"}}, "s.scn", 1,
         "unknown extension 'sky'"},
        {"exact camera axis without a camera", {{"s.scn", "#RARAZO exact cameraUp 0 0 1\n"}},
         "s.scn", 1, "no camera statement before it"},
        {"exact sun colour without a sun", {{"s.scn", "#RARAZO exact sunColor 1 1 1\n"}}, "s.scn",
         1, "no sun statement before it"},
        {"exact colour of an unknown statement",
         {{"s.scn", "enviro color 0 0 0\n#RARAZO exact skyColor 1 1 1\n"}}, "s.scn", 2,
         "unknown exact parameter 'skyColor'"},
        {"exact environment colour with two values",
         {{"s.scn", "enviro color 0 0 0\n#RARAZO exact enviroColor 1 1\n"}}, "s.scn", 2,
         "expected 5 values after"},
        {"exact zero sun direction",
         {{"s.scn", "sun dirTo 0 0 1 color 1 1 1\n#RARAZO exact sunDirection 0 0 0\n"}}, "s.scn",
         2, "the sun direction is zero"},
        {"flattened run never closed",
         {{"s.scn", "include obj g.obj\n"}, {"g.obj", OBJ + "#RARAZO flattened begin\nf 1 2 3\n"}},
         "g.obj", 5, "'flattened begin' without 'flattened end'"},
        {"flattened end without begin",
         {{"s.scn", "include obj g.obj\n"}, {"g.obj", OBJ + "#RARAZO flattened end\n"}}, "g.obj",
         4, "'flattened end' without 'flattened begin'"},
        {"exact point light colour without a light",
         {{"s.scn", "include obj g.obj\n"}, {"g.obj", "#RARAZO exact pointLightColor 1 1 1\n"}},
         "g.obj", 1, "no point light before it"},
        {"instance with a word where 'to' belongs",
         {{"s.scn", "include obj g.obj\n"},
          {"g.obj", "#RARAZO instance h.obj transform 1 0 0 0 0 1 0 0 0 0 1 0 to 1 0 0 0 0 1 0 0 "
                    "0 0 1 0 from 1 0 0 0 0 1 0 0 0 0 1 0\n"}},
         "g.obj", 1, "expected twelve numbers after 'to'"},
        {"unknown exact material parameter",
         {{"s.scn", "include mtl m.mtl\n"}, {"m.mtl", "newmtl a\n#RARAZO exact shine 1\n"}},
         "m.mtl", 2, "unknown exact parameter 'shine'"},
        {"layer before layered",
         {{"s.scn", "include mtl m.mtl\n"}, {"m.mtl", "newmtl a\n#RARAZO layer 0.5 a\n"}},
         "m.mtl", 2, "a layer needs a '#RARAZO layered' line before it"},
        {"layered over an unknown material",
         {{"s.scn", "include mtl m.mtl\n"},
          {"m.mtl", "newmtl a\nKd 1 1 1\nnewmtl b\n#RARAZO layered a\n#RARAZO layer 0.5 c\n"}},
         "m.mtl", 4, "names the material 'c', which no material file defines"},
        {"layered materials in a cycle",
         {{"s.scn", "include mtl m.mtl\n"},
          {"m.mtl", "newmtl a\n#RARAZO layered b\nnewmtl b\n#RARAZO layered a\n"}},
         "m.mtl", 2, "is layered over itself"},
    };
    for (const BadInput& c : cases) expectRefused(c);
}

TEST_F(SceneReaderTest, UnknownMaterialGetsTheDefaultWithAWarning) {
    const SceneReader::Result result =
        readObj(OBJ + "f 1 2 3\nusemtl nowhere\nf 3 2 1\n", "newmtl a\nKd 1 0 0\n");
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("t.obj:5: no material named 'nowhere'"), std::string::npos)
        << result.warnings[0];
    ASSERT_EQ(scene.materials.size(), 2);
    EXPECT_EQ(group().primitives[0]->materialIndex, 1u);
    EXPECT_EQ(group().primitives[1]->materialIndex, 1u);
    const auto* fallback = dynamic_cast<const NativeMtl*>(scene.materials[1]);
    ASSERT_NE(fallback, nullptr);
    EXPECT_FLOAT_EQ(fallback->data.diffuse.value.y, 0.8f);
}

}  // namespace
