#include "python/SceneBuilder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "components/renderPasses/RenderPasses.h"
#include "host/LineReader.h"
#include "host/SceneReader.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "misc/sky/SolarPosition.h"
#include "scene/geometry/primitives/SceneGeometryGroup.h"
#include "scene/geometry/primitives/SceneInstance.h"
#include "scene/geometry/primitives/Sphere.h"
#include "scene/geometry/primitives/Triangle.h"
#include "scene/lights/PointLight.h"
#include "scene/materials/NativeMtl.h"
#include "structs/colors/ColorTransform.h"
#include "utils/MathConstants.h"
#include "utils/adt/PushOwned.h"

namespace {

// The mapping index of a corner without mapping coordinates (all bits but the flag set).
constexpr int NO_MAPPING = int(Triangle::INDEX_MASK);
// The group's arrays are indexed by int.
constexpr std::size_t MAX_ELEMENTS = std::size_t(std::numeric_limits<int>::max());

[[noreturn]] void refuse(const std::string& text) { throw std::invalid_argument(text); }

std::string number(double v) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << v;
    return text.str();
}

void checkCoordinate(const char* argument, float v) {
    if (!std::isfinite(v)) refuse(std::string(argument) + ": " + number(v) + " is not finite");
    if (std::fabs(v) > LineReader::MAX_COORDINATE) {
        refuse(std::string(argument) + ": " + number(v) +
               " is beyond +-1e9, the bound that keeps areas and normals finite in single "
               "precision");
    }
}

void checkPoint(const char* argument, const Pos& p) {
    for (int i = 0; i < 3; ++i) checkCoordinate(argument, p[i]);
}

void checkEmission(const char* argument, const Rgb& c) {
    for (float v : {c.r, c.g, c.b}) {
        if (!std::isfinite(v)) refuse(std::string(argument) + ": " + number(v) + " is not finite");
        if (std::fabs(v) > LineReader::MAX_EMISSION) {
            refuse(std::string(argument) + ": " + number(v) +
                   " is beyond +-1e10, the bound that keeps light powers finite in single "
                   "precision");
        }
    }
}

void checkPositive(const char* argument, float v) {
    if (!(v > 0.f) || !std::isfinite(v)) refuse(std::string(argument) + " must be positive");
}

// The face normal the OBJ reader gives a face without corner normals: the sum of its fan's cross
// products (one for a triangle) from zero, normalised; +Z for a face without area.
Dir faceNormal(const Pos& p0, const Pos& p1, const Pos& p2) {
    Dir sum = Dir::ZERO;
    sum += cross(p1 - p0, p2 - p0);
    const float len = length(sum);
    return len > 0.f && std::isfinite(len) ? sum / len : Dir::UNIT_Z;
}

}  // namespace

void SceneBuilder::checkMaterialId(std::int64_t id, const char* argument, std::size_t row) const {
    if (id == USE_DEFAULT || (id >= 0 && id < std::int64_t(materials.size()))) return;
    std::string where = argument;
    if (row != std::size_t(-1)) where += "[" + std::to_string(row) + "]";
    refuse(where + ": material id " + std::to_string(id) + " is out of range for " +
           std::to_string(materials.size()) + " material" + (materials.size() == 1 ? "" : "s") +
           " (add_material gives the ids; -1 is the default material)");
}

