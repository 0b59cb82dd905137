#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "scene/lights/EmittedPhoton.h"
#include "scene/lights/EnviroLight.h"
#include "scene/materials/maps/EnvironmentMap.h"
#include "tests/scene/lights/LightTestSupport.h"
#include "utils/Warps.h"

namespace {

using namespace LightTest;

// (int)(57 * 1.41) x (int)(57 * 0.7092199) = 80 x 40 texels: whole texels per bin of the
// direction chi-square (20 azimuth x 10 height bins), so its expected counts are exact.
constexpr int RESOLUTION = 57;
const Pos CENTER(0.f, 0.f, 0.f);
constexpr float RADIUS = 10.f;

// A 64 x 32 latitude-longitude map with the value f(u, v) at texel centres.
std::unique_ptr<EnvironmentMap> mapOf(const std::function<XYZ(float, float)>& f,
                                      float rotationDegrees = 0.f, bool filtered = true) {
    Rarazo::Bitmap<XYZ> image(64, 32);
    for (int x = 0; x < 64; ++x) {
        for (int y = 0; y < 32; ++y) image(x, y) = f((x + 0.5f) / 64.f, (y + 0.5f) / 32.f);
    }
    auto map = std::make_unique<EnvironmentMap>(std::move(image), rotationDegrees, 1.f);
    map->setFiltering(filtered);
    return map;
}

struct MapCase {
    const char* name;
    std::function<XYZ(float, float)> texel;
};

const MapCase MAPS[] = {
    {"constant", [](float, float) { return XYZ(0.7f); }},
    {"gradient", [](float u, float v) { return XYZ(0.1f + u, 0.2f + v * v, 0.3f + u * v); }},
    // A sun-like spot of 3 x 2 texels, 5000 times brighter than the sky around it.
    {"bright spot",
     [](float u, float v) {
         const bool spot = std::fabs(u - 0.3f) < 0.024f && std::fabs(v - 0.3f) < 0.032f;
         return spot ? XYZ(500.f, 480.f, 400.f) : XYZ(0.1f);
     }},
};

// The two tabulating samplers, each with and without a window above the shading point, and in
// environments turned to another up axis.
struct SamplerCase {
    const char* name;
    int solver;  // 0 fast, 1 precise
    bool portal;
    Dir up = Dir::UNIT_Z;  // the environment's zenith
};

const SamplerCase SAMPLERS[] = {
    {"fast", 0, false},
    {"precise", 1, false},
    {"fast through a portal", 0, true},
    {"precise through a portal", 1, true},
    {"fast, +Y up", 0, false, Dir(0.f, 1.f, 0.f)},
    {"precise through a portal, -X up", 1, true, Dir(-1.f, 0.f, 0.f)},
};

std::unique_ptr<Abstract::Light> environment(const EnvironmentMap& map, const SamplerCase& s) {
    const ColorOrMap<XYZ> env(XYZ::BLACK, 1.f, const_cast<EnvironmentMap*>(&map));
    auto table = std::make_unique<EnviroTable>(env, RESOLUTION);
    PortalTable portals;
    if (s.portal) {
        portals = PortalTable({{Pos(-1.f, -1.f, 2.f), Pos(1.f, -1.f, 2.f), Pos(-1.f, 1.f, 2.f)},
                               {Pos(1.f, -1.f, 2.f), Pos(1.f, 1.f, 2.f), Pos(-1.f, 1.f, 2.f)}});
    }
    const EnviroFrame frame = EnviroFrame::withUp(s.up);
    if (s.solver == 0) {
        return std::make_unique<EnviroLight<FastSampler>>(FastSampler(std::move(table), 0.005f),
                                                          CENTER, RADIUS, portals, 0.5f, frame);
    }
    return std::make_unique<EnviroLight<PreciseSampler>>(PreciseSampler(std::move(table)), CENTER,
                                                         RADIUS, portals, 0.5f, frame);
}

// Every sampler draws directions with the density it reports (and getRadiance reports the same
// radiance and density for them), on every test map, with and without portals. A density 5%
// off is caught.
TEST(EnviroLightTest, SamplersDrawTheDensityTheyReport) {
    const Pos p(0.1f, 0.2f, 0.f);
    for (const MapCase& m : MAPS) {
        const std::unique_ptr<EnvironmentMap> map = mapOf(m.texel);
        for (const SamplerCase& s : SAMPLERS) {
            SCOPED_TRACE(std::string(m.name) + ", " + s.name);
            const std::unique_ptr<Abstract::Light> light = environment(*map, s);
            expectRadianceMatchesSamples(*light, 0.f, p, 2000, 5);
            int outside = 0;
            const ChiSquareResult ok =
                directionChiSquare(*light, 0.f, p, Dir::UNIT_Z, -1.0, 100000, 7, outside);
            EXPECT_EQ(outside, 0);
            EXPECT_GT(ok.pValue, 1e-3) << "statistic " << ok.statistic;
            const ChiSquareResult wrong =
                directionChiSquare(*light, 0.f, p, Dir::UNIT_Z, -1.0, 100000, 7, outside, 1.05);
            EXPECT_LT(wrong.pValue, 1e-3);
        }
    }
}

// Under a constant map every sampler gives the irradiance pi L of a white furnace, whichever
// way the receiver faces.
TEST(EnviroLightTest, ConstantMapIsAFurnace) {
    const std::unique_ptr<EnvironmentMap> map = mapOf([](float, float) { return XYZ(0.7f); });
    const Dir normals[] = {Dir::UNIT_Z, normalize(Dir(1.f, -2.f, 0.3f)), -Dir::UNIT_Z};
    const EnviroLight<UniformSampler> uniform(UniformSampler(XYZ(0.7f)), CENTER, RADIUS);
    for (const Dir& n : normals) {
        expectIrradiance(irradiance(uniform, 0.f, Pos(0.f), n, 100000, 3), PI_D * 0.7);
        for (const SamplerCase& s : SAMPLERS) {
            SCOPED_TRACE(s.name);
            const std::unique_ptr<Abstract::Light> light = environment(*map, s);
            expectIrradiance(irradiance(*light, 0.f, Pos(0.f), n, 100000, 3), PI_D * 0.7);
        }
    }
}

// A map that is bright only in the cap theta < pi/4 around the zenith (unfiltered, so the cap
// ends exactly at a row edge) lights a plane facing the zenith with E = pi L sin^2(pi/4).
TEST(EnviroLightTest, CapOfLightMatchesTheClosedFormIrradiance) {
    const std::unique_ptr<EnvironmentMap> map =
        mapOf([](float, float v) { return v < 0.25f ? XYZ(2.f) : XYZ::BLACK; }, 0.f, false);
    for (const SamplerCase& s : SAMPLERS) {
        SCOPED_TRACE(s.name);
        const std::unique_ptr<Abstract::Light> light = environment(*map, s);
        // Facing the environment's zenith, wherever the frame turns it.
        expectIrradiance(irradiance(*light, 0.f, Pos(0.1f, 0.2f, 0.f), s.up, 100000, 9),
                         PI_D * 2.0 * 0.5);
    }
}

// The sun's disk of radiance L and half angle a gives a plane facing it E = pi L sin^2(a), and
// its directions fill the cone evenly; through a portal the mixture stays consistent.
TEST(EnviroLightTest, SunIrradianceAndDirections) {
    const Dir toSun = normalize(Dir(0.3f, -0.4f, 0.8f));
    struct Case {
        const char* name;
        float halfAngle;
        bool portal;
    };
    const Case cases[] = {
        {"real sun", 0.00465f, false},
        {"large disk", 0.2f, false},
        {"large disk through a portal", 0.2f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortalTable portals;
        if (c.portal) {
            portals =
                PortalTable({{Pos(-2.f, -4.f, 6.f), Pos(4.f, -4.f, 6.f), Pos(-2.f, 2.f, 6.f)}});
        }
        const EnviroLight<SunSampler> sun(SunSampler(toSun, c.halfAngle, XYZ(1000.f)), CENTER,
                                          RADIUS, portals, 0.5f);
        const double s = std::sin(double(c.halfAngle));
        const double expected = PI_D * 1000.0 * s * s;
        // Half the samples of the portal case miss the disk.
        expectIrradiance(irradiance(sun, 0.f, Pos(0.f), toSun, 100000, 11), expected,
                         c.portal ? 0.02 : 0.01);
        expectRadianceMatchesSamples(sun, 0.f, Pos(0.f), 2000, 5);
        int outside = 0;
        // Beyond the disk the portal still has a density, but its samples there carry no light
        // and are not counted: the portal case is binned over the disk alone.
        const double cosBound = std::cos((c.portal ? 1.0 : 1.2) * double(c.halfAngle));
        const ChiSquareResult ok =
            directionChiSquare(sun, 0.f, Pos(0.f), toSun, cosBound, 100000, 13, outside);
        EXPECT_EQ(outside, 0);
        EXPECT_GT(ok.pValue, 1e-3) << "statistic " << ok.statistic;
    }
}

// A sun disk weighted by a texture (darker towards its limb, redder on one side) draws its
// directions with the density it reports, and its irradiance matches a quadrature of its own
// radiance over the disk.
TEST(EnviroLightTest, TexturedSunDrawsByItsTexture) {
    const Dir toSun = normalize(Dir(-0.2f, 0.5f, 0.7f));
    const float size = 0.05f;
    Rarazo::Bitmap<XYZ> texture(32, 32);
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 32; ++j) {
            const float a = 2.f * (i + 0.5f) / 32.f - 1.f, b = 2.f * (j + 0.5f) / 32.f - 1.f;
            const float rho2 = a * a + b * b;
            const float limb = rho2 < 1.f ? 0.4f + 0.6f * std::sqrt(1.f - rho2) : 0.f;
            texture(i, j) = XYZ(1000.f * limb * (1.2f + 0.5f * a), 1000.f * limb, 900.f * limb);
        }
    }
    const EnviroLight<TexturedSunSampler> sun(TexturedSunSampler(toSun, size, texture), CENTER,
                                              RADIUS);
    expectRadianceMatchesSamples(sun, 0.f, Pos(0.f), 2000, 5);
    int outside = 0;
    const ChiSquareResult ok =
        directionChiSquare(sun, 0.f, Pos(0.f), toSun, std::cos(double(size)), 100000, 13, outside);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(ok.pValue, 1e-3) << "statistic " << ok.statistic;
    const ChiSquareResult wrong = directionChiSquare(
        sun, 0.f, Pos(0.f), toSun, std::cos(double(size)), 100000, 13, outside, 1.05);
    EXPECT_LT(wrong.pValue, 1e-3);

