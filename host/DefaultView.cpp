#include "host/DefaultView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "components/CameraData.h"
#include "core/Exception.h"
#include "scene/lights/EnviroFrame.h"

namespace {

std::string numbers(std::initializer_list<float> values) {
    std::string text;
    char buffer[32];
    for (const float v : values) {
        // Nine significant digits read back to the same float.
        std::snprintf(buffer, sizeof buffer, "%.9g", double(v));
        if (!text.empty()) text += ' ';
        text += buffer;
    }
    return text;
}

}  // namespace

bool DefaultView::parseAxis(const std::string& text, Dir& axis) {
    std::string name = text;
    float sign = 1.f;
    if (!name.empty() && (name[0] == '+' || name[0] == '-')) {
        sign = name[0] == '-' ? -1.f : 1.f;
        name.erase(0, 1);
    }
    if (name == "x" || name == "X")
        axis = Dir(sign, 0.f, 0.f);
    else if (name == "y" || name == "Y")
        axis = Dir(0.f, sign, 0.f);
    else if (name == "z" || name == "Z")
        axis = Dir(0.f, 0.f, sign);
    else
        return false;
    return true;
}

Dir DefaultView::parseUp(const std::string& text) {
    Dir axis;
    if (parseAxis(text, axis)) return axis;
    throw Exception::IllegalSettings("--up \"" + text + "\" is not one of x, y, z, -x, -y, -z");
}

Dir DefaultView::guessUp(const BoundingBox<Pos>& box) {
    if (box.isEmpty()) return Dir(0.f, 0.f, 1.f);
    const Dir extent = box.max - box.min;
    const float ground = GROUND_TOLERANCE * std::max(length(extent), 1e-30f);
    const bool yOnGround = std::fabs(box.min.y) <= ground;
    const bool zOnGround = std::fabs(box.min.z) <= ground;
    return yOnGround && (!zOnGround || extent.y > extent.z) ? Dir(0.f, 1.f, 0.f)
                                                            : Dir(0.f, 0.f, 1.f);
}

std::string DefaultView::camera(const BoundingBox<Pos>& box, const Dir& up, float aspect) {
    const EnviroFrame frame = EnviroFrame::withUp(up);
    const Dir from = normalize(frame.toWorld(Dir(FROM_RIGHT, FROM_FRONT, FROM_ABOVE)));
    const Pos centre = box.isEmpty() ? Pos(0.f, 0.f, 0.f) : box.center();
    const float radius = box.isEmpty() ? 0.f : 0.5f * length(Dir(box.max - box.min));
    // A single point still gets a view of some size.
    const float fitted = radius > 0.f ? radius : 1.f;
    // The vertical field of view is the narrower one for images wider than tall.
    const float halfWidth = std::tan(0.5f * FOV);
    const float half = std::min(0.5f * FOV, std::atan(halfWidth / std::max(aspect, 1e-6f)));
    const float distance = fitted * MARGIN / std::sin(half);
    const Pos origin = centre + from * distance;

    // The scene file's camera keeps the world's +Z up; the roll turns the image's up onto `up`
    // projected into the image plane: up' = cos R up0 + sin R right0.
    const Dir view = -from;
    Dir right0, up0;
    CameraData::rolledAxes(view, 0.f, right0, up0);
    const Dir wanted = normalize(up - view * dot(up, view));
    const float roll = std::atan2(dot(wanted, right0), dot(wanted, up0));

    std::string line = "camera perspective origin " + numbers({origin.x, origin.y, origin.z}) +
                       " target " + numbers({centre.x, centre.y, centre.z});
    if (std::fabs(roll) > 1e-6f) line += " roll " + numbers({roll});
    return line + " fov " + numbers({FOV});
}

std::string defaultLighting(const std::string& environmentFile, const Dir& up) {
    // The sky's zenith, a map's top row and the sun's elevation follow the model's up axis.
    const EnviroFrame frame = EnviroFrame::withUp(up);
    const std::string turn =
        frame.isTurned() ? "up " + std::string(frame.zenithName()) + "\n" : std::string();
    if (!environmentFile.empty()) {
        // Absolute, so that it means the same file wherever the statement is read from.
        return turn + "enviro texmap " + std::filesystem::absolute(environmentFile).string();
    }
    return turn + DEFAULT_DAYLIGHT;
}
