#pragma once

#include <string>

#include "api/PropertyDescriptor.h"
#include "bench/support/NullLogger.h"
#include "components/renderPasses/AbstractRenderPass.h"
#include "core/ComponentsFactory.h"
#include "core/Context.h"
#include "core/RivavoDizo.h"
#include "host/SceneReader.h"
#include "host/SettingsStore.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "scene/geometry/InstancesBvh.h"
#include "scene/geometry/primitives/Scene.h"

/// A scene file read as the command line reads it, with the context an engine renders it from.
/// Sessions are opened and closed by the benchmark; the acceleration structures the first one
/// builds stay in the context for the next.
struct SceneFileSession {
    explicit SceneFileSession(const std::string& path) {
        PropertyDescriptor::init();
        SceneReader::read(path, scene, settings, context.renderPasses);
        context.scene = &scene;
        context.settings = &settings;
        context.logger = &logger;
        context.frameBuffer = &frameBuffer;
    }
    ~SceneFileSession() {
        engine.endSession();
        for (Abstract::RenderPass* pass : context.renderPasses) delete pass;
        delete context.instancesStructure;
        delete context.accStructure;
    }
    SceneFileSession(const SceneFileSession&) = delete;
    SceneFileSession& operator=(const SceneFileSession&) = delete;

    void setInt(int id, int value) { settings.set(id, PropertyValue::ofInt(value)); }

    /// Shapes the frame buffer by the current settings and opens a session.
    void begin() {
        frameBuffer.initFb(&settings, context.renderPasses,
                           ComponentsFactory::createImageFilter(settings));
        engine.beginSession(&context);
    }

    SettingsStore settings;
    Scene scene;
    FrameBuffer frameBuffer;
    NullLogger logger;
    Context context;
    RivavoDizo engine;
};