void SceneBuilder::addMesh(const float* v, std::size_t vertexCount, const float* n,
                           const std::int64_t* triangles, std::size_t triangleCount,
                           const std::int64_t* materialIds) {
    if (vertexCount > MAX_ELEMENTS - vertices.size()) {
        refuse("vertices: " + std::to_string(vertexCount) +
               " vertices are more than a scene holds");
    }
    if (triangleCount > MAX_ELEMENTS - primitives.size()) {
        refuse("triangles: " + std::to_string(triangleCount) +
               " triangles are more than a scene holds");
    }
    for (std::size_t i = 0; i < vertexCount * 3; ++i) {
        const float x = v[i];
        if (!std::isfinite(x) || std::fabs(x) > LineReader::MAX_COORDINATE) {
            refuse("vertices: row " + std::to_string(i / 3) + " has the coordinate " + number(x) +
                   (std::isfinite(x) ? ", beyond +-1e9 (the bound that keeps areas and normals "
                                       "finite in single precision)"
                                     : ", which is not finite"));
        }
    }
    if (n) {
        for (std::size_t i = 0; i < vertexCount * 3; ++i) {
            if (!std::isfinite(n[i]) || std::fabs(n[i]) > LineReader::MAX_COORDINATE) {
                refuse("normals: row " + std::to_string(i / 3) + " has the component " +
                       number(n[i]) +
                       (std::isfinite(n[i]) ? ", beyond +-1e9" : ", which is not finite"));
            }
        }
    }
    for (std::size_t i = 0; i < triangleCount * 3; ++i) {
        const std::int64_t index = triangles[i];
        if (index < 0 || std::uint64_t(index) >= vertexCount) {
            refuse("triangles: index " + std::to_string(index) + " is out of range for " +
                   std::to_string(vertexCount) + " vertices (row " + std::to_string(i / 3) + ")");
        }
    }
    if (materialIds) {
        for (std::size_t i = 0; i < triangleCount; ++i) {
            checkMaterialId(materialIds[i], "material_ids", i);
        }
    }

    // Everything is checked. Room first, growing geometrically so that many small meshes cost no
    // more than one large one; should an allocation fail, the arrays are as they were. Nothing
    // after the reservations can throw.
    auto grow = [](auto& array, std::size_t needed) {
        if (array.capacity() < needed) array.reserve(std::max(needed, 2 * array.capacity()));
    };
    const std::size_t base = vertices.size();
    // Normals are kept for every vertex as soon as one mesh has them; zero elsewhere.
    const bool keepNormals = n || !normals.empty();
    grow(vertices, base + vertexCount);
    if (keepNormals) grow(normals, base + vertexCount);
    grow(primitives, primitives.size() + triangleCount);
    for (std::size_t i = 0; i < vertexCount; ++i) {
        vertices.emplace_back(v[3 * i], v[3 * i + 1], v[3 * i + 2]);
    }
    if (keepNormals) {
        normals.resize(base, Dir::ZERO);
        for (std::size_t i = 0; i < vertexCount; ++i) {
            normals.push_back(n ? Dir(n[3 * i], n[3 * i + 1], n[3 * i + 2]) : Dir::ZERO);
        }
    }
    for (std::size_t t = 0; t < triangleCount; ++t) {
        Primitive p;
        for (int c = 0; c < 3; ++c) {
            p.vertex[c] = std::int32_t(base + std::size_t(triangles[3 * t + c]));
        }
        p.material = materialIds ? std::int32_t(materialIds[t]) : USE_DEFAULT;
        primitives.push_back(p);
    }
}

void SceneBuilder::addSphere(const Pos& center, float radius, std::int64_t materialId) {
    checkPoint("center", center);
    checkPositive("radius", radius);
    if (radius > LineReader::MAX_COORDINATE) refuse("radius: " + number(radius) + " is beyond 1e9");
    // The reader refuses a sphere transform this close to singular.
    if (!(radius * radius * radius > 1e-30f)) refuse("radius: " + number(radius) + " is too small");
    checkMaterialId(materialId, "material_id", std::size_t(-1));
    if (primitives.size() >= MAX_ELEMENTS) refuse("add_sphere: the scene holds no more primitives");
    // Room in both lists first, so that a failed allocation adds to neither.
    if (spheres.size() == spheres.capacity())
        spheres.reserve(std::max<std::size_t>(8, 2 * spheres.size()));
    if (primitives.size() == primitives.capacity()) {
        primitives.reserve(std::max<std::size_t>(8, 2 * primitives.size()));
    }
    spheres.push_back({center, radius});
    Primitive p;
    p.sphere = std::int32_t(spheres.size() - 1);
    p.material = std::int32_t(materialId);
    primitives.push_back(p);
}

int SceneBuilder::addMaterial(const NativeMtlData& data) {
    if (materials.size() >= MAX_ELEMENTS) refuse("add_material: the scene holds no more materials");
    materials.push_back(data);
    return int(materials.size()) - 1;
}

void SceneBuilder::addPointLight(const Pos& origin, const Rgb& color, bool inverseSquare) {
    checkPoint("origin", origin);
    checkEmission("color", color);
    pointLights.push_back({origin, color, inverseSquare});
}

