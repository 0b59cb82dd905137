#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "misc/io/ExactLine.h"
#include "misc/io/ObjExporter.h"
#include "scene/geometry/primitives/AnimatedTriangle.h"
#include "scene/geometry/primitives/Scene.h"
#include "scene/geometry/primitives/Sphere.h"
#include "scene/geometry/primitives/Triangle.h"
#include "scene/geometry/primitives/VolumeFractal.h"
#include "scene/lights/PointLight.h"
#include "structs/colors/ColorTransform.h"
#include "tests/misc/io/ScratchDir.h"
#include "tests/support/ExactText.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TodoMessage.h"

namespace {

class StubMtl : public Abstract::Material {
public:
    StubMtl() : Material(0) {}
    void exportMtl(const std::string&, FileWriter&) const override {}
};

// A primitive kind the geometry file has no statement for.
class OddPrimitive : public Abstract::Primitive {
public:
    BoundingBox<Pos> getBBox(const SceneGeometryGroup&) const override { return {}; }
    float getIntersectionCost() const override { return 1.f; }
    bool intersect(float, const LimitedRay&, const SceneGeometryGroup&,
                   HitGeometry&) const override {
        return false;
    }
    void finalize(float, const SceneGeometryGroup&, HitGeometry&) const override {}
    Abstract::TransformedPrimitive* createTransformedCopy(const SceneGeometryGroup&,
                                                          const SceneInstance&) const override {
        return nullptr;
    }
    bool isSurface() const override { return true; }
};

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

AffineTm translation(float x, float y, float z) {
    return AffineTm(1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z);
}

Triangle* triangle(int v0, int v1, int v2, int n0, int n1, int n2, int m0, int m1, int m2,
                   std::uint32_t material = 0) {
    auto* t = new Triangle(v0, v1, v2, n0, n1, n2, m0, m1, m2, false, true, false);
    t->materialIndex = material;
    return t;
}

class ObjExporterTest : public ::testing::Test {
protected:
    SceneGeometryGroup* addGroup() {
        auto* group = new SceneGeometryGroup();
        scene.groups.push(group);
        return group;
    }
    SceneInstance* place(SceneGeometryGroup* group, const AffineTm& tm,
                         std::initializer_list<Abstract::Material*> materials) {
        auto* instance = new SceneInstance();
        instance->group = group;
        instance->tm = tm;
        for (Abstract::Material* m : materials) instance->materials.push(m);
        scene.instances.push(instance);
        return instance;
    }
    Abstract::Material* addMaterial() {
        auto* m = new StubMtl();
        scene.materials.push(m);
        return m;
    }
    std::vector<std::string> exportLines() {
        ObjExporter::write(scene, dir.path("scene.obj"), &logger);
        return readLines(dir.path("scene.obj"));
    }

