#pragma once

#include <memory>

#include "core/Object.h"

/// The frame-buffer window of the library. This build runs headless: hosts show the frame buffer
/// themselves, so the window keeps no state.
class WxVfb : public Polymorphic, private Noncopyable {
public:
    /// The library-wide window, present between `initLib` and `cleanupLib`.
    static std::unique_ptr<WxVfb> instance;
};
