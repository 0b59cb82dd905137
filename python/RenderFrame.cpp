#include "python/RenderFrame.h"

#include "components/renderPasses/AbstractRenderPass.h"
#include "core/ComponentsFactory.h"
#include "host/MemoryBudget.h"
#include "scene/geometry/AbstractAccStructure.h"
#include "scene/geometry/InstancesBvh.h"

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
    checkFrameBufferMemory(settings, passes.size(), false);
    frameBuffer->initFb(&settings, passes, ComponentsFactory::createImageFilter(settings));
    context.frameBuffer = frameBuffer.get();
    context.renderPasses = std::move(passes);
    passes.clear();
}
