#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "components/directLighting/CombinedDirectSolver.h"
#include "components/directLighting/LightTreeSolver.h"
#include "host/SettingsStore.h"
#include "scene/lights/EnviroLight.h"
#include "scene/lights/LightSample.h"
#include "scene/lights/TriangleLight.h"
#include "scene/materials/ShadeContext.h"
#include "tests/components/directLighting/DirectSolverTestSupport.h"
#include "tests/scene/lights/LightTestSupport.h"
#include "tests/support/ChiSquare.h"
#include "tests/support/RenderFixture.h"

namespace {

using DirectSolverTest::chosenIndex;
using DirectSolverTest::FakeLight;
using DirectSolverTest::IndexedTriangle;

constexpr int BATCH = 128;
const BoundingBox<Pos> SCENE(Pos(-4, -4, -4), Pos(4, 4, 4));

/// The triangle of circumradius `size` about `centre` whose emitting side faces `normal`.
template <class T>
std::unique_ptr<T> triangleFacing(const Pos& centre, const Dir& normal, float size, float radiance,
                                  float turn = 0.f) {
    const Dir t = normalize(cross(std::fabs(normal.x) > 0.5f ? Dir::UNIT_Y : Dir::UNIT_X, normal));
    const Dir b = cross(normal, t);  // t x b = normal: corners counter-clockwise seen from it
    Rarazo::Animated<Pos> v[3];
    for (int k = 0; k < 3; ++k) {
        const float a = turn + float(k) * 2.0943951f;
        v[k] = centre + (t * std::cos(a) + b * std::sin(a)) * size;
    }
    return std::make_unique<T>(0, 0.f, XYZ(radiance), v);
}

class LightTreeSolverTest : public ::testing::Test {
protected:
    void SetUp() override { PropertyDescriptor::init(); }

    /// `count` triangles of circumradius `size` centred uniformly in `region`, facing uniformly
    /// random directions (the fraction `down` of them turned towards -z), with radiances
    /// log-uniform over [0.1, 10].
    template <class T>
    void addRandomTriangles(int count, const BoundingBox<Pos>& region, float size, float down,
                            std::uint32_t seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(0.f, 1.f);
        for (int i = 0; i < count; ++i) {
            const Dir extent = region.diagonal();
            const Pos c = region.min + Dir(u(rng) * extent.x, u(rng) * extent.y, u(rng) * extent.z);
            const float z = 2.f * u(rng) - 1.f, phi = 6.2831853f * u(rng);
            const float s = std::sqrt(std::max(0.f, 1.f - z * z));
            Dir n(s * std::cos(phi), s * std::sin(phi), z);
            if (u(rng) < down) n.z = -std::fabs(n.z);
            const float radiance = 0.1f * std::pow(100.f, u(rng));
            lights.push_back(triangleFacing<T>(c, n, size, radiance, 6.2831853f * u(rng)));
        }
    }

    Rarazo::Stack<Abstract::Light*, int> stack() const {
        Rarazo::Stack<Abstract::Light*, int> s;
        for (const auto& light : lights) s.push(light.get());
        return s;
    }

    LightTreeSolver& tree() {
        treeSolver = std::make_unique<LightTreeSolver>();
        EXPECT_TRUE(treeSolver->init(stack(), SCENE));
        return *treeSolver;
    }

    CombinedDirectSolver& combined() {
        settings.set(PropertyId::LIGHT_SOLVER_LOCAL_FRAC, PropertyValue::ofFloat(0.33f));
        settings.set(PropertyId::LIGHT_SOLVER_GLOBAL_FRAC, PropertyValue::ofFloat(0.33f));
        combinedSolver = std::make_unique<CombinedDirectSolver>(settings);
        EXPECT_TRUE(combinedSolver->init(stack(), SCENE));
        return *combinedSolver;
    }

    float probability(const Abstract::DirectLightingSolver& solver, int light, const Pos& p,
                      const Dir& n) {
        Rarazo::LocalLightDistribution work;
        return solver.selectionProbability(*lights[std::size_t(light)], ctx, p, n, work);
    }

