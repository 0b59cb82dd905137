#pragma once

#include "core/Object.h"

/// Something a host's debug view can draw (acceleration structures, caches).
class RARAZO_API Visualisable : public Rarazo::Object {
public:
    virtual ~Visualisable() = default;
};

namespace Abstract {

/// The host's sink for debug-drawable objects.
class RARAZO_API Visualizer : public Polymorphic {
public:
    /// Offers an object for drawing; the object stays owned by the engine or the context.
    virtual void registerObject(Visualisable* object) = 0;
    /// Forgets everything registered; called once per session before structures are built.
    virtual void reset() = 0;
};

}  // namespace Abstract
