#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "api/PropertyIds.h"
#include "components/CameraData.h"
#include "components/renderPasses/ZDepthPass.h"
#include "core/Context.h"
#include "core/Exception.h"
#include "core/RivavoDizo.h"
#include "host/SceneReader.h"
#include "host/SettingsStore.h"
#include "misc/io/ExactLine.h"
#include "misc/io/FileWriter.h"
#include "misc/io/ImageFiles.h"
#include "misc/io/SceneExporter.h"
#include "scene/geometry/AbstractAccStructure.h"
#include "scene/geometry/InstancesBvh.h"
#include "scene/geometry/primitives/Scene.h"
#include "scene/geometry/primitives/Triangle.h"
#include "scene/materials/maps/EnvironmentMap.h"
#include "scene/materials/maps/SkyMap.h"
#include "scene/materials/maps/TextureMap.h"
#include "structs/colors/ColorTransform.h"
#include "tests/misc/io/ScratchDir.h"
#include "tests/support/ExactText.h"
#include "tests/support/RecordingLogger.h"

namespace {

// Writes one line naming the file it was given, to see where and in which block it lands.
class StubMtl : public Abstract::Material {
public:
    StubMtl() : Material(0) {}
    void exportMtl(const std::string& path, FileWriter& out) const override {
        out << "#stub " << path << EOL;
    }
};

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string rgbText(const XYZ& c) {
    const Rgb rgb = xyzToRgb(c);
    return exactText(rgb.r, rgb.g, rgb.b);
}

class SceneExporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        RivavoDizo::initLib();
        settings.set(PropertyId::EXPORT_ONLY, PropertyValue::ofBool(true));
        context.scene = &scene;
        context.settings = &settings;
        context.logger = &logger;
    }
    void TearDown() override { RivavoDizo::cleanupLib(); }

    void exportTo(const std::string& directory) {
        SceneExporter::exportScene("export", context, passes, directory);
    }
    std::vector<std::string> lines(const std::string& file) const {
        return readLines(dir.path(file));
    }

    // Two triangles sharing the corner (1 0 0), stored twice in the group.
    void addTwoTriangles() {
        auto* group = new SceneGeometryGroup();
        scene.groups.push(group);
        for (Pos p :
             {Pos(0, 0, 0), Pos(1, 0, 0), Pos(0, 1, 0), Pos(1, 0, 0), Pos(2, 0, 0), Pos(1, 1, 0)}) {
            group->vertices.push(p);
        }
        group->normals.push(Dir(0, 0, 1));
        group->push(std::make_unique<Triangle>(0, 1, 2, 0, 0, 0, 0, 0, 0, false, false, false));
        group->push(std::make_unique<Triangle>(3, 4, 5, 0, 0, 0, 0, 0, 0, false, false, false));
        auto* material = new StubMtl();
        scene.materials.push(material);
        auto* instance = new SceneInstance();
        instance->group = group;
        instance->materials.push(material);
        scene.instances.push(instance);
    }

    Scene scene;
    SettingsStore settings;
    RecordingLogger logger;
    Context context;
    Rarazo::Stack<Abstract::RenderPass*, int> passes;
    ScratchDir dir;
};

TEST_F(SceneExporterTest, PlainSceneWritesHeadersIncludesCameraAndColourOnly) {
    scene.push(std::make_unique<StubMtl>());
    scene.push(std::make_unique<StubMtl>());
    exportTo(dir.dir.string());

    const std::vector<std::string> main = {
        "# Automatic Rarazo scene export - main file",
        "# comments start with #",
        "",
        "include conf export.conf",
        "include mtl  export.mtl",
        "include obj export.obj",
        "",
        "camera perspective origin 0 0 0 target 0 0 -1 roll 0 fov 1 focalDist 1",
        "enviro color 0 0 0",
    };
    EXPECT_EQ(lines("export.scn"), main) << "no sun line, no texmap line";

    const std::string mtlPath = dir.path("export.mtl");
    const std::vector<std::string> mtl = {
        "# Rarazo scene -> mtl with extensions export",
        "# comments starting with #RARAZO are interpreted by Rarazo",
        "newmtl material_0",
        "#stub " + mtlPath,
        "newmtl material_1",
        "#stub " + mtlPath,
    };
    EXPECT_EQ(lines("export.mtl"), mtl);

    // Loading the export renders it; the session's own setting is left as it was.
    EXPECT_TRUE(contains(lines("export.conf"), "  bool exportOnly      = false"));
    EXPECT_TRUE(settings.getBool(PropertyId::EXPORT_ONLY));

    EXPECT_EQ(lines("export.obj").size(), 9u) << "headers, empty lists and statistics";
    EXPECT_EQ(dir.entries(), 4u) << "no __ENVIRO.exr and no temporary files";
    const std::vector<std::string> progress = {
        "Exporting mtl+conf",  "Compressing vertices",
        "Compressing normals", "Compressing mapping coordinates",
        "Exporting vertices",  "Exporting primitives"};
    EXPECT_EQ(logger.texts(), progress);
}

