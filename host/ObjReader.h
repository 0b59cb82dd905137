#pragma once

#include <string>

class SceneReadState;

/// Reads a Wavefront OBJ geometry file into the scene reader's own geometry group.
///
/// Plain OBJ: `v x y z [w]` (w ignored), `vt u [v [w]]`, `vn x y z`, and faces `f` whose corners
/// are `v`, `v/vt`, `v//vn` or `v/vt/vn` with 1-based indices or negative ones counted back from
/// the last element read so far; indices refer to the elements of the same file. Polygons are
/// split into a fan of triangles around their first corner. A face whose corners do not all carry
/// a normal gets one flat normal (Newell's polygon normal, so the winding decides its side: counter-
/// clockwise seen from the front, as OBJ has it); one whose corners do not all carry mapping
/// coordinates gets none. `usemtl name` assigns the following primitives to a material, `mtllib`
/// reads material files (resolved against the .obj's directory). `o`, `g`, `s` and `mg` carry no
/// meaning for rendering and are skipped; other statements (points, lines, free-form geometry)
/// are skipped with one warning per keyword and file.
///
/// The engine's extension comments:
/// - `#RARAZO pointLight origin x y z color r g b attenuate a`: a PointLight (linear-RGB
///   intensity; `a` non-zero or "true" gives the inverse-square falloff);
/// - `#RARAZO sphere transform` + twelve numbers (rows of the unit sphere's placement);
/// - `#RARAZO volumeFractal transform` + twelve numbers, then any of `raymarchingSteps`,
///   `maxIterations`, `cdgEpsilon`, `type`, `bulbPowFactor`, `precisionSteps`,
///   `valueAdaptivity`, `boxR`, `boxS`, `boxF`, each followed by its value. `raymarchingSteps`
///   above VolumeFractal::MAX_RAYMARCHING_STEPS (1048576) and `maxIterations` above
///   VolumeFractal::MAX_ITERATIONS (4096) are lowered to the cap with a warning naming the
///   line, the key and both values.
/// - `#RARAZO instance FILE transform` + twelve numbers `[to` + twelve numbers`]...`: places the
///   whole of the .obj file FILE (resolved against this file's directory) by the rows of a
///   local-to-world transform; with `to`, the placement moves linearly from the first transform
///   at shutter open to the last at shutter close through those between, spread evenly over the
///   shutter interval (motion blur). FILE is read once, however
///   many lines place it, into a geometry group of its own; its `usemtl` names refer to the
///   scene's materials like this file's. An instanced file may not hold `instance` lines or
///   point lights, nor instance the file that names it.
/// - `#RARAZO flattened begin` ... `#RARAZO flattened end`: the faces, spheres and fractals between
///   are skipped (the scene export writes instances out in world space there for other readers,
///   and places them exactly with instance lines); every other statement between is read.
/// - `#RARAZO exact pointLightColor X Y Z`: the exact XYZ intensity of the point light above,
///   which its RGB text does not hold.
/// Spheres and fractals take the current `usemtl` material like faces do.
///
/// Malformed statements, indices out of range, non-finite numbers, a singular sphere or instance
/// transform, an instanced file without faces or primitives and unknown `#RARAZO` extensions
/// throw Exception::InputFormat (kind "obj"); a file that cannot be opened (an instanced one
/// too), Exception::FileAccess.
class ObjReader {
public:
    static void read(const std::string& path, SceneReadState& state);
};
