#pragma once

#include <memory>

#include "core/Export.h"
#include "core/RenderJob.h"
#include "structs/Bucket.h"

struct Context;
class RenderSession;

namespace Abstract {
class Renderer;
}

/// The engine as a host sees it. Once per process: `initLib`, then per render: `beginSession`,
/// any number of `renderFrame`, `endSession`; finally `cleanupLib`. One session renders at a
/// time (the statistics and the phase clock are library-wide).
class RARAZO_API RivavoDizo {
public:
    /// Builds the property registry and the library-wide objects; resets the statistics.
    static void initLib();
    /// Undoes `initLib`.
    static void cleanupLib();

    RivavoDizo();
    RivavoDizo(const RivavoDizo&) = delete;
    RivavoDizo& operator=(const RivavoDizo&) = delete;
    ~RivavoDizo();

    /// Opens a session over the host's context: builds the session, the acceleration structures
    /// (unless the context carries them) and the renderer. On an exception nothing of the
    /// session is left behind and the next `beginSession` starts afresh.
    void beginSession(Context* context);
    /// Replaces the camera or the solvers as `job` says, then renders one frame; with
    /// `exportOnly` it writes the scene to the context's `exportPath` instead (SceneExporter,
    /// base name "export").
    void renderFrame(RenderJob job);
    /// Logs the statistics and the speed lines and closes the session.
    void endSession();

    std::unique_ptr<RenderSession> session;
    Bucket region;
    std::unique_ptr<Abstract::Renderer> renderer;
    Context* context = nullptr;  ///< the host's; not owned
    bool exportOnly = false;

private:
    void destroySessionObjects();
    void createSolversAndRenderer();
};
