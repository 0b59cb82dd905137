#include "core/RenderSession.h"

#include <cmath>
#include <memory>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "components/AbstractCamera.h"
#include "components/AbstractRandomSampler.h"
#include "components/directLighting/AbstractDirectLightingSolver.h"
#include "components/directLighting/LightingEngine.h"
#include "components/gi/AbstractGiSolver.h"
#include "components/gi/Integrator.h"
#include "components/renderPasses/AbstractRenderPass.h"
#include "core/ComponentsFactory.h"
#include "core/Context.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "scene/geometry/AbstractAccStructure.h"
#include "scene/geometry/InstancesBvh.h"
#include "scene/geometry/RayHit.h"
#include "scene/geometry/ShadowTransmittance.h"
#include "scene/geometry/primitives/Scene.h"
#include "scene/lights/AbstractEnviroLight.h"
#include "scene/materials/maps/AbstractMap.h"
#include "structs/colors/ColorTransform.h"

namespace {

// Angle (radians) of the fixed deviation limit used where no setting applies.
constexpr float FIXED_ANGLE = 1.5629424f;

void trig(float angle, float out[3]) {
    out[0] = std::cos(angle);
    out[1] = std::sin(angle);
    out[2] = out[0];
}

}  // namespace

RenderSession::RenderSession(Context* ctx)
    : SessionView(ctx->settings, ctx->frameBuffer, ctx->logger, &ctx->abort),
      context(ctx),
      scene(ctx->scene),
      visualizer(ctx->visualizer) {
    sampleSubset = ctx->sampleSubset;
    betweenPasses = ctx->betweenPasses;
}

RenderSession::~RenderSession() {
    for (int i = 0; i < renderPasses.size(); ++i) delete renderPasses[i];
    pixelSampler.reset();
    camera.reset();
    lighting.reset();
}

void RenderSession::build() {
    if (logger) inertSettings.check(*settings, *logger);
    lighting = std::make_unique<LightingEngine>();

    colorMapping = buildColorMapping(settings);
    // The frame buffer displays and dumps through the session's mapping: without it the
    // colorMapping.* settings (exposure, white point, gamma) would change nothing a user sees.
    if (frameBuffer) frameBuffer->colorMapping = colorMapping;

    maxDepth = settings->getInt(PropertyId::RAYCASTER_MAX_DEPTH);
    float exit[3];
    settings->getVec3(PropertyId::COLOR_EXIT, exit);
    exitColor = rgbToXyz(Rgb(exit[0], exit[1], exit[2]));
    minDepth = settings->getInt(PropertyId::RAYCASTER_MIN_DEPTH);
    doShading = settings->getBool(PropertyId::DO_SHADING);
    alphaAlwaysSolid = settings->getBool(PropertyId::ALPHA_ALWAYS_SOLID);

    // Shutter [offset - duration / 2, offset + duration / 2]; at the defaults the start is
    // exactly 0 and the length 1, so that the mapping leaves every time as drawn.
    shutterLength = settings->getFloat(PropertyId::MB_DURATION);
    shutterStart = settings->getFloat(PropertyId::MB_OFFSET) - 0.5f * shutterLength;

    static constexpr int USE[3] = {PropertyId::SCENE_BG_OVER_USE_DIRECT,
                                   PropertyId::SCENE_BG_OVER_USE_REFLECT,
                                   PropertyId::SCENE_BG_OVER_USE_REFRACT};
    static constexpr int COLOR[3] = {PropertyId::SCENE_BG_OVER_DIRECT,
                                     PropertyId::SCENE_BG_OVER_REFLECT,
                                     PropertyId::SCENE_BG_OVER_REFRACT};
    for (int view = 0; view < 3; ++view) {
        overridesBackground[view] = settings->getBool(USE[view]);
        float rgb[3];
        settings->getVec3(COLOR[view], rgb);
        backgroundOverride[view] = rgbToXyz(Rgb(rgb[0], rgb[1], rgb[2]));
    }

    scene->prepareForRendering();
    const bool filterTextures = settings->getBool(PropertyId::TEXTURES_FILTER);
    for (Abstract::Map* map : scene->maps) map->setFiltering(filterTextures);

    invPathSamples = std::min(1.f / float(settings->getInt(PropertyId::PATHTRACING_SAMPLES)), 0.5f);

    sceneBounds = computeSceneBounds(*scene);

    pixelSampler = ComponentsFactory::createRandomSampler(*this);

    sceneDiagonal = length(sceneBounds.diagonal());
    scene->sceneDiagonal = sceneDiagonal;

    const Pixel resolution(settings->getInt(PropertyId::IMAGE_WIDTH),
                           settings->getInt(PropertyId::IMAGE_HEIGHT));
    camera = ComponentsFactory::getCamera(resolution, renderRegion(*settings), scene->camera, false);

    createGiSolvers();

    accStructure = nullptr;
    instancesStructure = nullptr;

    trig(FIXED_ANGLE, fixedAngleTrig);
    trig(settings->getFloat(PropertyId::SYSTEM_MAX_NORMAL_DEV) * 1.5707964f, normalDevTrig);

    // The passes change hands last: a build that fails leaves them with the host, which may try
    // again. From here on the session owns them and the context forgets them, so that they are
    // destroyed exactly once.
    renderPasses = std::move(context->renderPasses);
    context->renderPasses.clear();
}

