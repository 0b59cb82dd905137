#pragma once

#include <string>

#include "structs/BoundingBox.h"
#include "structs/Dir.h"
#include "structs/Pos.h"

/// The view and light a bare model gets when `rarazo render model.obj` is given no scene file:
/// a three-quarter view that fits the model, and a default environment. Both are written as
/// scene-file statements, read through the scene reader like a user's own, and logged so that a
/// user can copy them into a .scn file.
class DefaultView {
public:
    /// Horizontal field of view of the default camera, radians (about 46 degrees, a normal lens).
    static constexpr float FOV = 0.8f;
    /// The bounding sphere fills the narrower image side up to this margin.
    static constexpr float MARGIN = 1.1f;
    /// The camera looks at the model from this direction of the up frame (EnviroFrame::withUp:
    /// right, forward, up): from the front right, somewhat above. A Y-up model faces +Z, which
    /// the view from FROM_FRONT then sees.
    static constexpr float FROM_RIGHT = 1.f, FROM_FRONT = -1.3f, FROM_ABOVE = 0.8f;
    /// A model's lowest point "sits on the ground" when it lies within this fraction of the
    /// box's diagonal from 0.
    static constexpr float GROUND_TOLERANCE = 0.02f;

    /// The axis direction named by `text`: x, y, z, -x, -y or -z (a leading + and capitals are
    /// allowed); false for anything else.
    static bool parseAxis(const std::string& text, Dir& axis);
    /// The up axis named by `text`, as parseAxis. Throws Exception::IllegalSettings naming "--up"
    /// for anything else.
    static Dir parseUp(const std::string& text);

    /// The up axis a model seems to have been made with: +Y when its lowest Y lies on the ground
    /// plane (within GROUND_TOLERANCE of the box's diagonal from 0) and either its lowest Z does
    /// not or the box is taller along Y than along Z; +Z (the engine's own up) otherwise. Tools
    /// that write Y-up files put the model on the ground at y = 0; Z-up ones at z = 0.
    static Dir guessUp(const BoundingBox<Pos>& box);

    /// The camera statement of the three-quarter view of `box` with the image's up along `up`,
    /// for images of `aspect` = width / height: the camera looks at the box's centre from the
    /// direction (FROM_RIGHT, FROM_FRONT, FROM_ABOVE) of the up frame, far enough that the
    /// bounding sphere fits the narrower field of view with MARGIN.
    static std::string camera(const BoundingBox<Pos>& box, const Dir& up, float aspect);
};

/// Daylight of a bare model: a Hosek-Wilkie sky and its own sun 40 degrees up in the south-east
/// (to the camera's right and behind it), both scaled by 0.02. The sky's physical
/// units (a clear zenith of a few thousand cd/m^2) times that light a white surface facing the
/// sun to about 0.7, so the default exposure shows the model without settings.
constexpr const char* DEFAULT_DAYLIGHT =
    "sky hosek turbidity 3 intensity 0.02\nsun elevation 40 azimuth 135 intensity 0.02";

/// The statements that light a bare model: an `up` statement when its up axis is not +Z, then an
/// `enviro texmap` of `environmentFile` when one is given, else the default daylight.
std::string defaultLighting(const std::string& environmentFile, const Dir& up);
