#include "components/gi/PathtracingGiSolver.h"

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "components/SessionView.h"
#include "components/gi/Integrator.h"
#include "scene/materials/ShadeContext.h"

PathtracingGiSolver::PathtracingGiSolver(const SessionView& session)
    : session(session),
      otherSecondary(session.settings->getInt(PropertyId::GI_SECONDARY_SOLVER) != 1) {}

void PathtracingGiSolver::computeGi(Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result) const {
    const int flags = ctx.flags;
    ctx.flags |= Rarazo::ShadeContext::IN_PATH_CONTINUATION;
    result.clear();
    session.integrator->continuePath(ctx, result);
    ctx.flags = flags;
}
