#include "host/ObjReader.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include "host/LineReader.h"
#include "host/MtlReader.h"
#include "host/SceneReadState.h"
#include "scene/geometry/primitives/Sphere.h"
#include "scene/geometry/primitives/Triangle.h"
#include "scene/geometry/primitives/VolumeFractal.h"
#include "scene/lights/PointLight.h"
#include "structs/colors/ColorTransform.h"

namespace {

// The mapping index of a corner without mapping coordinates (all bits but the flag set).
constexpr int NO_MAPPING = int(Triangle::INDEX_MASK);

struct Corner {
    int vertex;
    int map;     ///< -1 when the corner names none
    int normal;  ///< -1 when the corner names none
};

class ObjParser {
public:
    /// Reads `path` into the scene's own group, or, with `instanced`, into that instanced file's
    /// group (an index into `state.instancedFiles`).
    ObjParser(const std::string& path, SceneReadState& state, int instanced = -1)
        : reader(path, "obj"), state(state), instanced(instanced) {
        if (instanced < 0 && state.group) {
            vertexBase = state.group->vertices.size();
            mapBase = state.group->mapCoords.size();
        }
    }

    void run() {
        while (reader.next()) statement();
        if (skipping) reader.fail("'flattened begin' without 'flattened end'");
    }

private:
    LineReader reader;
    SceneReadState& state;
    const int instanced;
    // Indices of a file refer to its own elements: where they start in the shared group.
    int vertexBase = 0;
    int mapBase = 0;
    // Flat face normals go into the same array, so file normals are mapped one by one.
    std::vector<int> normals;
    int slot = -1;
    std::vector<Corner> corners;
    std::set<std::string, std::less<>> warned;
    /// Inside "#RARAZO flattened begin" .. "end": primitives are skipped.
    bool skipping = false;
    /// The last point light read, which an exact colour line refines (owned by the scene).
    PointLight* lastLight = nullptr;

    SceneGeometryGroup& group() {
        return instanced < 0 ? state.geometry()
                             : *state.instancedFiles[std::size_t(instanced)].group;
    }
    std::vector<int>& primitiveSlots() {
        return instanced < 0 ? state.primitiveSlot
                             : state.instancedFiles[std::size_t(instanced)].primitiveSlot;
    }
    int vertexCount() { return group().vertices.size() - vertexBase; }
    int mapCount() { return group().mapCoords.size() - mapBase; }

    void addPrimitive(std::unique_ptr<Abstract::Primitive> primitive) {
        std::vector<int>& slots = primitiveSlots();
        // Room for the slot first, so that nothing can throw once the group owns the primitive.
        // The room grows geometrically: reserving one more at a time copies the whole list on
        // every face and makes reading quadratic.
        if (slots.size() == slots.capacity()) {
            slots.reserve(std::max<std::size_t>(16, 2 * slots.size()));
        }
        group().push(std::move(primitive));
        slots.push_back(slot);
    }

    void statement() {
        const std::string_view keyword = reader.token(0);
        if (keyword == "v") {
            if (reader.count() != 4 && reader.count() != 5 && reader.count() != 7) {
                reader.fail("expected x y z, x y z w or x y z r g b");
            }
            const Pos p = reader.boundedPoint(1);
            for (int i = 4; i < reader.count(); ++i) reader.number(i);
            group().vertices.push(p);
        } else if (keyword == "vt") {
            if (reader.count() < 2 || reader.count() > 4) reader.fail("expected u [v [w]]");
            const float u = reader.number(1);
            const float v = reader.count() > 2 ? reader.number(2) : 0.f;
            const float w = reader.count() > 3 ? reader.number(3) : 0.f;
            group().mapCoords.push(Pos(u, v, w));
        } else if (keyword == "vn") {
            reader.expectCount(4);
            const Dir n = reader.direction(1);
            for (int i = 0; i < 3; ++i) reader.checkCoordinate(1 + i, n[i], "normal component");
            normals.push_back(group().normals.size());
            group().normals.push(n);
        } else if (keyword == "f" || keyword == "fo") {
            if (!skipping) face();
        } else if (keyword == "usemtl") {
            const std::string name(reader.rest(1));
            if (name.empty()) reader.fail("missing material name");
            slot = state.materialSlot(name, reader.where());
        } else if (keyword == "mtllib") {
            materialLibraries();
        } else if (keyword == "#RARAZO") {
            extension();
        } else if (keyword.front() == '#' || keyword == "o" || keyword == "g" || keyword == "s" ||
                   keyword == "mg") {
            // Comments, object and group names and smoothing groups: nothing to render.
        } else if (warned.find(keyword) == warned.end()) {
            warned.insert(std::string(keyword));
            state.warnings.push_back(reader.where() + ": statement '" + std::string(keyword) +
                                     "' is not supported; ignored");
        }
    }

