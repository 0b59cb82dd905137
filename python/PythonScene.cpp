#include "python/PythonScene.h"

#include <stdexcept>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "components/renderPasses/AbstractRenderPass.h"
#include "host/PassList.h"
#include "host/RenderCommand.h"
#include "host/SceneReader.h"
#include "host/SettingsStore.h"
#include "python/RenderFrame.h"
#include "python/RenderSettings.h"

namespace {

// Reads the files of `scene` into the scene, settings and passes given: a scene file, or a bare
// model framed for an image of the settings' shape.
SceneReader::Result readFiles(const PythonScene& scene, Scene& into, SettingsStore& settings,
                              Rarazo::Stack<Abstract::RenderPass*, int>& passes) {
    if (!isObjScene(scene.path)) {
        if (!scene.up.empty() || !scene.environment.empty()) {
            throw Exception::IllegalSettings(
                std::string(!scene.up.empty() ? "up" : "environment") +
                " applies to a bare .obj model, not to the scene file " + scene.path);
        }
        return SceneReader::read(scene.path, into, settings, passes);
    }
    SceneReader::ObjOptions options;
    options.up = scene.up;
    options.environment = scene.environment;
    options.aspect = float(settings.getInt(PropertyId::IMAGE_WIDTH)) /
                     float(std::max(1, settings.getInt(PropertyId::IMAGE_HEIGHT)));
    return SceneReader::readObj(scene.path, options, into, settings, passes);
}

}  // namespace

PythonScene::PythonScene() : built(std::make_shared<SceneBuilder>()) {}

PythonScene PythonScene::load(const std::string& path, const std::string& up,
                              const std::string& environment) {
    PythonScene loaded;
    loaded.path = path;
    loaded.up = up;
    loaded.environment = environment;
    if (path.empty()) throw std::invalid_argument("path: the scene's file name is empty");
    SettingsStore settings;
    Scene scene;
    PassList passes;
    SceneReader::Result read = readFiles(loaded, scene, settings, passes.passes);
    for (const PropertyDescriptor* d : settings.changedFromDefault()) {
        loaded.configured.emplace_back(d->name, settings.get(d->id));
    }
    loaded.files = std::move(read.files);
    loaded.warnings = std::move(read.warnings);
    return loaded;
}

SceneBuilder& PythonScene::builder() {
    if (isLoaded()) {
        throw std::logic_error("the scene was read from " + path +
                               "; only a scene made by Scene() is built piece by piece");
    }
    // A render in progress reads the builder it was given; this scene changes a copy of its own.
    if (built.use_count() > 1) built = std::make_shared<SceneBuilder>(*built);
    return *built;
}

void PythonScene::fill(RenderFrame& frame, const RenderSettings& settings) const {
    if (!isLoaded()) {
        // As the reader says of a scene file without a camera statement.
        if (!built->hasCamera()) {
            frame.logger.log("the scene has no camera (set_camera); the default camera is used",
                             LOG_ERROR);
        }
        settings.apply(frame.settings);
        built->build(frame.scene, frame.settings, frame.passes);
        return;
    }
    frame.logger.setRenderPhase(PHASE_SCENE_PARSING);
    // A bare model is framed for the image's shape, so the call's settings come first for it (and
    // again after, as the command line applies them).
    if (isObjScene(path)) settings.apply(frame.settings);
    SceneReader::Result read = readFiles(*this, frame.scene, frame.settings, frame.passes);
    for (const std::string& warning : read.warnings) frame.logger.log(warning, LOG_ERROR);
    frame.inputs = std::move(read.files);
    settings.apply(frame.settings);
}
