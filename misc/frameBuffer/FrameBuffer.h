#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "components/AbstractImageFilter.h"
#include "core/Object.h"
#include "misc/frameBuffer/ColorMapping.h"
#include "misc/frameBuffer/ExactSums.h"
#include "misc/frameBuffer/RenderChannel.h"
#include "misc/frameBuffer/TileLocks.h"
#include "misc/platform/DeviceBitmap.h"
#include "misc/vfb/FontRenderer.h"
#include "structs/Bucket.h"
#include "structs/Pixel.h"
#include "structs/Vector2.h"
#include "utils/adt/Bitmap.h"
#include "utils/adt/Stack.h"

namespace Abstract {
class Settings;
}

/// The image store of a render: the beauty (channel 0, RGB), the alpha (channel 1, MONO, "A")
/// and one channel per render pass, each a plane of weighted running means, plus a display cache
/// of one chosen channel mapped through the colour mapping.
///
/// Threads: render threads accumulate concurrently; the tile locks serialise updates of the same
/// pixels (including the display-cache entry of the cached channel) without a global lock.
/// `cacheLock` serialises rebuilding the display cache; the stamp image has its own lock.
/// `initFb` and `clear` are called while no thread accumulates.
class ReplacingFile;

class RARAZO_API FrameBuffer : public Polymorphic {
public:
    static constexpr int BEAUTY = 0;
    static constexpr int ALPHA = 1;

    /// No channels and no filter; the stamp image 600 x 35 of ones.
    FrameBuffer();
    ~FrameBuffer() override;
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    /// Sets the frame buffer up from image.width, image.height and fb.internalResolutionMult:
    /// the beauty, the alpha, then one channel per entry of `passChannels` (channel k + 2);
    /// `filter` (by `imageFilter`) replaces the image filter; the display cache W x H. A
    /// channel's multiplier is fb.internalResolutionMult when it is filtered, else 1.
    void initFb(const Abstract::Settings* settings,
                const Rarazo::Stack<ChannelDescription>& passChannels,
                std::unique_ptr<Abstract::ImageFilter> filter);
    /// The same for render passes that carry their channel description (`channelType`, `name`,
    /// `filtered`, `colorMapped`, `hasWeights`); writes each pass's `channelIndex` (k + 2).
    template <class Pass>
    void initFb(const Abstract::Settings* settings, Rarazo::Stack<Pass*>& passes,
                std::unique_ptr<Abstract::ImageFilter> filter) {
        Rarazo::Stack<ChannelDescription> descriptions;
        descriptions.reserve(passes.size());
        for (const Pass* pass : passes) {
            descriptions.push(ChannelDescription{pass->channelType, pass->name, pass->filtered,
                                                 pass->colorMapped, pass->hasWeights});
        }
        initFb(settings, descriptions, std::move(filter));
        for (int k = 0; k < passes.size(); ++k) passes[k]->channelIndex = k + 2;
    }

    /// Zeroes every weight plane (whole) and every sub-slot of the pixels inside `region`; with a
    /// cached channel, blackens the display cache inside `region`.
    void clear(const Bucket& region);

    /// Chooses the channel the display cache shows (-1: none) and, when it changed to a channel,
    /// rebuilds the cache. Takes `cacheLock`.
    void setCachedChannel(int index);
    /// Rebuilds the display cache under `cacheLock`.
    void cacheAll();
    /// Rebuilds the display cache if `cacheLock` is free right now (the render threads' periodic
    /// refresh must never wait); returns whether it did.
    bool tryCacheAll();

    /// Accumulates a sample at image position `position` (output pixels) into `channel`:
    /// through the image filter at internal resolution when the channel is filtered, else into
    /// the one slot containing it with weight 1. Positions outside the image are ignored. When
    /// the channel is the cached one, its display-cache pixel is updated too. A sample with a
    /// NaN or infinite value (in R, G or B) is discarded and counted (`discardedSamples`): one
    /// such sample would make its pixels' running means NaN for good.
    void accumulate(int channel, Vector2 position, const Rgb& value) {
        accumulateSample(channel, position, value);
    }
    void accumulate(int channel, Vector2 position, float value) {
        accumulateSample(channel, position, value);
    }
    /// Asks the processor to fetch the slots of output pixel (x, y) of every channel: a renderer
    /// that visits pixels in a scattered order calls it one sample ahead, so that the sample's
    /// splat finds them in cache. Changes nothing; pixels outside the image are ignored.
    void prefetchPixel(int x, int y) const {
        for (const RenderChannel& channel : channels) {
            if (x >= 0 && y >= 0 && x < channel.resolution.x && y < channel.resolution.y) {
                channel.prefetchPixel(x, y);
            }
        }
    }
    /// Accumulates `count` samples into `channel` with the same running means as `count` calls
    /// of accumulate in order, for one filter call per (up to) 64 samples and one lock
    /// acquisition per run of samples in the same tiles. Meant for short batches (the samples
    /// of one pixel, a bucket row): the tiles the batch is in stay locked meanwhile. When the
    /// channel is the cached one, the display-cache pixels of the samples are updated after
    /// their part of the batch is in.
    void accumulate(int channel, const Vector2* positions, const Rgb* values, int count);
    void accumulate(int channel, const Vector2* positions, const float* values, int count);