    /// How often `samples` samples at p chose each light (by selection index) and how often
    /// none; every usable sample's pdf must be the light's reported selection probability.
    struct Draws {
        std::vector<std::int64_t> counts;
        std::int64_t unusable = 0;
    };
    Draws draw(const Abstract::DirectLightingSolver& solver, const Pos& p, const Dir& n,
               int samples, std::uint32_t seed) {
        Draws d;
        d.counts.assign(lights.size(), 0);
        std::vector<float> reported(lights.size(), -1.f);
        for (std::size_t i = 0; i < lights.size(); ++i) {
            const int index = lights[i]->selectionIndex;
            if (index >= 0) reported[std::size_t(index)] = probability(solver, int(i), p, n);
        }
        LightTest::Uniforms uniforms(seed);
        Vector2 u[BATCH];
        LightSample out[BATCH];
        Pos points[BATCH];
        Rarazo::LocalLightDistribution work;
        int mismatches = 0;
        for (int done = 0; done < samples; done += BATCH) {
            uniforms.fill(u, BATCH);
            solver.sample(ctx, p, n, work, BATCH, u, out, points);
            for (const LightSample& s : out) {
                const int light = chosenIndex(s);
                if (light < 0) {
                    ++d.unusable;
                    EXPECT_EQ(s.pdf(), 1.f);
                    continue;
                }
                ++d.counts[std::size_t(light)];
                if (s.pdf() != reported[std::size_t(light)] && ++mismatches <= 3) {
                    ADD_FAILURE() << "light " << light << " drawn with " << s.pdf() << ", reported "
                                  << reported[std::size_t(light)];
                }
            }
        }
        return d;
    }

    Rarazo::ShadeContext ctx;
    SettingsStore settings;
    std::vector<std::unique_ptr<Abstract::Light>> lights;
    std::unique_ptr<LightTreeSolver> treeSolver;
    std::unique_ptr<CombinedDirectSolver> combinedSolver;
};

/// The lights the tree holds, one per lane.
int lightLanes(const LightTreeSolver& solver) {
    int count = 0;
    for (int n = 0; n < solver.nodeCount(); ++n) {
        for (int k = 0; k < LightTreeSolver::WIDTH; ++k) count += solver.node(n).isLight(k);
    }
    return count;
}

struct ShadingPoint {
    const char* name;
    Pos p;
    Dir n;
};

// Below, among and beside the lights (the latter two with many lights facing away), and beside
// them with the receiver turned away (it may still be lit through a translucent surface).
const ShadingPoint CHOICE_POINTS[] = {
    {"below", Pos(0.3f, -0.2f, -2.f), Dir(0, 0, 1)},
    {"inside", Pos(0.1f, 0.4f, 1.5f), Dir(0, 0, 1)},
    {"beside", Pos(3.5f, 0.f, 1.f), Dir(-1, 0, 0)},
    {"turned away", Pos(3.5f, 0.f, 1.f), Dir(1, 0, 0)},  // every light behind the receiver
};

}  // namespace

