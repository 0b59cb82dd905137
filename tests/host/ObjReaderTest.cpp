#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "scene/geometry/primitives/Triangle.h"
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

}  // namespace