    /// Sets every sub-slot of output pixel (x, y) of `channel` to `value` with weight 1, under the
    /// pixel's tile lock: for renderers that keep their own sums and publish them normalised
    /// (light tracing divides by the number of paths, which no per-pixel running mean knows).
    /// The display cache is left to the next `cacheAll`.
    void replace(int channel, int x, int y, const Rgb& value);
    void replace(int channel, int x, int y, float value);

    /// From now on keeps, beside the running means, the exact weighted sums of every channel
    /// with weights (ExactSums, per output pixel, all zero at first) and the count of samples
    /// each pixel took, so that renders of disjoint sample sets can be joined bit for bit and an
    /// interrupted render continued. Does nothing when they are kept already; `initFb` drops
    /// them, `clear` leaves them. Call while no thread accumulates; `replace` does not reach them.
    void keepExactSums();
    bool keepsExactSums() const { return !exact.empty(); }
    /// The exact sums of `channel`; empty for a channel without weights or when none are kept.
    const ExactSums& exactSums(int channel) const { return exact[std::size_t(channel)]; }
    ExactSums& exactSums(int channel) { return exact[std::size_t(channel)]; }
    /// The samples output pixel (x, y) took while exact sums are kept (its renderer counts
    /// them); W x H, empty otherwise.
    Rarazo::Bitmap<std::uint32_t> samplesTaken;
    /// What the means of the exact sums are multiplied by: 1, or for a light tracer's sums, which
    /// add splats and whose weights count light paths, the film's pixel count.
    double exactScale = 1.0;

    /// Samples discarded by `accumulate` for a non-finite value since `initFb` or the last
    /// `takeDiscardedSamples`.
    std::uint64_t discardedSamples() const { return discarded.load(std::memory_order_relaxed); }
    /// The count of `discardedSamples`, restarted from zero.
    std::uint64_t takeDiscardedSamples() { return discarded.exchange(0); }

    /// The value of output pixel (x, y) of `channel` as displayed and dumped: the weighted mean
    /// of its sub-slots, each colour-mapped first when the channel is; sub-slot 0 when the
    /// weights sum to at most 1e-6 (or the channel keeps none). MONO values come as (v, v, v, v).
    /// Reads without locking.
    Rgb channelValue(int channel, int x, int y) const;
    /// The linear running mean of RGB `channel` at output pixel (x, y), before colour mapping
    /// (what adaptive sampling compares).
    Rgb linearValue(int channel, int x, int y) const;
    /// `linearValue` read under the pixel's tile lock, for render threads: the pixel may be one
    /// that another thread is accumulating into (the adaptive sampler's contrast test reads
    /// pixels while samples of the same or a neighbouring bucket land there).
    Rgb lockedLinearValue(int channel, int x, int y) const;

    /// `value` at output pixel (x, y) with the render stamp composited when it is enabled and
    /// (x, y) lies under it. The caller holds `stampLock`.
    Rgb compositeStamp(int x, int y, const Rgb& value) const;

    /// Writes every channel to one multi-channel EXR file of 32-bit floats (ZIP): the beauty as
    /// R, G, B (times the alpha), the alpha as A, passes as name.R, name.G, name.B or name;
    /// rows top first. The file is written beside `path` under a temporary name and renamed over
    /// `path` once complete. Errors of the EXR library (and of creating, writing or renaming the
    /// file) are thrown as the EXR library's exceptions. Returns true.
    bool _dumpExr(const std::string& path) const;
    /// The same file for compositing: scene-linear running means (`linearValue`, no colour
    /// mapping, no stamp), the beauty as its running mean (premultiplied by coverage, the
    /// background the camera sees kept where the alpha is 0); `path` is used as it
    /// is (no stamp codes).
    void saveLinearExr(const std::string& path) const;
    /// The name `_dumpExr(path)` writes to: `path` with its stamp codes expanded (as it is when
    /// the expander refuses it).
    static std::string dumpName(const std::string& path);
    /// The two files written completely to `out` (opened by the caller) and finished, but not
    /// committed, so that a host can rename several outputs together. A failure throws
    /// Exception::FileAccess or the EXR library's exception; `out` is then left to its owner to
    /// discard.
    void saveLinearExr(ReplacingFile& out) const;
    void dumpExr(ReplacingFile& out) const;
    /// The EXR channel names of a channel of type `channelType` named `name` (an RGB pass
    /// "name.R", "name.G", "name.B", a MONO pass its name; the beauty, named "", "R", "G", "B").
    static std::vector<std::string> exrChannelNames(std::uint8_t channelType,
                                                    const std::string& name);