void SceneBuilder::setCamera(const Camera& c) {
    checkPoint("origin", c.origin);
    checkPoint("target", c.target);
    const float distance = length(c.target - c.origin);
    if (!(distance > 0.f)) refuse("target: the camera's target is its origin");
    const Dir w = CameraData::viewDirection(c.origin, c.target);

    // The axes of CameraData::rolledAxes, from the given up direction instead of the world's.
    Dir right, up;
    if (c.up) {
        for (int i = 0; i < 3; ++i) {
            if (!std::isfinite((*c.up)[i])) refuse("up: " + number((*c.up)[i]) + " is not finite");
        }
        const Dir side = cross(w, *c.up);
        if (!(lengthSqr(side) > 0.f) || !std::isfinite(lengthSqr(side))) {
            refuse("up: the up direction is zero or along the view direction");
        }
        const Dir right0 = normalize(side);
        const Dir up0 = cross(right0, w);
        const float cosRoll = std::cos(c.roll), sinRoll = std::sin(c.roll);
        right = right0 * cosRoll - up0 * sinRoll;
        up = up0 * cosRoll + right0 * sinRoll;
    } else {
        CameraData::rolledAxes(w, c.roll, right, up);
    }
    if (!std::isfinite(c.roll)) refuse("roll: " + number(c.roll) + " is not finite");

    CameraData data;
    data.origin = c.origin;
    data.target = c.target;
    data.horizontal = right;
    data.vertical = up;
    data.up = up;
    data.focusDistance = distance;
    if (c.orthographic) {
        data.type = CameraData::ORTHOGONAL;
        if (c.fov || c.focalDist || c.fStop || c.filmWidth || c.bokehBlades) {
            refuse(
                "an orthographic camera takes no fov, focalDist, fStop, filmWidth or bokehBlades");
        }
        if (c.width) {
            checkPositive("width", *c.width);
            const float reach = std::max(
                {std::fabs(c.origin.x), std::fabs(c.origin.y), std::fabs(c.origin.z), 1.f});
            if (*c.width < SceneReader::MIN_ORTHO_WIDTH * reach) {
                refuse("width: " + number(*c.width) +
                       " is too small: below 1e-4 of the origin's largest coordinate (or of 1) "
                       "all pixels see the same ray");
            }
            data.orthoWidth = *c.width;
        }
    } else {
        data.type = CameraData::PERSPECTIVE;
        if (c.width) refuse("width: only an orthographic camera has a width (type=\"ortho\")");
        if (c.fov) {
            const float fov = *c.fov;
            if (!(fov > 0.f && fov < PI)) {
                refuse("fov: " + number(fov) + " must lie between 0 and pi radians");
            }
            if (fov < SceneReader::MIN_FOV) {
                refuse("fov: " + number(fov) +
                       " is too narrow: below 1e-4 radians the directions of the pixels coincide "
                       "in single precision");
            }
            data.fov = fov;
        }
        if (c.focalDist) {
            checkPositive("focalDist", *c.focalDist);
            data.focusDistance = *c.focalDist;
        }
        if (c.filmWidth) {
            checkPositive("filmWidth", *c.filmWidth);
            data.filmWidth = *c.filmWidth;
        }
        if (c.fStop) {
            checkPositive("fStop", *c.fStop);
            data.fStop = *c.fStop;
            data.dofEnabled = true;
        }
        if (c.bokehBlades) {
            if (!data.dofEnabled) refuse("bokehBlades needs fStop (depth of field)");
            if (*c.bokehBlades < SceneReader::MIN_BLADES ||
                *c.bokehBlades > SceneReader::MAX_BLADES) {
                refuse("bokehBlades: " + std::to_string(*c.bokehBlades) + " is not from " +
                       std::to_string(SceneReader::MIN_BLADES) + " to " +
                       std::to_string(SceneReader::MAX_BLADES));
            }
            data.bokehBlades = *c.bokehBlades;
            data.bokehEnabled = true;
        }
    }
    camera = std::move(data);
}

void SceneBuilder::setEnvironment(const Rgb& color) {
    checkEmission("color", color);
    environment = color;
}

