#include "host/SceneReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

#include "components/renderPasses/RenderPasses.h"
#include "core/Exception.h"
#include "host/DefaultView.h"
#include "host/LineReader.h"
#include "host/ObjReader.h"
#include "host/SceneReadState.h"
#include "host/TextureCache.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "misc/io/ConfParser.h"
#include "misc/sky/SkyModel.h"
#include "misc/sky/SolarPosition.h"
#include "scene/materials/LayeredMtl.h"
#include "scene/materials/NativeMtl.h"
#include "scene/materials/maps/EnvironmentMap.h"
#include "scene/materials/maps/SkyMap.h"
#include "structs/colors/ColorTransform.h"
#include "utils/MathConstants.h"
#include "utils/adt/PushOwned.h"

namespace {

/// The smallest cosine between a generalPlane camera's image-plane normal and its view direction.
constexpr float MIN_PLANE_COSINE = 1e-3f;

using Values = std::map<std::string, std::vector<float>, std::less<>>;
struct Key {
    const char* name;
    int arity;  ///< number of values, or WORD
};
/// The arity of a key whose value is one word of text, kept in `words` of keyValues.
constexpr int WORD = -1;

// "key v... key v..." from token `first` on; each key once, with its number of values.
Values keyValues(const LineReader& reader, int first, std::initializer_list<Key> keys,
                 std::map<std::string, std::string, std::less<>>* words = nullptr) {
    Values values;
    for (int i = first; i < reader.count();) {
        const std::string_view name = reader.token(i);
        const Key* key = nullptr;
        for (const Key& k : keys) {
            if (name == k.name) key = &k;
        }
        if (!key) reader.fail("unknown parameter '" + std::string(name) + "'");
        if (values.count(name) || (words && words->count(name))) {
            reader.fail("parameter '" + std::string(name) + "' given twice");
        }
        if (key->arity == WORD) {
            if (i + 1 >= reader.count())
                reader.fail("missing value of '" + std::string(name) + "'");
            (*words)[std::string(name)] = std::string(reader.token(i + 1));
            i += 2;
            continue;
        }
        std::vector<float>& v = values[std::string(name)];
        for (int a = 1; a <= key->arity; ++a) v.push_back(reader.number(i + a));
        i += 1 + key->arity;
    }
    return values;
}

Pos pointOf(const std::vector<float>& v) { return Pos(v[0], v[1], v[2]); }
Dir dirOf(const std::vector<float>& v) { return Dir(v[0], v[1], v[2]); }

class ScnParser {
public:
    ScnParser(const std::string& path, SceneReadState& state, Abstract::Settings& settings)
        : reader(path, "scene"), state(state), settings(settings) {}
    /// Reads the statements `text` as if they were the file `name`.
    ScnParser(const std::string& name, const std::string& text, SceneReadState& state,
              Abstract::Settings& settings)
        : reader(name, "scene", text), state(state), settings(settings) {}

    void run() {
        while (reader.next()) statement();
    }

    bool hasCamera = false;
    CameraData camera;
    bool hasSun = false;
    Scene::Sun sun;
    bool hasEnvironment = false;
    ColorOrMap<XYZ> environment{XYZ::BLACK};
    bool hasSky = false;
    SkyParams sky;
    /// The environment's frame (`up` statement). The sun's direction is kept in its coordinates
    /// while reading, as the sky and its sun colours use it; the scene gets the world's.
    EnviroFrame frame;

    /// The sun as the scene holds it: its direction in world coordinates.
    Scene::Sun worldSun() const {
        Scene::Sun s = sun;
        s.direction = frame.toWorld(sun.direction);
        return s;
    }

    /// Makes the environment of a `sky` statement, once the sun it is lit by is known.
    void finishSky() {
        if (!hasSky) return;
        environment.map = Rarazo::pushOwned(state.staging.maps, std::make_unique<SkyMap>(sky, sun));
        environment.setValue(XYZ::BLACK);
        environment.setAmount(1.f);
        hasEnvironment = true;
    }

private:
    bool upGiven = false;
    LineReader reader;
    SceneReadState& state;
    Abstract::Settings& settings;

    void statement() {
        const std::string_view keyword = reader.token(0);
        if (keyword == "#RARAZO") return extension();
        if (keyword.front() == '#') return;
        if (keyword == "include") return include();
        if (keyword == "camera") return readCamera();
        if (keyword == "up") return readUp();
        if (keyword == "sun") return readSun();
        if (keyword == "sky") return readSky();
        if (keyword == "enviro") return enviro();
        if (keyword == "renderPass") return renderPass();
        if (keyword == "Portal") return portal();
        reader.fail("unknown statement '" + std::string(keyword) + "'");
    }