Bucket RenderSession::renderRegion(const Abstract::Settings& settings) {
    const int width = settings.getInt(PropertyId::IMAGE_WIDTH);
    const int height = settings.getInt(PropertyId::IMAGE_HEIGHT);
    const Bucket asked(settings.getInt(PropertyId::IMAGE_REGION_START_X),
                       settings.getInt(PropertyId::IMAGE_REGION_START_Y),
                       settings.getInt(PropertyId::IMAGE_REGION_END_X),
                       settings.getInt(PropertyId::IMAGE_REGION_END_Y));
    const Bucket region(std::max(asked.start.x, 0), std::max(asked.start.y, 0),
                        std::min(asked.end.x, width), std::min(asked.end.y, height));
    if (region.isEmpty()) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "the render region (%d, %d)-(%d, %d) lies outside the %d x %d image "
                      "(image.region.startX/startY/endX/endY)",
                      asked.start.x, asked.start.y, asked.end.x, asked.end.y, width, height);
        throw Exception::IllegalSettings(text);
    }
    return region;
}

void RenderSession::createGiSolvers() {
    integrator = std::make_unique<Integrator>(*this);
    std::unique_ptr<Abstract::PrimaryGiSolver> primary =
        ComponentsFactory::createPrimaryGiSolver(*this);
    std::unique_ptr<Abstract::SecondaryGiSolver> secondary;
    if (primary->needsSecondarySolver()) {
        secondary = ComponentsFactory::createSecondaryGiSolver(*this);
    }
    lighting->setGiSolvers(std::move(primary), std::move(secondary));
}

LightingEngine::Setup RenderSession::lightingSetup() {
    LightingEngine::Setup setup;
    setup.settings = settings;
    setup.scene = scene;
    setup.logger = logger;
    setup.camera = camera.get();
    setup.host = this;
    setup.sceneBounds = sceneBounds;
    setup.aborted = [this] { return aborted(); };
    setup.makeEnvironment = [this] { return ComponentsFactory::createEnviroLight(*this); };
    setup.makeSun = [this] { return ComponentsFactory::createSunLight(*this); };
    setup.makeDirectSolver = [this] { return ComponentsFactory::createDirectSolver(*this); };
    return setup;
}

BoundingBox<Pos> RenderSession::computeSceneBounds(const Scene& scene) {
    BoundingBox<Pos> bounds;
    for (int i = 0; i < scene.instances.size(); ++i) {
        const SceneInstance& instance = *scene.instances[i];
        if (!instance.group || instance.group->primitiveCount() == 0) continue;
        bounds.include(instance.worldBounds());
    }
    if (bounds.isEmpty()) bounds = BoundingBox<Pos>(Pos::NEGATIVE_ONES, Pos::ONES);
    return bounds;
}

namespace {
// Stands in for the placement of a group that no instance places: identity, no materials.
const SceneInstance NO_INSTANCE;
}  // namespace

bool RenderSession::intersect(float time, const LimitedRay& ray, RayHit& hit) const {
    if (instancesStructure) return instancesStructure->intersect(time, ray, hit);
    if (!accStructure) return false;
    if (!accStructure->intersect(time, ray, hit)) return false;
    hit.instance = rootInstance ? rootInstance : &NO_INSTANCE;
    hit.group = scene->groups[0];
    return true;
}

HitGeometry RenderSession::worldHit(float time, const RayHit& hit) const {
    HitGeometry local = hit.geometry;
    hit.primitive->finalize(time, *hit.group, local);
    if (!hit.instance->isAnimated() && hit.instance->tm == AffineTm::IDENTITY) return local;
    return ShadowTransmittance::toWorld(local, hit.instance->transformAt(time));
}

XYZ RenderSession::transmittance(float time, const LimitedRay& ray) const {
    if (instancesStructure) return instancesStructure->getTransmittance(time, ray, NO_INSTANCE);
    if (!accStructure) return XYZ::WHITE;
    return accStructure->getTransmittance(time, ray, rootInstance ? *rootInstance : NO_INSTANCE);
}

void RenderSession::shadeSurface(Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result) const {
    integrator->shadeSurface(ctx, result);
}
