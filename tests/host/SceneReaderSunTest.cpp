#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "misc/sky/SolarPosition.h"
#include "scene/materials/maps/SkyMap.h"
#include "structs/colors/ColorTransform.h"
#include "tests/host/SceneReaderFixture.h"

namespace {

using SceneReaderSunTest = SceneReaderFixture;

// Every way of giving the sun, with what it must come to.
struct GoodSun {
    const char* line;
    Dir direction;  ///< expected unit direction towards the sun
    float tolerance;
    float intensity;    ///< expected factor on the colour 1 1 1
    float size;         ///< expected angular half size
    bool belowHorizon;  ///< a warning is expected
};

// NREL's example sun (Reda & Andreas 2004): zenith 50.11162, azimuth 194.34024 degrees.
const Dir GOLDEN = SolarPosition::directionOf(90.0 - 50.11162, 194.34024);

const GoodSun GOOD[] = {
    {"sun dirTo 0 0 2 color 1 1 1", Dir(0.f, 0.f, 1.f), 1e-6f, 1.f, 0.00465f, false},
    {"sun dirTo 3 0 -4 color 1 1 1", Dir(0.6f, 0.f, -0.8f), 1e-6f, 1.f, 0.00465f, true},
    {"sun elevation 30 azimuth 90 color 1 1 1", Dir(0.8660254f, 0.f, 0.5f), 1e-6f, 1.f, 0.00465f,
     false},
    {"sun color 1 1 1 azimuth 180 elevation 45 intensity 2.5 halfAngleSize 0.01",
     Dir(0.f, -0.70710678f, 0.70710678f), 1e-6f, 2.5f, 0.01f, false},
    {"sun elevation 90 azimuth 0 color 1 1 1 intensity 0", Dir(0.f, 0.f, 1.f), 1e-6f, 0.f, 0.00465f,
     false},
    {"sun elevation -5 azimuth 270 color 1 1 1", SolarPosition::directionOf(-5.0, 270.0), 1e-6f,
     1.f, 0.00465f, true},
    {"sun location 39.742476 -105.1786 time 2003-10-17T12:30:30-07:00 color 1 1 1", GOLDEN, 5e-4f,
     1.f, 0.00465f, false},
    {"sun time 2003-10-17T19:30:30Z location 39.742476 -105.1786 color 1 1 1", GOLDEN, 5e-4f, 1.f,
     0.00465f, false},
    {"sun location 39.742476 -105.1786 time 2003-10-17T19:30:30 color 1 1 1", GOLDEN, 5e-4f, 1.f,
     0.00465f, false},
    // Turned to +Y up (right +X, forward -Z): angles and the horizon are the environment's,
    // vectors the world's.
    {"up y\nsun elevation 30 azimuth 90 color 1 1 1", Dir(0.8660254f, 0.5f, 0.f), 1e-6f, 1.f,
     0.00465f, false},
    {"up y\nsun elevation 90 azimuth 0 color 1 1 1", Dir(0.f, 1.f, 0.f), 1e-6f, 1.f, 0.00465f,
     false},
    {"up y\nsun dirTo 0 0 2 color 1 1 1", Dir(0.f, 0.f, 1.f), 1e-6f, 1.f, 0.00465f, false},
    {"up y\nsun dirTo 0 -1 0 color 1 1 1", Dir(0.f, -1.f, 0.f), 1e-6f, 1.f, 0.00465f, true},
    // Midnight in Golden: the sun is far below the horizon.
    {"sun location 39.742476 -105.1786 time 2003-10-17T00:00-07:00 color 1 1 1",
     Dir(0.f, 0.f, -1.f), 0.8f, 1.f, 0.00465f, true},
};

TEST_F(SceneReaderSunTest, ReadsEveryWayOfGivingTheSun) {
    const XYZ white = rgbToXyz(Rgb(1.f, 1.f, 1.f));
    for (const GoodSun& c : GOOD) {
        SCOPED_TRACE(c.line);
        Scene fresh;
        const SceneReader::Result result = SceneReader::read(
            dir.write("s.scn", std::string(c.line) + "\n"), fresh, *settings, passes);
        const Scene::Sun& sun = fresh.sun;
        EXPECT_TRUE(sun.flags[Scene::Sun::ENABLED] && sun.flags[Scene::Sun::LIGHTS]);
        EXPECT_NEAR(length(sun.direction), 1.f, 1e-6f);
        EXPECT_NEAR(sun.direction.x, c.direction.x, c.tolerance);
        EXPECT_NEAR(sun.direction.y, c.direction.y, c.tolerance);
        EXPECT_NEAR(sun.direction.z, c.direction.z, c.tolerance);
        EXPECT_NEAR(sun.color.y, white.y * c.intensity, 1e-5f);
        EXPECT_NEAR(sun.color.x, white.x * c.intensity, 1e-5f);
        EXPECT_FLOAT_EQ(sun.size, c.size);
        bool warned = false;
        for (const std::string& w : result.warnings) {
            if (w.find("below the horizon") == std::string::npos) continue;
            warned = true;
            // The warning names the line.
            EXPECT_EQ(w.rfind(dir.path("s.scn") + ":", 0), 0u) << w;
        }
        EXPECT_EQ(warned, c.belowHorizon);
    }
}

TEST_F(SceneReaderSunTest, RefusesBadSunLines) {
    // The error names the last of the lines.
    auto bad = [](const char* name, const std::string& lines, const char* reason) {
        const auto last = unsigned(2 + std::count(lines.begin(), lines.end(), '\n'));
        return BadInput{name, {{"s.scn", "# a sun\n" + lines + "\n"}}, "s.scn", last, reason};
    };
    const BadInput cases[] = {
        bad("no direction", "sun color 1 1 1", "a sun needs a direction"),
        bad("no colour", "sun elevation 10 azimuth 0", "a sun needs a color"),
        bad("vector and angles", "sun dirTo 0 0 1 elevation 10 azimuth 0 color 1 1 1",
            "given more than one way"),
        bad("angles and place",
            "sun elevation 10 azimuth 0 location 10 10 time 2024-01-01T00:00Z color 1 1 1",
            "given more than one way"),
        bad("vector and time", "sun dirTo 0 0 1 time 2024-01-01T00:00Z color 1 1 1",
            "given more than one way"),
        bad("elevation alone", "sun elevation 10 color 1 1 1", "needs both elevation and azimuth"),
        bad("azimuth alone", "sun azimuth 10 color 1 1 1", "needs both elevation and azimuth"),
        bad("elevation beyond the zenith", "sun elevation 91 azimuth 0 color 1 1 1",
            "the sun's elevation 91 must lie within -90..90"),
        bad("location without time", "sun location 10 10 color 1 1 1",
            "needs both location LAT LON and time"),
        bad("time without location", "sun time 2024-01-01T00:00Z color 1 1 1",
            "needs both location LAT LON and time"),
        bad("latitude beyond the pole", "sun location 90.5 10 time 2024-01-01T00:00Z color 1 1 1",
            "the latitude 90.5 must lie within -90..90"),
        bad("latitude below the pole", "sun location -91 10 time 2024-01-01T00:00Z color 1 1 1",
            "the latitude -91 must lie within -90..90"),
        bad("longitude out of range", "sun location 10 200 time 2024-01-01T00:00Z color 1 1 1",
            "the longitude 200 must lie within -180..180"),
        bad("time without T", "sun location 10 10 time 2024-01-01 color 1 1 1",
            "malformed time '2024-01-01': missing 'T'"),
        bad("impossible date", "sun location 10 10 time 2023-02-29T10:00Z color 1 1 1",
            "malformed time '2023-02-29T10:00Z': the day must lie within 1..28"),
        bad("time without its value", "sun location 10 10 color 1 1 1 time",
            "missing value of 'time'"),
        bad("time twice",
            "sun location 10 10 time 2024-01-01T00:00Z time 2024-01-01T00:00Z color 1 1 1",
            "parameter 'time' given twice"),
        bad("location with one number", "sun location 10 time 2024-01-01T00:00Z color 1 1 1",
            "expected a number"),
        bad("negative intensity", "sun dirTo 0 0 1 color 1 1 1 intensity -1",
            "intensity must not be negative"),
        bad("intensity overflowing the colour", "sun dirTo 0 0 1 color 1e9 1 1 intensity 100",
            "color times its intensity is beyond 1e10"),
        bad("zero vector", "sun dirTo 0 0 0 color 1 1 1", "the sun direction is zero"),
        bad("unknown key", "sun elevation 10 azimuth 0 color 1 1 1 latitude 4",
            "unknown parameter 'latitude'"),
        bad("unknown up axis", "up w", "expected one of x, y, z, -x, -y, -z after 'up'"),
        bad("up without its axis", "up", "expected 1 values after 'up'"),
        bad("up after the sun", "sun dirTo 0 0 1 color 1 1 1\nup y",
            "'up' must come before the sun, sky and enviro statements it turns"),
        bad("up after the environment", "enviro color 1 1 1\nup y",
            "'up' must come before the sun, sky and enviro statements it turns"),
        bad("up twice", "up y\nup y", "'up' is given twice"),
    };
    for (const BadInput& c : cases) expectRefused(c);
}

}  // namespace