// The frequencies with which the tree chooses each light are the probabilities it reports
// (Pearson's test over the lights and the unusable outcome), the probabilities of the lights and
// of finding none sum to one, and lights facing away are never chosen. A test of the same draws
// against probabilities 5% off for the likeliest light must fail, so the check has teeth.
TEST_F(LightTreeSolverTest, ChoicesFollowTheReportedProbabilities) {
    addRandomTriangles<IndexedTriangle>(200, BoundingBox<Pos>(Pos(-2, -2, 1), Pos(2, 2, 2)), 0.1f,
                                        0.f, 7);
    // A ceiling of lights facing down would leave no dark ones; here half face up.
    const LightTreeSolver& solver = tree();
    ASSERT_EQ(lightLanes(solver), 200);
    constexpr int SAMPLES = 1000000;
    for (const ShadingPoint& sp : CHOICE_POINTS) {
        SCOPED_TRACE(sp.name);
        const Draws d = draw(solver, sp.p, sp.n, SAMPLES, 11);
        std::vector<double> expected(lights.size() + 1, 0.0);
        double sum = 0.0;
        int dark = 0, behind = 0;
        std::size_t likeliest = 0;
        for (std::size_t i = 0; i < lights.size(); ++i) {
            const float p = probability(solver, int(i), sp.p, sp.n);
            expected[std::size_t(lights[i]->selectionIndex)] = double(p) * SAMPLES;
            sum += p;
            if (p > probability(solver, int(likeliest), sp.p, sp.n)) likeliest = i;
            // Behind the light's plane by more than twice its size, which keeps the point outside
            // the bounding sphere of the light's box: it cannot light the point.
            const auto* t = static_cast<const TriangleLight*>(lights[i].get());
            const TriangleLight::Geometry g = t->geometryAt(0.f);
            if (dot(g.normal, sp.p - g.centroid()) < -0.4f) {
                ++behind;
                EXPECT_EQ(p, 0.f) << "light " << i << " faces away";
                EXPECT_EQ(d.counts[std::size_t(lights[i]->selectionIndex)], 0);
            }
            if (p == 0.f) ++dark;
        }
        EXPECT_GT(behind, 20);
        EXPECT_GE(dark, behind);
        expected.back() = (1.0 - sum) * SAMPLES;
        // A node may be lit while both its children are dark: the rest of one is unusable.
        EXPECT_LE(sum, 1.0 + 1e-5);
        EXPECT_GT(sum, 0.5) << "lights behind the receiver may still light it";
        std::vector<std::int64_t> observed = d.counts;
        observed.push_back(d.unusable);
        const ChiSquareResult r = pooledChiSquare(observed, expected);
        EXPECT_GT(r.pValue, 1e-3 / 3) << "chi2 " << r.statistic << " dof " << r.degreesOfFreedom;

        std::vector<double> wrong = expected;
        const std::size_t k = std::size_t(lights[likeliest]->selectionIndex);
        const double shifted = wrong[k] * 0.05;
        for (double& e : wrong) e *= 1.0 - shifted / SAMPLES;
        wrong[k] += shifted;
        EXPECT_LT(pooledChiSquare(observed, wrong).pValue, 1e-3) << "likeliest " << wrong[k];
    }
}

