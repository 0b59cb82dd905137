#include "core/ComponentsFactory.h"

#include <cstdio>
#include <memory>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "components/BucketRenderer.h"
#include "components/CameraData.h"
#include "components/ProgressiveRenderer.h"
#include "components/cameras/OrthogonalCamera.h"
#include "components/cameras/PerspectiveCamera.h"
#include "components/directLighting/CombinedDirectSolver.h"
#include "components/directLighting/LightTreeSolver.h"
#include "components/filters/BoxImageFilter.h"
#include "components/filters/ConeImageFilter.h"
#include "components/filters/GaussianImageFilter.h"
#include "components/filters/LanczosImageFilter.h"
#include "components/filters/MitchellImageFilter.h"
#include "components/filters/NoImageFilter.h"
#include "components/filters/TentImageFilter.h"
#include "components/gi/NoGiSolver.h"
#include "components/gi/PathtracingGiSolver.h"
#include "components/gi/hdCache/HdCacheGiSolver.h"
#include "components/gi/photonMap/PhotonMapGiSolver.h"
#include "components/gi/vpl/VplGiSolver.h"
#include "components/particles/LightTracerRenderer.h"
#include "components/particles/PathtracingRenderer.h"
#include "components/particles/PpmRenderer.h"
#include "components/particles/VcmRenderer.h"
#include "components/particles/VplRenderer.h"
#include "components/samplers/AdaptiveSampler.h"
#include "components/samplers/Alpha3Sampler.h"
#include "components/samplers/Deterministic5dSampler.h"
#include "components/samplers/FrameBufferColors.h"
#include "components/samplers/PerPixelRandomSampler.h"
#include "components/samplers/ScalableDeterministic5dSampler.h"
#include "components/samplers/ScalableDeterministicOptimalSampler.h"
#include "components/samplers/ScalableDeterministicPathtracingSampler.h"
#include "components/samplers/SharedRandomSampler.h"
#include "components/samplers/ShirleyRng.h"
#include "components/samplers/TeaTemplate.h"
#include "core/Exception.h"
#include "core/RenderSession.h"
#include "misc/platform/Memory.h"
#include "scene/geometry/NaiveStructureBuilder.h"
#include "scene/geometry/SahBvhBuilder.h"
#include "scene/geometry/embree/EmbreeBvhBuilder.h"
#include "scene/geometry/primitives/Scene.h"
#include "scene/lights/EnviroLight.h"

// Throw sites are named by the line of their switch in the engine's error contract; hosts and
// support scripts match on these texts.
namespace {

constexpr const char* HERE = "core/ComponentsFactory";

[[noreturn]] void unsupported(int line) { Exception::todoAt(HERE, line); }

}  // namespace

std::unique_ptr<Abstract::PrimaryGiSolver> ComponentsFactory::createPrimaryGiSolver(
    RenderSession& session) {
    switch (session.settings->getInt(PropertyId::GI_PRIMARY_SOLVER)) {
        case 0: return std::make_unique<NoGiSolver>(session);
        case 1: return std::make_unique<PathtracingGiSolver>(session);
        case 2: return std::make_unique<PhotonMapGiSolver>(session, true);
        case 3: return std::make_unique<HdCacheGiSolver>(session, true);
        case 4: return std::make_unique<VplGiSolver>(session, 0);
        default: unsupported(70);
    }
}

std::unique_ptr<Abstract::SecondaryGiSolver> ComponentsFactory::createSecondaryGiSolver(
    RenderSession& session) {
    switch (session.settings->getInt(PropertyId::GI_SECONDARY_SOLVER)) {
        case 0: return std::make_unique<NoGiSolver>(session);
        case 1: return std::make_unique<PathtracingGiSolver>(session);
        case 2: return std::make_unique<PhotonMapGiSolver>(session, false);
        case 3: return std::make_unique<HdCacheGiSolver>(session, false);
        case 4: return std::make_unique<VplGiSolver>(session, 0);
        default: unsupported(88);
    }
}

std::unique_ptr<Abstract::Camera> ComponentsFactory::getCamera(Pixel resolution, Bucket region,
                                                               const CameraData& data, bool noDof) {
    switch (data.type) {
        case CameraData::ORTHOGONAL:
            return std::make_unique<OrthogonalCamera>(resolution, region, data);
        case CameraData::PERSPECTIVE:
            if (data.dofEnabled && !noDof) {
                if (!data.bokehEnabled) {
                    return std::make_unique<PerspectiveCamera<CircleDof>>(resolution, region, data);
                }
                if (data.bokehImage.width() * data.bokehImage.height() == 0) {
                    return std::make_unique<PerspectiveCamera<BokehDof>>(resolution, region, data);
                }
                return std::make_unique<PerspectiveCamera<ImgBokehDof>>(resolution, region, data);
            }
            return std::make_unique<PerspectiveCamera<NoDof>>(resolution, region, data);
        default: unsupported(113);
    }
}

