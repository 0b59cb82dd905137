#include "components/SessionView.h"

#include "components/AbstractCamera.h"
#include "components/AbstractRandomSampler.h"
#include "components/directLighting/LightingEngine.h"
#include "components/gi/Integrator.h"

SessionView::SessionView(Abstract::Settings* settings, FrameBuffer* frameBuffer,
                         Abstract::Logger* logger, const std::atomic<bool>* abortFlag)
    : settings(settings), frameBuffer(frameBuffer), logger(logger), abortFlag(abortFlag) {}

SessionView::~SessionView() = default;
