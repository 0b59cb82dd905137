#include "misc/io/ObjExporter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/AbstractLogger.h"
#include "core/Exception.h"
#include "misc/io/ExactLine.h"
#include "misc/io/FileWriter.h"
#include "scene/geometry/primitives/AnimatedTriangle.h"
#include "scene/geometry/primitives/Scene.h"
#include "scene/geometry/primitives/Sphere.h"
#include "scene/geometry/primitives/Triangle.h"
#include "scene/geometry/primitives/VolumeFractal.h"
#include "scene/lights/PointLight.h"
#include "structs/colors/ColorTransform.h"

namespace {

constexpr float TIME = ObjExporter::EXPORT_TIME;
/// Marks a face corner without a normal or mapping coordinate (written indices are 1-based).
constexpr std::uint32_t ABSENT = 0;

/// Three floats indexed by exact equality; entries keep the order of their first use.
class ValueIndex {
public:
    /// The 1-based index of (x, y, z), appended when new.
    std::uint32_t indexOf(float x, float y, float z) {
        const Key key{bits(x), bits(y), bits(z)};
        const auto [it, added] = index.try_emplace(key, std::uint32_t(entries.size() + 1));
        if (added) entries.push_back({x, y, z});
        return it->second;
    }

    const std::vector<std::array<float, 3>>& values() const { return entries; }

private:
    struct Key {
        std::uint32_t b[3];
        bool operator==(const Key& o) const {
            return b[0] == o.b[0] && b[1] == o.b[1] && b[2] == o.b[2];
        }
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            std::uint64_t h = k.b[0];
            h = h * 0x9E3779B97F4A7C15ull ^ k.b[1];
            h = h * 0x9E3779B97F4A7C15ull ^ k.b[2];
            return std::size_t(h ^ (h >> 29));
        }
    };
    // Bit patterns compare exactly; -0 is folded onto +0, which compares equal to it.
    static std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v == 0.f ? 0.f : v); }

    std::unordered_map<Key, std::uint32_t, KeyHash> index;
    std::vector<std::array<float, 3>> entries;
};

/// One placed copy of a group: its world transform at the export time and its materials.
struct Placement {
    const SceneGeometryGroup* group = nullptr;
    const SceneInstance* instance = nullptr;  ///< null: the group in place, without materials
    AffineTm tm = AffineTm::IDENTITY;
    Matrix33 normalTm;  ///< inverse transpose of the linear part
    bool identity = true;
    bool mirrors = false;
    /// The copy is written for other readers only: an instance line places the group exactly.
    bool flattened = false;

    Pos position(const Pos& p) const { return identity ? p : tm * p; }
    Dir normal(const Dir& n) const { return identity ? n : normalTm * n; }
};

struct TriangleRef {
    int placement;
    const Abstract::Primitive* primitive;
    bool animated;
};

struct AnalyticRef {
    int placement;
    const Abstract::Primitive* primitive;
};

struct Corner {
    std::uint32_t vertex = ABSENT, normal = ABSENT, mapping = ABSENT;
};

Placement placementOf(const SceneGeometryGroup* group, const SceneInstance* instance) {
    Placement p;
    p.group = group;
    p.instance = instance;
    if (instance) {
        p.tm = instance->transformAt(TIME);
        p.identity = p.tm == AffineTm::IDENTITY;
        const Matrix33 linear = p.tm.getLinear();
        p.normalTm = linear.inverse().transposed();
        p.mirrors = linear.determinant() < 0.f;
    }
    return p;
}

// The placements the renderer traces: every instance, or the single group in place when no
// instance places it. Instances that move or transform their group are also written as instance
// lines, so that this engine's reader traces their groups in their own space, as the original.
std::vector<Placement> placementsOf(const Scene& scene) {
    std::vector<Placement> out;
    for (const SceneInstance* instance : scene.instances) {
        if (!instance || !instance->group) continue;
        out.push_back(placementOf(instance->group, instance));
        out.back().flattened = instance->isAnimated() || !(instance->tm == AffineTm::IDENTITY);
    }
    if (scene.groups.size() == 1 && scene.instanceCount(scene.groups[0]) == 0) {
        out.push_back(placementOf(scene.groups[0], nullptr));
    }
    return out;
}

