#include "components/gi/PtSettings.h"

#include <limits>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"

PtSettings::PtSettings(const Abstract::Settings& s)
    : samples(float(s.getInt(PropertyId::PATHTRACING_SAMPLES))),
      areaSamplesMult(s.getFloat(PropertyId::LIGHTS_AREA_SAMPLES_MULT)),
      maxDepth(s.getInt(PropertyId::RAYCASTER_MAX_DEPTH)) {
    const float clamp = s.getFloat(PropertyId::MAX_PT_SAMPLE_INTENSITY);
    maxSampleIntensity = clamp >= 1e-6f ? clamp : std::numeric_limits<float>::infinity();
    const int mode = s.getInt(PropertyId::GI_PATHTRACING_DIRECT_MODE);
    directMode = mode == 0   ? DirectMode::SAMPLE_LIGHTS
                 : mode == 1 ? DirectMode::HIT_LIGHTS
                             : DirectMode::COMBINED;
    useImportance = s.getInt(PropertyId::GI_IMPORTANCE_SOLVER) != 0 &&
                    !s.getBool(PropertyId::GI_IT_ENVIRO_ONLY);
    debugColor = s.getBool(PropertyId::GI_IT_DEBUG_COLOR);
    importanceFraction = useImportance ? s.getFloat(PropertyId::GI_IT_FRACTION) : 0.f;
}
