#pragma once

#include <string>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "components/AbstractRandomSampler.h"
#include "core/Exception.h"
#include "misc/platform/Processor.h"
#include "utils/adt/Bitmap.h"

/// What the random samplers that keep one stream per image pixel share: the streams, one per pixel
/// of image.width x image.height, stored x-major (the order in which they are seeded), and their
/// lookup. PixelT is the concrete pixel stream.
template <class PixelT>
class PixelSamplerGrid : public Abstract::RandomSampler, private Noncopyable {
public:
    /// No bounds check: (x, y) must lie inside the image.
    PixelT* getPixelSampler(int x, int y) override { return &pixels(x, y); }
    void prefetch(int x, int y) const override {
        const char* p = reinterpret_cast<const char*>(&pixels(x, y));
        for (std::size_t offset = 0; offset < sizeof(PixelT); offset += 64) {
            Platform::prefetch(p + offset);
        }
    }

    bool keepStarts() override {
        starts = pixels;
        return true;
    }
    void seekSample(int x, int y, std::uint64_t k) override {
        PixelT& stream = pixels(x, y);
        stream = starts(x, y);
        stream.restartAt(k);
    }

    int width() const { return pixels.width(); }
    int height() const { return pixels.height(); }

protected:
    explicit PixelSamplerGrid(const Abstract::Settings& settings)
        : pixels(checkedExtent(settings, PropertyId::IMAGE_WIDTH, "image.width"),
                 checkedExtent(settings, PropertyId::IMAGE_HEIGHT, "image.height")) {}

    /// Calls `f(stream)` for every pixel's stream in storage order.
    template <class F>
    void forEachPixel(F&& f) {
        PixelT* p = pixels.data();
        for (std::size_t i = 0, n = pixels.count(); i < n; ++i) f(p[i]);
    }

    Rarazo::Bitmap<PixelT> pixels;
    /// The streams at their start, once `keepStarts` kept them; else empty.
    Rarazo::Bitmap<PixelT> starts;

private:
    // The settings store does not enforce limits, and a negative extent would become a huge size.
    static int checkedExtent(const Abstract::Settings& settings, int id, const char* key) {
        const int value = settings.getInt(id);
        if (value < 1) {
            throw Exception::IllegalSettings(std::string(key) + " must be at least 1, not " +
                                             std::to_string(value) + ".");
        }
        return value;
    }
};
