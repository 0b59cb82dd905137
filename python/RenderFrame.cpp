#include "python/RenderFrame.h"

#include <cstdio>

#include "api/PropertyIds.h"
#include "components/renderPasses/AbstractRenderPass.h"
#include "core/ComponentsFactory.h"
#include "host/MemoryBudget.h"
#include "scene/geometry/AbstractAccStructure.h"
#include "scene/geometry/InstancesBvh.h"

namespace {

// The frame buffer needs about this many bytes per internal-resolution pixel and channel (running
// means and weights), as the command line reckons; a request beyond the machine's memory is
// refused up front instead of failing halfway through an allocation or swapping for hours.
constexpr double BYTES_PER_SLOT = 20.0;

}  // namespace

RenderFrame::RenderFrame() {
    context.scene = &scene;
    context.settings = &settings;
    context.logger = &logger;
}

RenderFrame::~RenderFrame() {
    for (Abstract::RenderPass* pass : passes) delete pass;
    for (Abstract::RenderPass* pass : context.renderPasses) delete pass;
    // The instance level owns the other groups' structures, not the first group's.
    delete context.instancesStructure;
    delete context.accStructure;
}

void RenderFrame::finish() {
    const double w = settings.getInt(PropertyId::IMAGE_WIDTH);
    const double h = settings.getInt(PropertyId::IMAGE_HEIGHT);
    const double m = settings.getInt(PropertyId::FB_INTERNAL_RESOLUTION_MULT);
    const double needed = w * h * m * m * double(passes.size() + 2) * BYTES_PER_SLOT;
    const double available = memoryBudgetBytes();
    if (available > 0.0 && needed > available) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the frame buffer of %.0f x %.0f pixels would need %.1f GiB, more than this "
                      "machine's %.1f GiB",
                      w, h, needed / 1073741824.0, available / 1073741824.0);
        throw Exception::IllegalSettings(text);
    }
    frameBuffer->initFb(&settings, passes, ComponentsFactory::createImageFilter(settings));
    context.frameBuffer = frameBuffer.get();
    context.renderPasses = std::move(passes);
    passes.clear();
}