    // Midpoint quadrature in (1 - cos theta, phi) over the cone, fine against the texels.
    Dir u, v;
    Warps::frameAbout(toSun, u, v);
    const int N = 400;
    const double oneMinusCosMax = 1.0 - std::cos(double(size));
    double sum = 0.0;
    for (int k = 0; k < N; ++k) {
        for (int l = 0; l < N; ++l) {
            const double c = 1.0 - (k + 0.5) / N * oneMinusCosMax;
            const double sn = std::sqrt(1.0 - c * c), phi = 2.0 * PI_D * (l + 0.5) / N;
            const Dir d = normalize(u * float(sn * std::cos(phi)) + v * float(sn * std::sin(phi)) +
                                    toSun * float(c));
            sum += double(sun.radianceAlong(d).average()) * c;
        }
    }
    const double expected = sum * oneMinusCosMax * 2.0 * PI_D / (double(N) * N);
    expectIrradiance(irradiance(sun, 0.f, Pos(0.f), toSun, 100000, 11), expected, 0.01);
}

// Photons leave the scene's bounding disk facing their direction, with the density the sampler
// reports, carrying the radiance along it.
TEST(EnviroLightTest, PhotonsComeFromTheMapsDirections) {
    const std::unique_ptr<EnvironmentMap> map = mapOf(MAPS[2].texel);
    const std::unique_ptr<Abstract::Light> light = environment(*map, SAMPLERS[1]);
    const auto& precise = dynamic_cast<const EnviroLight<PreciseSampler>&>(*light);
    expectEmissionDensitiesMatchPhotons(*light, 2000, 18);
    Uniforms uniforms(17);
    for (int i = 0; i < 200; ++i) {
        EmittedPhoton photon;
        light->emitPhoton(0.f, uniforms.next(), uniforms.next(), photon);
        EXPECT_NEAR(length(photon.origin - CENTER), RADIUS, 0.5f * RADIUS + 1e-3f);
        EXPECT_GT(dot(photon.origin - CENTER, -photon.direction), 0.f);
        EXPECT_FLOAT_EQ(photon.directionPdf, precise.directions().pdf(-photon.direction));
        EXPECT_NEAR(photon.power.average(), precise.radianceAlong(-photon.direction).average(),
                    1e-4f);
        EXPECT_FLOAT_EQ(photon.areaPdf, float(1.0 / (PI_D * RADIUS * RADIUS)));
    }
}

