#include "components/ProgressiveRenderer.h"

template class ProgressiveRenderer<IntegratorSampleBody>;