    // "#RARAZO exact NAME X Y Z": the exact value of the camera's, the sun's or the
    // environment's statement above, whose text went through a roll, RGB or a normalisation.
    void extension() {
        if (reader.token(1) != "exact") {
            reader.fail("unknown extension '" + std::string(reader.token(1)) + "'");
        }
        const std::string_view name = reader.token(2);
        reader.expectCount(6);
        if (name == "cameraHorizontal" || name == "cameraVertical" || name == "cameraUp") {
            if (!hasCamera) reader.fail("no camera statement before it");
            const Dir d = reader.direction(3);
            if (!(lengthSqr(d) > 0.f)) reader.fail("the camera axis is zero");
            (name == "cameraUp"         ? camera.up
             : name == "cameraVertical" ? camera.vertical
                                        : camera.horizontal) = d;
        } else if (name == "sunColor" || name == "sunDirection") {
            if (!hasSun) reader.fail("no sun statement before it");
            if (name == "sunColor") {
                const Rgb c = reader.emission(3);
                sun.color = XYZ(c.r, c.g, c.b);
            } else {
                const Dir d = reader.direction(3);
                if (!(lengthSqr(d) > 0.f)) reader.fail("the sun direction is zero");
                sun.direction = frame.toLocal(d);
            }
        } else if (name == "enviroColor") {
            if (!hasEnvironment) reader.fail("no enviro statement before it");
            const Rgb c = reader.emission(3);
            environment.setValue(XYZ(c.r, c.g, c.b));
        } else {
            reader.fail("unknown exact parameter '" + std::string(name) + "'");
        }
    }

    void include() {
        const std::string_view kind = reader.token(1);
        const std::string_view name = reader.rest(2);
        if (kind != "conf" && kind != "mtl" && kind != "obj") {
            reader.fail("expected 'conf', 'mtl' or 'obj' after 'include'");
        }
        if (name.empty()) reader.fail("missing file name");
        const std::string path = resolvePath(reader.path(), name);
        state.filesIncluded.push_back(path);
        if (kind == "conf") {
            // Refusals name the configuration file and its line; types and limits are checked.
            ConfParser::parse(path, &settings, false);
        } else if (kind == "mtl") {
            MtlReader::read(path, state);
        } else {
            ObjReader::read(path, state);
        }
    }

    // The token after key `name` on the current line: the value as written, for refusals.
    std::string_view valueText(std::string_view name) const {
        for (int i = 1; i < reader.count(); ++i) {
            if (reader.token(i) == name) return reader.token(i + 1);
        }
        return {};
    }

    // The index of the token `name` on the current line (keyValues found it there).
    int indexOf(std::string_view name) const {
        for (int i = 1; i < reader.count(); ++i) {
            if (reader.token(i) == name) return i;
        }
        return 0;
    }

    // The token holding `value` among the (up to three) values after key `name`.
    int tokenOf(std::string_view name, float value) const {
        for (int k = 1; k < reader.count(); ++k) {
            if (reader.token(k) != name) continue;
            for (int j = k + 1; j < reader.count() && j <= k + 3; ++j) {
                if (reader.parseNumber(reader.token(j)) == value) return j;
            }
        }
        return reader.count() - 1;
    }

    void checkCoordinate(const char* name, float value) const {
        if (std::fabs(value) > LineReader::MAX_COORDINATE) {
            reader.checkCoordinate(tokenOf(name, value), value, name);
        }
    }

    void checkEmission(const char* name, float value) const {
        if (std::fabs(value) > LineReader::MAX_EMISSION) {
            reader.checkEmission(tokenOf(name, value), Rgb(value));
        }
    }