void writeVector(FileWriter& out, const char* prefix, float x, float y, float z) {
    out << prefix;
    out.exact(x, y, z) << EOL;
}

void writeTransform(FileWriter& out, const AffineTm& tm) {
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            if (row != 0 || column != 0) out << ' ';
            out.exact(tm(row, column));
        }
    }
}

[[noreturn]] void badVertex(const Placement& placement, std::uint32_t index) {
    throw Exception::IllegalSettings(
        "scene export: a triangle refers to vertex " + std::to_string(index) +
        " of a group that has " + std::to_string(placement.group->vertices.size()) + " vertices");
}

std::uint32_t checkedVertex(const Placement& placement, std::uint32_t index) {
    if (index >= std::uint32_t(placement.group->vertices.size())) badVertex(placement, index);
    return index;
}

template <class T>
bool inRange(const AnimatedIndexedType<T>& ref, int size) {
    const auto below = [size](std::uint32_t i) { return i < std::uint32_t(size); };
    if (ref.count == 0) return below(ref.staticIndex);
    for (std::uint32_t k = 0; k < ref.count; ++k) {
        if (!below(ref.indices[k])) return false;
    }
    return true;
}

Pos cornerPosition(const Placement& placement, const TriangleRef& t, int corner) {
    const SceneGeometryGroup& group = *placement.group;
    if (!t.animated) {
        const auto& tri = static_cast<const Triangle&>(*t.primitive);
        return placement.position(
            group.vertices[int(checkedVertex(placement, tri.vertexIndex[corner]))]);
    }
    const auto& tri = static_cast<const AnimatedTriangle&>(*t.primitive);
    const AnimatedIndexedType<Pos>& ref = tri.vertex[corner];
    if (!inRange(ref, group.vertices.size())) {
        badVertex(placement, ref.count == 0 ? ref.staticIndex : ref.indices[0]);
    }
    return placement.position(ref.valueAt(TIME, group.vertices));
}

// False when the corner has no normal in its group.
bool cornerNormal(const Placement& placement, const TriangleRef& t, int corner, Dir& n) {
    const SceneGeometryGroup& group = *placement.group;
    if (!t.animated) {
        const std::uint32_t index = static_cast<const Triangle&>(*t.primitive).normalIndex[corner];
        if (index >= std::uint32_t(group.normals.size())) return false;
        n = placement.normal(group.normals[int(index)]);
        return true;
    }
    const AnimatedIndexedType<Dir>& ref =
        static_cast<const AnimatedTriangle&>(*t.primitive).normal[corner];
    if (!inRange(ref, group.normals.size())) return false;
    n = placement.normal(ref.valueAt(TIME, group.normals));
    return true;
}

// False when the corner has no mapping coordinate in its group.
bool cornerMapping(const Placement& placement, const TriangleRef& t, int corner, Pos& uvw) {
    const std::uint32_t* mapIndex =
        t.animated ? static_cast<const AnimatedTriangle&>(*t.primitive).mapIndex
                   : static_cast<const Triangle&>(*t.primitive).mapIndex;
    const std::uint32_t index = Triangle::clearFlag(mapIndex[corner]);
    if (index >= std::uint32_t(placement.group->mapCoords.size())) return false;
    uvw = placement.group->mapCoords[int(index)];
    return true;
}

void writeList(FileWriter& out, const ValueIndex& list, const char* what, const char* prefix) {
    out << "# " << list.values().size() << what << EOL;
    for (const auto& v : list.values()) writeVector(out, prefix, v[0], v[1], v[2]);
}

void writeCorner(FileWriter& out, const Corner& c) {
    out << ' ' << c.vertex;
    if (c.mapping == ABSENT && c.normal == ABSENT) return;
    out << '/';
    if (c.mapping != ABSENT) out << c.mapping;
    if (c.normal != ABSENT) out << '/' << c.normal;
}

