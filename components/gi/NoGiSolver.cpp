#include "components/gi/NoGiSolver.h"

#include "components/SessionView.h"
#include "components/directLighting/LightingEngine.h"
#include "components/gi/Integrator.h"
#include "scene/materials/ShadeContext.h"

void NoGiSolver::computeGi(Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result) const {
    result.clear();
    LightingEngine::DirectResult direct;
    session.lighting->estimateDirect(ctx, Integrator::lightDimension(ctx.depth), 0, 0.f, direct);
    Integrator::addDirect(direct, result);
}