    void readCamera() {
        const std::string_view type = reader.token(1);
        Values v;
        if (type == "perspective") {
            v = keyValues(reader, 2,
                          {{"origin", 3},
                           {"target", 3},
                           {"roll", 1},
                           {"fov", 1},
                           {"focalDist", 1},
                           {"fStop", 1},
                           {"filmWidth", 1},
                           {"bokehBlades", 1}});
        } else if (type == "ortho") {
            v = keyValues(reader, 2, {{"origin", 3}, {"target", 3}, {"roll", 1}, {"width", 1}});
        } else if (type == "generalPlane") {
            v = keyValues(reader, 2,
                          {{"origin", 3},
                           {"target", 3},
                           {"xVect", 3},
                           {"yVect", 3},
                           {"fov", 1},
                           {"focalDist", 1},
                           {"fStop", 1},
                           {"filmWidth", 1},
                           {"bokehBlades", 1}});
        } else {
            reader.fail("expected 'perspective', 'ortho' or 'generalPlane' after 'camera'");
        }
        if (!v.count("origin") || !v.count("target")) {
            reader.fail("a camera needs an origin and a target");
        }
        const Pos origin = pointOf(v["origin"]);
        const Pos target = pointOf(v["target"]);
        for (int i = 0; i < 3; ++i) {
            checkCoordinate("origin", origin[i]);
            checkCoordinate("target", target[i]);
        }
        const float distance = length(target - origin);
        if (!(distance > 0.f)) reader.fail("the camera's target is its origin");
        const Dir w = CameraData::viewDirection(origin, target);

        Dir right, up;
        CameraData::rolledAxes(w, v.count("roll") ? v["roll"][0] : 0.f, right, up);

        CameraData data;
        data.origin = origin;
        data.target = target;
        data.horizontal = right;
        // Frame-buffer row 0 is the bottom of the picture: pixel y grows upwards.
        data.vertical = up;
        data.up = up;
        data.focusDistance = distance;
        if (type == "ortho") {
            data.type = CameraData::ORTHOGONAL;
            if (v.count("width")) {
                const float width = v["width"][0];
                if (!(width > 0.f)) reader.fail("the camera width must be positive");
                // Rays start at origin + offset x right: an offset below the spacing of floats
                // near the origin leaves every pixel the same ray.
                const float reach =
                    std::max({std::fabs(origin.x), std::fabs(origin.y), std::fabs(origin.z), 1.f});
                if (width < SceneReader::MIN_ORTHO_WIDTH * reach) {
                    reader.fail("the camera width " + std::string(valueText("width")) +
                                " is too small: below 1e-4 of the origin's largest coordinate "
                                "(or of 1) all pixels see the same ray");
                }
                data.orthoWidth = width;
            }
        } else {
            data.type = CameraData::PERSPECTIVE;
            if (v.count("fov")) {
                const float fov = v["fov"][0];
                if (!(fov > 0.f && fov < PI)) {
                    reader.fail("the field of view must lie between 0 and pi radians");
                }
                if (fov < SceneReader::MIN_FOV) {
                    reader.fail("the field of view " + std::string(valueText("fov")) +
                                " is too narrow: below 1e-4 radians the directions of the "
                                "pixels coincide in single precision");
                }
                data.fov = fov;
            }
            if (v.count("focalDist")) {
                if (!(v["focalDist"][0] > 0.f)) reader.fail("focalDist must be positive");
                data.focusDistance = v["focalDist"][0];
            }
            lens(v, data);
        }
        if (type == "generalPlane") {
            if (!v.count("xVect") || !v.count("yVect")) {
                reader.fail("a generalPlane camera needs xVect and yVect");
            }
            const Dir x = dirOf(v["xVect"]), y = dirOf(v["yVect"]);
            if (!(lengthSqr(cross(x, y)) > 0.f)) {
                reader.fail("xVect and yVect must be non-zero and not parallel");
            }
            // An image plane that holds the view direction gives a fan of rays in one plane.
            if (!(std::fabs(dot(normalize(cross(x, y)), w)) > MIN_PLANE_COSINE)) {
                reader.fail("the plane of xVect and yVect must not contain the view direction");
            }
            data.horizontal = x;
            data.vertical = y;
        }
        if (hasCamera) state.warnings.push_back(reader.where() + ": a second camera replaces the first");
        camera = std::move(data);
        hasCamera = true;
    }

    // Depth of field: an f-number turns it on; the film width gives the focal length with the
    // field of view, and blades make the aperture a polygon instead of a disk.
    void lens(Values& v, CameraData& data) const {
        if (v.count("filmWidth")) {
            if (!(v["filmWidth"][0] > 0.f)) reader.fail("filmWidth must be positive");
            data.filmWidth = v["filmWidth"][0];
        }
        if (v.count("fStop")) {
            if (!(v["fStop"][0] > 0.f)) reader.fail("fStop must be positive");
            data.fStop = v["fStop"][0];
            data.dofEnabled = true;
        }
        if (v.count("bokehBlades")) {
            const float blades = v["bokehBlades"][0];
            if (!data.dofEnabled) reader.fail("bokehBlades needs fStop (depth of field)");
            if (!(blades >= float(SceneReader::MIN_BLADES) &&
                  blades <= float(SceneReader::MAX_BLADES)) ||
                blades != std::floor(blades)) {
                reader.fail("bokehBlades must be a whole number from " +
                            std::to_string(SceneReader::MIN_BLADES) + " to " +
                            std::to_string(SceneReader::MAX_BLADES));
            }
            data.bokehBlades = int(blades);
            data.bokehEnabled = true;
        }
    }

    // "up AXIS", AXIS one of x, y, z, -x, -y, -z: the world direction of the environment's zenith
    // (EnviroFrame), for scenes modelled with another up axis than +Z. It turns what the
    // statements after it describe, so it comes before them.
    void readUp() {
        reader.expectCount(2);
        if (upGiven) reader.fail("'up' is given twice");
        if (hasSun || hasSky || hasEnvironment) {
            reader.fail("'up' must come before the sun, sky and enviro statements it turns");
        }
        Dir axis;
        if (!DefaultView::parseAxis(std::string(reader.token(1)), axis)) {
            reader.fail("expected one of x, y, z, -x, -y, -z after 'up'");
        }
        frame = EnviroFrame::withUp(axis);
        upGiven = true;
    }

