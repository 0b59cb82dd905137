#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "structs/Dir.h"
#include "structs/Pos.h"
#include "structs/colors/Rgb.h"
#include "utils/adt/Animated.h"
#include "utils/adt/Bitmap.h"

/// The host's description of the camera of a frame, read by the camera constructors. Every
/// animated member is sampled over the normalised shutter interval (motion blur).
struct CameraData {
    static constexpr std::uint32_t ORTHOGONAL = 23;
    static constexpr std::uint32_t PERSPECTIVE = 33;

    /// The image axes of a camera looking along the unit direction `view`, turned by `roll`
    /// radians: at roll 0 the world's up (+Z, or +Y when looking along Z) stays up in the image.
    /// Scene files give a camera's frame this way.
    /// The unit view direction from `origin` towards `target` (distinct points), as scene
    /// files' camera lines give it.
    static Dir viewDirection(const Pos& origin, const Pos& target) {
        const Dir d = target - origin;
        return d / length(d);
    }

    static void rolledAxes(const Dir& view, float roll, Dir& right, Dir& up) {
        const Dir worldUp = std::fabs(view.z) > 0.999f ? Dir::UNIT_Y : Dir::UNIT_Z;
        const Dir right0 = normalize(cross(view, worldUp));
        const Dir up0 = cross(right0, view);
        const float c = std::cos(roll), s = std::sin(roll);
        right = right0 * c - up0 * s;
        up = up0 * c + right0 * s;
    }

    Rarazo::Animated<Pos> origin{Pos(0, 0, 0)};      ///< the eye, centre of the lens
    Rarazo::Animated<Pos> target{Pos(0, 0, -1)};     ///< a point looked at
    Rarazo::Animated<Dir> horizontal{Dir(1, 0, 0)};  ///< image axis along which pixel x grows
    Rarazo::Animated<Dir> vertical{Dir(0, 1, 0)};    ///< image axis along which pixel y grows (row 0 is the bottom)
    Rarazo::Animated<float> focusDistance{1.f};      ///< eye to the plane in focus
    Rarazo::Animated<float> fov{1.f};                ///< horizontal field of view, radians
    float filmWidth = 0.036f;  ///< sensor width in scene units (gives the focal length)
    float fStop = 8.f;
    bool bokehEnabled = false;
    int bokehBlades = 6;             ///< polygonal aperture: corners of the polygon
    Rarazo::Bitmap<Rgb> bokehImage;  ///< aperture shape; empty for the polygonal aperture
    bool dofEnabled = false;
    Rarazo::Animated<float> orthoWidth{1.f};   ///< width of the orthographic view
    Rarazo::Animated<float> orthoAspect{1.f};  ///< divides orthoWidth for the pixel height
    Rarazo::Animated<Dir> up{Dir(0, 1, 0)};    ///< up direction of the orthographic camera
    /// The rendered part of the full frame in normalised image coordinates: x0, y0, x1, y1.
    float region[4] = {0.f, 0.f, 1.f, 1.f};
    std::uint32_t type = PERSPECTIVE;
    float clipNear = 0.f;  ///< clipping distances along the view axis
    float clipFar = std::numeric_limits<float>::infinity();
};
