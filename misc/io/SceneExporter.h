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
///   the material's own lines (Abstract::Material::exportMtl; maps are saved beside it); a
///   LayeredMtl writes its base's lines and then "#RARAZO layered material_<base>" and one
///   "#RARAZO layer <amount> material_<index>" per layer, bottom first (materials it names that
///   the scene does not list get blocks after the scene's);
/// - `name`.conf: every property with its current value, with `exportOnly` written as false so
///   that loading the exported scene renders it;
/// - `name`.scn, the main file: its includes of the three others, the camera, the sun (when it
///   is enabled), "enviro color" (and "enviro texmap __ENVIRO.exr" with the map saved as
///   __ENVIRO.exr when the environment has a map), the render passes' lines, and a
///   "Portal (A), (B), ( C)" line per portal;
/// - `name`.obj: the geometry and the point lights (ObjExporter), and the instanced groups'
///   files beside it.
///
/// Colours are written as linear RGB, numbers in their shortest exact form. A colour whose RGB
/// does not read back as exactly its XYZ is followed by "#RARAZO exact sunColor|enviroColor X Y Z"
/// (ExactLine), and a sun direction that is not exactly its own normalisation by
/// "#RARAZO exact sunDirection x y z". Animated camera values are written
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
class SceneExporter {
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

    /// Writes the camera statement of `camera` with its line end, and the exact axes the
    /// statement does not give bit for bit (writeExactAxes).
    static void writeCamera(FileWriter& out, const CameraData& camera);

    /// Writes "#RARAZO exact cameraHorizontal|cameraVertical|cameraUp x y z" for each image axis
    /// of `camera` that differs from what a reader makes of its statement: the axes of `roll`
    /// about the view direction (CameraData::rolledAxes), or, for a `generalPlane` statement, its
    /// xVect and yVect with the up of roll 0.
    static void writeExactAxes(FileWriter& out, const CameraData& camera, float roll,
                               bool generalPlane);

    /// The roll (radians, in (-pi, pi]) that gives the image up direction `up` for the view
    /// direction `w` (unit length); 0 when `up` is parallel to `w` or not finite.
    static float rollOf(const Dir& w, const Dir& up);
};