    // "sun WAY color C [intensity K] [halfAngleSize A]", the direction given one WAY: dirTo D,
    // elevation E azimuth A (degrees), or location LAT LON time T (the sun's place in the sky).
    // "sky MODEL [turbidity T] [intensity I] [ground R G B | groundFromSky]", MODEL one of
    // preetham, rawafake, hosek: an analytic sky as the environment, its sun where the sun
    // statement puts it (at the zenith without one).
    void readSky() {
        static const std::pair<const char*, int> MODELS[] = {
            {"preetham", 0}, {"rawafake", 1}, {"hosek", 2}};
        const std::string_view name = reader.token(1);
        int model = -1;
        for (const auto& [word, value] : MODELS) {
            if (name == word) model = value;
        }
        if (model < 0) reader.fail("expected 'preetham', 'rawafake' or 'hosek' after 'sky'");
        if (hasEnvironment || hasSky) reader.fail("a scene has one environment: 'sky' or 'enviro'");
        Values v = keyValues(
            reader, 2, {{"turbidity", 1}, {"intensity", 1}, {"ground", 3}, {"groundFromSky", 0}});
        SkyParams params;
        params.model = model;
        if (v.count("turbidity")) {
            params.turbidity = v["turbidity"][0];
            if (!(params.turbidity >= 1.f && params.turbidity <= 10.f)) {
                reader.fail("turbidity must be from 1 to 10");
            }
        }
        if (v.count("intensity")) {
            params.intensity = v["intensity"][0];
            checkEmission("intensity", params.intensity);
            if (params.intensity < 0.f) reader.fail("intensity must not be negative");
        }
        if (v.count("ground") && v.count("groundFromSky")) {
            reader.fail("give either ground or groundFromSky");
        }
        if (v.count("ground")) {
            const std::vector<float>& g = v["ground"];
            for (float c : g) {
                if (!(c >= 0.f && c <= 1.f))
                    reader.fail("ground colour components must be from 0 to 1");
            }
            params.groundColour = Rgb(g[0], g[1], g[2]);
        }
        params.groundFromSky = v.count("groundFromSky") != 0;
        sky = params;
        hasSky = true;
    }

    void readSun() {
        std::map<std::string, std::string, std::less<>> words;
        Values v = keyValues(reader, 1,
                             {{"dirTo", 3},
                              {"elevation", 1},
                              {"azimuth", 1},
                              {"location", 2},
                              {"time", WORD},
                              {"color", 3},
                              {"intensity", 1},
                              {"halfAngleSize", 1}},
                             &words);
        if (!v.count("color") && !hasSky) {
            reader.fail("a sun needs a color, or a sky statement before it to take one from");
        }
        if (v.count("color")) {
            for (int i = 0; i < 3; ++i) checkEmission("color", v["color"][std::size_t(i)]);
        }
        const Dir to = sunDirection(v, words);
        const float size =
            v.count("halfAngleSize") ? v["halfAngleSize"][0] : SceneReader::SUN_HALF_ANGLE;
        if (size < 0.f) reader.fail("halfAngleSize must not be negative");
        const float intensity = v.count("intensity") ? v["intensity"][0] : 1.f;
        if (!(intensity >= 0.f)) reader.fail("the sun's intensity must not be negative");
        // Without a colour the sky model gives the disk's radiance, in the sky's own units.
        const Rgb base = v.count("color") ? Rgb(v["color"][0], v["color"][1], v["color"][2])
                                          : SkyModel::getSunColor(normalize(to), &sky, size);
        const Rgb color = base * intensity;
        if (std::max({std::fabs(color.r), std::fabs(color.g), std::fabs(color.b)}) >
            LineReader::MAX_EMISSION) {
            reader.fail(
                "the sun's color times its intensity is beyond 1e10, the bound that "
                "keeps light powers finite in single precision");
        }
        sun = Scene::Sun();
        sun.direction = normalize(to);
        sun.color = rgbToXyz(color);
        sun.size = size;
        // The lighting engine makes a sun light when flags 0 (enabled) and 2 are set.
        sun.flags[Scene::Sun::ENABLED] = true;
        sun.flags[Scene::Sun::LIGHTS] = true;
        // Under a Hosek-Wilkie sky a sun of the model's own colour gets the model's disk: limb
        // darkening, and a low sun reddening towards its lower edge.
        if (!v.count("color") && sky.model == 2 && sun.direction.z > 0.f) {
            SkyModel::hosekSunTexmap(sun.texture, &sky, sun.direction, size);
            for (std::size_t i = 0; i < sun.texture.count(); ++i) {
                sun.texture.data()[i] = sun.texture.data()[i] * intensity;
            }
            sun.flags[Scene::Sun::TEXTURED] = true;
        }
        hasSun = true;
        if (sun.direction.z < 0.f) {
            char degrees[32];
            std::snprintf(degrees, sizeof degrees, "%.2f",
                          -std::asin(std::max(-1.f, float(sun.direction.z))) / PI * 180.f);
            state.warnings.push_back(reader.where() + ": the sun stands " + degrees +
                                     " degrees below the horizon; it lights nothing above the "
                                     "ground and the sky goes dark");
        }
    }