TEST_F(SceneExporterTest, SunEnvironmentMapAndRenderPasses) {
    scene.sun.direction = Dir(0, 0.6f, 0.8f);
    scene.sun.color = XYZ(2.f, 3.f, 4.f);
    scene.sun.size = 0.01f;
    scene.sun.flags[Scene::Sun::ENABLED] = true;
    scene.sun.flags[Scene::Sun::LIGHTS] = true;
    auto* map = new TextureMap(Rarazo::Bitmap<XYZ>(4, 2, XYZ(0.5f)), 0);
    scene.maps.push(map);
    scene.environment = ColorOrMap<XYZ>(XYZ(0.1f, 0.2f, 0.3f), 1.f, map);
    auto depth = std::make_unique<ZDepthPass>("depth", 1.f, 10.f);
    passes.push(depth.get());
    exportTo(dir.dir.string());

    // The colours whose RGB text does not read back exactly follow as XYZ.
    ASSERT_FALSE(ExactLine::rgbRoundTrips(scene.sun.color));
    ASSERT_FALSE(ExactLine::rgbRoundTrips(XYZ(0.1f, 0.2f, 0.3f)));
    const std::vector<std::string> main = lines("export.scn");
    ASSERT_EQ(main.size(), 14u);
    const std::vector<std::string> tail(main.begin() + 8, main.end());
    // The environment before the sun, which may take its colour from a sky.
    const std::vector<std::string> expected = {
        "enviro color " + rgbText(XYZ(0.1f, 0.2f, 0.3f)),
        "#RARAZO exact enviroColor 0.1 0.2 0.3",
        "enviro texmap __ENVIRO.exr",
        "sun dirTo 0 0.6 0.8 color " + rgbText(scene.sun.color) + " halfAngleSize 0.01",
        "#RARAZO exact sunColor 2 3 4",
        "renderPass ZDepthPass depth 1 10",
    };
    EXPECT_EQ(tail, expected);
    EXPECT_GT(std::filesystem::file_size(dir.path("__ENVIRO.exr")), 0u);

    // A sun the lighting engine would not light is not written; a map with no weight neither.
    scene.sun.flags[Scene::Sun::LIGHTS] = false;
    scene.environment.setAmount(0.f);
    exportTo(dir.dir.string());
    const std::vector<std::string> again = lines("export.scn");
    ASSERT_EQ(again.size(), 11u);
    EXPECT_EQ(again[8], "enviro color " + rgbText(XYZ(0.1f, 0.2f, 0.3f)));
    EXPECT_EQ(again[10], "renderPass ZDepthPass depth 1 10");
}

// Skies go out as their statement and environment images with their rotation, so that the scene
// read back sees the same radiance in every direction as the one exported.
TEST_F(SceneExporterTest, EnvironmentsReadBackTheSame) {
    Rarazo::Bitmap<XYZ> image(8, 4);
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Values a half-float file holds exactly.
            image(i, j) = rgbToXyz(Rgb(0.125f * float(i + 1), 0.25f * float(j + 1), 0.5f));
        }
    }
    saveExr(image, dir.path("studio.exr"));

    struct Case {
        const char* name;
        const char* statements;
        const char* line;  ///< the environment's line in the export, or its start
    };
    const Case cases[] = {
        {"hosek",
         "sun elevation 30 azimuth 240 color 1 1 1\n"
         "sky hosek turbidity 4 intensity 0.5 ground 0.3 0.2 0.1\n",
         "sky hosek turbidity 4 intensity 0.5 ground 0.3 0.2 0.1"},
        {"preetham", "sky preetham groundFromSky\nsun dirTo 1 0 1\n",
         "sky preetham turbidity 3 intensity 1 groundFromSky"},
        {"rawafake", "sky rawafake turbidity 2\n",
         "sky rawafake turbidity 2 intensity 1 ground 0.2 0.2 0.2"},
        {"rotated image", "enviro texmap studio.exr rotation 37 multiplier 2\n",
         "enviro texmap __ENVIRO.exr rotation 3"},
        {"image", "enviro texmap studio.exr\n", "enviro texmap __ENVIRO.exr"},
    };
    const auto radiance = [](const Scene& s, const Dir& d) {
        if (const auto* sky = dynamic_cast<const SkyMap*>(s.environment.map)) {
            return sky->radiance(d);
        }
        return dynamic_cast<const EnvironmentMap&>(*s.environment.map).radiance(d);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene original;
        Rarazo::Stack<Abstract::RenderPass*, int> readPasses;
        SceneReader::read(dir.write("original.scn", c.statements), original, settings, readPasses);
        ASSERT_TRUE(original.environment.hasMap());
        context.scene = &original;
        std::filesystem::create_directory(dir.path(c.name));
        exportTo(dir.path(c.name));
        const std::vector<std::string> main = readLines(dir.path(c.name) + "/export.scn");
        const bool written = std::any_of(main.begin(), main.end(), [&](const std::string& line) {
            return line.rfind(c.line, 0) == 0;
        });
        EXPECT_TRUE(written) << c.line;

        Scene back;
        SceneReader::read(dir.path(c.name) + "/export.scn", back, settings, readPasses);
        if (!back.environment.hasMap()) {
            ADD_FAILURE() << "no environment map read back";
            continue;
        }
        if (typeid(*back.environment.map) != typeid(*original.environment.map)) {
            ADD_FAILURE() << "the environment read back is another kind of map";
            continue;
        }
        int differing = 0;
        for (int i = 0; i < 24; ++i) {
            for (int j = 0; j < 12; ++j) {
                const Dir d = EnvironmentMap::direction(
                    Vector2((float(i) + 0.3f) / 24.f, (float(j) + 0.6f) / 12.f), 0.f);
                const XYZ a = radiance(original, d), b = radiance(back, d);
                differing += !(a.x == b.x && a.y == b.y && a.z == b.z);
            }
        }
        EXPECT_EQ(differing, 0);
    }
    context.scene = &scene;
}

