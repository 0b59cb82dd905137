#pragma once

#include <sstream>

#include "components/renderPasses/AbstractRenderPass.h"
#include "components/renderPasses/DebugPass.h"
#include "components/renderPasses/GeometryPasses.h"
#include "components/renderPasses/IdPasses.h"
#include "components/renderPasses/LightingPasses.h"
#include "components/renderPasses/MaskPasses.h"
#include "components/renderPasses/MaterialColorPasses.h"
#include "components/renderPasses/UvwCoordinatesPass.h"
#include "components/renderPasses/ZDepthPass.h"

/// Builds a pass from the rest of a scene-file "renderPass" line (the keyword already read):
/// the class name, the pass name, then the class's parameters (ZDepthPass: min and max;
/// UvwCoordinatesPass: the mapping channel), separated by white space. The caller owns the
/// result. A missing parameter leaves `line` failed and the parameter 0. Throws Exception::TODO
/// for the mask passes (masks hold host objects) and for unknown class names.
RARAZO_API Abstract::RenderPass* renderPassFromScn(std::stringstream& line);