    // The sun's direction in the environment's coordinates, given exactly one of the three ways.
    Dir sunDirection(Values& v, const std::map<std::string, std::string, std::less<>>& words) {
        const bool byVector = v.count("dirTo");
        const bool byAngles = v.count("elevation") || v.count("azimuth");
        const bool byPlace = v.count("location") || words.count("time");
        if (int(byVector) + int(byAngles) + int(byPlace) > 1) {
            reader.fail(
                "the sun's direction is given more than one way: use one of dirTo, "
                "elevation/azimuth and location/time");
        }
        if (byVector) {
            const Dir to = dirOf(v["dirTo"]);
            if (!(lengthSqr(to) > 0.f)) reader.fail("the sun direction is zero");
            return frame.toLocal(to);  // a world vector
        }
        if (byAngles) {
            if (!v.count("elevation") || !v.count("azimuth")) {
                reader.fail("a sun given by angles needs both elevation and azimuth (degrees)");
            }
            const float elevation = v["elevation"][0];
            if (!(elevation >= -90.f && elevation <= 90.f)) {
                reader.fail("the sun's elevation " + std::string(valueText("elevation")) +
                            " must lie within -90..90 degrees");
            }
            return SolarPosition::directionOf(elevation, v["azimuth"][0]);
        }
        if (byPlace) {
            if (!v.count("location") || !words.count("time")) {
                reader.fail(
                    "a sun given by place needs both location LAT LON and time "
                    "YYYY-MM-DDTHH:MM[:SS][Z|+HH:MM|-HH:MM]");
            }
            const float latitude = v["location"][0], longitude = v["location"][1];
            if (!(latitude >= -90.f && latitude <= 90.f)) {
                reader.fail("the latitude " + std::string(valueText("location")) +
                            " must lie within -90..90 degrees");
            }
            if (!(longitude >= -180.f && longitude <= 180.f)) {
                reader.fail("the longitude " + std::string(reader.token(indexOf("location") + 2)) +
                            " must lie within -180..180 degrees (east positive)");
            }
            const std::string& text = words.at("time");
            CivilTime time;
            const std::string problem = CivilTime::parse(text, time);
            if (!problem.empty()) reader.fail("malformed time '" + text + "': " + problem);
            return SolarPosition::at(latitude, longitude, time).direction;
        }
        reader.fail(
            "a sun needs a direction: dirTo X Y Z, elevation E azimuth A (degrees), or "
            "location LAT LON time YYYY-MM-DDTHH:MM[:SS][Z|+HH:MM|-HH:MM]");
    }

    void enviro() {
        if (hasSky) reader.fail("a scene has one environment: 'sky' or 'enviro'");
        const std::string_view what = reader.token(1);
        if (what == "color") {
            reader.expectCount(5);
            environment.setValue(rgbToXyz(reader.emission(2)));
        } else if (what == "texmap") {
            environmentMap();
        } else {
            reader.fail("expected 'color' or 'texmap' after 'enviro'");
        }
        hasEnvironment = true;
    }

    // "enviro texmap FILE [rotation DEGREES] [multiplier M]": a latitude-longitude image (see
    // EnvironmentMap for its orientation). The options come after the file name, which may
    // contain blanks, so they are taken from the end of the line.
    void environmentMap() {
        float rotation = 0.f, multiplier = 1.f;
        bool rotated = false, scaled = false;
        int end = reader.count();
        while (end >= 5) {
            const std::string_view option = reader.token(end - 2);
            if (option == "rotation" && !rotated) {
                rotation = reader.number(end - 1);
                rotated = true;
            } else if (option == "multiplier" && !scaled) {
                multiplier = reader.number(end - 1);
                if (!(multiplier >= 0.f) || multiplier > LineReader::MAX_EMISSION) {
                    static_assert(LineReader::MAX_EMISSION == 1e10f);
                    reader.fail("multiplier must be from 0 to 1e10");
                }
                scaled = true;
            } else {
                break;
            }
            end -= 2;
        }
        const std::string_view all = reader.rest(2);
        std::string_view name = all.substr(0, all.size() - reader.rest(end).size());
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        if (name.empty()) reader.fail("missing file name");
        const std::string path = resolvePath(reader.path(), name);
        Rarazo::Bitmap<XYZ> image;
        try {
            image = TextureCache::load(path, TextureCache::Channel::COLOR);
        } catch (const TextureCache::DecodeError& e) {
            reader.fail("cannot decode image '" + path + "': " + e.what());
        }
        // A latitude-longitude image spans 360 by 180 degrees; a tolerance of a pixel or two
        // lets odd sizes through.
        if (std::abs(image.width() - 2 * image.height()) > 2) {
            reader.fail("'" + path + "' is " + std::to_string(image.width()) + " x " +
                        std::to_string(image.height()) +
                        " pixels; an environment map is a latitude-longitude image twice as wide "
                        "as it is high");
        }
        const std::size_t fixed = clampTexels(image);
        if (fixed > 0) {
            state.warnings.push_back(reader.where() + ": " + std::to_string(fixed) +
                                     " texels of '" + path +
                                     "' were negative, infinite or NaN and were set to 0");
        }
        state.filesIncluded.push_back(path);
        environment.map = Rarazo::pushOwned(
            state.staging.maps,
            std::make_unique<EnvironmentMap>(std::move(image), rotation, multiplier));
        environment.setValue(XYZ::BLACK);
        environment.setAmount(1.f);
    }

