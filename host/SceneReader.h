#pragma once

#include <string>
#include <vector>

#include "structs/Pos.h"
#include "utils/adt/Stack.h"

class Scene;

namespace Abstract {
class RenderPass;
class Settings;
}  // namespace Abstract

/// Reads a scene description: a main .scn file that includes a configuration file, Wavefront
/// MTL material files and Wavefront OBJ geometry files (with the engine's "#RARAZO" extension
/// comments), the format the scene export writes and a user can write by hand.
///
/// Main file statements, one per line ("#" starts a comment):
/// - `include conf|mtl|obj FILE`: the configuration is parsed into the settings at once
///   (ConfParser); materials and geometry are read by MtlReader and ObjReader. Relative names,
///   here and in every file, are resolved against the directory of the file that names them.
/// - `camera perspective origin O target T [roll R] [fov F] [focalDist D] [LENS]`,
///   `camera ortho origin O target T [roll R] [width W]`,
///   `camera generalPlane origin O target T xVect X yVect Y [fov F] [focalDist D] [LENS]`:
///   vectors are three numbers, angles radians; fov is horizontal, focalDist defaults to
///   |T - O| and is the distance in focus. LENS is any of `fStop N` (depth of field with
///   f-number N), `filmWidth W` (film width in scene units, default 0.036; the focal length is
///   W / (2 tan(fov / 2)) and the aperture radius focal length / (2 N)) and `bokehBlades B` (with
///   fStop: a polygonal aperture of B = 3..64 blades instead of a disk). Without roll the image's
///   up direction is the world's +Z projected onto the image plane (+Y when looking along Z); roll
///   R turns it about the view direction by up' = cos R up + sin R right, so right' = cos R right -
///   sin R up. generalPlane gives the image axes directly: pixel x grows along X, pixel y
///   (downwards) along Y.
/// - `sun WAY color C [intensity K] [halfAngleSize A]`: the scene's sun, radiance C times K
///   (linear RGB; K defaults to 1), angular half size A radians (default 0.00465, the sun's);
///   switched on. WAY gives its direction, exactly one of: `dirTo D` (a vector towards the sun);
///   `elevation E azimuth A` (degrees; azimuth clockwise from north); `location LAT LON time T`
///   (the sun seen from latitude LAT, -90..90, and longitude LON, -180..180, east positive, at
///   T = `YYYY-MM-DDTHH:MM[:SS][Z|+HH:MM|-HH:MM]`, UTC without a suffix; SolarPosition, with
///   refraction). The scene frame has +Z up, +Y north and +X east. A sun below the horizon is
///   accepted with a warning: it lights nothing above the ground and the sky goes dark.
/// - `enviro color C` (linear-RGB radiance). `enviro texmap FILE` (an image over latitude and
///   longitude) is refused with Exception::InputFormat until the renderer has an environment-map
///   light.
/// - `renderPass CLASS NAME [parameters]`: a render pass (renderPassFromScn). NAME names the
///   pass's channels in the image files, so it must not be R, G, B or A (the beauty's and the
///   alpha's) nor give a channel name another pass gives.
/// - `Portal (A), (B), (C)`: an environment portal, three corner points (kept in
///   Scene::portals).
/// - `#RARAZO exact sunColor|sunDirection|enviroColor X Y Z`: the exact XYZ colour, or the
///   direction as it stands (not normalised again), of the sun or environment statement above;
///   `#RARAZO exact cameraHorizontal|cameraVertical|cameraUp x y z`: an image axis of the camera
///   statement above, as it stands. The scene export adds them where the RGB text, the
///   normalisation or the roll would not read back exactly. Other `#RARAZO` lines are refused;
///   other `#` lines are comments.
///
/// The result is one SceneGeometryGroup with all primitives of all included OBJ files, placed by
/// one static identity SceneInstance, and one more group per file that `#RARAZO instance` lines
/// place, with one SceneInstance (static, or its motion samples) per such line. Every instance's
/// material list is the scene's materials in the order their blocks appear; a primitive's
/// material index is its `usemtl` material. Primitives without one,
/// or whose name no MTL file defines (a warning), get a light grey diffuse default material
/// appended after the others. Materials are made after all files are read, so the settings of the
/// configuration apply whatever the order of the includes; a layered block (`#RARAZO layered`,
/// MtlReader) becomes a LayeredMtl over the materials it names, which may come later.
///
/// Errors: a file (scene, include, texture) that cannot be opened throws Exception::FileAccess
/// naming it; a malformed statement Exception::InputFormat naming the file, line number and line
/// (kind "scene", "obj" or "mtl"; "configuration" from the configuration parser). On any error
/// the scene and the passes are left as they were and nothing is leaked; settings the
/// configuration file assigned before the error stay assigned.
class SceneReader {
public:
    // The defaults and limits of the statements, which hosts that build scenes in code hold to
    // as well: a scene that cannot be written as files cannot be built either.