std::unique_ptr<Abstract::StructureBuilder> ComponentsFactory::createStructureBuilder(
    RenderSession& session, int firstGroupPrimitives) {
    const int value = session.settings->getInt(PropertyId::ACCELERATION_STRUCTURE);
    if (firstGroupPrimitives < 16) return std::make_unique<NaiveStructureBuilder>();
    switch (value) {
        case 0: return std::make_unique<NaiveStructureBuilder>();
        case 1: return std::make_unique<SahBvhBuilder>();
        case 2:
        case 3:
        case 4:
        case 5: return std::make_unique<EmbreeBvhBuilder>();
        default: unsupported(133);
    }
}

std::unique_ptr<Abstract::Renderer> ComponentsFactory::createRenderer(RenderSession& session) {
    std::unique_ptr<Abstract::Renderer> renderer = createAnyRenderer(session);
    if (session.sampleSubset.active() && !renderer->rendersSampleSubsets()) {
        throw Exception::IllegalSettings(
            "renderer " + std::to_string(session.settings->getInt(PropertyId::RENDERER)) +
            " cannot render a share of the samples; renderers 1 (light tracing) and 2 "
            "(progressive) can");
    }
    return renderer;
}

std::unique_ptr<Abstract::Renderer> ComponentsFactory::createAnyRenderer(RenderSession& session) {
    switch (session.settings->getInt(PropertyId::RENDERER)) {
        case 0:
            return std::make_unique<BucketRenderer<>>(
                &session, [&session] { return createAaSampler(session); });
        case 1: return std::make_unique<LightTracerRenderer>(&session);
        case 2: return std::make_unique<ProgressiveRenderer<>>(&session);
        case 3: return std::make_unique<VcmRenderer>(&session);
        case 4: return std::make_unique<PathtracingRenderer>(&session);
        case 5: return std::make_unique<VplRenderer>(&session);
        case 6: return std::make_unique<PpmRenderer>(&session);
        default: unsupported(155);
    }
}

std::unique_ptr<Abstract::Sampler> ComponentsFactory::createAaSampler(RenderSession& session) {
    switch (session.settings->getInt(PropertyId::AA_SAMPLER)) {
        // Without a frame buffer there are no colours to compare: every level samples every
        // pixel.
        case 0:
            if (!session.frameBuffer)
                return std::make_unique<AdaptiveSampler>(*session.settings, nullptr);
            return std::make_unique<AdaptiveSampler>(
                *session.settings, std::make_unique<FrameBufferColors>(*session.frameBuffer));
        default: unsupported(164);
    }
}

std::unique_ptr<Abstract::ImageFilter> ComponentsFactory::createImageFilter(
    const Abstract::Settings& settings) {
    switch (settings.getInt(PropertyId::IMAGE_FILTER)) {
        case 0: return std::make_unique<NoImageFilter>();
        case 1: return std::make_unique<BoxImageFilter>(FilterExtent::fromSettings(settings));
        case 2: return std::make_unique<TentImageFilter>(FilterExtent::fromSettings(settings));
        case 3: return std::make_unique<ConeImageFilter>(FilterExtent::fromSettings(settings));
        case 4: return std::make_unique<GaussianImageFilter>(settings);
        case 5: return std::make_unique<MitchellImageFilter>(settings);
        case 6: return std::make_unique<LanczosImageFilter>(FilterExtent::fromSettings(settings));
        default: unsupported(185);
    }
}

std::unique_ptr<Abstract::DirectLightingSolver> ComponentsFactory::createDirectSolver(
    RenderSession& session) {
    switch (session.settings->getInt(PropertyId::DIRECT_LIGHT_SOLVER)) {
        case 0: return std::make_unique<CombinedDirectSolver>(*session.settings);
        case 1: return std::make_unique<LightTreeSolver>();
        default: unsupported(196);
    }
}

namespace {

// The scene's bounding sphere, which environment lights place their far points and photon
// disks on.
void boundingSphere(const RenderSession& session, Pos& center, float& radius) {
    const BoundingBox<Pos>& box = session.sceneBounds;
    center = box.min + box.diagonal() * 0.5f;
    radius = 0.5f * length(box.diagonal());
}

}  // namespace

