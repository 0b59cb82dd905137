#pragma once

#include <cmath>

#include "structs/Dir.h"

/// How the environment (its map or sky, and the sun) stands in the scene. Environments are
/// defined with +Z up: a map's top row, a sky's zenith and a sun's elevation refer to their own
/// +Z, their centre column and azimuth zero to their own +Y. A scene modelled with another up
/// axis turns them with this frame: the environment's axes X, Y and Z lie along the world
/// directions `right`, `forward` and `up`, which form a right-handed frame (right x forward = up).
/// Only the six axis directions are used as up axes, so the turn is a signed permutation of the
/// coordinates and exact in floating point: a direction converted there and back is the same.
class EnviroFrame {
public:
    /// The identity: the environment's zenith is the world's +Z.
    EnviroFrame() = default;

    /// The frame whose zenith is `up`, one of the six axis directions: for +Z the identity; for
    /// -Z right +X, forward -Y; for +-Y right +X, forward -+Z (a Y-up model faces +Z, and the
    /// map's centre column looks away from that front); for +-X right +Y, forward +-Z.
    static EnviroFrame withUp(const Dir& up) {
        EnviroFrame f;
        f.up = up;
        if (std::fabs(up.x) > 0.5f) {
            f.right = Dir(0.f, 1.f, 0.f);
            f.forward = Dir(0.f, 0.f, f.up.x);
        } else if (std::fabs(up.y) > 0.5f) {
            f.right = Dir(1.f, 0.f, 0.f);
            f.forward = Dir(0.f, 0.f, -f.up.y);
        } else {
            f.right = Dir(1.f, 0.f, 0.f);
            f.forward = Dir(0.f, f.up.z, 0.f);
        }
        f.turned = !(f.up.z > 0.5f);
        return f;
    }

    /// Whether the frame differs from the identity.
    bool isTurned() const { return turned; }

    /// A world direction in the environment's coordinates.
    Dir toLocal(const Dir& d) const {
        return turned ? Dir(dot(d, right), dot(d, forward), dot(d, up)) : d;
    }
    /// A direction in the environment's coordinates, in the world's.
    Dir toWorld(const Dir& d) const { return turned ? right * d.x + forward * d.y + up * d.z : d; }

    /// The zenith's name as scene files write it: "x", "y", "z", "-x", "-y" or "-z".
    const char* zenithName() const {
        static const char* const NAMES[] = {"x", "y", "z", "-x", "-y", "-z"};
        const int axis = std::fabs(up.x) > 0.5f ? 0 : std::fabs(up.y) > 0.5f ? 1 : 2;
        return NAMES[axis + (up[axis] < 0.f ? 3 : 0)];
    }

    /// The world directions of the environment's X, Y and Z axes.
    const Dir& xAxis() const { return right; }
    const Dir& yAxis() const { return forward; }
    const Dir& zenith() const { return up; }

private:
    Dir right{1.f, 0.f, 0.f};
    Dir forward{0.f, 1.f, 0.f};
    Dir up{0.f, 0.f, 1.f};
    bool turned = false;
};
