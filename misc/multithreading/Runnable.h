#pragma once

#include "core/Object.h"

namespace Abstract {

/// The body every worker thread of the pool executes.
class Runnable : public Polymorphic {
public:
    /// Runs this thread's share of the job; `threadIndex` counts the job's threads from 0.
    virtual void run(int threadIndex) = 0;
};

}  // namespace Abstract
