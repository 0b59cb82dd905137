#include "components/directLighting/LightingEngine.h"

#include "components/gi/AbstractGiSolver.h"

LightingEngine::~LightingEngine() { destroySolvers(); }

void LightingEngine::destroySolvers() {
    // One object may serve both roles: compare the complete objects, not the role pointers.
    const void* primaryObject = primary ? dynamic_cast<const void*>(primary) : nullptr;
    const void* secondaryObject = secondary ? dynamic_cast<const void*>(secondary) : nullptr;
    if (secondaryObject != primaryObject) delete secondary;
    delete primary;
    primary = nullptr;
    secondary = nullptr;
}

void LightingEngine::setGiSolvers(Abstract::PrimaryGiSolver* newPrimary,
                                  Abstract::SecondaryGiSolver* newSecondary) {
    destroySolvers();
    primary = newPrimary;
    secondary = newSecondary;
    if (!secondary && primary) secondary = dynamic_cast<Abstract::SecondaryGiSolver*>(primary);
}

void LightingEngine::precomputeLightDistribution(unsigned flags) { lightFlags = flags; }