/// A file of its own for each group that instance lines place, and for each different list of
/// materials its instances give it (usemtl names scene materials).
struct InstancedFile {
    const SceneGeometryGroup* group;
    const SceneInstance* materials;  ///< an instance whose material list the file writes
    std::vector<int> key;            ///< scene material index per entry of that list
    std::string name;
};

class Writer {
public:
    /// The geometry of `placements`; with `instanced` (the main file, at `mainPath`), also the
    /// point lights and an instance line per flattened placement, naming the files it adds to
    /// `instanced`.
    Writer(const Scene& scene, Abstract::Logger* logger, std::vector<Placement> placements,
           std::vector<InstancedFile>* instanced = nullptr, std::string mainPath = {})
        : scene(scene),
          logger(logger),
          placements(std::move(placements)),
          instanced(instanced),
          mainPath(std::move(mainPath)) {
        for (int i = 0; i < scene.materials.size(); ++i)
            materialIndex.emplace(scene.materials[i], i);
    }

    /// The scene material index of each entry of `instance`'s material list (-1: none).
    std::vector<int> materialKey(const SceneInstance& instance) const {
        std::vector<int> key;
        for (const Abstract::Material* m : instance.materials) {
            const auto found = materialIndex.find(m);
            key.push_back(found == materialIndex.end() ? -1 : found->second);
        }
        return key;
    }

    void run(FileWriter& out) {
        out << "# Rarazo scene -> obj with extensions export" << EOL;
        out << "# comments starting with #RARAZO are interpreted by Rarazo" << EOL;
        if (instanced) {
            writePointLights(out);
            writeInstances(out);
        }
        classify();

        progress("Compressing vertices");
        for (std::size_t f = 0; f < triangles.size(); ++f) {
            const TriangleRef& t = triangles[f];
            for (int c = 0; c < 3; ++c) {
                const Pos p = cornerPosition(placements[std::size_t(t.placement)], t, c);
                corners[3 * f + std::size_t(c)].vertex = vertices.indexOf(p.x, p.y, p.z);
            }
        }
        progress("Compressing normals");
        for (std::size_t f = 0; f < triangles.size(); ++f) {
            const TriangleRef& t = triangles[f];
            for (int c = 0; c < 3; ++c) {
                Dir n;
                if (cornerNormal(placements[std::size_t(t.placement)], t, c, n)) {
                    corners[3 * f + std::size_t(c)].normal = normals.indexOf(n.x, n.y, n.z);
                }
            }
        }
        progress("Compressing mapping coordinates");
        for (std::size_t f = 0; f < triangles.size(); ++f) {
            const TriangleRef& t = triangles[f];
            for (int c = 0; c < 3; ++c) {
                Pos uvw;
                if (cornerMapping(placements[std::size_t(t.placement)], t, c, uvw)) {
                    corners[3 * f + std::size_t(c)].mapping = mappings.indexOf(uvw.x, uvw.y, uvw.z);
                }
            }
        }

        progress("Exporting vertices");
        writeList(out, vertices, " vertices", "v ");
        writeList(out, normals, " normals", "vn ");
        writeList(out, mappings, " mapping coords", "vt ");

        progress("Exporting primitives");
        out << "# " << (triangles.size() + analytic.size()) << " primitives" << EOL;
        for (std::size_t f = 0; f < triangles.size(); ++f) {
            const TriangleRef& t = triangles[f];
            const Placement& placement = placements[std::size_t(t.placement)];
            flattenedRun(out, t.placement);
            useMaterial(out, placement, *t.primitive);
            // A mirroring placement reverses the winding; swapping two corners restores it.
            const int order[3] = {0, placement.mirrors ? 2 : 1, placement.mirrors ? 1 : 2};
            out << 'f';
            for (int c : order) writeCorner(out, corners[3 * f + std::size_t(c)]);
            out << EOL;
        }
        flattenedRun(out, -1);
        for (const AnalyticRef& a : analytic) {
            flattenedRun(out, a.placement);
            writeAnalytic(out, a);
        }
        flattenedRun(out, -1);

        std::size_t originalVertices = 0, originalNormals = 0, originalMappings = 0;
        for (const Placement& p : placements) {
            originalVertices += std::size_t(p.group->vertices.size());
            originalNormals += std::size_t(p.group->normals.size());
            originalMappings += std::size_t(p.group->mapCoords.size());
        }
        out << "# Reduction statistics: original vertex count: " << originalVertices
            << " reduced to " << vertices.values().size() << EOL;
        out << "#                       original normal count: " << originalNormals
            << " reduced to " << normals.values().size() << EOL;
        out << "#                       original mapcoord count: " << originalMappings
            << " reduced to " << mappings.values().size() << EOL;
    }

private:
    const Scene& scene;
    Abstract::Logger* logger;
    std::vector<Placement> placements;
    std::unordered_map<const Abstract::Material*, int> materialIndex;
    std::vector<TriangleRef> triangles;
    std::vector<AnalyticRef> analytic;
    std::vector<Corner> corners;  ///< three per triangle
    ValueIndex vertices, normals, mappings;
    std::vector<InstancedFile>* instanced;
    std::string mainPath;
    /// Index into `instanced` by group and instance materials.
    std::map<std::pair<const SceneGeometryGroup*, std::vector<int>>, std::size_t> fileOf;
    /// Scene material of the primitives written last; -1 before the first usemtl line.
    int currentMaterial = -1;
    bool materialWritten = false;
    /// Placement whose primitives are being written, and whether they are a flattened copy.
    int runPlacement = -1;
    bool inFlattened = false;

