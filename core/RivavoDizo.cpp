#include "core/RivavoDizo.h"

#include <cstdint>
#include <memory>
#include <string>

#include "api/AbstractLogger.h"
#include "api/AbstractSettings.h"
#include "api/AbstractVisualizer.h"
#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "components/AbstractCamera.h"
#include "components/AbstractRenderer.h"
#include "components/directLighting/LightingEngine.h"
#include "components/gi/AbstractGiSolver.h"
#include "core/ComponentsFactory.h"
#include "core/Context.h"
#include "core/Exception.h"
#include "core/RenderSession.h"
#include "core/SessionStructures.h"
#include "core/Stats.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "misc/io/FileReader.h"
#include "misc/io/FileWriter.h"
#include "misc/io/SceneExporter.h"
#include "misc/multithreading/WorkerPool.h"
#include "misc/platform/Processor.h"
#include "misc/vfb/WxVfb.h"
#include "scene/geometry/AbstractAccStructure.h"
#include "scene/geometry/AbstractStructureBuilder.h"
#include "scene/geometry/primitives/Scene.h"
#include "utils/GlobalRandom.h"

namespace {

// A sample the frame buffer refused for a NaN or infinite value leaves its pixel one sample
// short instead of poisoning it for good; the render says how many there were, once.
void reportDiscardedSamples(FrameBuffer* frameBuffer, Abstract::Logger& logger) {
    if (!frameBuffer) return;
    const std::uint64_t count = frameBuffer->takeDiscardedSamples();
    if (count == 0) return;
    logger.log(std::to_string(count) +
                   (count == 1 ? " non-finite sample (NaN or infinite) was discarded"
                               : " non-finite samples (NaN or infinite) were discarded"),
               LOG_ERROR);
}

// Whether the primary solver plays the secondary role too (one object in both roles).
bool sameSolver(const Abstract::PrimaryGiSolver* primary,
                const Abstract::SecondaryGiSolver* secondary) {
    return primary && secondary &&
           static_cast<const Abstract::GiSolver*>(primary) ==
               static_cast<const Abstract::GiSolver*>(secondary);
}

// The GI precomputation, secondary solver first. With gi.loadSecondary a secondary solver that
// keeps data reads gi.secondaryFile instead of precomputing; a solver in both roles is prepared
// once.
void precomputeGiSolvers(RenderSession& session, Abstract::Logger& logger) {
    Abstract::PrimaryGiSolver* primary = session.lighting->primarySolver();
    Abstract::SecondaryGiSolver* secondary = session.lighting->secondarySolver();
    if (secondary) {
        logger.setRenderPhase(PHASE_SECONDARY_GI);
        if (secondary->hasSavedData() && session.settings->getBool(PropertyId::GI_LOAD_SECONDARY)) {
            FileReader file(session.settings->getString(PropertyId::GI_SECONDARY_FILE));
            secondary->load(file);
        } else {
            secondary->precomputeGi();
        }
    }
    if (primary) {
        logger.setRenderPhase(PHASE_PRIMARY_GI);
        if (!sameSolver(primary, secondary)) primary->precomputeGi();
    }
}

// With gi.saveSecondary, the secondary solver's data goes to gi.secondaryFile, through a
// temporary file renamed over it once complete: a failed save leaves the previous file whole.
void saveSecondaryGi(RenderSession& session) {
    Abstract::SecondaryGiSolver* secondary = session.lighting->secondarySolver();
    // A solver without data writes nothing: an empty file would replace a cache saved before.
    if (!secondary || !secondary->hasSavedData() ||
        !session.settings->getBool(PropertyId::GI_SAVE_SECONDARY)) {
        return;
    }
    FileWriter file;
    file.openReplacing(session.settings->getString(PropertyId::GI_SECONDARY_FILE));
    secondary->save(file);
    file.commit();
}

}  // namespace

void RivavoDizo::initLib() {
    PropertyDescriptor::init();
    if (!WorkerPool::instance) {
        WorkerPool::instance = std::make_unique<WorkerPool>(Platform::processorCount());
    }
    if (!WxVfb::instance) WxVfb::instance = std::make_unique<WxVfb>();
    globalStats.reset();
}

void RivavoDizo::cleanupLib() {
    WorkerPool::instance.reset();
    WxVfb::instance.reset();
}

RivavoDizo::RivavoDizo() = default;

RivavoDizo::~RivavoDizo() { destroySessionObjects(); }

void RivavoDizo::destroySessionObjects() {
    renderer.reset();
    session.reset();
}

