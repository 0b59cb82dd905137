#include "misc/io/SceneExporter.h"

#include <cmath>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "api/AbstractLogger.h"
#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "components/CameraData.h"
#include "components/renderPasses/AbstractRenderPass.h"
#include "core/Context.h"
#include "misc/io/ConfParser.h"
#include "misc/io/ExactLine.h"
#include "misc/io/FileWriter.h"
#include "misc/io/ImageFiles.h"
#include "misc/io/ObjExporter.h"
#include "misc/sky/SkyModel.h"
#include "scene/geometry/primitives/Scene.h"
#include "scene/materials/LayeredMtl.h"
#include "scene/materials/maps/EnvironmentMap.h"
#include "scene/materials/maps/SkyMap.h"
#include "structs/colors/ColorTransform.h"
#include "utils/MathConstants.h"

namespace {

constexpr float TIME = ObjExporter::EXPORT_TIME;
/// Name of the environment map written beside the main file.
constexpr const char* ENVIRO_MAP = "__ENVIRO.exr";
/// Cosine above which a rolled image axis counts as the camera's own.
constexpr float SAME_AXIS = 1.f - 1e-5f;

std::string inDirectory(const std::string& directory, const std::string& file) {
    if (directory.empty()) return file;
    return (std::filesystem::path(directory) / file).string();
}

void writeVector(FileWriter& out, float x, float y, float z) { out.exact(x, y, z); }
void writePoint(FileWriter& out, const Pos& p) { writeVector(out, p.x, p.y, p.z); }
void writeDir(FileWriter& out, const Dir& d) { writeVector(out, d.x, d.y, d.z); }
void writeColor(FileWriter& out, const XYZ& c) {
    const Rgb rgb = xyzToRgb(c);
    writeVector(out, rgb.r, rgb.g, rgb.b);
}
void writeScalar(FileWriter& out, float v) { out.exact(v); }
// Equal components (-0 and +0 alike: a zero's sign changes no ray).
bool same(const Dir& a, const Dir& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Restores the settings' exportOnly whatever happens while the configuration is written.
class ExportOnlyOff {
public:
    explicit ExportOnlyOff(Abstract::Settings& settings)
        : settings(settings), previous(settings.get(PropertyId::EXPORT_ONLY)) {
        settings.set(PropertyId::EXPORT_ONLY, PropertyValue::ofBool(false));
    }
    ~ExportOnlyOff() { settings.set(PropertyId::EXPORT_ONLY, previous); }
    ExportOnlyOff(const ExportOnlyOff&) = delete;
    ExportOnlyOff& operator=(const ExportOnlyOff&) = delete;

private:
    Abstract::Settings& settings;
    PropertyValue previous;
};

void writeMtl(const Scene& scene, const std::string& path) {
    // The scene's materials, then those that layered materials name and the scene does not list.
    std::vector<const Abstract::Material*> all(scene.materials.begin(), scene.materials.end());
    std::unordered_map<const Abstract::Material*, int> index;
    for (std::size_t i = 0; i < all.size(); ++i) index.emplace(all[i], int(i));
    const auto indexOf = [&](const Abstract::Material* m) {
        const auto [it, added] = index.emplace(m, int(all.size()));
        if (added) all.push_back(m);
        return it->second;
    };

    FileWriter out;
    out.openReplacing(path);
    out << "# Rarazo scene -> mtl with extensions export" << EOL;
    out << "# comments starting with #RARAZO are interpreted by Rarazo" << EOL;
    for (std::size_t i = 0; i < all.size(); ++i) {
        out.printf("newmtl material_%lld", static_cast<long long>(i));
        out << EOL;
        all[i]->exportMtl(path, out);
        // A layered material writes its base's lines for other readers; this engine's reader
        // rebuilds the stack from the materials these lines name.
        if (const auto* layered = dynamic_cast<const LayeredMtl*>(all[i])) {
            out << "#RARAZO layered material_" << indexOf(layered->base) << EOL;
            for (const LayeredMtl::Layer& layer : layered->layers) {
                out << "#RARAZO layer ";
                out.exact(layer.amount.value) << " material_" << indexOf(layer.material) << EOL;
            }
        }
    }
    out.commit();
}

// The statement of an analytic sky; the parameters it has no words for keep their defaults.
void writeSky(FileWriter& out, const SkyParams& sky) {
    static const char* const MODELS[] = {"preetham", "rawafake", "hosek"};
    out << "sky " << MODELS[sky.model] << " turbidity ";
    writeScalar(out, sky.turbidity);
    out << " intensity ";
    writeScalar(out, sky.intensity);
    if (sky.groundFromSky) {
        out << " groundFromSky" << EOL;
        return;
    }
    out << " ground ";
    writeVector(out, sky.groundColour.r, sky.groundColour.g, sky.groundColour.b);
    out << EOL;
}

// The `rotation` in degrees that the reader turns back into exactly `radians`.
float rotationDegrees(float radians) {
    const float degrees = float(double(radians) * 180.0 / double(PI));
    float down = degrees, up = degrees;
    for (int step = 0; step < 4; ++step) {
        if (down * PI / 180.f == radians) return down;
        if (up * PI / 180.f == radians) return up;
        down = std::nextafter(down, -INFINITY);
        up = std::nextafter(up, INFINITY);
    }
    return degrees;
}

void writeEnvironment(FileWriter& out, const ColorOrMap<XYZ>& environment,
                      const std::string& directory) {
    // A sky is written as its statement, which rebuilds it exactly; its picture would only be a
    // coarse stand-in.
    const auto* sky = environment.hasMap() ? dynamic_cast<const SkyMap*>(environment.map) : nullptr;
    if (sky && unsigned(sky->model().parameters().model) < 3u) {
        return writeSky(out, sky->model().parameters());
    }

    out << "enviro color ";
    writeColor(out, environment.value);
    out << EOL;
    ExactLine::color(out, "enviroColor", environment.value);
    if (!environment.hasMap()) return;
    Rarazo::Bitmap<XYZ> pixels;
    environment.map->getBitmap(pixels);  // the multiplier applied
    saveExr(pixels, inDirectory(directory, ENVIRO_MAP));
    out << "enviro texmap " << ENVIRO_MAP;
    const auto* image = dynamic_cast<const EnvironmentMap*>(environment.map);
    if (image && image->rotationRadians() != 0.f) {
        out << " rotation ";
        writeScalar(out, rotationDegrees(image->rotationRadians()));
    }
    out << EOL;
}

// Whether the sun is the Hosek-Wilkie disk a colourless sun statement takes from the scene's
// sky, and then the intensity that statement must give so that the reader makes the same sun
// again: the one factor (found to the last bit) by which the model's colour becomes the sun's.
bool skyIntensity(const Scene& scene, float& intensity) {
    const Scene::Sun& sun = scene.sun;
    const ColorOrMap<XYZ>& environment = scene.environment;
    const auto* sky = environment.hasMap() ? dynamic_cast<const SkyMap*>(environment.map) : nullptr;
    if (!sky || !sun.flags[Scene::Sun::TEXTURED] || sky->model().parameters().model != 2) {
        return false;
    }
    const Rgb model = SkyModel::getSunColor(scene.environmentFrame.toLocal(sun.direction),
                                            &sky->model().parameters(), sun.size);
    if (!(model.g > 0.f)) return false;
    const auto makes = [&](float k) {
        const XYZ c = rgbToXyz(model * k);
        return c.x == sun.color.x && c.y == sun.color.y && c.z == sun.color.z;
    };
    float k = xyzToRgb(sun.color).g / model.g;
    for (int step = 0; step < 4 && !makes(k); ++step) {
        k = std::nextafter(k, step % 2 ? 0.f : 2.f * k + 1.f);
    }
    if (!makes(k)) return false;
    intensity = k;
    return true;
}

void writeMain(const std::string& name, const Scene& scene,
               const Rarazo::Stack<Abstract::RenderPass*, int>& passes,
               const std::string& directory) {
    FileWriter out;
    out.openReplacing(inDirectory(directory, name + ".scn"));
    out << "# Automatic Rarazo scene export - main file" << EOL;
    out << "# comments start with #" << EOL;
    out << EOL;
    out << "include conf " << name << ".conf" << EOL;
    out << "include mtl  " << name << ".mtl" << EOL;
    out << "include obj " << name << ".obj" << EOL;
    out << EOL;

    SceneExporter::writeCamera(out, scene.camera);

    // The environment's frame turns the statements after it; then the environment, as a sun
    // that takes its colour from the sky follows the sky.
    if (scene.environmentFrame.isTurned()) {
        out << "up " << scene.environmentFrame.zenithName() << EOL;
    }
    writeEnvironment(out, scene.environment, directory);

    // The lighting engine makes a sun light only with both flags.
    const Scene::Sun& sun = scene.sun;
    if (sun.flags[Scene::Sun::ENABLED] && sun.flags[Scene::Sun::LIGHTS]) {
        out << "sun dirTo ";
        writeDir(out, sun.direction);
        float intensity = 0.f;
        const bool fromSky = skyIntensity(scene, intensity);
        if (fromSky) {
            // The Hosek-Wilkie disk is made again from the sky by the reader.
            out << " intensity ";
            writeScalar(out, intensity);
        } else {
            out << " color ";
            writeColor(out, sun.color);
        }
        out << " halfAngleSize ";
        writeScalar(out, sun.size);
        out << EOL;
        if (!fromSky) ExactLine::color(out, "sunColor", sun.color);
        // The reader normalises the direction it is given.
        const Dir d = sun.direction;
        if (!same(normalize(d), d)) {
            out << "#RARAZO exact sunDirection ";
            writeDir(out, d);
            out << EOL;
        }
    }

    for (const Abstract::RenderPass* pass : passes) pass->writeLine(out);

    for (const Scene::Portal& portal : scene.portals) {
        out << "Portal (";
        writePoint(out, portal.a);
        out << "), (";
        writePoint(out, portal.b);
        out << "), ( ";
        writePoint(out, portal.c);
        out << ")" << EOL;
    }
    out.commit();
}

}  // namespace

float SceneExporter::rollOf(const Dir& w, const Dir& up) {
    Dir right0, up0;
    CameraData::rolledAxes(w, 0.f, right0, up0);
    const float roll = std::atan2(dot(up, right0), dot(up, up0));
    return std::isfinite(roll) ? roll : 0.f;
}

void SceneExporter::writeCamera(FileWriter& out, const CameraData& camera) {
    const Pos origin = camera.origin.at(TIME);
    const Pos target = camera.target.at(TIME);
    const Dir w = normalize(target - origin);

    out << "camera ";
    if (camera.type == CameraData::ORTHOGONAL) {
        const float roll = rollOf(w, camera.up.at(TIME));
        out << "ortho origin ";
        writePoint(out, origin);
        out << " target ";
        writePoint(out, target);
        out << " roll ";
        writeScalar(out, roll);
        out << " width ";
        writeScalar(out, camera.orthoWidth.at(TIME));
        out << EOL;
        writeExactAxes(out, camera, roll, false);
        return;
    }

    const Dir horizontal = camera.horizontal.at(TIME);
    const Dir vertical = camera.vertical.at(TIME);
    const float roll = rollOf(w, vertical);
    Dir right, up;
    CameraData::rolledAxes(w, roll, right, up);
    // Comparisons are false for NaN: undefined axes take the explicit form.
    const bool rolled =
        dot(normalize(horizontal), right) > SAME_AXIS && dot(normalize(vertical), up) > SAME_AXIS;

    out << (rolled ? "perspective origin " : "generalPlane origin ");
    writePoint(out, origin);
    out << " target ";
    writePoint(out, target);
    if (rolled) {
        out << " roll ";
        writeScalar(out, roll);
    } else {
        out << " xVect ";
        writeDir(out, horizontal);
        out << " yVect ";
        writeDir(out, vertical);
    }
    out << " fov ";
    writeScalar(out, camera.fov.at(TIME));
    out << " focalDist ";
    writeScalar(out, camera.focusDistance.at(TIME));
    // The lens, so that an exported scene keeps its depth of field; without it the line is the
    // plain pinhole statement.
    if (camera.dofEnabled) {
        out << " fStop ";
        writeScalar(out, camera.fStop);
        out << " filmWidth ";
        writeScalar(out, camera.filmWidth);
        if (camera.bokehEnabled && camera.bokehImage.width() * camera.bokehImage.height() == 0) {
            out << " bokehBlades " << camera.bokehBlades;
        }
    }
    out << EOL;
    writeExactAxes(out, camera, rolled ? roll : 0.f, !rolled);
}

void SceneExporter::writeExactAxes(FileWriter& out, const CameraData& camera, float roll,
                                   bool generalPlane) {
    // The reader's axes: those of the roll about its view direction, or the plane's as given.
    const Pos origin = camera.origin.at(TIME);
    const Pos target = camera.target.at(TIME);
    Dir right, up;
    CameraData::rolledAxes(CameraData::viewDirection(origin, target), roll, right, up);
    const Dir horizontal = camera.horizontal.at(TIME);
    const Dir vertical = camera.vertical.at(TIME);
    const auto exact = [&](const char* name, const Dir& value, const Dir& read) {
        if (same(value, read)) return;
        out << "#RARAZO exact " << name << ' ';
        writeDir(out, value);
        out << EOL;
    };
    exact("cameraHorizontal", horizontal, generalPlane ? horizontal : right);
    exact("cameraVertical", vertical, generalPlane ? vertical : up);
    exact("cameraUp", camera.up.at(TIME), up);
}

void SceneExporter::exportScene(const std::string& name, Context& context,
                                const Rarazo::Stack<Abstract::RenderPass*, int>& passes,
                                const std::string& directory) {
    const Scene& scene = *context.scene;
    if (context.logger) context.logger->log("Exporting mtl+conf", LOG_PROGRESS);
    writeMtl(scene, inDirectory(directory, name + ".mtl"));
    {
        const ExportOnlyOff off(*context.settings);
        ConfParser::writeValues(*context.settings, inDirectory(directory, name + ".conf"));
    }
    writeMain(name, scene, passes, directory);
    ObjExporter::write(scene, inDirectory(directory, name + ".obj"), context.logger);
}
