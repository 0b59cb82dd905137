#include <gtest/gtest.h>

#include <vector>

#include "components/ProgressiveRenderer.h"
#include "components/particles/PathtracingRenderer.h"
#include "tests/support/RenderFixture.h"

namespace {

class PathtracingRendererTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        addFloorBoxAndAreaLight();
    }

    std::vector<Rgb> image() {
        std::vector<Rgb> pixels;
        for (int y = 0; y < SIZE; ++y) {
            for (int x = 0; x < SIZE; ++x) {
                pixels.push_back(frameBuffer.linearValue(FrameBuffer::BEAUTY, x, y));
            }
        }
        return pixels;
    }
};

// Every pixel's k-th particle is its k-th sample, drawn from its own stream: on one thread and
// without a filter spreading samples over neighbours, the image is the progressive driver's bit
// for bit, and the particle count is the passes times the pixels.
TEST_F(PathtracingRendererTest, GivesTheProgressiveDriversImage) {
    setInt(PropertyId::NUM_THREADS, 1);
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 9);
    begin();
    PathtracingRenderer particles(&session());
    particles.render(Bucket(0, 0, SIZE, SIZE));
    EXPECT_EQ(particles.particlesCounted(), 9 * SIZE * SIZE);
    EXPECT_EQ(particles.completedPasses(), 9u);
    const std::vector<Rgb> traced = image();
    endRender();

    begin();
    ProgressiveRenderer<> progressive(&session());
    progressive.render(Bucket(0, 0, SIZE, SIZE));
    const std::vector<Rgb> reference = image();
    bool lit = false;
    for (std::size_t i = 0; i < traced.size(); ++i) {
        EXPECT_EQ(traced[i], reference[i]) << "pixel " << i % SIZE << ", " << i / SIZE;
        lit = lit || traced[i].g > 0.f;
    }
    EXPECT_TRUE(lit);
}

TEST_F(PathtracingRendererTest, UnboundedRenderingStopsOnTheTimeLimit) {
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 0);
    setInt(PropertyId::PROGRESSIVE_TIME_LIMIT, 100);
    begin();
    PathtracingRenderer renderer(&session());
    renderer.render(Bucket(0, 0, SIZE, SIZE));
    EXPECT_GT(renderer.particlesCounted(), 0);
    // However few samples the limit let through (a loaded machine), they reached the image.
    EXPECT_GT(brightest(FrameBuffer::ALPHA, 0), 0.f);
}

}  // namespace