std::unique_ptr<Abstract::EnviroLight> ComponentsFactory::createEnviroLight(
    RenderSession& session) {
    const ColorOrMap<XYZ>& environment = session.scene->environment;
    const EnviroFrame& frame = session.scene->environmentFrame;
    Pos center;
    float radius;
    boundingSphere(session, center, radius);
    if (!environment.hasMap()) {
        return std::make_unique<EnviroLight<UniformSampler>>(UniformSampler(environment.value),
                                                             center, radius);  // needs no frame
    }
    const Abstract::Settings& settings = *session.settings;
    const int solver = settings.getInt(PropertyId::ENVIRO_SOLVER);
    if (solver != 0 && solver != 1) unsupported(210);
    const int resolution = settings.getInt(PropertyId::LIGHTS_ENV_RESOLUTION);
    const Pixel size = EnviroTable::sizeFor(resolution);
    const double bytes = EnviroTable::bytesFor(size), available = Platform::physicalMemoryBytes();
    if (available > 0.0 && bytes > available) {
        char text[240];
        std::snprintf(text, sizeof text,
                      "lights.env.resolution %d asks for a %d x %d environment table of %.1f GB, "
                      "more than this machine's %.1f GB of memory",
                      resolution, size.x, size.y, bytes / 1e9, available / 1e9);
        throw Exception::IllegalSettings(text);
    }
    auto table = std::make_unique<EnviroTable>(environment, resolution);
    PortalTable portals(session.scene->portals);
    const float share = settings.getFloat(PropertyId::PORTALS_SAMPLE_AMOUNT);
    if (solver == 0) {
        return std::make_unique<EnviroLight<FastSampler>>(
            FastSampler(std::move(table), settings.getFloat(PropertyId::SUBDIV_ENVIRO_THRESHOLD)),
            center, radius, std::move(portals), share, frame);
    }
    return std::make_unique<EnviroLight<PreciseSampler>>(PreciseSampler(std::move(table)), center,
                                                         radius, std::move(portals), share, frame);
}

std::unique_ptr<Abstract::EnviroLight> ComponentsFactory::createSunLight(RenderSession& session) {
    const Scene::Sun& sun = session.scene->sun;
    if (!sun.flags[Scene::Sun::ENABLED] || !sun.flags[Scene::Sun::LIGHTS]) return nullptr;
    Pos center;
    float radius;
    boundingSphere(session, center, radius);
    PortalTable portals(session.scene->portals);
    const float share = session.settings->getFloat(PropertyId::PORTALS_SAMPLE_AMOUNT);
    // The disk's texture is oriented in the environment's coordinates (its lower edge towards
    // the environment's horizon), so the sampler works in them too.
    const EnviroFrame& frame = session.scene->environmentFrame;
    const Dir local = frame.toLocal(sun.direction);
    if (sun.flags[Scene::Sun::TEXTURED] && sun.texture.count() > 0) {
        return std::make_unique<EnviroLight<TexturedSunSampler>>(
            TexturedSunSampler(local, sun.size, sun.texture), center, radius, std::move(portals),
            share, frame);
    }
    return std::make_unique<EnviroLight<SunSampler>>(SunSampler(local, sun.size, sun.color), center,
                                                     radius, std::move(portals), share, frame);
}

std::unique_ptr<Abstract::RandomSampler> ComponentsFactory::createRandomSampler(
    RenderSession& session) {
    const Abstract::Settings& settings = *session.settings;
    switch (settings.getInt(PropertyId::RANDOM_SAMPLER)) {
        case 0: return std::make_unique<SharedRandomSampler>(settings);
        case 1: return std::make_unique<PerPixelRandomSampler<ShirleyRng>>(settings);
        case 2: return std::make_unique<Deterministic5dSampler>(settings);
        case 3: return std::make_unique<ScalableDeterministic5dSampler>(settings);
        case 4: return std::make_unique<ScalableDeterministicPathtracingSampler>(settings);
        case 5: return std::make_unique<Alpha3Sampler>(settings);
        case 6: return std::make_unique<ScalableDeterministicOptimalSampler>(settings);
        case 7: return std::make_unique<PerPixelRandomSampler<MultiplyWithCarryRandom>>(settings);
        case 8: return std::make_unique<PerPixelRandomSampler<TeaTemplate<6>>>(settings);
        default: unsupported(236);
    }
}