// Both solvers are unbiased estimators of the irradiance from 1,000 small Lambertian triangles
// (no occlusion): their means agree with each other within four standard errors of the
// difference and with the exact sum of the polygon formula, and the tree's estimator has far
// less variance. The per-sample variances are printed for the record.
TEST_F(LightTreeSolverTest, EstimatesAgreeWithTheCombinedSolverAndTheExactIrradiance) {
    addRandomTriangles<TriangleLight>(1000, BoundingBox<Pos>(Pos(-3, -3, 2), Pos(3, 3, 3)), 0.08f,
                                      0.8f, 3);
    const ShadingPoint points[] = {
        {"centre", Pos(0.f, 0.f, 0.f), Dir(0, 0, 1)},
        {"corner", Pos(2.5f, -2.f, 0.f), Dir(0, 0, 1)},
        {"raised", Pos(-1.f, 1.f, 1.5f), Dir(0, 0, 1)},
    };
    Abstract::DirectLightingSolver* solvers[2] = {&tree(), &combined()};
    const char* names[2] = {"tree", "combined"};
    constexpr int SAMPLES = 200000;
    for (const ShadingPoint& sp : points) {
        SCOPED_TRACE(sp.name);
        double exact = 0.0;
        for (const auto& light : lights) {
            const auto* t = static_cast<const TriangleLight*>(light.get());
            const TriangleLight::Geometry g = t->geometryAt(0.f);
            if (dot(g.normal, sp.p - g.a) <= 0.f) continue;  // facing away
            const Pos v[3] = {g.a, g.a + g.e1, g.a + g.e2};
            exact += LightTest::lambertIrradiance(v, sp.p, sp.n, t->color.at(0.f).average());
        }
        double mean[2], variance[2], error[2];
        for (int s = 0; s < 2; ++s) {
            LightTest::Uniforms uniforms(21 + std::uint32_t(s));
            Vector2 u[BATCH];
            LightSample out[BATCH];
            Pos lightPoints[BATCH];
            Rarazo::LocalLightDistribution work;
            double sum = 0.0, squares = 0.0;
            for (int done = 0; done < SAMPLES; done += BATCH) {
                uniforms.fill(u, BATCH);
                solvers[s]->sample(ctx, sp.p, sp.n, work, BATCH, u, out, lightPoints);
                for (int i = 0; i < BATCH; ++i) {
                    if (out[i].radiance().isBlack()) {
                        continue;
                    }
                    const Dir w = normalize(lightPoints[i] - sp.p);
                    const double v = double(out[i].radiance().average()) *
                                     std::max(0.0, double(dot(sp.n, w))) / double(out[i].pdf());
                    sum += v;
                    squares += v * v;
                }
            }
            const int n = (SAMPLES + BATCH - 1) / BATCH * BATCH;
            mean[s] = sum / n;
            variance[s] = std::max(0.0, squares / n - mean[s] * mean[s]) * n / (n - 1);
            error[s] = std::sqrt(variance[s] / n);
            EXPECT_NEAR(mean[s], exact, 4.0 * error[s] + 1e-4 * exact) << names[s];
            EXPECT_LT(error[s], 0.05 * exact) << names[s] << ": too few samples to tell";
        }
        EXPECT_NEAR(mean[0], mean[1], 4.0 * std::hypot(error[0], error[1]));
        EXPECT_LT(variance[0], variance[1]);
        std::cout << "[ irradiance ] " << sp.name << ": exact " << exact << ", tree " << mean[0]
                  << " (variance per sample " << variance[0] << "), combined " << mean[1]
                  << " (variance per sample " << variance[1] << ")\n";
    }
}

TEST_F(LightTreeSolverTest, WithoutLightsEverySampleIsUnusable) {
    LightTreeSolver& solver = tree();
    EXPECT_EQ(solver.nodeCount(), 0);
    const Draws d = draw(solver, Pos(0, 0, 0), Dir(0, 0, 1), BATCH, 1);
    EXPECT_EQ(d.unusable, BATCH);
}

TEST_F(LightTreeSolverTest, LightsWithoutPowerAreNeverChosen) {
    lights.push_back(std::make_unique<FakeLight>(0.f, false));
    lights.push_back(std::make_unique<FakeLight>(0.f, true));
    lights.push_back(triangleFacing<IndexedTriangle>(Pos(0, 0, 1), Dir(0, 0, -1), 0.5f, 0.f));
    LightTreeSolver& solver = tree();
    EXPECT_EQ(solver.entryCount(), 0);
    for (std::size_t i = 0; i < lights.size(); ++i) {
        EXPECT_EQ(lights[i]->selectionIndex, -1);
        EXPECT_EQ(probability(solver, int(i), Pos(0, 0, 0), Dir(0, 0, 1)), 0.f);
    }
    EXPECT_EQ(draw(solver, Pos(0, 0, 0), Dir(0, 0, 1), BATCH, 1).unusable, BATCH);
}

