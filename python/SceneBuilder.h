#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/CameraData.h"
#include "scene/geometry/primitives/Scene.h"
#include "scene/materials/NativeMtlData.h"
#include "structs/Pos.h"
#include "structs/colors/Rgb.h"

namespace Abstract {
class RenderPass;
class Settings;
}  // namespace Abstract

/// A scene described piece by piece (by the Python module's `Scene`), made into the engine's
/// objects for each render. It gives the same objects, in the same order, as the scene reader
/// gives for the equivalent .scn, .obj and .mtl files, so that a scene built from arrays renders
/// the image its files render:
/// - every mesh and sphere goes into one geometry group, placed by one static identity instance
///   that sees every material (as an OBJ file's faces and `#RARAZO sphere` lines);
/// - a triangle whose three corners have a non-zero normal is shaded smoothly by them, any other
///   triangle flat by its face normal (as a face with and without `vn` corners);
/// - materials are NativeMtls in the order they were added; material id -1 (USE_DEFAULT) stands
///   for the light grey default material that the reader appends for faces without one;
/// - point lights, the camera, the sun and the environment are those of the statements of the
///   same names.
///
/// Every method checks its input first and throws Exception::IllegalSettings naming the argument
/// (and the row or index) before changing anything, so a refused call leaves the builder as it
/// was. The engine's objects are made by `build`, with the settings of the render: materials read
/// theirs when they are made.
class SceneBuilder {
public:
    /// The material id of the scene's default material.
    static constexpr int USE_DEFAULT = -1;

    /// A camera as the scene file's `camera` statement gives it (angles in radians).
    struct Camera {
        bool orthographic = false;
        Pos origin;
        Pos target;
        /// The world direction that is up in the image; empty: +Z (+Y when looking along Z).
        std::optional<Dir> up;
        float roll = 0.f;
        std::optional<float> fov;        ///< horizontal, perspective only
        std::optional<float> focalDist;  ///< perspective only; default |target - origin|
        std::optional<float> fStop;      ///< depth of field
        std::optional<float> filmWidth;
        std::optional<int> bokehBlades;
        std::optional<float> width;  ///< orthographic only
    };

    /// A sun as the `sun` statement gives it: a direction, or elevation and azimuth (degrees).
    struct Sun {
        std::optional<Dir> dirTo;
        std::optional<float> elevation;
        std::optional<float> azimuth;
        Rgb color;
        float intensity = 1.f;
        std::optional<float> halfAngleSize;
    };

    /// Adds a triangle mesh. `vertices` holds `vertexCount` x 3 coordinates, `normals` (or null)
    /// as many per-vertex normals, `triangles` `triangleCount` x 3 vertex indices of this mesh
    /// (0-based), and `materialIds` one material id per triangle (or null: all USE_DEFAULT).
    void addMesh(const float* vertices, std::size_t vertexCount, const float* normals,
                 const std::int64_t* triangles, std::size_t triangleCount,
                 const std::int64_t* materialIds);
    /// Adds a sphere of `radius` around `center`.
    void addSphere(const Pos& center, float radius, std::int64_t materialId);
    /// Adds a material; returns its id.
    int addMaterial(const NativeMtlData& data);
    /// Adds a point light of linear-RGB intensity `color`; `inverseSquare` gives the 1 / r^2
    /// falloff (`attenuate` of the OBJ extension).
    void addPointLight(const Pos& origin, const Rgb& color, bool inverseSquare);
    void setCamera(const Camera& camera);
    /// The environment's linear-RGB radiance.
    void setEnvironment(const Rgb& color);
    void setSun(const Sun& sun);
    /// Adds a render pass of class `kind` named `name` with its parameters (ZDepthPass: min and
    /// max; UvwCoordinatesPass: the mapping channel), as the scene file's `renderPass` line. The
    /// name names the pass's channels, so it must not be R, G, B or A nor give a channel another
    /// pass gives.
    void addRenderPass(const std::string& kind, const std::string& name,
                       const std::vector<std::string>& parameters);

    int materialCount() const { return int(materials.size()); }
    std::size_t vertexCount() const { return vertices.size(); }
    std::size_t triangleCount() const;
    std::size_t sphereCount() const;
    std::size_t lightCount() const { return pointLights.size(); }
    bool hasCamera() const { return camera.has_value(); }
    /// The render passes' names, in the order they were added.
    std::vector<std::string> passNames() const;

    /// Makes the engine's objects into `scene` (an empty scene) and appends the render passes to
    /// `passes` (owned by the caller); materials are made with `settings`, which they read once.
    void build(Scene& scene, const Abstract::Settings& settings,
               Rarazo::Stack<Abstract::RenderPass*, int>& passes) const;

private:
    /// A triangle (three vertex indices into `vertices`) or a sphere (`sphere` >= 0, an index
    /// into `spheres`), in the order they were added.
    struct Primitive {
        std::int32_t vertex[3] = {0, 0, 0};
        std::int32_t sphere = -1;
        std::int32_t material = USE_DEFAULT;
    };
    struct SphereRecord {
        Pos center;
        float radius;
    };
    struct PointLightRecord {
        Pos origin;
        Rgb color;
        bool inverseSquare;
    };

    void checkMaterialId(std::int64_t id, const char* argument, std::size_t row) const;

    std::vector<Pos> vertices;
    /// Per vertex; zero for the vertices of meshes given without normals.
    std::vector<Dir> normals;
    std::vector<Primitive> primitives;
    std::vector<SphereRecord> spheres;
    std::vector<NativeMtlData> materials;
    std::vector<PointLightRecord> pointLights;
    std::optional<CameraData> camera;
    std::optional<Rgb> environment;
    std::optional<Scene::Sun> sun;
    /// The render passes' scene-file lines after the keyword, and their names.
    std::vector<std::string> passLines;
    std::vector<std::string> passNamesAdded;
};
