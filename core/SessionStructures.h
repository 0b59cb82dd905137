#pragma once

#include <atomic>

#include "core/Export.h"
#include "scene/geometry/BuildContext.h"

class RivavoDizo;
class Scene;
struct Context;

/// What the structure builders get of `context`: its settings and scene, progress through its
/// logger (when it has one) and its abort flag.
BuildContext structureBuildContext(const Context& context);

/// Hands every primitive of every geometry group of `scene` the abort flag `flag` (null: none),
/// so that long intersections (ray-marched volumes) stop when the host aborts. Called with the
/// context's flag when a session begins and with null when it ends.
void watchAbort(const Scene& scene, const std::atomic<bool>* flag);

/// The "Structure building" step of `RivavoDizo::beginSession`, over the engine's open session and
/// context. First every primitive watches the context's abort flag (`watchAbort`). When the
/// context carries no acceleration structure yet:
/// 1. choose the builder (the naive one for export-only sessions, otherwise the components
///    factory by the first group's primitive count) and enter the "Structure building" phase;
/// 2. build the first geometry group's structure and store it in the context (a scene without
///    groups gets none);
/// 3. statistics: assigned -- 5 materials, 2 geometry groups, 7 instances of the scene; added per
///    group -- 0 primitives x instances, 1 primitives, 9 vertices, 10 normals, 8 mapping
///    coordinates;
/// 4. unless export-only, for a scene with more than one group, build the instance level
///    (InstancesBvh, each further group's structure by the factory) into the context and assign
///    its instance count to slot 6.
/// An abort during a build discards what that build made and skips the rest. Finally the session
/// takes both structures from the context.
void buildSessionStructures(RivavoDizo& core);
