#include "host/MemoryBudget.h"

#include <cstdio>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "core/Exception.h"
#include "misc/frameBuffer/ExactSums.h"

namespace {

// The frame buffer needs about this many bytes per internal-resolution pixel and channel
// (running means and weights).
constexpr double BYTES_PER_SLOT = 20.0;

}  // namespace

void checkFrameBufferMemory(const Abstract::Settings& settings, int passCount, bool exactSums) {
    const double w = settings.getInt(PropertyId::IMAGE_WIDTH);
    const double h = settings.getInt(PropertyId::IMAGE_HEIGHT);
    const double m = settings.getInt(PropertyId::FB_INTERNAL_RESOLUTION_MULT);
    double needed = w * h * m * m * double(passCount + 2) * BYTES_PER_SLOT;
    // A share's exact sums, per output pixel and channel, and its sample counts.
    if (exactSums) needed += w * h * (double(passCount + 2) * sizeof(ExactSums::Sums) + 4.0);
    const double available = memoryBudgetBytes();
    if (available > 0.0 && needed > available) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the frame buffer of %.0f x %.0f pixels would need %.1f GiB, more than "
                      "this machine's %.1f GiB",
                      w, h, needed / 1073741824.0, available / 1073741824.0);
        throw Exception::IllegalSettings(text);
    }
}