// An environment alone takes every sample; beside lights it takes its power's share of the
// scene, at most two thirds, and lights without bounds are chosen by power beside it.
TEST_F(LightTreeSolverTest, LightsOutsideTheTreeAreChosenByPower) {
    const Pos p(0, 0, 0);
    const Dir n(0, 0, 1);
    lights.push_back(std::make_unique<FakeLight>(1.f, true));
    {
        const LightTreeSolver& solver = tree();
        EXPECT_EQ(solver.treeProbability(), 0.f);
        EXPECT_EQ(probability(solver, 0, p, n), 1.f);
        const Draws d = draw(solver, p, n, BATCH, 1);
        EXPECT_EQ(d.counts[0], BATCH);
    }
    // The environment's weight 1 x (scene diagonal / 4)^2 = 12 outweighs the rest (2 + 1): it
    // is held to twice the rest.
    lights.push_back(std::make_unique<FakeLight>(2.f, false));
    lights.push_back(triangleFacing<IndexedTriangle>(Pos(0, 0, 1), Dir(0, 0, -1), 1.f, 1.f));
    const float area = static_cast<TriangleLight*>(lights[2].get())->getPower();
    const LightTreeSolver& solver = tree();
    const float rest = 2.f + area;
    EXPECT_NEAR(probability(solver, 0, p, n), 2.f / 3.f, 1e-6f);
    EXPECT_NEAR(probability(solver, 1, p, n), 2.f / (3.f * rest), 1e-6f);
    EXPECT_NEAR(probability(solver, 2, p, n), area / (3.f * rest), 1e-6f);
    EXPECT_NEAR(solver.treeProbability(), area / (3.f * rest), 1e-6f);
    // Behind the triangle only the lights outside the tree are left.
    EXPECT_EQ(probability(solver, 2, Pos(0, 0, 3), n), 0.f);
    EXPECT_GT(probability(solver, 0, Pos(0, 0, 3), n), 0.f);
}

// The receiver's side does not matter (translucent and refractive surfaces are lit from
// behind); only the light's own side does.
TEST_F(LightTreeSolverTest, ASingleLightIsChosenWhereverItShines) {
    lights.push_back(triangleFacing<IndexedTriangle>(Pos(0, 0, 1), Dir(0, 0, -1), 0.5f, 2.f));
    const LightTreeSolver& solver = tree();
    ASSERT_EQ(solver.nodeCount(), 1);
    const struct {
        Pos p;
        Dir n;
        float expected;
    } cases[] = {
        {Pos(0, 0, 0), Dir(0, 0, 1), 1.f},
        {Pos(0, 0, 0), Dir(0, 0, -1), 1.f},  // the light is behind the receiver
        {Pos(3, 0, 0.9f), Dir(0, 0, 1), 1.f},
        {Pos(0, 0, 3), Dir(0, 0, -1), 0.f},             // behind the light
        {Pos(0, 0, 0), Dir(std::nanf(""), 0, 0), 1.f},  // no usable normal: the light still is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.z << " " << c.n.x << " " << c.n.z);
        EXPECT_EQ(probability(solver, 0, c.p, c.n), c.expected);
        const Draws d = draw(solver, c.p, c.n, BATCH, 1);
        EXPECT_EQ(d.counts[0], c.expected > 0.f ? BATCH : 0);
    }
}

// A light whose share of a node's importance is too small to give a nonzero branch probability
// is never chosen, not even by a sample at the very start of its interval: its probability would
// be 0, and a sample with pdf 0 is one no estimator can weigh.
TEST_F(LightTreeSolverTest, ALightTooFaintToShareIsNeverChosen) {
    // Left of the other, so that the build puts it first.
    lights.push_back(triangleFacing<IndexedTriangle>(Pos(-1, 0, 1), Dir(0, 0, -1), 0.5f, 1e-30f));
    lights.push_back(triangleFacing<IndexedTriangle>(Pos(1, 0, 1), Dir(0, 0, -1), 0.5f, 1e20f));
    const LightTreeSolver& solver = tree();
    const Pos p(0, 0, 0);
    const Dir n(0, 0, 1);
    EXPECT_EQ(probability(solver, 0, p, n), 0.f);
    EXPECT_EQ(probability(solver, 1, p, n), 1.f);
    const Vector2 u[] = {{0.f, 0.5f}, {1e-30f, 0.5f}, {0.5f, 0.5f}, {0.99999994f, 0.5f}};
    constexpr int N = int(std::size(u));
    for (int batch : {1, N}) {
        SCOPED_TRACE(batch);
        for (int start = 0; start < N; start += batch) {
            LightSample out[N];
            Pos points[N];
            Rarazo::LocalLightDistribution work;
            solver.sample(ctx, p, n, work, batch, u + start, out, points);
            for (int i = 0; i < batch; ++i) {
                EXPECT_EQ(chosenIndex(out[i]), lights[1]->selectionIndex) << u[start + i].x;
                EXPECT_EQ(out[i].pdf(), 1.f);
            }
        }
    }
}