    // Sets every component that is negative or not finite to 0; returns how many texels had one.
    static std::size_t clampTexels(Rarazo::Bitmap<XYZ>& image) {
        std::size_t fixed = 0;
        for (std::size_t i = 0; i < image.count(); ++i) {
            XYZ& t = image.data()[i];
            bool bad = false;
            for (float* c : {&t.x, &t.y, &t.z}) {
                if (!(*c >= 0.f) || !std::isfinite(*c)) {
                    *c = 0.f;
                    bad = true;
                }
            }
            fixed += bad ? 1 : 0;
        }
        return fixed;
    }

    void renderPass() {
        std::stringstream line{std::string(reader.rest(1))};
        std::unique_ptr<Abstract::RenderPass> pass;
        try {
            pass.reset(renderPassFromScn(line));
        } catch (const Exception::TODO&) {
            reader.fail("the render pass class '" + std::string(reader.token(1)) +
                        "' cannot be read from a scene file");
        }
        if (line.fail()) reader.fail("missing render pass name or parameter");
        std::string extra;
        if (line >> extra) reader.fail("unexpected text '" + extra + "'");
        checkPassName(*pass);
        state.passes.push_back(std::move(pass));
    }

    // A pass's name names its channels in the image files: one named like a channel of the
    // beauty or the alpha would overwrite it, and two passes giving the same channel name would
    // lose one of them.
    void checkPassName(const Abstract::RenderPass& pass) const {
        for (const char* own : {"R", "G", "B", "A"}) {
            if (pass.name == own) {
                reader.fail("the render pass name '" + pass.name +
                            "' is taken: R, G, B and A are the image's own channels");
            }
        }
        const std::vector<std::string> names =
            FrameBuffer::exrChannelNames(pass.channelType, pass.name);
        for (const auto& other : state.passes) {
            if (other->name == pass.name) {
                reader.fail("a render pass named '" + pass.name + "' is already defined");
            }
            for (const std::string& taken :
                 FrameBuffer::exrChannelNames(other->channelType, other->name)) {
                for (const std::string& channel : names) {
                    if (channel == taken) {
                        reader.fail("the render pass '" + pass.name + "' would write channel '" +
                                    channel + "', which the render pass '" + other->name +
                                    "' writes");
                    }
                }
            }
        }
    }

    // "Portal (ax ay az), (bx by bz), ( cx cy cz)".
    void portal() {
        std::string text(reader.rest(1));
        for (char& c : text) {
            if (c == '(' || c == ')' || c == ',') c = ' ';
        }
        std::istringstream words(text);
        std::vector<float> v;
        std::string word;
        while (words >> word) v.push_back(reader.parseNumber(word));
        if (v.size() != 9) reader.fail("a portal needs three corner points");
        state.portals.push_back({Pos(v[0], v[1], v[2]), Pos(v[3], v[4], v[5]), Pos(v[6], v[7], v[8])});
    }
};

// The lights are made of triangles and spheres; a volume fractal has no surface to sample.
void refuseEmittingFractal(const SceneReadState& state, const Abstract::Primitive* primitive,
                           int slot) {
    const auto found = state.fractals.find(primitive);
    if (found == state.fractals.end()) return;
    const Abstract::Material& material = *state.staging.materials[int(primitive->materialIndex)];
    if (material.emissionType() == Abstract::EmissionType::NONE) return;
    const SceneReadState::Statement& at = found->second;
    throw Exception::InputFormat(at.file, at.text,
                                 "emissive volume fractals are not supported: the material '" +
                                     state.slotNames[std::size_t(slot)] + "' emits light",
                                 at.line, "obj");
}

// The material a layered block names.
const Abstract::Material* layerMaterial(
    const SceneReadState& state, const MaterialRecord& record, const std::string& name,
    const std::vector<std::unique_ptr<Abstract::Material>>& made, bool& ready) {
    const auto found = state.materialByName.find(name);
    if (found == state.materialByName.end()) {
        throw Exception::InputFormat(record.layeredFile, record.layeredText,
                                     "the layered material '" + record.name +
                                         "' names the material '" + name +
                                         "', which no material file defines",
                                     record.layeredLine, "mtl");
    }
    const Abstract::Material* material = made[std::size_t(found->second)].get();
    ready = ready && material;
    return material;
}

// Makes the scene's materials in block order. A layered block is made once the materials it
// names are; blocks still waiting when nothing more can be made name each other in a cycle.
void makeMaterials(SceneReadState& state, const Abstract::Settings& settings) {
    const std::size_t count = state.materials.size();
    std::vector<std::unique_ptr<Abstract::Material>> made(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (state.materials[i].layeredBase.empty()) {
            made[i].reset(state.materials[i].create(settings, unsigned(i)));
        }
    }
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t i = 0; i < count; ++i) {
            const MaterialRecord& record = state.materials[i];
            if (made[i]) continue;
            bool ready = true;
            const Abstract::Material* base =
                layerMaterial(state, record, record.layeredBase, made, ready);
            std::vector<const Abstract::Material*> layers;
            for (const MaterialRecord::Layer& layer : record.layers) {
                layers.push_back(layerMaterial(state, record, layer.material, made, ready));
            }
            if (!ready) continue;
            auto layered = std::make_unique<LayeredMtl>(base, unsigned(i));
            for (std::size_t k = 0; k < layers.size(); ++k) {
                layered->addLayer(layers[k], ColorOrMap<float>(record.layers[k].amount));
            }
            made[i] = std::move(layered);
            progress = true;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        const MaterialRecord& record = state.materials[i];
        if (!made[i]) {
            throw Exception::InputFormat(
                record.layeredFile, record.layeredText,
                "the layered material '" + record.name +
                    "' is layered over itself through the materials it names",
                record.layeredLine, "mtl");
        }
    }
    Scene& staging = state.staging;
    staging.materials.reserve(staging.materials.size() + int(count));
    for (auto& material : made) staging.push(std::move(material));
}

