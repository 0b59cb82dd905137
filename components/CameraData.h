#pragma once

#include <cstdint>

/// The host's description of the camera of a frame, read by the camera constructors.
struct CameraData {
    static constexpr std::uint32_t ORTHOGONAL = 23;
    static constexpr std::uint32_t PERSPECTIVE = 33;

    bool dofEnabled = false;
    bool bokehEnabled = false;
    int bokehWidth = 0;  ///< size of the bokeh image; 0 × 0 means a polygonal aperture
    int bokehHeight = 0;
    std::uint32_t type = PERSPECTIVE;
};