// Every child of a node holds its lights: their boxes inside its sphere, their normals inside its
// cone, their power in its own; the path stored for each light leads to its lane. A node opens
// the binary clusters below it until all its lanes are used or it holds only lights, so that a
// tree of many lights is a fraction as deep as a binary one.
TEST_F(LightTreeSolverTest, EveryNodeBoundsItsLights) {
    addRandomTriangles<IndexedTriangle>(500, BoundingBox<Pos>(Pos(-2, -2, 1), Pos(2, 2, 2)), 0.1f,
                                        0.5f, 9);
    const LightTreeSolver& solver = tree();
    constexpr int WIDTH = LightTreeSolver::WIDTH;
    std::vector<double> power(std::size_t(solver.nodeCount() * WIDTH), 0.0);
    int deepest = 0;
    for (int i = 0; i < solver.entryCount(); ++i) {
        const LightTreeSolver::Entry& e = solver.entry(i);
        const LightBounds b = e.light->getBounds();
        ASSERT_GT(e.depth, 0);
        deepest = std::max(deepest, e.depth);
        int index = 0;
        for (int step = 0; step < e.depth; ++step) {
            const LightTreeSolver::Node& node = solver.node(index);
            const int k = e.lane(step);
            ASSERT_FALSE(node.isEmpty(k));
            for (const Pos& corner : {b.box.min, b.box.max}) {
                EXPECT_LE(length(corner - node.center(k)), node.radius[k] * (1.f + 1e-5f))
                    << index << " " << k;
            }
            EXPECT_GE(dot(b.axis, node.axis(k)), node.cosSpread[k] - 1e-6f) << index << " " << k;
            power[std::size_t(index * WIDTH + k)] += e.light->getSelectionPower();
            if (step + 1 < e.depth) {
                ASSERT_FALSE(node.isLight(k));
                index = node.child[k];
            } else {
                ASSERT_TRUE(node.isLight(k));
                EXPECT_EQ(node.entry(k), i);
                EXPECT_EQ(index, e.leaf);
            }
        }
    }
    for (int n = 0; n < solver.nodeCount(); ++n) {
        const LightTreeSolver::Node& node = solver.node(n);
        int used = 0, inner = 0;
        for (int k = 0; k < WIDTH; ++k) {
            const double p = power[std::size_t(n * WIDTH + k)];
            EXPECT_NEAR(node.power[k], p, 1e-4 * p);
            if (node.isEmpty(k)) {
                EXPECT_EQ(node.power[k], 0.f);
                continue;
            }
            EXPECT_EQ(used, k) << "children fill the first lanes";
            ++used;
            inner += !node.isLight(k);
        }
        EXPECT_TRUE(used == WIDTH || inner == 0) << n;
    }
    // 500 lights in a binary tree take at least 9 steps; collapsed, 5 to 8.
    EXPECT_LE(deepest, 8);
}

// Lights sharing one centroid cannot be told apart by position: the build still ends, with one
// leaf per light, and at their common centre every light may be chosen.
TEST_F(LightTreeSolverTest, CoincidentLightsStillBuildATree) {
    constexpr int COUNT = 300;
    for (int i = 0; i < COUNT; ++i) {
        const float a = 0.1f * float(i);
        lights.push_back(triangleFacing<IndexedTriangle>(
            Pos(1, 1, 1), normalize(Dir(std::cos(a), std::sin(a), 0.3f)), 0.2f, 1.f, a));
    }
    const LightTreeSolver& solver = tree();
    ASSERT_EQ(lightLanes(solver), COUNT);
    double sum = 0.0;
    for (int i = 0; i < COUNT; ++i) {
        EXPECT_LE(solver.entry(i).depth, LightTreeSolver::MAX_DEPTH);
        const float p = probability(solver, i, Pos(1, 1, 1), Dir(0, 0, 1));
        EXPECT_GT(p, 0.f);
        sum += p;
    }
    EXPECT_NEAR(sum, 1.0, 1e-4);
}