    /// The display values of `channel` as a 24-bit picture (bottom-up rows of blue, green, red),
    /// stamp composited, clamped to [0, 1] and rounded to bytes.
    Platform::DeviceBitmap copyToWinBitmap(int channel) const;

    /// Expands the stamp codes of `stampTemplate` from the current statistics, draws the text
    /// into the stamp image and enables the stamp. The font is loaded on first use (a missing
    /// font file throws Exception::FileAccess naming it, and the stamp stays as it was).
    void renderStamp(const std::string& stampTemplate);

    std::unique_ptr<Abstract::ImageFilter> imageFilter;
    Rarazo::Stack<RenderChannel> channels;
    Pixel resolution;
    int internalResolutionMult = 1;
    ColorMapping colorMapping;
    bool stampEnabled = false;
    Rarazo::Bitmap<float> stampImage;  ///< stamp coverage: 1 background, 0 ink
    Pixel stampExtent;                 ///< size of the stamp last rendered into stampImage
    mutable std::mutex stampLock;
    std::unique_ptr<FontRenderer> stampFont;
    Rarazo::Bitmap<Rgb> displayCache;  ///< W x H display values of the cached channel
    std::atomic<int> cachedChannel{-1};
    std::mutex cacheLock;

protected:
    /// Recomputes every display-cache pixel from the cached channel (nothing when none is
    /// cached). The caller holds `cacheLock`.
    void cacheAllInternal();
    /// Both EXR writers: display values (`linear` false) or linear running means.
    void writeExr(ReplacingFile& out, bool linear) const;

private:
    /// Whether image position `p` (output pixels) lies inside the image, and then its internal
    /// pixel (X, Y) in `channel`.
    bool internalPixel(const RenderChannel& channel, Vector2 p, int& X, int& Y) const {
        if (!(p.x >= 0.f && p.y >= 0.f && p.x < float(resolution.x) && p.y < float(resolution.y))) {
            return false;
        }
        const int m = channel.multiplier;
        // The product can round up to the edge for positions just below it.
        X = std::min(int(p.x * float(m)), channel.internalWidth() - 1);
        Y = std::min(int(p.y * float(m)), channel.internalHeight() - 1);
        return true;
    }

    static bool finite(const Rgb& value) { return value.isFinite(); }
    static bool finite(float value) { return std::isfinite(value); }
    /// Counts a sample refused for its value. Only broken samples get here, so the one shared
    /// counter costs the clean ones nothing.
    [[gnu::noinline]] void discard(int count) {
        discarded.fetch_add(std::uint64_t(count), std::memory_order_relaxed);
    }

    template <class V>
    void accumulateSample(int c, Vector2 p, const V& value) {
        if (!finite(value)) [[unlikely]] {
            discard(1);
            return;
        }
        RenderChannel& channel = channels[c];
        int X, Y;
        if (!internalPixel(channel, p, X, Y)) return;
        if (channel.filtered && imageFilter && channel.hasWeights()) {
            splat(Vector2(float(X), float(Y)), value, channel);
        } else {
            channel.addToSlot(X, Y, value);
        }
        if (!exact.empty()) addExact(c, X, Y, value);
        if (c == cachedChannel.load(std::memory_order_relaxed)) refreshDisplayPixel(c, p);
    }
    void splat(Vector2 p, const Rgb& value, RenderChannel& channel) const {
        imageFilter->splatColor(p, value, channel);
    }
    void splat(Vector2 p, float value, RenderChannel& channel) const {
        imageFilter->splatFloat(p, value, channel);
    }
    void splat(const Vector2* p, const Rgb* values, int count, RenderChannel& channel) const {
        imageFilter->splatColors(p, values, count, channel);
    }
    void splat(const Vector2* p, const float* values, int count, RenderChannel& channel) const {
        imageFilter->splatFloats(p, values, count, channel);
    }
    /// The sample's share of the exact sums, as the splat spread it, under the tiles' locks.
    template <class V>
    void addExact(int c, int X, int Y, const V& value);
    template <class V>
    void accumulateBatch(int c, const Vector2* positions, const V* values, int count);
    void refreshDisplayPixel(int channel, Vector2 p);

    /// Guards the slots and display-cache entries of 16 x 16 output-pixel tiles.
    mutable TileLocks tileLocks;
    std::atomic<std::uint64_t> discarded{0};
    /// One per channel while exact sums are kept (empty for channels without weights), else none.
    std::vector<ExactSums> exact;
};
