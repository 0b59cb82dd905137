#pragma once

#include <string>

#include "core/Object.h"

class Scene;

namespace Abstract {
class Logger;
}

/// Writes the geometry file of a scene export: Wavefront OBJ with the engine's "#RARAZO"
/// extension comments, in this order:
///
/// 1. two header comments;
/// 2. the point lights of `Scene::lights`, one "#RARAZO pointLight origin x y z color r g b
///    attenuate a" line each (linear-RGB intensity, `a` 1 for the inverse-square falloff, else 0,
///    followed by "#RARAZO exact pointLightColor X Y Z" when the RGB does not read back exactly);
///    other kinds of light have no statement in the format and are left out; then one
///    "#RARAZO instance FILE transform m.. [to m..]..." line per instance that moves or
///    transforms its group (below);
/// 3. "# n vertices" and the "v" lines, "# n normals" and the "vn" lines, "# n mapping coords"
///    and the "vt" lines;
/// 4. "# n primitives", then the triangles as "f v/vt/vn v/vt/vn v/vt/vn" faces (1-based), a
///    "usemtl material_<index>" line before every run of primitives of one scene material, and
///    after the faces the spheres ("#RARAZO sphere transform" + twelve numbers, row by row) and
///    volume fractals ("#RARAZO volumeFractal transform" + twelve numbers, then every parameter
///    by name);
/// 5. the reduction statistics of the de-duplication.
///
/// What is written is the scene as it renders, in world space: every instance writes its own
/// copy of its group, positions carried by the instance transform, normals by its inverse
/// transpose (not renormalised, so the interpolated shading normal stays the renderer's), and a
/// mirroring transform swaps corners 1 and 2 so that the winding keeps facing the same way. A
/// scene with a single group that no instance places writes that group as it is, without
/// materials (the renderer traces it in place); groups placed nowhere else are not rendered and
/// are not written. Usemtl lines name materials by their index in `Scene::materials` (the
/// material file's "newmtl material_<index>" blocks); a primitive whose instance gives it no
/// scene material is written after "usemtl none". Plain OBJ has no motion: animated corners,
/// transforms and lights are written as they are at mid-shutter (normalised time 0.5).
///
/// So that this engine reads back exactly what it traced, the copy of an instance that moves or
/// has a transform other than the identity is bracketed by "#RARAZO flattened begin" and
/// "#RARAZO flattened end" lines (its faces, and again its spheres and fractals), which the
/// reader skips; instead its instance line places the group, written once in its own space to
/// "<stem>_instanced<n>.obj" beside the main file (one file per group and list of instance
/// materials), by the instance's transform or its motion samples, every one exact.
///
/// Positions, normals and mapping coordinates are de-duplicated by exact equality of their three
/// floats (+0 and -0 are equal), each list in the order its entries are first used by a face.
/// Entries no face uses are not written. A face corner whose normal or mapping index lies
/// outside its group's arrays is written without it ("v//vn", "v/vt" or "v"). The statistics
/// compare the entries of the group arrays (counted once per placement) with the entries
/// written.
///
/// Every file is built beside its name and renamed into place once complete, the instanced
/// files before the main one, so a failure never leaves a partial file under its name (files of
/// the export written before it stay).
class ObjExporter {
public:
    /// Writes the geometry of `scene` to `path`, logging the stages ("Compressing vertices",
    /// "Compressing normals", "Compressing mapping coordinates", "Exporting vertices",
    /// "Exporting primitives") to `logger` (kind LOG_PROGRESS; may be null). Throws
    /// Exception::FileAccess when the file cannot be written, Exception::TODO
    /// ("STOP@misc/io/ObjExporter(279)") for a primitive kind the format cannot hold, and
    /// Exception::IllegalSettings for a triangle whose vertex index lies outside its group.
    static void write(const Scene& scene, const std::string& path, Abstract::Logger* logger);

    /// Normalised shutter time at which animated values are written.
    static constexpr float EXPORT_TIME = 0.5f;

    /// What the names of the instanced groups' files add to the main file's stem.
    static constexpr const char* INSTANCED_SUFFIX = "_instanced";

    /// The file of instanced group `index` (1-based) beside the main file `path`:
    /// "export.obj" gives "export_instanced1.obj".
    static std::string instancedPath(const std::string& path, int index);
};