TEST_F(SceneExporterTest, FailuresKeepTheFilesWrittenBefore) {
    // A directory named like the geometry file: everything before it is written.
    std::filesystem::create_directory(dir.path("export.obj"));
    try {
        exportTo(dir.dir.string());
        ADD_FAILURE() << "no exception";
    } catch (const Exception::FileAccess& e) {
        EXPECT_EQ(e.filename, dir.path("export.obj"));
    }
    for (const char* file : {"export.mtl", "export.conf", "export.scn"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.path(file))) << file;
    }
    EXPECT_EQ(dir.entries(), 4u) << "no temporary file is left";
    EXPECT_TRUE(settings.getBool(PropertyId::EXPORT_ONLY));

    // A directory that does not exist fails at the first file.
    const std::string missing = dir.path("missing");
    try {
        exportTo(missing);
        ADD_FAILURE() << "no exception";
    } catch (const Exception::FileAccess& e) {
        EXPECT_EQ(e.filename, missing + "/export.mtl");
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(SceneExporterTest, ExportOnlyFrameWritesTheSceneInsteadOfRendering) {
    addTwoTriangles();
    context.exportPath = dir.dir.string();
    RivavoDizo engine;
    engine.beginSession(&context);
    ASSERT_NE(engine.session, nullptr);
    engine.renderFrame(NEW_CAMERA);
    engine.endSession();
    delete context.instancesStructure;
    delete context.accStructure;

    const std::vector<std::string> obj = lines("export.obj");
    const std::vector<std::string> geometry = {
        "# 5 vertices",
        "v 0 0 0",
        "v 1 0 0",
        "v 0 1 0",
        "v 2 0 0",
        "v 1 1 0",
        "# 1 normals",
        "vn 0 0 1",
        "# 0 mapping coords",
        "# 2 primitives",
        "usemtl material_0",
        "f 1//1 2//1 3//1",
        "f 2//1 4//1 5//1",
        "# Reduction statistics: original vertex count: 6 reduced to 5",
    };
    ASSERT_GE(obj.size(), 2 + geometry.size());
    EXPECT_EQ(std::vector<std::string>(obj.begin() + 2, obj.begin() + 2 + int(geometry.size())),
              geometry);
    EXPECT_TRUE(contains(lines("export.conf"), "  bool exportOnly      = false"));
    EXPECT_TRUE(std::filesystem::exists(dir.path("export.scn")));
    EXPECT_TRUE(std::filesystem::exists(dir.path("export.mtl")));

    const std::vector<std::string> logged = logger.texts();
    EXPECT_TRUE(contains(logged, "Exporting primitives"));
    for (const std::string& line : logged) {
        EXPECT_NE(line.rfind("Precomputing light distribution", 0), 0u) << line;
        EXPECT_NE(line.rfind("Rendering", 0), 0u) << line;
    }
}

// The camera lines, and that the scene reader turns them back into exactly the same image axes.
TEST_F(SceneExporterTest, CameraLinesReadBackToTheSameAxes) {
    const auto rolled = [](const Dir& w, float roll, Dir& right, Dir& up) {
        const Dir worldUp = std::fabs(w.z) > 0.999f ? Dir::UNIT_Y : Dir::UNIT_Z;
        const Dir right0 = normalize(cross(w, worldUp));
        const Dir up0 = cross(right0, w);
        up = up0 * std::cos(roll) + right0 * std::sin(roll);
        right = right0 * std::cos(roll) - up0 * std::sin(roll);
    };
    struct Case {
        const char* name;
        CameraData camera;
        std::string line;
    };
    std::vector<Case> cases(6);
    cases[0] = {"default", CameraData(),
                "camera perspective origin 0 0 0 target 0 0 -1 roll 0 fov 1 focalDist 1"};
    {
        CameraData c;
        c.origin = Pos(1, 2, 3);
        c.target = Pos(1, 7, 3);
        Dir right, up;
        rolled(Dir(0, 1, 0), 0.5f, right, up);
        c.horizontal = right * 3.f;  // lengths carry no meaning
        c.vertical = up * 2.f;
        c.fov = 0.8f;
        c.focusDistance = 4.f;
        cases[1] = {"rolled", c,
                    "camera perspective origin 1 2 3 target 1 7 3 roll 0.5 fov 0.8 focalDist 4"};
    }
    {
        CameraData c;
        c.horizontal = Dir(1, 0.5f, 0);
        cases[2] = {"skewed", c,
                    "camera generalPlane origin 0 0 0 target 0 0 -1 xVect 1 0.5 0 yVect 0 1 0 "
                    "fov 1 focalDist 1"};
    }
    {
        CameraData c;
        c.horizontal = Dir(-1, 0, 0);
        cases[3] = {"mirrored", c,
                    "camera generalPlane origin 0 0 0 target 0 0 -1 xVect -1 0 0 yVect 0 1 0 "
                    "fov 1 focalDist 1"};
    }
    {
        CameraData c;
        c.type = CameraData::ORTHOGONAL;
        c.origin = Pos(0, 0, 5);
        c.target = Pos(0, 0, 0);
        Dir right, up;
        rolled(Dir(0, 0, -1), -1.f, right, up);
        c.up = up;
        c.orthoWidth = 7.f;
        cases[4] = {"ortho", c, "camera ortho origin 0 0 5 target 0 0 0 roll -1 width 7"};
    }
    {
        CameraData c;
        c.dofEnabled = true;
        c.fStop = 2.8f;
        c.filmWidth = 0.024f;
        c.bokehEnabled = true;
        c.bokehBlades = 5;
        cases[5] = {"lens", c,
                    "camera perspective origin 0 0 0 target 0 0 -1 roll 0 fov 1 focalDist 1 "
                    "fStop 2.8 filmWidth 0.024 bokehBlades 5"};
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path(std::string(c.name) + ".scn");
        {
            FileWriter out(path);
            SceneExporter::writeCamera(out, c.camera);
            out.close();
        }
        // The statement, then the axes it does not give bit for bit.
        const std::vector<std::string> written = readLines(path);
        ASSERT_GE(written.size(), 1u);
        EXPECT_EQ(written[0], c.line);
        for (std::size_t i = 1; i < written.size(); ++i) {
            EXPECT_EQ(written[i].rfind("#RARAZO exact camera", 0), 0u) << written[i];
        }

        Scene read;
        Rarazo::Stack<Abstract::RenderPass*, int> readPasses;
        SceneReader::read(path, read, settings, readPasses);
        const CameraData& back = read.camera;
        EXPECT_EQ(back.type, c.camera.type);
        const auto same = [](const Dir& a, const Dir& b) {
            return a.x == b.x && a.y == b.y && a.z == b.z;
        };
        EXPECT_TRUE(same(back.up.value, c.camera.up.value));
        EXPECT_TRUE(same(back.horizontal.value, c.camera.horizontal.value));
        EXPECT_TRUE(same(back.vertical.value, c.camera.vertical.value));
        if (c.camera.type == CameraData::ORTHOGONAL) {
            EXPECT_FLOAT_EQ(back.orthoWidth.value, c.camera.orthoWidth.value);
        } else {
            EXPECT_FLOAT_EQ(back.fov.value, c.camera.fov.value);
            EXPECT_FLOAT_EQ(back.focusDistance.value, c.camera.focusDistance.value);
            EXPECT_EQ(back.dofEnabled, c.camera.dofEnabled);
            EXPECT_EQ(back.fStop, c.camera.fStop);
            EXPECT_EQ(back.filmWidth, c.camera.filmWidth);
            EXPECT_EQ(back.bokehEnabled, c.camera.bokehEnabled);
            EXPECT_EQ(back.bokehBlades, c.camera.bokehBlades);
        }
    }
}

}  // namespace