namespace {

// A floor lit by 36 small emitters of varied brightness hanging above it, every fifth facing
// up, away from the floor and towards the camera.
class ManyLightsTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        setInt(PropertyId::PATHTRACING_SAMPLES, 4);
        setInt(PropertyId::GI_PATHTRACING_DIRECT_MODE, 2);
        addQuad(Pos(-4.f, -4.f, -4.f), Pos(4.f, -4.f, -4.f), Pos(4.f, 4.f, -4.f),
                Pos(-4.f, 4.f, -4.f), addDiffuse(XYZ(0.6f, 0.5f, 0.4f)));
        for (int i = 0; i < 36; ++i) {
            const float x = -3.f + 1.2f * float(i % 6), y = -3.f + 1.2f * float(i / 6);
            const float z = -2.6f - 0.1f * float(i % 7), s = 0.5f;
            const std::uint32_t material = addEmitter(XYZ(2.f + float(i % 5)));
            const Pos a(x, y, z), b(x + s, y, z), c(x, y + s, z);
            if (i % 5 == 4) {
                addTriangle(a, b, c, material);  // counter-clockwise from above: faces up
            } else {
                addTriangle(a, c, b, material);
            }
        }
    }
};

}  // namespace

// The combined solver (0) and the light tree (1) are unbiased estimators of the same image, with
// multiple importance sampling against the BSDF's emitter hits (so the tree's reported
// selection probabilities enter every weight). Two seeds per solver; each 2 x 2 block of pixels
// and the whole image must agree within their standard errors.
TEST_F(ManyLightsTest, DirectLightSolversConvergeToTheSameImage) {
    constexpr int BLOCK = 2, BLOCKS = SIZE / BLOCK, SAMPLES = 1024;
    BlockEstimate solvers[2];
    for (int solver = 0; solver < 2; ++solver) {
        BlockEstimate seeds[2];
        for (int seed = 0; seed < 2; ++seed) {
            setInt(PropertyId::DIRECT_LIGHT_SOLVER, solver);
            setInt(PropertyId::RANDOM_SEED, 100 + 2 * solver + seed);
            begin();
            seeds[seed] = estimateBlocks(BLOCK, SAMPLES);
            endRender();
        }
        // The mean of the two independent runs.
        BlockEstimate& b = solvers[solver];
        b = seeds[0];
        for (std::size_t k = 0; k < b.mean.size(); ++k) {
            b.mean[k] = 0.5 * (seeds[0].mean[k] + seeds[1].mean[k]);
            b.error[k] = 0.5 * std::hypot(seeds[0].error[k], seeds[1].error[k]);
        }
        b.imageMean = 0.5 * (seeds[0].imageMean + seeds[1].imageMean);
        b.imageError = 0.5 * std::hypot(seeds[0].imageError, seeds[1].imageError);
    }
    const BlockEstimate& a = solvers[1];
    const BlockEstimate& b = solvers[0];
    ASSERT_GT(b.imageMean, 0.05);  // the lights do reach the floor
    EXPECT_NEAR(a.imageMean, b.imageMean, 4.0 * std::hypot(a.imageError, b.imageError));
    // 4.5 standard errors keep the 16 block comparisons of correct estimators below a 0.1%
    // chance of a false alarm together.
    for (std::size_t k = 0; k < a.mean.size(); ++k) {
        EXPECT_NEAR(a.mean[k], b.mean[k], 4.5 * std::hypot(a.error[k], b.error[k]))
            << "block " << k % BLOCKS << ", " << k / BLOCKS;
    }
}
