#include "components/BucketRenderer.h"

template class BucketRenderer<IntegratorSampleBody>;
