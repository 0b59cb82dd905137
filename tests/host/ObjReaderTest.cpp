#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <vector>

#include "scene/geometry/primitives/SceneInstance.h"
#include "scene/geometry/primitives/Triangle.h"
#include "scene/geometry/primitives/VolumeFractal.h"
#include "tests/host/SceneReaderFixture.h"

namespace {

constexpr int NONE = int(Triangle::INDEX_MASK);

/// Vertex, normal and mapping indices of one triangle.
using Indices = std::array<int, 9>;

struct ObjCase {
    const char* name;
    std::string obj;
    std::vector<Indices> triangles;
    std::vector<Dir> normals;  ///< the group's normals
    std::size_t warnings;
};

const std::string SQUARE = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
const std::string UVS = "vt 0 0\nvt 1 0\nvt 1 1\n";

using ObjReaderTest = SceneReaderFixture;

TEST_F(ObjReaderTest, PlainObjFeatures) {
    const Dir up(0, 0, 1), down(0, 0, -1);
    const ObjCase cases[] = {
        {"a quad is split into a fan", SQUARE + "f 1 2 3 4\n",
         {{0, 1, 2, 0, 0, 0, NONE, NONE, NONE}, {0, 2, 3, 0, 0, 0, NONE, NONE, NONE}}, {up}, 0},
        {"negative indices count back", SQUARE + "v 2 2 0\nf -5 -4 -3 -2 -1\n",
         {{0, 1, 2, 0, 0, 0, NONE, NONE, NONE},
          {0, 2, 3, 0, 0, 0, NONE, NONE, NONE},
          {0, 3, 4, 0, 0, 0, NONE, NONE, NONE}},
         {up}, 0},
        {"the flat normal follows the winding", SQUARE + "f 1 4 3\n",
         {{0, 3, 2, 0, 0, 0, NONE, NONE, NONE}}, {down}, 0},
        {"vertex//normal", SQUARE + "vn 0 1 0\nvn 1 0 0\nf 1//2 2//1 3//2\n",
         {{0, 1, 2, 1, 0, 1, NONE, NONE, NONE}}, {Dir(0, 1, 0), Dir(1, 0, 0)}, 0},
        {"vertex/uv gets a flat normal", SQUARE + UVS + "f 1/1 2/2 3/3\n",
         {{0, 1, 2, 0, 0, 0, 0, 1, 2}}, {up}, 0},
        {"vertex/uv/normal with negative indices", SQUARE + UVS + "vn 0 0 1\nf -4/-3/-1 -3/-2/-1 -2/-1/-1\n",
         {{0, 1, 2, 0, 0, 0, 0, 1, 2}}, {up}, 0},
        {"a corner without uv drops the face's mapping", SQUARE + UVS + "f 1/1 2 3/3\n",
         {{0, 1, 2, 0, 0, 0, NONE, NONE, NONE}}, {up}, 0},
        {"a zero normal makes the face flat", SQUARE + "vn 0 0 0\nf 1//1 2//1 3//1\n",
         {{0, 1, 2, 1, 1, 1, NONE, NONE, NONE}}, {Dir(0, 0, 0), up}, 0},
        {"w, vertex colours, names, smoothing groups and trailing comments",
         "o thing\ng part\ns 1\nv 0 0 0 1\nv 1 0 0 0.5 0.5 0.5\nv 0 1 0 # apex\ns off\nf 1 2 3\n",
         {{0, 1, 2, 0, 0, 0, NONE, NONE, NONE}}, {up}, 0},
        {"lines and points are skipped with one warning each", SQUARE + "l 1 2\nl 2 3\np 1\nf 1 2 3\n",
         {{0, 1, 2, 0, 0, 0, NONE, NONE, NONE}}, {up}, 2},
    };
    for (const ObjCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene fresh;
        const SceneReader::Result result = readObj(fresh, c.obj);
        EXPECT_EQ(result.warnings.size(), c.warnings);
        ASSERT_EQ(fresh.groups.size(), 1);
        const SceneGeometryGroup& g = *fresh.groups[0];
        ASSERT_EQ(g.primitiveCount(), int(c.triangles.size()));
        for (int i = 0; i < g.primitiveCount(); ++i) {
            const auto* t = dynamic_cast<const Triangle*>(g.primitives[i]);
            ASSERT_NE(t, nullptr);
            const Indices actual{int(t->vertexIndex[0]), int(t->vertexIndex[1]),
                                 int(t->vertexIndex[2]), int(t->normalIndex[0]),
                                 int(t->normalIndex[1]), int(t->normalIndex[2]),
                                 int(t->getMapIndex(0)), int(t->getMapIndex(1)),
                                 int(t->getMapIndex(2))};
            EXPECT_EQ(actual, c.triangles[std::size_t(i)]) << "triangle " << i;
        }
        ASSERT_EQ(g.normals.size(), int(c.normals.size()));
        for (int i = 0; i < g.normals.size(); ++i) {
            EXPECT_EQ(g.normals[i], c.normals[std::size_t(i)]) << "normal " << i;
        }
    }
}

TEST_F(ObjReaderTest, EachFileIndexesItsOwnElements) {
    dir.write("a.obj", SQUARE + "f 1 2 3\n");
    dir.write("b.obj", SQUARE + "vn 0 0 1\nvt 0.5 0.5\nf 1/1/1 2/1/1 -1/1/1\n");
    read(dir.write("s.scn", "include obj a.obj\ninclude obj b.obj\n"));
    const SceneGeometryGroup& g = group();
    ASSERT_EQ(g.primitiveCount(), 2);
    EXPECT_EQ(g.vertices.size(), 8);
    const auto* t = dynamic_cast<const Triangle*>(g.primitives[1]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->vertexIndex[0], 4u);
    EXPECT_EQ(t->vertexIndex[2], 7u);
    // a.obj's flat normal comes first; b.obj's "vn 1" is the group's second normal.
    EXPECT_EQ(t->normalIndex[0], 1u);
    EXPECT_EQ(t->getMapIndex(1), 0u);
}

void expectNear(const Pos& actual, const Pos& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

// One triangle with its corner (1, 1, 0) opposite the origin.
const std::string GEM = "usemtl blue\nv 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
const std::string IDENTITY = " transform 1 0 0 0 0 1 0 0 0 0 1 0";

TEST_F(ObjReaderTest, InstancesShareTheGroupOfTheirFile) {
    dir.write("m.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
    std::filesystem::create_directories(dir.path("parts"));
    dir.write("parts/gem.obj", GEM);
    // The same file by two names: read once.
    dir.write("t.obj", "usemtl red\n" + SQUARE + "f 1 2 3\n" +
                           "#RARAZO instance parts/gem.obj transform 2 0 0 10 0 2 0 0 0 0 2 0\n" +
                           "#RARAZO instance ./parts/gem.obj transform 1 0 0 0 0 1 0 0 0 0 1 5 "
                           "to 1 0 0 3 0 1 0 0 0 0 1 5\n");
    const SceneReader::Result result =
        read(dir.write("s.scn", "include mtl m.mtl\ninclude obj t.obj\n"));
    EXPECT_EQ(result.warnings.size(), 1u);  // no camera

    ASSERT_EQ(scene.groups.size(), 2);
    ASSERT_EQ(scene.instances.size(), 3);
    ASSERT_EQ(scene.materials.size(), 2);
    const SceneInstance& own = *scene.instances[0];
    const SceneInstance& still = *scene.instances[1];
    const SceneInstance& moving = *scene.instances[2];
    EXPECT_EQ(own.group, scene.groups[0]);
    EXPECT_EQ(own.tm, AffineTm::IDENTITY);
    EXPECT_EQ(still.group, scene.groups[1]);
    EXPECT_EQ(moving.group, scene.groups[1]);
    for (const SceneInstance* instance : scene.instances) {
        ASSERT_EQ(instance->materials.size(), 2);
        EXPECT_EQ(instance->materials[1], scene.materials[1]);
    }

    const SceneGeometryGroup& gem = *scene.groups[1];
    EXPECT_EQ(gem.vertices.size(), 3);
    ASSERT_EQ(gem.primitiveCount(), 1);
    EXPECT_EQ(gem.primitives[0]->materialIndex, 1u);            // blue, named in the gem's file
    EXPECT_EQ(scene.groups[0]->primitives[0]->materialIndex, 0u);  // red

    EXPECT_FALSE(still.isAnimated());
    const BoundingBox<Pos> placed = still.worldBounds();
    expectNear(placed.min, Pos(10, 0, 0), "static min");
    expectNear(placed.max, Pos(12, 2, 0), "static max");

    ASSERT_TRUE(moving.isAnimated());
    EXPECT_EQ(moving.tmCount, 2u);
    ASSERT_EQ(moving.tms.size(), 2);
    const Pos corner(1, 1, 0);
    expectNear(moving.transformAt(0.f) * corner, Pos(1, 1, 5), "shutter open");
    expectNear(moving.transformAt(0.5f) * corner, Pos(2.5f, 1, 5), "half way");
    expectNear(moving.transformAt(1.f) * corner, Pos(4, 1, 5), "shutter close");
    const BoundingBox<Pos> swept = moving.worldBounds();
    expectNear(swept.min, Pos(0, 0, 5), "swept min");
    expectNear(swept.max, Pos(4, 1, 5), "swept max");
}

// A file of instance lines alone has no group of its own, hence no identity instance.
TEST_F(ObjReaderTest, InstanceLinesAlone) {
    dir.write("gem.obj", GEM);
    const std::string line = "#RARAZO instance gem.obj" + IDENTITY + "\n";
    const SceneReader::Result result = readObj(line + line + line);
    ASSERT_EQ(scene.groups.size(), 1);
    ASSERT_EQ(scene.instances.size(), 3);
    for (const SceneInstance* instance : scene.instances) EXPECT_EQ(instance->group, scene.groups[0]);
    // "blue" is defined nowhere: the default material, for every instance.
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("gem.obj:1: no material named 'blue'"), std::string::npos);
    ASSERT_EQ(scene.materials.size(), 1);
    EXPECT_EQ(scene.instances[2]->materials.size(), 1);
}

TEST_F(ObjReaderTest, BadInstanceLines) {
    const std::string SCN = "include obj g.obj\n";
    auto in = [&](const std::string& obj) {
        return std::map<std::string, std::string>{{"s.scn", SCN}, {"g.obj", obj}, {"gem.obj", GEM}};
    };
    const std::string place = "#RARAZO instance gem.obj";
    const BadInput cases[] = {
        {"missing file", in("#RARAZO instance gone.obj" + IDENTITY), "gone.obj", 0, ""},
        {"no file name", in("# gems\n#RARAZO instance\n"), "g.obj", 2, "missing file name"},
        {"no transform keyword", in(place + " 1 0 0 0 0 1 0 0 0 0 1 0"), "g.obj", 1,
         "expected 'transform' after the file name"},
        {"eleven numbers", in(place + " transform 1 0 0 0 0 1 0 0 0 0 1"), "g.obj", 1,
         "expected twelve numbers after 'transform'"},
        {"thirteen numbers", in(place + IDENTITY + " 0"), "g.obj", 1,
         "expected twelve numbers after 'transform'"},
        {"'to' without numbers", in(place + IDENTITY + " to"), "g.obj", 1,
         "expected twelve numbers after 'to'"},
        {"'to' with eleven numbers", in(place + IDENTITY + " to 1 0 0 0 0 1 0 0 0 0 1"), "g.obj", 1,
         "expected twelve numbers after 'to'"},
        {"singular transform", in(place + " transform 1 0 0 0 0 0 0 0 0 0 1 0"), "g.obj", 1,
         "singular transform"},
        {"singular closing transform", in(place + IDENTITY + " to 1 0 0 0 2 0 0 0 0 0 0 0"),
         "g.obj", 1, "singular transform"},
        {"NaN entry", in(place + " transform 1 0 0 nan 0 1 0 0 0 0 1 0"), "g.obj", 1,
         "'nan' is not finite"},
        {"infinite entry", in(place + IDENTITY + " to 1 0 0 1e39 0 1 0 0 0 0 1 0"), "g.obj", 1,
         "'1e39' is not finite"},
        {"a word for a number", in(place + " transform 1 0 0 x 0 1 0 0 0 0 1 0"), "g.obj", 1,
         "expected a number, not 'x'"},
        {"instanced file without faces",
         {{"s.scn", SCN}, {"g.obj", place + IDENTITY}, {"gem.obj", "v 0 0 0\n"}}, "g.obj", 1,
         "has no faces or primitives"},
        {"nested instance",
         {{"s.scn", SCN}, {"g.obj", place + IDENTITY}, {"gem.obj", GEM + place + IDENTITY}},
         "gem.obj", 6, "cannot place instances itself"},
        {"a file instancing itself", in("#RARAZO instance ./g.obj" + IDENTITY), "g.obj", 1,
         "cannot instance itself"},
        {"point light in an instanced file",
         {{"s.scn", SCN},
          {"g.obj", place + IDENTITY},
          {"gem.obj", "#RARAZO pointLight origin 0 0 1 color 1 1 1\n" + GEM}},
         "gem.obj", 1, "cannot hold point lights"},
    };
    for (const BadInput& c : cases) expectRefused(c);
}

}  // namespace

// Fractal counts beyond the caps are lowered to them, with one warning per key naming the line,
// the key, the value and the cap; counts up to the caps pass silently.
TEST_F(ObjReaderTest, VolumeFractalCountsAreCapped) {
    struct Case {
        const char* counts;
        int steps, iterations;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"raymarchingSteps 2147483647 maxIterations 8", VolumeFractal::MAX_RAYMARCHING_STEPS, 8,
         {"t.obj:1: volume fractal raymarchingSteps 2147483647 is above the cap of 1048576; "
          "using 1048576"}},
        {"raymarchingSteps 64 maxIterations 4097", 64, VolumeFractal::MAX_ITERATIONS,
         {"t.obj:1: volume fractal maxIterations 4097 is above the cap of 4096; using 4096"}},
        {"maxIterations 1000000 raymarchingSteps 1048577", VolumeFractal::MAX_RAYMARCHING_STEPS,
         VolumeFractal::MAX_ITERATIONS,
         {"t.obj:1: volume fractal maxIterations 1000000 is above the cap of 4096; using 4096",
          "t.obj:1: volume fractal raymarchingSteps 1048577 is above the cap of 1048576; using "
          "1048576"}},
        {"raymarchingSteps 1048576 maxIterations 4096", VolumeFractal::MAX_RAYMARCHING_STEPS,
         VolumeFractal::MAX_ITERATIONS, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counts);
        Scene fresh;
        const SceneReader::Result result =
            readObj(fresh, "#RARAZO volumeFractal" + IDENTITY + " " + c.counts + "\n");
        std::vector<std::string> warnings;
        for (const std::string& w : result.warnings) {
            const std::size_t at = w.find("t.obj:");
            if (w.find("volume fractal") != std::string::npos) warnings.push_back(w.substr(at));
        }
        EXPECT_EQ(warnings, c.warnings);
        ASSERT_EQ(fresh.groups.size(), 1);
        ASSERT_EQ(fresh.groups[0]->primitiveCount(), 1);
        const auto* fractal = dynamic_cast<const VolumeFractal*>(fresh.groups[0]->primitives[0]);
        ASSERT_NE(fractal, nullptr);
        EXPECT_EQ(fractal->getParams().raymarchingSteps, c.steps);
        EXPECT_EQ(fractal->getParams().maxIterations, c.iterations);
    }
}