    void materialLibraries() {
        const std::string_view all = reader.rest(1);
        if (all.empty()) reader.fail("missing file name");
        // Names are separated by blanks, but tools also write single names that contain them.
        const std::string whole = resolvePath(reader.path(), all);
        std::error_code ignored;
        if (reader.count() > 2 && !std::filesystem::is_regular_file(whole, ignored)) {
            for (int i = 1; i < reader.count(); ++i) {
                MtlReader::read(resolvePath(reader.path(), reader.token(i)), state);
            }
        } else {
            MtlReader::read(whole, state);
        }
    }

    // 1-based, or negative counting back from the last element read; 0-based result.
    int index(std::string_view text, int count, const char* what) const {
        const int i = reader.parseInteger(text);
        const int resolved = i > 0 ? i - 1 : count + i;
        if (i == 0 || resolved < 0 || resolved >= count) {
            reader.fail(std::string(what) + " index " + std::string(text) + " is out of range (" +
                        std::to_string(count) + " defined so far)");
        }
        return resolved;
    }

    // The first '/' of `token` from `from` on. A plain loop: the library's find calls memchr,
    // whose set-up costs more than these few characters.
    static std::size_t slash(std::string_view token, std::size_t from) {
        for (std::size_t i = from; i < token.size(); ++i) {
            if (token[i] == '/') return i;
        }
        return std::string_view::npos;
    }

    void face() {
        corners.clear();
        const int vertices = vertexCount(), maps = mapCount(), fileNormals = int(normals.size());
        for (int i = 1; i < reader.count(); ++i) {
            const std::string_view token = reader.token(i);
            const std::size_t slash1 = slash(token, 0);
            const std::size_t slash2 =
                slash1 == std::string_view::npos ? slash1 : slash(token, slash1 + 1);
            if (slash2 != std::string_view::npos && slash(token, slash2 + 1) != token.npos) {
                reader.fail("corner '" + std::string(token) + "' has more than three indices");
            }
            Corner c{index(token.substr(0, slash1), vertices, "vertex"), -1, -1};
            if (slash1 != std::string_view::npos) {
                const std::string_view t = token.substr(slash1 + 1, slash2 - slash1 - 1);
                if (!t.empty()) c.map = mapBase + index(t, maps, "mapping coordinate");
                if (slash2 != std::string_view::npos) {
                    const std::string_view n = token.substr(slash2 + 1);
                    c.normal = normals[std::size_t(index(n, fileNormals, "normal"))];
                }
            }
            c.vertex += vertexBase;
            corners.push_back(c);
        }
        if (corners.size() < 3) reader.fail("a face needs at least three corners");

        SceneGeometryGroup& g = group();
        bool allNormals = true, allMaps = true;
        for (const Corner& c : corners) {
            // A zero normal cannot be interpolated; such faces are shaded flat.
            allNormals = allNormals && c.normal >= 0 && lengthSqr(g.normals[c.normal]) > 0.f;
            allMaps = allMaps && c.map >= 0;
        }
        int flat = -1;
        if (!allNormals) {
            flat = g.normals.size();
            g.normals.push(faceNormal());
        }
        for (std::size_t k = 1; k + 1 < corners.size(); ++k) {
            const Corner& a = corners[0];
            const Corner& b = corners[k];
            const Corner& c = corners[k + 1];
            auto normal = [&](const Corner& x) { return allNormals ? x.normal : flat; };
            auto map = [&](const Corner& x) { return allMaps ? x.map : NO_MAPPING; };
            addPrimitive(std::make_unique<Triangle>(a.vertex, b.vertex, c.vertex, normal(a),
                                                    normal(b), normal(c), map(a), map(b), map(c),
                                                    false, false, false));
        }
    }

    // Newell's normal of the polygon: the sum of its fan's cross products, robust for concave
    // and slightly non-planar polygons.
    Dir faceNormal() {
        const SceneGeometryGroup& g = group();
        const Pos& p0 = g.vertices[corners[0].vertex];
        Dir sum = Dir::ZERO;
        for (std::size_t k = 1; k + 1 < corners.size(); ++k) {
            sum += cross(g.vertices[corners[k].vertex] - p0, g.vertices[corners[k + 1].vertex] - p0);
        }
        const float len = length(sum);
        // A face without area is never hit; any unit normal keeps the arithmetic finite.
        return len > 0.f && std::isfinite(len) ? sum / len : Dir::UNIT_Z;
    }