// Gives every primitive its material index and makes the instances: one static identity instance
// for the included files' own group, one per "#RARAZO instance" line for instanced files' groups.
void assignMaterials(SceneReadState& state, const Abstract::Settings& settings) {
    Scene& staging = state.staging;
    makeMaterials(state, settings);
    if (!state.group && state.placements.empty()) return;

    int defaultMaterial = -1;
    auto fallback = [&] {
        if (defaultMaterial < 0) {
            defaultMaterial = staging.materials.size();
            staging.push(std::make_unique<NativeMtl>(&settings, unsigned(defaultMaterial),
                                                     XYZ(SceneReader::DEFAULT_GREY)));
        }
        return defaultMaterial;
    };
    std::vector<int> slotMaterial(state.slotNames.size(), -1);
    for (std::size_t s = 0; s < slotMaterial.size(); ++s) {
        const auto found = state.materialByName.find(state.slotNames[s]);
        if (found != state.materialByName.end()) {
            slotMaterial[s] = found->second;
        } else {
            state.warnings.push_back(state.slotWhere[s] + ": no material named '" +
                                     state.slotNames[s] + "'; the default material is used");
        }
    }
    auto assign = [&](SceneGeometryGroup& group, const std::vector<int>& primitiveSlot) {
        for (int i = 0; i < group.primitives.size(); ++i) {
            const int slot = primitiveSlot[std::size_t(i)];
            const int index = slot >= 0 && slotMaterial[std::size_t(slot)] >= 0
                                  ? slotMaterial[std::size_t(slot)]
                                  : fallback();
            group.primitives[i]->materialIndex = std::uint32_t(index);
            if (!state.fractals.empty()) refuseEmittingFractal(state, group.primitives[i], slot);
        }
    };
    if (state.group) assign(*state.group, state.primitiveSlot);
    for (const SceneReadState::InstancedFile& file : state.instancedFiles) {
        assign(*file.group, file.primitiveSlot);
    }

    // Every instance sees all materials (the fallback included), so that the material indices of
    // all groups mean the same.
    auto place = [&](SceneGeometryGroup* group) {
        auto instance = std::make_unique<SceneInstance>();
        instance->group = group;
        for (Abstract::Material* material : staging.materials) instance->materials.push(material);
        return staging.push(std::move(instance));
    };
    if (state.group) place(state.group);
    for (const SceneReadState::Placement& p : state.placements) {
        SceneInstance* instance = place(state.instancedFiles[std::size_t(p.file)].group);
        instance->tm = p.tm;
        // Samples spread over the shutter interval, blended linearly in between.
        for (const AffineTm& tm : p.motion) instance->tms.push(tm);
        instance->tmCount = std::uint32_t(p.motion.size());
    }
}

// The box of everything an OBJ file placed: its own primitives and its instances' groups.
BoundingBox<Pos> modelBounds(const SceneReadState& state) {
    BoundingBox<Pos> box;
    if (state.group) box.include(state.group->bounds());
    for (const SceneReadState::Placement& p : state.placements) {
        const BoundingBox<Pos> local = state.instancedFiles[std::size_t(p.file)].group->bounds();
        if (local.isEmpty()) continue;
        std::vector<AffineTm> tms = p.motion;
        if (tms.empty()) tms.push_back(p.tm);
        for (const AffineTm& tm : tms) {
            for (int corner = 0; corner < 8; ++corner) {
                box.include(tm * Pos(corner & 1 ? local.max.x : local.min.x,
                                     corner & 2 ? local.max.y : local.min.y,
                                     corner & 4 ? local.max.z : local.min.z));
            }
        }
    }
    return box;
}

