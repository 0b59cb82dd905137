#pragma once

#include "scene/lights/AbstractLight.h"
#include "scene/lights/LightSample.h"
#include "scene/lights/TriangleLight.h"

// Lights for the direct-light solver tests: each answers its samples with its own selection
// index plus one as the radiance and pdf 1, so that a sample's pdf is the solver's choice
// probability and its radiance tells which light was chosen (black: none was).
namespace DirectSolverTest {

/// The selection index a sample answered as above carries; -1 for an unusable sample.
inline int chosenIndex(const LightSample& s) { return int(s.radiance().x) - 1; }

inline void answerWithIndex(int index, int n, LightSample* out, Pos* points) {
    for (int i = 0; i < n; ++i) {
        out[i].set(XYZ(float(index + 1)), 1.f);
        points[i] = Pos(0.f, 0.f, 0.f);
    }
}

// A light with a given selection power and contribution estimate, without bounds.
class FakeLight : public Abstract::Light {
public:
    FakeLight(float power, bool infinite, float contribution = 1.f)
        : power(power), infinite(infinite), contribution(contribution) {}
    float getPower() const override { return power; }
    bool isInfinite() const override { return infinite; }
    void emitPhoton(float, Vector2, Vector2, EmittedPhoton&) const override {}
    XYZ getEmissionAt(float, const HitGeometry&, const Dir&, float&) const override { return {}; }
    float emissionDirectionPdf(float, const HitGeometry&, const Dir&) const override { return 0.f; }
    float estimateContribution(float, const Pos&, const Dir&) const override {
        return contribution;
    }
    LightRadiance getRadiance(float, const Pos&, const Dir&) const override { return {}; }
    void sampleIllumination(float, const Pos&, const Vector2*, int n, LightSample* out,
                            Pos* points) const override {
        answerWithIndex(selectionIndex, n, out, points);
    }
    float power;
    bool infinite;
    float contribution;
};

/// A triangle light (bounds, power and all) whose samples only tell which light was chosen.
class IndexedTriangle : public TriangleLight {
public:
    using TriangleLight::TriangleLight;
    void sampleIllumination(float, const Pos&, const Vector2*, int n, LightSample* out,
                            Pos* points) const override {
        answerWithIndex(selectionIndex, n, out, points);
    }
};

}  // namespace DirectSolverTest
