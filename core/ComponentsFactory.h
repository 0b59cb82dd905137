#pragma once

#include <memory>

#include "core/Export.h"
#include "structs/Bucket.h"
#include "structs/Pixel.h"

struct CameraData;
class RenderSession;

namespace Abstract {
class Camera;
class DirectLightingSolver;
class EnviroLight;
class ImageFilter;
class PrimaryGiSolver;
class RandomSampler;
class Renderer;
class Sampler;
class SecondaryGiSolver;
class Settings;
class StructureBuilder;
}  // namespace Abstract

/// Turns the component-selecting settings into engine objects. Every operation reads one
/// property, switches on its value and returns a new object owned by the caller; a value without
/// a branch throws Exception::TODO naming this file and the line of that operation's switch.
class RARAZO_API ComponentsFactory {
public:
    static std::unique_ptr<Abstract::PrimaryGiSolver> createPrimaryGiSolver(RenderSession& session);
    static std::unique_ptr<Abstract::SecondaryGiSolver> createSecondaryGiSolver(
        RenderSession& session);
    static std::unique_ptr<Abstract::Camera> getCamera(Pixel resolution, Bucket region,
                                                       const CameraData& data, bool noDof);
    /// `firstGroupPrimitives`: primitive count of the scene's first geometry group; below 16 a
    /// hierarchy costs more than it saves and the naive structure is used.
    static std::unique_ptr<Abstract::StructureBuilder> createStructureBuilder(
        RenderSession& session, int firstGroupPrimitives);
    /// The renderer of `renderer`; Exception::IllegalSettings when the session renders a share
    /// of the samples and that renderer cannot.
    static std::unique_ptr<Abstract::Renderer> createRenderer(RenderSession& session);
    static std::unique_ptr<Abstract::Sampler> createAaSampler(RenderSession& session);
    static std::unique_ptr<Abstract::ImageFilter> createImageFilter(
        const Abstract::Settings& settings);
    static std::unique_ptr<Abstract::DirectLightingSolver> createDirectSolver(
        RenderSession& session);
    static std::unique_ptr<Abstract::EnviroLight> createEnviroLight(RenderSession& session);
    /// The sun light of the scene's sun record, or null when it is off or does not light.
    static std::unique_ptr<Abstract::EnviroLight> createSunLight(RenderSession& session);
    static std::unique_ptr<Abstract::RandomSampler> createRandomSampler(RenderSession& session);

private:
    static std::unique_ptr<Abstract::Renderer> createAnyRenderer(RenderSession& session);
};