    // Brackets the primitives of flattened placements, which this engine's reader skips (their
    // instance lines place the groups); `placement` -1 closes the open run.
    void flattenedRun(FileWriter& out, int placement) {
        if (placement == runPlacement) return;
        runPlacement = placement;
        const bool flattened = placement >= 0 && placements[std::size_t(placement)].flattened;
        if (flattened == inFlattened) return;
        out << (flattened ? "#RARAZO flattened begin" : "#RARAZO flattened end") << EOL;
        inFlattened = flattened;
    }

    // "#RARAZO instance FILE transform m.. [to m..]..", one per flattened placement.
    void writeInstances(FileWriter& out) {
        for (const Placement& p : placements) {
            if (!p.flattened) continue;
            std::vector<int> key = materialKey(*p.instance);
            const auto [found, added] = fileOf.try_emplace({p.group, key}, instanced->size());
            if (added) {
                const std::string name =
                    std::filesystem::path(
                        ObjExporter::instancedPath(mainPath, int(found->second) + 1))
                        .filename()
                        .string();
                instanced->push_back({p.group, p.instance, std::move(key), name});
            }
            const InstancedFile& target = (*instanced)[found->second];
            const SceneInstance& instance = *p.instance;
            const int samples = std::min(int(instance.tmCount), instance.tms.size());
            out << "#RARAZO instance " << target.name << " transform ";
            writeTransform(out, samples > 0 ? instance.tms[0] : instance.tm);
            for (int k = 1; k < samples; ++k) {
                out << " to ";
                writeTransform(out, instance.tms[k]);
            }
            out << EOL;
        }
    }

    void progress(const char* stage) {
        if (logger) logger->log(stage, LOG_PROGRESS);
    }

    void writePointLights(FileWriter& out) {
        for (const Abstract::Light* light : scene.lights) {
            const auto* point = dynamic_cast<const PointLight*>(light);
            if (!point) continue;
            const Pos p = point->position.at(TIME);
            const Rgb color = xyzToRgb(point->intensity.at(TIME));
            out << "#RARAZO pointLight origin ";
            out.exact(p.x, p.y, p.z) << " color ";
            out.exact(color.r, color.g, color.b) << " attenuate " << (point->inverseSquare ? 1 : 0)
                                                 << EOL;
            ExactLine::color(out, "pointLightColor", point->intensity.at(TIME));
        }
    }

