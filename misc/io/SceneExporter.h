#pragma once

#include <string>

#include "core/Export.h"
#include "structs/Dir.h"
#include "utils/adt/Stack.h"

struct CameraData;
struct Context;
class FileWriter;

namespace Abstract {
class RenderPass;
}

/// Writes a scene as a set of text files that a stand-alone front end reads back, all named
/// after `name` in `directory`:
///
/// - `name`.mtl: one "newmtl material_<index>" block per scene material, in index order, with
///   the material's own lines (Abstract::Material::exportMtl; maps are saved beside it);
/// - `name`.conf: every property with its current value, with `exportOnly` written as false so
///   that loading the exported scene renders it;
/// - `name`.scn, the main file: its includes of the three others, the camera, the sun (when it
///   is enabled), "enviro color" (and "enviro texmap __ENVIRO.exr" with the map saved as
///   __ENVIRO.exr when the environment has a map), the render passes' lines;
/// - `name`.obj: the geometry and the point lights (ObjExporter).
///
/// Colours are written as linear RGB, numbers in their shortest exact form. Animated camera values are written
/// as they are at mid-shutter (ObjExporter::EXPORT_TIME).
///
/// Camera statements. Roll is the angle about the view direction w = normalise(target - origin)
/// between the image's up direction and its up direction at roll 0, which is the world's +Z
/// made perpendicular to w (+Y when w is within 0.999 of the Z axis):
///
///     right0 = normalise(w x worldUp),  up0 = right0 x w,
///     up(R) = cos R up0 + sin R right0,  right(R) = cos R right0 - sin R up0,
///
/// so a positive roll turns the image's up towards its right. A perspective camera's image up is
/// -`vertical` (pixel y grows downwards), its right `horizontal`; an orthographic camera's up is
/// its `up`. The orthographic camera is always "camera ortho ... roll R width W". A perspective
/// camera is "camera perspective ... roll R fov F focalDist D" when the roll reproduces both of
/// its image axes (within 1e-5 in cosine); otherwise, for axes that are skewed, tilted out of
/// the image plane or mirrored, it is "camera generalPlane ... xVect X yVect Y fov F focalDist D"
/// with X = `horizontal` and Y = `vertical` as they stand.
///
/// The engine keeps no environment portals, so no "Portal" lines are written.
class RARAZO_API SceneExporter {
public:
    /// Writes the export of the context's scene and settings; `passes` are the render passes of
    /// the session. Logs "Exporting mtl+conf" (kind LOG_PROGRESS) before the material and
    /// configuration files and ObjExporter's stages before the geometry. Files are written in
    /// the order mtl, conf, scn (with __ENVIRO.exr), obj; each is built beside its name and
    /// renamed into place when complete, so a failure leaves the files written before it and no
    /// partial file. Throws Exception::FileAccess naming a file that cannot be written (a
    /// missing directory fails at the first), and what ObjExporter throws. The settings'
    /// `exportOnly` keeps its value.
    static void exportScene(const std::string& name, Context& context,
                            const Rarazo::Stack<Abstract::RenderPass*, int>& passes,
                            const std::string& directory);

    /// Writes the camera statement of `camera` with its line end.
    static void writeCamera(FileWriter& out, const CameraData& camera);

    /// The roll (radians, in (-pi, pi]) that gives the image up direction `up` for the view
    /// direction `w` (unit length); 0 when `up` is parallel to `w` or not finite.
    static float rollOf(const Dir& w, const Dir& up);
};