// The camera and lighting statements of a bare model, one per line.
std::string objDefaults(const SceneReadState& state, const SceneReader::ObjOptions& options) {
    const Dir up = options.up.empty() ? DefaultView::guessUp(modelBounds(state))
                                      : DefaultView::parseUp(options.up);
    return DefaultView::camera(modelBounds(state), up, options.aspect) + "\n" +
           defaultLighting(options.environment, up) + "\n";
}

template <class T>
void reserveFor(Rarazo::Stack<T*, int>& to, const Rarazo::Stack<T*, int>& from) {
    to.reserve(to.size() + from.size());
}

// Pointers only, into reserved room: cannot throw.
template <class T>
void moveAll(Rarazo::Stack<T*, int>& from, Rarazo::Stack<T*, int>& to) {
    for (T* p : from) to.push(p);
    from.clear();
}

}  // namespace

SceneReader::Result SceneReader::read(const std::string& scnPath, Scene& scene,
                                      Abstract::Settings& settings,
                                      Rarazo::Stack<Abstract::RenderPass*, int>& passes) {
    return readFrom(scnPath, nullptr, scene, settings, passes);
}

SceneReader::Result SceneReader::readObj(const std::string& objPath, const ObjOptions& options,
                                         Scene& scene, Abstract::Settings& settings,
                                         Rarazo::Stack<Abstract::RenderPass*, int>& passes) {
    // A bad --up is refused before the model is read.
    if (!options.up.empty()) DefaultView::parseUp(options.up);
    return readFrom(objPath, &options, scene, settings, passes);
}

SceneReader::Result SceneReader::readFrom(const std::string& scnPath, const ObjOptions* obj,
                                          Scene& scene, Abstract::Settings& settings,
                                          Rarazo::Stack<Abstract::RenderPass*, int>& passes) {
    SceneReadState state;
    state.filesIncluded.push_back(scnPath);
    std::string defaults;
    if (obj) {
        ObjReader::read(scnPath, state);
        defaults = objDefaults(state, *obj);
    }
    ScnParser parser = obj ? ScnParser(scnPath + " (default view)", defaults, state, settings)
                           : ScnParser(scnPath, state, settings);
    parser.run();
    parser.finishSky();

    // An OBJ file of vertices alone gives a group without primitives: nothing to place.
    if (state.group && state.group->primitiveCount() == 0) {
        Rarazo::Stack<SceneGeometryGroup*, int> kept;
        kept.reserve(state.staging.groups.size());
        for (SceneGeometryGroup* g : state.staging.groups) {
            if (g != state.group) kept.push(g);
        }
        state.staging.groups.swap(kept);
        const std::unique_ptr<SceneGeometryGroup> dropped(std::exchange(state.group, nullptr));
    }
    assignMaterials(state, settings);
    if (!parser.hasCamera) {
        state.warnings.push_back(scnPath + ": no camera statement; the default camera is used");
    }

    Result result;
    for (const SceneReadState::Portal& p : state.portals) result.portals.push_back({p.a, p.b, p.c});
    result.warnings = std::move(state.warnings);
    result.defaults = std::move(defaults);
    result.files = std::move(state.filesIncluded);
    result.files.insert(result.files.end(), state.mtlFilesRead.begin(), state.mtlFilesRead.end());
    for (const auto& [path, index] : state.instancedByPath) result.files.push_back(path);
    for (const std::string& file : state.textures.files()) result.files.push_back(file);

    // Everything that can fail is done; hand the staged objects over.
    Scene& staging = state.staging;
    reserveFor(scene.groups, staging.groups);
    reserveFor(scene.instances, staging.instances);
    reserveFor(scene.materials, staging.materials);
    reserveFor(scene.lights, staging.lights);
    reserveFor(scene.maps, staging.maps);
    scene.portals.reserve(scene.portals.size() + result.portals.size());
    passes.reserve(passes.size() + int(state.passes.size()));
    if (parser.hasCamera) scene.camera = parser.camera;
    if (parser.hasSun) scene.sun = parser.worldSun();
    scene.environmentFrame = parser.frame;
    if (parser.hasEnvironment) scene.environment = parser.environment;
    moveAll(staging.groups, scene.groups);
    moveAll(staging.instances, scene.instances);
    moveAll(staging.materials, scene.materials);
    moveAll(staging.lights, scene.lights);
    moveAll(staging.maps, scene.maps);
    for (auto& pass : state.passes) Rarazo::pushOwned(passes, std::move(pass));
    for (const Portal& p : result.portals) scene.portals.push_back({p.a, p.b, p.c});
    return result;
}