    AffineTm transform(int first) const {
        float m[12];
        for (int i = 0; i < 12; ++i) {
            m[i] = reader.number(first + i);
            reader.checkCoordinate(first + i, m[i], "transform entry");
        }
        const AffineTm tm(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11]);
        const float det = tm.getLinear().determinant();
        if (!(std::fabs(det) > 1e-30f) || !std::isfinite(det)) reader.fail("singular transform");
        return tm;
    }

    // "#RARAZO flattened begin|end": the primitives between are instances written out in world
    // space for other readers; the instance lines place them here.
    void flattened() {
        reader.expectCount(3);
        const std::string_view what = reader.token(2);
        if (what != "begin" && what != "end") reader.fail("expected 'begin' or 'end'");
        const bool begin = what == "begin";
        if (begin == skipping) {
            reader.fail(begin ? "'flattened begin' inside a flattened run"
                              : "'flattened end' without 'flattened begin'");
        }
        skipping = begin;
    }

    // "#RARAZO exact pointLightColor X Y Z": the exact XYZ intensity of the point light above.
    void exact() {
        if (reader.token(2) != "pointLightColor") {
            reader.fail("unknown exact parameter '" + std::string(reader.token(2)) + "'");
        }
        reader.expectCount(6);
        if (!lastLight) reader.fail("no point light before it");
        const Rgb v = reader.emission(3);
        lastLight->intensity = Rarazo::Animated<XYZ>(XYZ(v.r, v.g, v.b));
    }

    void extension() {
        const std::string_view name = reader.token(1);
        if (skipping && (name == "sphere" || name == "volumeFractal")) return;
        if (name == "pointLight") {
            // A light is no part of a group, so it would not follow the instances' transforms.
            if (instanced >= 0) reader.fail("an instanced file cannot hold point lights");
            pointLight();
        } else if (name == "instance") {
            instance();
        } else if (name == "sphere") {
            if (reader.token(2) != "transform") reader.fail("expected 'transform'");
            reader.expectCount(15);
            addPrimitive(std::make_unique<Sphere>(transform(3)));
        } else if (name == "volumeFractal") {
            volumeFractal();
        } else if (name == "flattened") {
            flattened();
        } else if (name == "exact") {
            exact();
        } else {
            reader.fail("unknown extension '" + std::string(name) + "'");
        }
    }

    // "#RARAZO instance FILE transform m00 .. m23 [to n00 .. n23]...".
    void instance() {
        // One level only: an instanced file holds geometry, never placements of other files.
        if (instanced >= 0) reader.fail("an instanced file cannot place instances itself");
        if (reader.count() < 3) reader.fail("missing file name");
        if (reader.token(3) != "transform") reader.fail("expected 'transform' after the file name");
        // Twelve numbers after "transform" and after every "to".
        constexpr int GROUP = 13;
        if (reader.count() < 4 + 12) reader.fail("expected twelve numbers after 'transform'");
        for (int i = 4 + 12; i < reader.count(); i += GROUP) {
            if (reader.token(i) != "to") {
                reader.fail(i == 4 + 12 ? "expected twelve numbers after 'transform'"
                                        : "expected twelve numbers after 'to'");
            }
            if (reader.count() < i + GROUP) reader.fail("expected twelve numbers after 'to'");
        }

        SceneReadState::Placement placement;
        placement.tm = transform(4);
        if (reader.count() > 4 + 12) {
            placement.motion.push_back(placement.tm);
            for (int i = 4 + 12; i < reader.count(); i += GROUP) {
                placement.motion.push_back(transform(i + 1));
            }
        }
        const std::string path = resolvePath(reader.path(), reader.token(2));
        placement.file = instancedFile(path);
        state.placements.push_back(placement);
    }

    // The index of the instanced file at `path`, read into a new group on first use.
    int instancedFile(const std::string& path) {
        const std::string key = canonical(path);
        if (key == canonical(reader.path())) reader.fail("a file cannot instance itself");
        const auto found = state.instancedByPath.find(key);
        if (found != state.instancedByPath.end()) return found->second;

        SceneGeometryGroup* group = state.staging.push(std::make_unique<SceneGeometryGroup>());
        const int index = int(state.instancedFiles.size());
        state.instancedFiles.push_back({group, {}});
        ObjParser(path, state, index).run();
        if (group->primitiveCount() == 0) {
            reader.fail("the instanced file '" + path + "' has no faces or primitives to place");
        }
        state.instancedByPath[key] = index;
        return index;
    }