void SceneBuilder::setSun(const Sun& s) {
    checkEmission("color", s.color);
    Dir to;
    const bool byAngles = s.elevation || s.azimuth;
    if (s.dirTo && byAngles) {
        refuse("the sun's direction is given two ways: give dirTo, or elevation and azimuth");
    }
    if (s.dirTo) {
        to = *s.dirTo;
        for (int i = 0; i < 3; ++i) {
            if (!std::isfinite(to[i])) refuse("dirTo: " + number(to[i]) + " is not finite");
        }
        if (!(lengthSqr(to) > 0.f)) refuse("dirTo: the sun direction is zero");
    } else if (byAngles) {
        if (!s.elevation || !s.azimuth) {
            refuse("a sun given by angles needs both elevation and azimuth (degrees)");
        }
        if (!(*s.elevation >= -90.f && *s.elevation <= 90.f)) {
            refuse("elevation: " + number(*s.elevation) + " must lie within -90..90 degrees");
        }
        if (!std::isfinite(*s.azimuth)) refuse("azimuth: " + number(*s.azimuth) + " is not finite");
        to = SolarPosition::directionOf(*s.elevation, *s.azimuth);
    } else {
        refuse("a sun needs a direction: dirTo, or elevation and azimuth (degrees)");
    }
    const float size = s.halfAngleSize.value_or(SceneReader::SUN_HALF_ANGLE);
    if (!(size >= 0.f) || !std::isfinite(size)) refuse("halfAngleSize must not be negative");
    if (!(s.intensity >= 0.f) || !std::isfinite(s.intensity)) {
        refuse("intensity: the sun's intensity must not be negative");
    }
    const Rgb color = s.color * s.intensity;
    if (std::max({std::fabs(color.r), std::fabs(color.g), std::fabs(color.b)}) >
        LineReader::MAX_EMISSION) {
        refuse(
            "intensity: the sun's color times its intensity is beyond 1e10, the bound that "
            "keeps light powers finite in single precision");
    }
    Scene::Sun made;
    made.direction = normalize(to);
    made.color = rgbToXyz(color);
    made.size = size;
    made.flags[Scene::Sun::ENABLED] = true;
    made.flags[Scene::Sun::LIGHTS] = true;
    sun = std::move(made);
}

namespace {

// The pass of a renderPass line's text after the keyword.
std::unique_ptr<Abstract::RenderPass> passOf(const std::string& text) {
    std::stringstream line{text};
    std::unique_ptr<Abstract::RenderPass> pass;
    std::string kind;
    std::stringstream{text} >> kind;
    try {
        pass.reset(renderPassFromScn(line));
    } catch (const Exception::TODO&) {
        refuse("kind: no render pass class is named \"" + kind + "\"");
    }
    if (line.fail()) refuse("parameters: the render pass " + kind + " needs a parameter more");
    std::string extra;
    if (line >> extra)
        refuse("parameters: unexpected \"" + extra + "\" for the render pass " + kind);
    return pass;
}

}  // namespace

void SceneBuilder::addRenderPass(const std::string& kind, const std::string& name,
                                 const std::vector<std::string>& parameters) {
    auto oneWord = [](const std::string& word) {
        return !word.empty() && word.find_first_of(" \t\r\n") == std::string::npos;
    };
    if (!oneWord(kind)) refuse("kind: \"" + kind + "\" is not a render pass class name");
    if (!oneWord(name)) refuse("name: \"" + name + "\" must be one word");
    std::string text = kind + " " + name;
    for (const std::string& p : parameters) {
        if (!oneWord(p)) refuse("parameters: \"" + p + "\" is not one value");
        text += " " + p;
    }
    const std::unique_ptr<Abstract::RenderPass> pass = passOf(text);
    // The checks of the scene reader: a pass's name names its channels in the image files.
    for (const char* own : {"R", "G", "B", "A"}) {
        if (name == own)
            refuse("name: \"" + name + "\" is taken: R, G, B and A are the image's own channels");
    }
    const std::vector<std::string> channels = FrameBuffer::exrChannelNames(pass->channelType, name);
    for (const std::string& line : passLines) {
        const std::unique_ptr<Abstract::RenderPass> other = passOf(line);
        if (other->name == name)
            refuse("name: a render pass named \"" + name + "\" is already added");
        for (const std::string& taken :
             FrameBuffer::exrChannelNames(other->channelType, other->name)) {
            for (const std::string& channel : channels) {
                if (channel == taken) {
                    refuse("name: the render pass \"" + name + "\" would write the channel \"" +
                           channel + "\", which the render pass \"" + other->name + "\" writes");
                }
            }
        }
    }
    passLines.push_back(text);
    passNamesAdded.push_back(name);
}