// The map's orientation: the top row is the zenith, the centre column looks along +Y and +X is
// a quarter turn to its right; a rotation turns the map counter-clockwise seen from above.
TEST(EnviroLightTest, MapOrientationFollowsTheConvention) {
    struct Case {
        const char* name;
        Dir d;
        float rotationDegrees;
        Vector2 uv;
    };
    const Case cases[] = {
        {"+Y", Dir::UNIT_Y, 0.f, Vector2(0.5f, 0.5f)},
        {"+X", Dir::UNIT_X, 0.f, Vector2(0.75f, 0.5f)},
        {"-X", -Dir::UNIT_X, 0.f, Vector2(0.25f, 0.5f)},
        {"-Y", -Dir::UNIT_Y, 0.f, Vector2(0.f, 0.5f)},
        {"zenith", Dir::UNIT_Z, 0.f, Vector2(0.75f, 0.f)},
        {"45 degrees up +Y", normalize(Dir(0.f, 1.f, 1.f)), 0.f, Vector2(0.5f, 0.25f)},
        {"+Y turned 90", -Dir::UNIT_X, 90.f, Vector2(0.5f, 0.5f)},
        {"+X turned 90", Dir::UNIT_Y, 90.f, Vector2(0.75f, 0.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float r = c.rotationDegrees * float(PI_D) / 180.f;
        const Vector2 uv = EnvironmentMap::coordinates(c.d, r);
        EXPECT_NEAR(uv.x, c.uv.x, 1e-5f);
        EXPECT_NEAR(uv.y, c.uv.y, 1e-5f);
        const Dir back = EnvironmentMap::direction(uv, r);
        EXPECT_NEAR(length(back - c.d), 0.f, 1e-5f);
    }
    // A map marked on its centre column reads the mark along +Y, and along -X when turned.
    const auto marked = [](float u, float v) {
        return std::fabs(u - 0.5f) < 0.02f && std::fabs(v - 0.5f) < 0.04f ? XYZ(9.f) : XYZ(1.f);
    };
    EXPECT_FLOAT_EQ(mapOf(marked, 0.f)->radiance(Dir::UNIT_Y).y, 9.f);
    EXPECT_FLOAT_EQ(mapOf(marked, 90.f)->radiance(-Dir::UNIT_X).y, 9.f);
    EXPECT_FLOAT_EQ(mapOf(marked, 0.f)->radiance(-Dir::UNIT_X).y, 1.f);

    // Turned to +Y up, the map's zenith lies along +Y and its centre column looks along -Z.
    const std::unique_ptr<EnvironmentMap> zenithAndMark =
        mapOf([&](float u, float v) { return v < 0.05f ? XYZ(5.f) : marked(u, v); });
    const std::unique_ptr<Abstract::Light> light =
        environment(*zenithAndMark, {"precise, +Y up", 1, false, Dir(0.f, 1.f, 0.f)});
    const auto along = [&](const Dir& d) { return light->getRadiance(0.f, CENTER, d).L.y; };
    EXPECT_FLOAT_EQ(along(Dir::UNIT_Y), 5.f);
    EXPECT_FLOAT_EQ(along(-Dir::UNIT_Z), 9.f);
    EXPECT_FLOAT_EQ(along(Dir::UNIT_Z), 1.f);
}

// The table's size and its mean: R = 1000 gives 1410 x 709; a map with one bright small spot
// keeps its power in the table however small the spot is against the table's texels.
TEST(EnviroLightTest, TableSizeAndPower) {
    EXPECT_EQ(EnviroTable::sizeFor(1000), Pixel(1410, 709));
    EXPECT_EQ(EnviroTable::sizeFor(1), Pixel(1, 1));
    // One texel of a 512 x 256 map, far smaller than a table texel at R = 20 (28 x 14).
    Rarazo::Bitmap<XYZ> image(512, 256, XYZ::BLACK);
    image(100, 60) = XYZ(1000.f);
    const EnvironmentMap map(std::move(image), 0.f, 1.f);
    const EnviroTable table(ColorOrMap<XYZ>(XYZ::BLACK, 1.f, const_cast<EnvironmentMap*>(&map)),
                            20);
    // The texel covers (2 pi / 512) (cos th0 - cos th1) steradians of the sphere's 4 pi.
    const double th0 = PI_D * 60.0 / 256.0, th1 = PI_D * 61.0 / 256.0;
    const double share = (2.0 * PI_D / 512.0) * (std::cos(th0) - std::cos(th1)) / (4.0 * PI_D);
    EXPECT_NEAR(table.average(), 1000.0 * share, 0.1 * 1000.0 * share);
}

}  // namespace
