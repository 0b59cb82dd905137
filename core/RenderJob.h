#pragma once

/// What a host asks of `RivavoDizo::renderFrame`. The values are part of the host contract.
enum RenderJob : int {
    /// Re-create the camera from the scene's current camera data; keep solvers and renderer.
    NEW_CAMERA = 65481,
    /// Re-create the primary and secondary GI solvers and the renderer; keep the camera.
    NEW_SOLVERS = 0x291E0,
};