    Scene scene;
    ScratchDir dir;
    RecordingLogger logger;
};

TEST_F(ObjExporterTest, SharedValuesAreWrittenOnceInFirstUseOrder) {
    SceneGeometryGroup* group = addGroup();
    for (Pos p : {Pos(0, 0, 0), Pos(1, 0, 0), Pos(0, 1, 0), Pos(1, 0, 0), Pos(1, 1, 0),
                  Pos(-0.f, 0, 0), Pos(9, 9, 9)}) {
        group->vertices.push(p);  // 3 repeats 1, 5 is 0 with a negative zero, 6 is never used
    }
    group->normals.push(Dir(0, 0, 1));
    group->normals.push(Dir(0, 0, 1));
    for (Pos uv : {Pos(0, 0, 0), Pos(1, 0, 0), Pos(0, 1, 0), Pos(1, 1, 0)}) {
        group->mapCoords.push(uv);
    }
    group->primitives.push(triangle(0, 1, 2, 0, 0, 0, 0, 1, 2));
    group->primitives.push(triangle(3, 4, 5, 1, 1, 1, 1, 3, 2));
    place(group, AffineTm::IDENTITY, {addMaterial()});

    const std::vector<std::string> expected = {
        "# Rarazo scene -> obj with extensions export",
        "# comments starting with #RARAZO are interpreted by Rarazo",
        "# 4 vertices",
        "v 0 0 0",
        "v 1 0 0",
        "v 0 1 0",
        "v 1 1 0",
        "# 1 normals",
        "vn 0 0 1",
        "# 4 mapping coords",
        "vt 0 0 0",
        "vt 1 0 0",
        "vt 0 1 0",
        "vt 1 1 0",
        "# 2 primitives",
        "usemtl material_0",
        "f 1/1/1 2/2/1 3/3/1",
        "f 2/2/1 4/4/1 1/3/1",
        "# Reduction statistics: original vertex count: 7 reduced to 4",
        "#                       original normal count: 2 reduced to 1",
        "#                       original mapcoord count: 4 reduced to 4",
    };
    EXPECT_EQ(exportLines(), expected);
    const std::vector<std::string> stages = {"Compressing vertices", "Compressing normals",
                                             "Compressing mapping coordinates",
                                             "Exporting vertices", "Exporting primitives"};
    EXPECT_EQ(logger.texts(), stages);
    for (const RecordingLogger::Line& line : logger.lines) EXPECT_EQ(line.kind, LOG_PROGRESS);
}

// Every instance writes its own world-space copy; usemtl names the scene's index of the
// instance's material; a mirroring instance keeps the facing by swapping two corners.
TEST_F(ObjExporterTest, InstancesWriteWorldSpaceCopiesWithSceneMaterials) {
    SceneGeometryGroup* group = addGroup();
    for (Pos p : {Pos(0, 0, 0), Pos(1, 0, 0), Pos(0, 1, 0)}) group->vertices.push(p);
    group->normals.push(Dir(0, 0, 1));
    group->primitives.push(triangle(0, 1, 2, 0, 0, 0, 0, 0, 0));  // no mapping coordinates
    addMaterial();
    Abstract::Material* second = addMaterial();
    place(group, AffineTm::IDENTITY, {second});
    place(group, translation(10, 0, 0), {second});
    place(group, AffineTm(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0), {});

    // The transformed instances are placed by instance lines naming their group's file, one per
    // list of instance materials; their world-space copies are bracketed for this engine's
    // reader to skip.
    const std::vector<std::string> lines = exportLines();
    const std::vector<std::string> expected = {
        "#RARAZO instance scene_instanced1.obj transform 1 0 0 10 0 1 0 0 0 0 1 0",
        "#RARAZO instance scene_instanced2.obj transform -1 0 0 0 0 1 0 0 0 0 1 0",
        "# 7 vertices",
        "v 0 0 0",
        "v 1 0 0",
        "v 0 1 0",
        "v 10 0 0",
        "v 11 0 0",
        "v 10 1 0",
        "v -1 0 0",
        "# 1 normals",
        "vn 0 0 1",
        "# 0 mapping coords",
        "# 3 primitives",
        "usemtl material_1",
        "f 1//1 2//1 3//1",
        "#RARAZO flattened begin",
        "f 4//1 5//1 6//1",
        "usemtl none",
        "f 1//1 3//1 7//1",
        "#RARAZO flattened end",
        "# Reduction statistics: original vertex count: 9 reduced to 7",
        "#                       original normal count: 3 reduced to 1",
        "#                       original mapcoord count: 0 reduced to 0",
    };
    ASSERT_EQ(lines.size(), expected.size() + 2);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), expected);

    // The group in its own space, with its instances' materials (none: no usemtl line).
    const std::vector<std::string> geometry = {
        "# 3 vertices",       "v 0 0 0",       "v 1 0 0", "v 0 1 0", "# 1 normals", "vn 0 0 1",
        "# 0 mapping coords", "# 1 primitives"};
    const auto body = [&](std::vector<std::string> faces) {
        std::vector<std::string> all = geometry;
        all.insert(all.end(), faces.begin(), faces.end());
        return all;
    };
    const std::pair<const char*, std::vector<std::string>> files[] = {
        {"scene_instanced1.obj", body({"usemtl material_1", "f 1//1 2//1 3//1"})},
        {"scene_instanced2.obj", body({"f 1//1 2//1 3//1"})},
    };
    for (const auto& [file, expectedBody] : files) {
        const std::vector<std::string> own = readLines(dir.path(file));
        ASSERT_GE(own.size(), 2 + expectedBody.size()) << file;
        EXPECT_EQ(
            std::vector<std::string>(own.begin() + 2, own.begin() + 2 + int(expectedBody.size())),
            expectedBody)
            << file;
    }
}

