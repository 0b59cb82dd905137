#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "components/ProgressiveRenderer.h"
#include "tests/support/RenderFixture.h"

// Per-pixel means (grey: the mean of R, G and B) of independent renders, with their standard
// errors: the spread of the renders' images, over the square root of their number.
struct Images {
    std::vector<double> mean, error;
};

/// Renders of independent seeds compared pixel block by pixel block, for renderers that must
/// converge to the same image, and the scene they are compared on.
class ConvergenceFixture : public RenderFixture {
protected:
    using MakeRenderer = std::function<std::unique_ptr<Abstract::Renderer>(SessionView*)>;

    static std::unique_ptr<Abstract::Renderer> pathTracer(SessionView* s) {
        return std::make_unique<ProgressiveRenderer<>>(s);
    }

    // `renders` renders of `passes` passes each of `region`, with seeds from `seed` on.
    Images renderImages(const MakeRenderer& make, int renders, int passes, int seed,
                        const Bucket& region = Bucket(0, 0, SIZE, SIZE)) {
        std::vector<double> sum(SIZE * SIZE, 0.0), squares(SIZE * SIZE, 0.0);
        setInt(PropertyId::PROGRESSIVE_MAX_PASSES, passes);
        for (int k = 0; k < renders; ++k) {
            setInt(PropertyId::RANDOM_SEED, seed + k);
            begin();
            make(&session())->render(region);
            for (int y = 0; y < SIZE; ++y) {
                for (int x = 0; x < SIZE; ++x) {
                    const Rgb v = frameBuffer.linearValue(FrameBuffer::BEAUTY, x, y);
                    const double grey = (double(v.r) + v.g + v.b) / 3.0;
                    sum[std::size_t(y * SIZE + x)] += grey;
                    squares[std::size_t(y * SIZE + x)] += grey * grey;
                }
            }
            endRender();
        }
        Images out;
        for (int i = 0; i < SIZE * SIZE; ++i) {
            const double mean = sum[std::size_t(i)] / renders;
            // One render has no spread to measure.
            const double variance =
                renders < 2 ? 0.0
                            : std::max(0.0, squares[std::size_t(i)] / renders - mean * mean) *
                                  renders / (renders - 1);
            out.mean.push_back(mean);
            out.error.push_back(std::sqrt(variance / renders));
        }
        return out;
    }

    // Per 2 x 2 block and over the whole image, `a` and `b` agree within their standard errors
    // (4.5 of them per block, 4 for the image), and the image means within `relative`.
    static void expectSameImage(const Images& a, const Images& b, double relative) {
        constexpr int BLOCK = 2, BLOCKS = SIZE / BLOCK;
        double meanA = 0.0, meanB = 0.0, errorA = 0.0, errorB = 0.0;
        for (int by = 0; by < BLOCKS; ++by) {
            for (int bx = 0; bx < BLOCKS; ++bx) {
                double ma = 0.0, mb = 0.0, ea = 0.0, eb = 0.0;
                for (int y = by * BLOCK; y < (by + 1) * BLOCK; ++y) {
                    for (int x = bx * BLOCK; x < (bx + 1) * BLOCK; ++x) {
                        const std::size_t i = std::size_t(y * SIZE + x);
                        ma += a.mean[i] / (BLOCK * BLOCK);
                        mb += b.mean[i] / (BLOCK * BLOCK);
                        ea += a.error[i] * a.error[i];
                        eb += b.error[i] * b.error[i];
                    }
                }
                meanA += ma / (BLOCKS * BLOCKS);
                meanB += mb / (BLOCKS * BLOCKS);
                errorA += ea;
                errorB += eb;
                const double sigma = std::sqrt(ea + eb) / (BLOCK * BLOCK);
                EXPECT_NEAR(ma, mb, 4.5 * sigma + 1e-3 * mb) << "block " << bx << ", " << by;
            }
        }
        const double sigma = std::sqrt(errorA + errorB) / (SIZE * SIZE);
        EXPECT_NEAR(meanA, meanB, 4.0 * sigma);
        EXPECT_NEAR(meanA, meanB, relative * meanB);
    }

    // The mean of `a` over `region` is the mean of `b` there, within their standard errors.
    static void expectSameMeanIn(const Images& a, const Images& b, const Bucket& region) {
        double meanA = 0.0, meanB = 0.0, variance = 0.0;
        const double n = double(region.area());
        for (int y = region.start.y; y < region.end.y; ++y) {
            for (int x = region.start.x; x < region.end.x; ++x) {
                const std::size_t i = std::size_t(y * SIZE + x);
                meanA += a.mean[i] / n;
                meanB += b.mean[i] / n;
                variance += (a.error[i] * a.error[i] + b.error[i] * b.error[i]) / (n * n);
            }
        }
        ASSERT_GT(meanB, 0.0);
        EXPECT_NEAR(meanA, meanB, 4.0 * std::sqrt(variance) + 1e-3 * meanB);
    }

    /// An area light facing a diffuse floor beside the view (or, with `pointLight`, a point
    /// light in its place), a diffuse box, a glossy sphere and a tinted glass sphere that casts
    /// a caustic on the floor.
    void addCausticScene(bool pointLight = false) {
        setInt(PropertyId::IMAGE_FILTER, 0);
        addQuad(Pos(-4.f, -4.f, -4.f), Pos(4.f, -4.f, -4.f), Pos(4.f, 4.f, -4.f),
                Pos(-4.f, 4.f, -4.f), addDiffuse(XYZ(0.6f, 0.5f, 0.4f)));
        addBox(Pos(-1.3f, -0.8f, -4.f), Pos(-0.5f, 0.f, -3.4f), addDiffuse(XYZ(0.7f)));
        NativeMtlData glossy;
        glossy.diffuse.setValue(XYZ(0.2f));
        glossy.reflect.setValue(XYZ(0.5f));
        glossy.reflectGlossiness.setValue(0.8f);
        addSphere(Pos(0.9f, 0.6f, -3.5f), 0.5f, addMaterial(glossy));
        NativeMtlData glass;
        glass.refract.setValue(XYZ(0.95f));
        glass.refractIor.setValue(0.5f);            // an index of 1.5
        glass.attenuation = XYZ(1.5f, 0.6f, 0.1f);  // absorbing inside: light paths must see it too
        addSphere(Pos(0.2f, -0.9f, -3.55f), 0.45f, addMaterial(glass));
        const float z = -2.6f;
        if (pointLight) {
            addPointLight(Pos(-3.f, 0.f, z), XYZ(6.f));
            return;
        }
        addQuad(Pos(-4.5f, -1.5f, z), Pos(-4.5f, 1.5f, z), Pos(-1.5f, 1.5f, z),
                Pos(-1.5f, -1.5f, z), addEmitter(XYZ(3.f)));
    }
};