void RivavoDizo::beginSession(Context* ctx) {
    // A session still open (the host skipped endSession) would otherwise leak.
    destroySessionObjects();
    try {
        Platform::flushDenormals();
        context = ctx;
        Abstract::Settings& settings = *ctx->settings;

        seedGlobalRandom(randomSeedFromSetting(settings.getInt(PropertyId::RANDOM_SEED)));

        ctx->logger->log("====RENDER STARTED====", LOG_BANNER);
        exportOnly = settings.getBool(PropertyId::EXPORT_ONLY);
        if (ctx->aborted()) return;

        session = std::make_unique<RenderSession>(ctx);
        session->build();
        if (ctx->aborted()) return;

        if (ctx->visualizer) ctx->visualizer->reset();

        buildSessionStructures(*this);

        region = RenderSession::renderRegion(settings);
        session->region = region;
        if (region.end.x != settings.getInt(PropertyId::IMAGE_REGION_END_X) ||
            region.end.y != settings.getInt(PropertyId::IMAGE_REGION_END_Y)) {
            ctx->logger->log("The render region is clipped to the " +
                                 std::to_string(settings.getInt(PropertyId::IMAGE_WIDTH)) + " x " +
                                 std::to_string(settings.getInt(PropertyId::IMAGE_HEIGHT)) +
                                 " image (image.region.endX/endY lie outside it)",
                             LOG_ERROR);
        }

        if (!ctx->aborted()) {
            if (auto* drawable = dynamic_cast<Visualisable*>(ctx->accStructure);
                drawable && ctx->visualizer) {
                ctx->visualizer->registerObject(drawable);
            }
            renderer = ComponentsFactory::createRenderer(*session);
        }
    } catch (...) {
        // Leave the library as before the call: no half-built session, the phase clock idle.
        destroySessionObjects();
        globalStats.switchPhase(PHASE_IDLE);
        throw;
    }
}

void RivavoDizo::createSolversAndRenderer() {
    session->createGiSolvers();
    renderer = ComponentsFactory::createRenderer(*session);
}

void RivavoDizo::renderFrame(RenderJob job) {
    if (!session) {
        // An aborted beginSession builds no session; there is nothing to render then.
        if (context && context->aborted()) return;
        throw Exception::IllegalSettings("renderFrame needs an open session (call beginSession)");
    }
    try {
        // The host may have changed settings since the last frame.
        if (session->logger) session->inertSettings.check(*session->settings, *session->logger);
        switch (job) {
            case NEW_CAMERA: {
                Abstract::Settings& settings = *session->settings;
                const Pixel resolution(settings.getInt(PropertyId::IMAGE_WIDTH),
                                       settings.getInt(PropertyId::IMAGE_HEIGHT));
                session->camera =
                    ComponentsFactory::getCamera(resolution, region, session->scene->camera, false);
                break;
            }
            case NEW_SOLVERS: createSolversAndRenderer(); break;
            default: Exception::todoAt("core/RivavoDizo", 134);
        }
        if (context->aborted()) return;
        if (!renderer) {
            throw Exception::IllegalSettings("renderFrame needs a renderer (the session has none)");
        }

        context->logger->setRenderPhase(PHASE_LIGHT_PRECOMPUTATION);
        unsigned flags = renderer->lightPrecomputationFlags();
        const bool usesGi = renderer->usesGiSolvers();
        if (usesGi) {
            if (auto* primary = session->lighting->primarySolver()) {
                flags |= primary->lightPrecomputationFlags();
            }
            if (auto* secondary = session->lighting->secondarySolver()) {
                flags |= secondary->lightPrecomputationFlags();
            }
        }

        if (exportOnly) {
            // The scene is written out instead of rendered.
            SceneExporter::exportScene("export", *context, session->renderPasses,
                                       context->exportPath);
        } else {
            session->lighting->precomputeLightDistribution(session->lightingSetup(), flags);
            if (usesGi) precomputeGiSolvers(*session, *context->logger);
            if (context->aborted()) return;
            context->logger->setRenderPhase(PHASE_RENDERING);
            if (context->frameBuffer) context->frameBuffer->takeDiscardedSamples();
            renderer->render(region);
            reportDiscardedSamples(context->frameBuffer, *context->logger);
            if (usesGi) saveSecondaryGi(*session);
            context->logger->setRenderPhase(PHASE_CLEANING_UP);
        }
        globalStats.switchPhase(PHASE_IDLE);
    } catch (...) {
        globalStats.switchPhase(PHASE_IDLE);
        throw;
    }
}

void RivavoDizo::endSession() {
    // The session goes whatever the report does: a report that throws must not keep it alive.
    struct Closer {
        RivavoDizo& engine;
        ~Closer() { engine.destroySessionObjects(); }
    } closer{*this};
    if (!context) return;
    // The context may go once the session has ended; the primitives must not keep its flag.
    if (context->scene) watchAbort(*context->scene, nullptr);
    Abstract::Settings& settings = *context->settings;
    const int primary = settings.getInt(PropertyId::GI_PRIMARY_SOLVER);
    const int secondary = settings.getInt(PropertyId::GI_SECONDARY_SOLVER);
    // The secondary role counts once only when another solver plays it.
    globalStats.report(*context->logger, primary, secondary == primary ? 0 : secondary,
                       settings.getInt(PropertyId::GI_IMPORTANCE_SOLVER));
    globalStats.reportSpeed(*context->logger);
}
