#include "core/ComponentsFactory.h"

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "components/CameraData.h"
#include "components/cameras/OrthogonalCamera.h"
#include "components/cameras/PerspectiveCamera.h"
#include "core/Exception.h"
#include "core/RenderSession.h"
#include "scene/geometry/NaiveStructureBuilder.h"
#include "scene/geometry/SahBvhBuilder.h"

// Throw sites are named by the line of their switch in the engine's error contract; hosts and
// support scripts match on these texts.
namespace {

constexpr const char* HERE = "core/ComponentsFactory";

[[noreturn]] void unsupported(int line) { Exception::todoAt(HERE, line); }

}  // namespace

Abstract::PrimaryGiSolver* ComponentsFactory::createPrimaryGiSolver(RenderSession& session) {
    switch (session.settings->getInt(PropertyId::GI_PRIMARY_SOLVER)) {
        default: unsupported(70);
    }
}

Abstract::SecondaryGiSolver* ComponentsFactory::createSecondaryGiSolver(RenderSession& session) {
    switch (session.settings->getInt(PropertyId::GI_SECONDARY_SOLVER)) {
        default: unsupported(88);
    }
}

Abstract::Camera* ComponentsFactory::getCamera(Pixel resolution, Bucket region,
                                               const CameraData& data, bool noDof) {
    switch (data.type) {
        case CameraData::ORTHOGONAL: return new OrthogonalCamera(resolution, region, data);
        case CameraData::PERSPECTIVE:
            if (data.dofEnabled && !noDof) {
                if (!data.bokehEnabled) {
                    return new PerspectiveCamera<CircleDof>(resolution, region, data);
                }
                if (data.bokehImage.width() * data.bokehImage.height() == 0) {
                    return new PerspectiveCamera<BokehDof>(resolution, region, data);
                }
                return new PerspectiveCamera<ImgBokehDof>(resolution, region, data);
            }
            return new PerspectiveCamera<NoDof>(resolution, region, data);
        default: unsupported(113);
    }
}

Abstract::StructureBuilder* ComponentsFactory::createStructureBuilder(RenderSession& session,
                                                                      int firstGroupPrimitives) {
    const int value = session.settings->getInt(PropertyId::ACCELERATION_STRUCTURE);
    if (firstGroupPrimitives < 16) return new NaiveStructureBuilder();
    switch (value) {
        case 0: return new NaiveStructureBuilder();
        case 1: return new SahBvhBuilder();
        // 2 to 5 select the Embree-backed structure, which this build does not have yet.
        default: unsupported(133);
    }
}

Abstract::Renderer* ComponentsFactory::createRenderer(RenderSession& session) {
    switch (session.settings->getInt(PropertyId::RENDERER)) {
        default: unsupported(155);
    }
}

Abstract::Sampler* ComponentsFactory::createAaSampler(RenderSession& session) {
    switch (session.settings->getInt(PropertyId::AA_SAMPLER)) {
        default: unsupported(164);
    }
}

Abstract::ImageFilter* ComponentsFactory::createImageFilter(const Abstract::Settings& settings) {
    switch (settings.getInt(PropertyId::IMAGE_FILTER)) {
        default: unsupported(185);
    }
}

Abstract::DirectLightingSolver* ComponentsFactory::createDirectSolver(RenderSession& session) {
    switch (session.settings->getInt(PropertyId::DIRECT_LIGHT_SOLVER)) {
        case 1: unsupported(194);
        default: unsupported(196);
    }
}

Abstract::EnviroLight* ComponentsFactory::createEnviroLight(RenderSession& session) {
    switch (session.settings->getInt(PropertyId::ENVIRO_SOLVER)) {
        default: unsupported(210);
    }
}

Abstract::RandomSampler* ComponentsFactory::createRandomSampler(RenderSession& session) {
    switch (session.settings->getInt(PropertyId::RANDOM_SAMPLER)) {
        default: unsupported(236);
    }
}
