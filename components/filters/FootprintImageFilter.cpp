#include "components/filters/FootprintImageFilter.h"

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "components/filters/GaussianImageFilter.h"
#include "components/filters/MitchellImageFilter.h"

FilterExtent FilterExtent::fromSettings(const Abstract::Settings& settings) {
    const int m = settings.getInt(PropertyId::FB_INTERNAL_RESOLUTION_MULT);
    const float width = settings.getFloat(PropertyId::IMAGEFILTER_WIDTH);
    FilterExtent extent;
    extent.radius = float(m) * width * 0.5f;
    extent.bounds = Bucket(settings.getInt(PropertyId::IMAGE_REGION_START_X) * m,
                           settings.getInt(PropertyId::IMAGE_REGION_START_Y) * m,
                           settings.getInt(PropertyId::IMAGE_REGION_END_X) * m,
                           settings.getInt(PropertyId::IMAGE_REGION_END_Y) * m);
    return extent;
}

GaussianImageFilter::GaussianImageFilter(const Abstract::Settings& settings)
    : GaussianImageFilter(FilterExtent::fromSettings(settings),
                          settings.getFloat(PropertyId::IMAGEFILTER_BLURRING)) {}

MitchellImageFilter::MitchellImageFilter(const Abstract::Settings& settings)
    : MitchellImageFilter(FilterExtent::fromSettings(settings),
                          settings.getFloat(PropertyId::IMAGEFILTER_BLURRING)) {}