std::vector<std::string> SceneBuilder::passNames() const { return passNamesAdded; }

std::size_t SceneBuilder::sphereCount() const { return spheres.size(); }

std::size_t SceneBuilder::triangleCount() const { return primitives.size() - spheres.size(); }

void SceneBuilder::build(Scene& scene, const Abstract::Settings& settings,
                         Rarazo::Stack<Abstract::RenderPass*, int>& passes) const {
    for (const std::string& line : passLines) Rarazo::pushOwned(passes, passOf(line));
    scene.materials.reserve(int(materials.size()) + 1);
    for (std::size_t i = 0; i < materials.size(); ++i) {
        scene.push(
            std::unique_ptr<Abstract::Material>(materials[i].createMtl(&settings, unsigned(i))));
    }
    for (const PointLightRecord& light : pointLights) {
        scene.push(std::make_unique<PointLight>(light.inverseSquare,
                                                Rarazo::Animated<XYZ>(rgbToXyz(light.color)),
                                                Rarazo::Animated<Pos>(light.origin)));
    }
    if (camera) scene.camera = *camera;
    if (sun) scene.sun = *sun;
    if (environment) {
        ColorOrMap<XYZ> color{XYZ::BLACK};
        color.setValue(rgbToXyz(*environment));
        scene.environment = color;
    }
    if (primitives.empty()) return;

    SceneGeometryGroup* group = scene.push(std::make_unique<SceneGeometryGroup>());
    group->vertices.reserve(int(vertices.size()));
    for (const Pos& p : vertices) group->vertices.push(p);
    group->normals.reserve(int(normals.size()));
    for (const Dir& n : normals) group->normals.push(n);
    group->primitives.reserve(int(primitives.size()));

    int defaultMaterial = -1;
    for (const Primitive& p : primitives) {
        std::unique_ptr<Abstract::Primitive> made;
        if (p.sphere >= 0) {
            const SphereRecord& s = spheres[std::size_t(p.sphere)];
            const float r = s.radius;
            made = std::make_unique<Sphere>(AffineTm(r, 0.f, 0.f, s.center.x, 0.f, r, 0.f,
                                                     s.center.y, 0.f, 0.f, r, s.center.z));
        } else {
            const std::int32_t* v = p.vertex;
            const bool smooth = !normals.empty() && lengthSqr(normals[std::size_t(v[0])]) > 0.f &&
                                lengthSqr(normals[std::size_t(v[1])]) > 0.f &&
                                lengthSqr(normals[std::size_t(v[2])]) > 0.f;
            int n[3] = {v[0], v[1], v[2]};
            if (!smooth) {
                n[0] = n[1] = n[2] = group->normals.size();
                group->normals.push(faceNormal(vertices[std::size_t(v[0])],
                                               vertices[std::size_t(v[1])],
                                               vertices[std::size_t(v[2])]));
            }
            made = std::make_unique<Triangle>(v[0], v[1], v[2], n[0], n[1], n[2], NO_MAPPING,
                                              NO_MAPPING, NO_MAPPING, false, false, false);
        }
        int material = p.material;
        if (material == USE_DEFAULT) {
            if (defaultMaterial < 0) {
                defaultMaterial = scene.materials.size();
                scene.push(std::make_unique<NativeMtl>(&settings, unsigned(defaultMaterial),
                                                       XYZ(SceneReader::DEFAULT_GREY)));
            }
            material = defaultMaterial;
        }
        made->materialIndex = std::uint32_t(material);
        group->push(std::move(made));
    }

    auto instance = std::make_unique<SceneInstance>();
    instance->group = group;
    for (Abstract::Material* material : scene.materials) instance->materials.push(material);
    scene.push(std::move(instance));
}