    // The same file named by different relative paths gives one key.
    static std::string canonical(const std::string& path) {
        std::error_code error;
        const std::filesystem::path made = std::filesystem::weakly_canonical(path, error);
        return error ? path : made.string();
    }

    void pointLight() {
        bool hasOrigin = false, hasColor = false, inverseSquare = true;
        Pos origin;
        Rgb color;
        for (int i = 2; i < reader.count();) {
            const std::string_view key = reader.token(i);
            if (key == "origin") {
                origin = reader.boundedPoint(i + 1);
                hasOrigin = true;
                i += 4;
            } else if (key == "color") {
                color = reader.emission(i + 1);
                hasColor = true;
                i += 4;
            } else if (key == "attenuate") {
                const std::string_view value = reader.token(i + 1);
                inverseSquare = value == "true"    ? true
                                : value == "false" ? false
                                                   : reader.number(i + 1) != 0.f;
                i += 2;
            } else {
                reader.fail("unknown point light parameter '" + std::string(key) + "'");
            }
        }
        if (!hasOrigin || !hasColor) reader.fail("a point light needs an origin and a color");
        lastLight = state.staging.push(std::make_unique<PointLight>(
            inverseSquare, Rarazo::Animated<XYZ>(rgbToXyz(color)), Rarazo::Animated<Pos>(origin)));
    }

    void volumeFractal() {
        VolumeFractal::Params p;
        bool hasTransform = false;
        for (int i = 2; i < reader.count();) {
            const std::string_view key = reader.token(i);
            auto integer = [&](int& target, int minimum) {
                target = reader.integer(i + 1);
                if (target < minimum) {
                    reader.fail(std::string(key) + " must be at least " + std::to_string(minimum));
                }
            };
            // Counts beyond the fractal's caps only make a render that never ends.
            auto capped = [&](int& target, int cap) {
                integer(target, 1);
                if (target <= cap) return;
                state.warnings.push_back(reader.where() + ": volume fractal " + std::string(key) +
                                         " " + std::to_string(target) + " is above the cap of " +
                                         std::to_string(cap) + "; using " + std::to_string(cap));
                target = cap;
            };
            if (key == "transform") {
                p.transform = transform(i + 1);
                hasTransform = true;
                i += 13;
                continue;
            }
            if (key == "raymarchingSteps") {
                capped(p.raymarchingSteps, VolumeFractal::MAX_RAYMARCHING_STEPS);
            } else if (key == "maxIterations") {
                capped(p.maxIterations, VolumeFractal::MAX_ITERATIONS);
            } else if (key == "precisionSteps") {
                integer(p.precisionSteps, 0);
            } else if (key == "type") {
                integer(p.type, VolumeFractal::MANDELBULB);
                if (p.type > VolumeFractal::MANDELBOX) {
                    reader.fail("type must be 0 (Mandelbulb) or 1 (Mandelbox)");
                }
            } else if (key == "cdgEpsilon") {
                p.cdgEpsilon = reader.number(i + 1);
                if (!(p.cdgEpsilon > 0.f)) reader.fail("cdgEpsilon must be positive");
            } else if (key == "bulbPowFactor") {
                p.bulbPowFactor = reader.number(i + 1);
            } else if (key == "valueAdaptivity") {
                p.valueAdaptivity = reader.number(i + 1);
            } else if (key == "boxR") {
                p.boxR = reader.number(i + 1);
            } else if (key == "boxS") {
                p.boxS = reader.number(i + 1);
            } else if (key == "boxF") {
                p.boxF = reader.number(i + 1);
            } else {
                reader.fail("unknown volume fractal parameter '" + std::string(key) + "'");
            }
            i += 2;
        }
        if (!hasTransform) reader.fail("a volume fractal needs a transform");
        auto fractal = std::make_unique<VolumeFractal>(p);
        const Abstract::Primitive* made = fractal.get();
        addPrimitive(std::move(fractal));
        state.fractals[made] = {reader.path(), reader.text(), reader.lineNumber()};
    }
};

}  // namespace

void ObjReader::read(const std::string& path, SceneReadState& state) {
    ObjParser(path, state).run();
}
