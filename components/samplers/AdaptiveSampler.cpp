#include "components/samplers/AdaptiveSampler.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "utils/GlobalRandom.h"

namespace {

// Largest offset inside a pixel, so that a sample never lands on the next pixel's corner.
constexpr float MAX_OFFSET = 0.999f;

Rgb displayed(const Rgb& linear, float k, float g) {
    Rgb c = max(linear, Rgb::BLACK);
    c = c * (Rgb(1.f) + c * k) / (Rgb(1.f) + c);
    return Rgb(AdaptiveSampler::displayPower(c.r, g), AdaptiveSampler::displayPower(c.g, g),
               AdaptiveSampler::displayPower(c.b, g));
}

}  // namespace

AdaptiveSampler::AdaptiveSampler(const Abstract::Settings& settings, const ColorSource* colors)
    : colors(colors),
      threshold(settings.getFloat(PropertyId::AA_ADAPTIVE_THRESHOLD)),
      levelFirst(settings.getInt(PropertyId::AA_ADAPTIVE_SUBDIV)),
      levelLast(levelFirst + settings.getInt(PropertyId::AA_ADAPTIVE_STEPS) - 1),
      jitter(globalRandomNext()) {}

AdaptiveSampler::AdaptiveSampler(const Abstract::Settings& settings,
                                 std::unique_ptr<ColorSource> owned)
    : AdaptiveSampler(settings, owned.get()) {
    ownedColors = std::move(owned);
}

void AdaptiveSampler::startBucket(const Bucket& newBucket) {
    bucket = newBucket;
    cursorX = bucket.start.x;
    cursorY = bucket.start.y;
    level = levelFirst;
    finished = bucket.isEmpty();
    converged.resize(int(bucket.area()));
    std::fill(converged.begin(), converged.end(), std::uint8_t(0));
}

int AdaptiveSampler::getSamples(Rarazo::Stack<Vector2>& out) {
    out.clear();
    while (!finished && level <= levelLast) {
        const int x = cursorX, y = cursorY, pixelLevel = level;
        if (++cursorX == bucket.end.x) {
            cursorX = bucket.start.x;
            if (++cursorY == bucket.end.y) {
                cursorY = bucket.start.y;
                ++level;
            }
        }
        // Every pixel at the first level; marks appear only at the levels after it.
        if (pixelLevel != levelFirst && !takes(x, y)) continue;
        const int count = samplesAtLevel(pixelLevel);
        const float fx = float(x), fy = float(y);
        for (int i = 0; i < count; ++i) {
            const float u1 = jitter.nextFloat();
            const float u2 = jitter.nextFloat();
            out.push(
                Vector2(std::min(fx + u1, fx + MAX_OFFSET), std::min(fy + u2, fy + MAX_OFFSET)));
        }
        return count;
    }
    finished = true;
    return 0;
}

bool AdaptiveSampler::takes(int x, int y) {
    const int w = bucket.width();
    std::uint8_t& mark = converged[(y - bucket.start.y) * w + (x - bucket.start.x)];
    if (mark) return false;
    if (!colors) return true;
    const float k = colors->whiteCompression();
    const float g = colors->displayExponent();
    const Rgb here = colors->pixelColor(x, y);
    const Pixel neighbours[4] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
    for (const Pixel& n : neighbours) {
        if (bucket.contains(n) && contrast(here, colors->pixelColor(n.x, n.y), k, g) > threshold) {
            return true;
        }
    }
    mark = 1;
    return false;
}

float AdaptiveSampler::contrast(const Rgb& a, const Rgb& b, float k, float g) {
    const Rgb da = displayed(a, k, g);
    const Rgb db = displayed(b, k, g);
    const float difference = abs(da - db).maxComponent();
    return difference / (0.5f * std::max(0.3f, (da.sum() + db.sum()) / 3.f));
}

float AdaptiveSampler::displayPower(float x, float g) {
    // log2 x = exponent + log2 f with the mantissa f in [1, 2) and log2 f by a quartic times
    // (f - 1); 2^t = 2^i 2^r with r in [-0.5, 0.5] by a cubic: the display mapping's own power.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    const int e = int((bits >> 23) & 0xFF) - 127;
    const float f = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
    const float log2x =
        ((((0.05965155f * f - 0.46572563f) * f + 1.4811665f) * f - 2.5207496f) * f + 2.8882704f) *
            (f - 1.f) +
        float(e);
    const float t = std::clamp(log2x * g, -126.99999f, 129.f);
    const float i = std::nearbyint(t - 0.5f);
    const float r = t - i;
    const float p = ((0.07802452f * r + 0.22606716f) * r + 0.69583356f) * r + 0.9999252f;
    return p * std::bit_cast<float>(std::uint32_t(int(i) + 127) << 23);
}
