#pragma once

#include "components/samplers/AdaptiveSampler.h"
#include "misc/frameBuffer/FrameBuffer.h"

/// The adaptive sampler's view of a frame buffer: the running mean of the beauty and the
/// frame buffer's colour mapping (white compression and display exponent). Pixels are read under
/// their tile locks, since other render threads may be accumulating into them.
class FrameBufferColors final : public AdaptiveSampler::ColorSource {
public:
    explicit FrameBufferColors(const FrameBuffer& frameBuffer) : frameBuffer(frameBuffer) {}

    Rgb pixelColor(int x, int y) const override {
        return frameBuffer.lockedLinearValue(FrameBuffer::BEAUTY, x, y);
    }
    float whiteCompression() const override { return frameBuffer.colorMapping.invWhiteSq; }
    float displayExponent() const override { return frameBuffer.colorMapping.invGamma; }

private:
    const FrameBuffer& frameBuffer;
};