    /// Angular half size of the sun seen from the earth, radians.
    static constexpr float SUN_HALF_ANGLE = 0.00465f;
    /// Diffuse reflectance of the material given to primitives without one.
    static constexpr float DEFAULT_GREY = 0.8f;
    /// Blade counts of a polygonal aperture: a triangle at least, and beyond a few dozen blades the
    /// polygon is a disk in all but cost.
    static constexpr int MIN_BLADES = 3;
    static constexpr int MAX_BLADES = 64;
    /// The narrowest field of view, radians: the directions of a perspective camera are the view
    /// direction plus offsets of up to tan(fov / 2); below about 1e-4 those offsets vanish beside 1
    /// in single precision (whose spacing is 6e-8) for images of a few thousand pixels, and every
    /// pixel sees the same ray.
    static constexpr float MIN_FOV = 1e-4f;
    /// The smallest orthographic width, relative to the origin's largest coordinate (or 1), for the
    /// same reason: the rays start at origin + offsets that must stay apart.
    static constexpr float MIN_ORTHO_WIDTH = 1e-4f;

    struct Portal {
        Pos a, b, c;
    };

    /// What a read yields beside the scene.
    struct Result {
        /// The portals of the environment, which the scene has no place for yet.
        std::vector<Portal> portals;
        /// Statements that were skipped or replaced, as "file:line: text".
        std::vector<std::string> warnings;
        /// Every file the read opened: the scene, its includes of every kind, the material files
        /// OBJ files name, instanced OBJ files, textures and environment maps. Names are as given
        /// or canonical, and a file may appear under two of them: compare them by real files.
        std::vector<std::string> files;
        /// readObj: the camera and lighting statements it chose, one per line, as a .scn file
        /// would hold them.
        std::string defaults;
    };

    /// How readObj frames and lights a bare model.
    struct ObjOptions {
        std::string up;           ///< x, y, z, -x, -y or -z; empty: DefaultView::guessUp
        std::string environment;  ///< image of an `enviro texmap`; empty: defaultLighting's
        float aspect = 1.f;       ///< image width / height, to fit the view
    };

    /// Reads the scene file at `scnPath` and everything it includes: geometry, materials, maps,
    /// point lights, camera, sun and environment are added to `scene` (which owns them), the
    /// configuration is assigned to `settings`, and render passes are appended to `passes`
    /// (owned by the caller).
    static Result read(const std::string& scnPath, Scene& scene, Abstract::Settings& settings,
                       Rarazo::Stack<Abstract::RenderPass*, int>& passes);

    /// Reads a bare Wavefront OBJ file (and the MTL files it names) as a whole scene: the model,
    /// a default camera that frames it (DefaultView, up axis from `options.up` or guessed) and
    /// the default lighting (defaultLighting). The chosen statements are read like a .scn
    /// file's (errors in them name `objPath` "(default view)") and returned in
    /// Result::defaults. Throws Exception::IllegalSettings for a malformed `options.up`, and
    /// what `read` throws otherwise.
    static Result readObj(const std::string& objPath, const ObjOptions& options, Scene& scene,
                          Abstract::Settings& settings,
                          Rarazo::Stack<Abstract::RenderPass*, int>& passes);

private:
    /// `read`, or with `obj`, readObj.
    static Result readFrom(const std::string& path, const ObjOptions* obj, Scene& scene,
                           Abstract::Settings& settings,
                           Rarazo::Stack<Abstract::RenderPass*, int>& passes);
};
