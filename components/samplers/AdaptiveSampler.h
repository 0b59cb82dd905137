#pragma once

#include <cstdint>
#include <memory>

#include "components/AbstractSampler.h"
#include "components/samplers/MultiplyWithCarryRandom.h"
#include "structs/colors/Rgb.h"

namespace Abstract {
class Settings;
}

/// Adaptive anti-aliasing over one bucket at a time. Pixels are visited row by row (x fastest),
/// level by level from aa.adaptive.subdiv to aa.adaptive.subdiv + aa.adaptive.steps - 1; a pixel
/// taken at level L gets L^2 jittered samples. At the first level every pixel is taken; at a
/// higher one only a pixel whose displayed colour differs from one of its four neighbours inside
/// the bucket by more than aa.adaptive.threshold. A pixel that is not taken at a higher level has
/// converged: it is marked in the bucket's mask and skipped at the levels after.
///
/// One per rendering thread; no allocation per pixel once the mask has grown to the bucket size.
class AdaptiveSampler final : public Abstract::Sampler, private Noncopyable {
public:
    /// What the sampler reads of the frame buffer: the current mean colour of a pixel and the
    /// colour mapping's white compression k (1 / whiteMultiplier^2) and exponent g (1 / gamma).
    class ColorSource : public Polymorphic {
    public:
        virtual Rgb pixelColor(int x, int y) const = 0;
        virtual float whiteCompression() const = 0;
        virtual float displayExponent() const = 0;
    };

    /// Reads aa.adaptive.threshold, aa.adaptive.subdiv and aa.adaptive.steps. `colors` (not
    /// owned) may be null: then every level takes every pixel, as with a zero threshold. The
    /// jitter comes from a generator of the sampler's own, seeded with one draw of the global
    /// generator.
    AdaptiveSampler(const Abstract::Settings& settings, const ColorSource* colors);
    /// The same with a colour source the sampler owns.
    AdaptiveSampler(const Abstract::Settings& settings, std::unique_ptr<ColorSource> colors);

    int getSamples(Rarazo::Stack<Vector2>& out) override;
    bool isFinished() const override { return finished; }
    void startBucket(const Bucket& bucket) override;

    /// The contrast of two linear colours as the display shows them: each is clamped at 0,
    /// compressed per channel as c (1 + k c) / (1 + c) and raised to g; then the largest channel
    /// difference over half the mean brightness of the pair (at least 0.3, so that dark pixels
    /// are not refined for noise nobody sees).
    static float contrast(const Rgb& a, const Rgb& b, float k, float g);
    /// x^g with the display mapping's polynomial log2/exp2, x >= 0.
    static float displayPower(float x, float g);
    /// Samples given to a pixel taken at `level`: level^2, at least 1.
    static int samplesAtLevel(int level) { return level > 1 ? level * level : 1; }

    int firstLevel() const { return levelFirst; }
    int lastLevel() const { return levelLast; }

private:
    bool takes(int x, int y);

    std::unique_ptr<ColorSource> ownedColors;
    const ColorSource* colors;
    float threshold;
    int levelFirst;
    int levelLast;
    MultiplyWithCarryRandom jitter;

    Bucket bucket;
    int cursorX = 0, cursorY = 0, level = 0;
    bool finished = true;
    Rarazo::Stack<std::uint8_t> converged;  ///< the bucket's mask, x fastest
};