    // Sorts the primitives into the kinds the format holds before anything is compressed.
    void classify() {
        for (std::size_t i = 0; i < placements.size(); ++i) {
            const SceneGeometryGroup& group = *placements[i].group;
            for (const Abstract::Primitive* primitive : group.primitives) {
                if (dynamic_cast<const Triangle*>(primitive)) {
                    triangles.push_back({int(i), primitive, false});
                } else if (dynamic_cast<const AnimatedTriangle*>(primitive)) {
                    triangles.push_back({int(i), primitive, true});
                } else if (dynamic_cast<const Sphere*>(primitive) ||
                           dynamic_cast<const VolumeFractal*>(primitive)) {
                    analytic.push_back({int(i), primitive});
                } else {
                    Exception::todoAt("misc/io/ObjExporter", 279);
                }
            }
        }
        corners.resize(3 * triangles.size());
    }

    // The scene material of `primitive` in `placement`, or -1 when it has none.
    int sceneMaterial(const Placement& placement, const Abstract::Primitive& primitive) const {
        if (!placement.instance) return -1;
        const auto& list = placement.instance->materials;
        if (primitive.materialIndex >= std::uint32_t(list.size())) return -1;
        const auto found = materialIndex.find(list[int(primitive.materialIndex)]);
        return found == materialIndex.end() ? -1 : found->second;
    }

    void useMaterial(FileWriter& out, const Placement& placement,
                     const Abstract::Primitive& primitive) {
        const int material = sceneMaterial(placement, primitive);
        // Primitives before the first usemtl line have no material in OBJ either.
        if (material == currentMaterial && (materialWritten || material < 0)) return;
        currentMaterial = material;
        materialWritten = true;
        if (material < 0) {
            out << "usemtl none" << EOL;
        } else {
            out << "usemtl material_" << material << EOL;
        }
    }

    void writeAnalytic(FileWriter& out, const AnalyticRef& a) {
        const Placement& placement = placements[std::size_t(a.placement)];
        useMaterial(out, placement, *a.primitive);
        const auto place = [&](const AffineTm& own) {
            return placement.identity ? own : placement.tm * own;
        };
        if (const auto* sphere = dynamic_cast<const Sphere*>(a.primitive)) {
            out << "#RARAZO sphere transform ";
            writeTransform(out, place(sphere->transformAt(TIME)));
            out << EOL;
            return;
        }
        const VolumeFractal::Params& p =
            static_cast<const VolumeFractal*>(a.primitive)->getParams();
        out << "#RARAZO volumeFractal transform ";
        writeTransform(out, place(p.transform));
        out.printf(
            " raymarchingSteps %d maxIterations %d cdgEpsilon %g type %d bulbPowFactor %g"
            " precisionSteps %d valueAdaptivity %g boxR %g boxS %g boxF %g",
            p.raymarchingSteps, p.maxIterations, double(p.cdgEpsilon), p.type,
            double(p.bulbPowFactor), p.precisionSteps, double(p.valueAdaptivity), double(p.boxR),
            double(p.boxS), double(p.boxF));
        out << EOL;
    }
};

}  // namespace

std::string ObjExporter::instancedPath(const std::string& path, int index) {
    std::filesystem::path p(path);
    const std::string stem = p.stem().string();
    return p.replace_filename(stem + INSTANCED_SUFFIX + std::to_string(index) + ".obj").string();
}

void ObjExporter::write(const Scene& scene, const std::string& path, Abstract::Logger* logger) {
    // The main file is built first (beside its name) to learn the instanced files; those are put
    // in place before it, so that the main file never names a missing one.
    std::vector<InstancedFile> instanced;
    FileWriter out;
    out.openReplacing(path);
    Writer(scene, logger, placementsOf(scene), &instanced, path).run(out);
    for (std::size_t i = 0; i < instanced.size(); ++i) {
        FileWriter file;
        file.openReplacing(instancedPath(path, int(i) + 1));
        // The group in its own space, with the materials of its instances.
        Placement local = placementOf(instanced[i].group, nullptr);
        local.instance = instanced[i].materials;
        Writer(scene, nullptr, {local}).run(file);
        file.commit();
    }
    out.commit();
}
