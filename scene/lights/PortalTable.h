#pragma once

#include <vector>

#include "scene/geometry/primitives/Scene.h"
#include "structs/Dir.h"
#include "structs/Pos.h"
#include "structs/Vector2.h"

/// The windows of an environment (`Scene::Portal` triangles), for drawing the directions of a
/// shading point through them: light from outside reaches an interior only through its windows,
/// so directions aimed at them waste no shadow rays on walls.
///
/// A portal is chosen with probability proportional to its area, and a point uniform over it
/// (s = sqrt(u.y), barycentric weights (1 - s, s u.x, s (1 - u.x))). The solid-angle density of a
/// direction is the sum over the portals it passes through of P(portal) dist^2 / (|cos| area),
/// with cos between the direction and the portal's normal; portals are two-sided, so their
/// winding does not matter. A direction through no portal has density 0.
class PortalTable {
public:
    PortalTable() = default;
    explicit PortalTable(const std::vector<Scene::Portal>& portals);

    bool empty() const { return triangles.empty(); }

    /// A direction from `p` through a portal, for u in [0, 1)^2; false when the point lies in a
    /// portal's plane (no direction).
    bool sample(const Pos& p, const Vector2& u, Dir& d) const;
    /// The density of `sample` drawing the unit direction `d` from `p`.
    float pdf(const Pos& p, const Dir& d) const;

private:
    struct Triangle {
        Pos a;
        Dir e1, e2;  ///< b - a, c - a
        Dir normal;  ///< unit
        float area;
        float cumulative;  ///< upper end of its choice interval
        float probability;
    };
    std::vector<Triangle> triangles;
};
