#pragma once

#include "components/renderPasses/AbstractRenderPass.h"
#include "utils/adt/Stack.h"

/// Render passes read with a scene, destroyed with the list unless handed on first (moved into a
/// Context, which hands them to the session).
struct PassList {
    PassList() = default;
    PassList(const PassList&) = delete;
    PassList& operator=(const PassList&) = delete;
    ~PassList() {
        for (Abstract::RenderPass* pass : passes) delete pass;
    }

    Rarazo::Stack<Abstract::RenderPass*, int> passes;
};