TEST_F(ObjExporterTest, AnalyticPrimitivesAndPointLights) {
    SceneGeometryGroup* group = addGroup();
    for (Pos p : {Pos(0, 0, 0), Pos(1, 0, 0), Pos(0, 1, 0)}) group->vertices.push(p);
    group->normals.push(Dir(0, 0, 1));
    group->mapCoords.push(Pos(0.25f, 0.5f, 0));
    auto* sphere = new Sphere(AffineTm(2, 0, 0, 1, 0, 3, 0, 2, 0, 0, 4, 3));
    sphere->materialIndex = 1;
    group->primitives.push(sphere);
    VolumeFractal::Params params;
    params.raymarchingSteps = 64;
    params.cdgEpsilon = 0.002f;
    params.type = VolumeFractal::MANDELBOX;
    params.boxS = -1.5f;
    group->push(std::make_unique<VolumeFractal>(params));  // material index 0
    group->primitives.push(triangle(0, 1, 2, 0, 0, 0, 0, 0, 0, 1));
    place(group, translation(10, 20, 30), {addMaterial(), addMaterial()});

    const XYZ intensity(0.3f, 0.2f, 0.1f);
    scene.push(std::make_unique<PointLight>(false, intensity, Pos(1, 2, 3)));
    scene.push(std::make_unique<PointLight>(true, XYZ(0.f), Pos(-4, 5.5f, 0)));

    const Rgb rgb = xyzToRgb(intensity);
    const std::string firstLight =
        "#RARAZO pointLight origin 1 2 3 color " + exactText(rgb.r, rgb.g, rgb.b) + " attenuate 0";
    const std::vector<std::string> lines = exportLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], firstLight);
    ASSERT_FALSE(ExactLine::rgbRoundTrips(intensity));
    EXPECT_EQ(lines[3], "#RARAZO exact pointLightColor 0.3 0.2 0.1");
    EXPECT_EQ(lines[4], "#RARAZO pointLight origin -4 5.5 0 color 0 0 0 attenuate 1");

    // Faces first, then the analytic primitives in group order, each after its material; the
    // translated instance's copies are bracketed (its instance line places the group).
    const std::vector<std::string> tail = {
        "# 3 primitives",
        "#RARAZO flattened begin",
        "usemtl material_1",
        "f 1/1/1 2/1/1 3/1/1",
        "#RARAZO flattened end",
        "#RARAZO flattened begin",
        "#RARAZO sphere transform 2 0 0 11 0 3 0 22 0 0 4 33",
        "usemtl material_0",
        "#RARAZO volumeFractal transform 1 0 0 10 0 1 0 20 0 0 1 30 raymarchingSteps 64"
        " maxIterations 10 cdgEpsilon 0.002 type 1 bulbPowFactor 8 precisionSteps 10"
        " valueAdaptivity 0 boxR 0.5 boxS -1.5 boxF 1",
        "#RARAZO flattened end",
    };
    const auto first = std::find(lines.begin(), lines.end(), "# 3 primitives");
    ASSERT_NE(first, lines.end());
    EXPECT_EQ(std::vector<std::string>(first, first + int(tail.size())), tail);
}

// Plain OBJ holds no motion: moving corners and instances are written at mid-shutter, and a
// moving instance's line gives this engine's reader its samples.
TEST_F(ObjExporterTest, MotionIsWrittenAtMidShutter) {
    SceneGeometryGroup* group = addGroup();
    for (Pos p : {Pos(0, 0, 0), Pos(2, 0, 0), Pos(0, 1, 0), Pos(0, 0, 4)}) group->vertices.push(p);
    group->normals.push(Dir(0, 0, 1));
    group->normals.push(Dir(0, 1, 0));
    const std::uint32_t moving[2] = {0, 1};  // from (0 0 0) to (2 0 0)
    const std::uint32_t turning[2] = {0, 1};
    group->push(std::make_unique<AnimatedTriangle>(
        AnimatedIndexedType<Pos>(2, moving), AnimatedIndexedType<Pos>(2u),
        AnimatedIndexedType<Pos>(3u), AnimatedIndexedType<Dir>(2, turning),
        AnimatedIndexedType<Dir>(0u), AnimatedIndexedType<Dir>(0u), 0, 0, 0, false, false, false));
    SceneInstance* instance = place(group, AffineTm::IDENTITY, {});
    instance->tmCount = 2;
    instance->tms.push(translation(0, 0, 0));
    instance->tms.push(translation(0, 10, 0));

    const std::vector<std::string> lines = exportLines();
    const std::vector<std::string> expected = {
        "#RARAZO instance scene_instanced1.obj transform 1 0 0 0 0 1 0 0 0 0 1 0 to "
        "1 0 0 0 0 1 0 10 0 0 1 0",
        "# 3 vertices",
        "v 1 5 0",
        "v 0 6 0",
        "v 0 5 4",
        "# 2 normals",
        "vn 0 0.5 0.5",
        "vn 0 0 1",
        "# 0 mapping coords",
        "# 1 primitives",
        "#RARAZO flattened begin",
        "f 1//1 2//2 3//2",
        "#RARAZO flattened end",
    };
    ASSERT_GE(lines.size(), 2 + expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 2 + int(expected.size())),
              expected);
}

TEST_F(ObjExporterTest, RefusesWhatTheFormatCannotHold) {
    SceneGeometryGroup* group = addGroup();
    for (Pos p : {Pos(0, 0, 0), Pos(1, 0, 0), Pos(0, 1, 0)}) group->vertices.push(p);
    group->normals.push(Dir(0, 0, 1));
    group->primitives.push(triangle(0, 1, 2, 0, 0, 0, 0, 0, 0));
    group->push(std::make_unique<OddPrimitive>());
    place(group, AffineTm::IDENTITY, {});
    EXPECT_EQ(todoMessage([&] { ObjExporter::write(scene, dir.path("scene.obj"), nullptr); }),
              "STOP@misc/io/ObjExporter(279)");
    EXPECT_EQ(dir.entries(), 0u) << "no partial file is left behind";

    // A vertex index beyond the group's vertices is the host's error, not a crash.
    delete group->primitives[1];
    group->primitives[1] = triangle(0, 1, 3, 0, 0, 0, 0, 0, 0);
    EXPECT_THROW(ObjExporter::write(scene, dir.path("scene.obj"), nullptr),
                 Exception::IllegalSettings);
    EXPECT_EQ(dir.entries(), 0u);
}

}  // namespace