namespace {

using SceneReaderSkyTest = SceneReaderFixture;

// A sky statement becomes the environment (lit by the sun statement's sun, wherever that
// statement stands), and a sun without a colour after it takes the sky model's.
TEST_F(SceneReaderSkyTest, SkyBecomesTheEnvironmentAndColoursTheSun) {
    struct Case {
        const char* text;
        int model;
        float turbidity;
        bool groundFromSky;
    };
    const Case cases[] = {
        {"sky hosek\n", 2, 3.f, false},
        {"sky preetham turbidity 5 intensity 0.5 ground 0.1 0.2 0.3\n", 0, 5.f, false},
        {"sky rawafake groundFromSky\nsun elevation 30 azimuth 90\n", 1, 3.f, true},
        {"sun elevation 30 azimuth 90 color 1 1 1\nsky hosek turbidity 2\n", 2, 2.f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Scene fresh;
        SceneReader::read(dir.write("s.scn", c.text), fresh, *settings, passes);
        const auto* sky = dynamic_cast<const SkyMap*>(fresh.environment.map);
        ASSERT_NE(sky, nullptr);
        EXPECT_TRUE(fresh.environment.hasMap());
        const Rgb zenith = sky->model().color(Dir::UNIT_Z);
        EXPECT_GT(zenith.b, 0.f);
        EXPECT_TRUE(std::isfinite(zenith.r + zenith.g + zenith.b));
    }
    // The sun takes its radiance from the sky model: far brighter than the sky itself.
    Scene lit;
    SceneReader::read(dir.write("s.scn", "sky hosek\nsun elevation 45 azimuth 180\n"), lit,
                      *settings, passes);
    EXPECT_TRUE(lit.sun.flags[Scene::Sun::TEXTURED]) << "the Hosek-Wilkie disk";
    EXPECT_GT(lit.sun.texture.count(), 0u);
    EXPECT_GT(lit.sun.color.y,
              1e4f * dynamic_cast<const SkyMap*>(lit.environment.map)->radiance(Dir::UNIT_Z).y);
}

TEST_F(SceneReaderSkyTest, RefusesBadSkyLines) {
    const BadInput cases[] = {
        {"unknown model", {{"s.scn", "sky blue\n"}}, "s.scn", 1, "expected 'preetham'"},
        {"turbidity 0",
         {{"s.scn", "sky hosek turbidity 0\n"}},
         "s.scn",
         1,
         "turbidity must be from 1 to 10"},
        {"negative intensity",
         {{"s.scn", "sky hosek intensity -1\n"}},
         "s.scn",
         1,
         "intensity must not be negative"},
        {"both grounds",
         {{"s.scn", "sky hosek ground 0 0 0 groundFromSky\n"}},
         "s.scn",
         1,
         "either ground or groundFromSky"},
        {"ground above 1",
         {{"s.scn", "sky hosek ground 2 0 0\n"}},
         "s.scn",
         1,
         "ground colour components must be from 0 to 1"},
        {"two environments",
         {{"s.scn", "enviro color 1 1 1\nsky hosek\n"}},
         "s.scn",
         2,
         "one environment"},
        {"enviro after sky",
         {{"s.scn", "sky hosek\nenviro color 1 1 1\n"}},
         "s.scn",
         2,
         "one environment"},
    };
    for (const BadInput& c : cases) expectRefused(c);
}

}  // namespace
