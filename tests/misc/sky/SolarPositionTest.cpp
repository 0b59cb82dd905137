#include <gtest/gtest.h>

#include <cmath>

#include "misc/sky/SolarPosition.h"

namespace {

CivilTime timeOf(const char* text) {
    CivilTime t;
    const std::string problem = CivilTime::parse(text, t);
    EXPECT_EQ(problem, "") << text;
    return t;
}

// Published positions: Reda & Andreas (2004), NREL/TP-560-34302, table A4.1 (topocentric, with
// refraction; the low-precision series is held to 0.02 degrees of it), and the sun at solar noon
// of a solstice, where the elevation is 90 - |latitude - declination| with the declination
// +-23.44 degrees (held to 0.05 degrees: the tropic moves by 0.01 degrees a year).
struct PublishedCase {
    const char* name;
    double latitude, longitude;
    const char* time;
    bool refraction;
    double elevation, azimuth;  ///< azimuth < 0: not checked (the sun at the zenith)
    double elevationTolerance, azimuthTolerance;
};

// The noon longitudes below hold the equation of time to a tenth of a minute; near the zenith
// that turns into tenths of a degree of azimuth.
constexpr double NOON_AZIMUTH = 0.5;

const PublishedCase PUBLISHED[] = {
    {"NREL example, Golden CO", 39.742476, -105.1786, "2003-10-17T12:30:30-07:00", true,
     90.0 - 50.11162, 194.34024, 0.02, 0.02},
    // June solstice 2024-06-20 20:51 UTC; at longitude -132.35 it is true solar noon there.
    {"June solstice, equator", 0.0, -132.35, "2024-06-20T20:51Z", false, 90.0 - 23.44, 0.0, 0.05,
     NOON_AZIMUTH},
    {"June solstice, tropic", 23.44, -132.35, "2024-06-20T20:51Z", false, 90.0, -1.0, 0.05,
     NOON_AZIMUTH},
    {"June solstice, 45 N", 45.0, -132.35, "2024-06-20T20:51Z", false, 90.0 - 21.56, 180.0, 0.05,
     NOON_AZIMUTH},
    {"June solstice, 30 S", -30.0, -132.35, "2024-06-20T20:51Z", false, 90.0 - 53.44, 0.0, 0.05,
     NOON_AZIMUTH},
    {"June solstice, local time", 51.5, -132.35, "2024-06-20T11:51-09:00", false, 90.0 - 28.06,
     180.0, 0.05, NOON_AZIMUTH},
    // December solstice 2024-12-21 09:20 UTC; true solar noon at longitude 39.53.
    {"December solstice, 40 N", 40.0, 39.53, "2024-12-21T09:20Z", false, 90.0 - 63.44, 180.0, 0.05,
     NOON_AZIMUTH},
    {"December solstice, 50 S", -50.0, 39.53, "2024-12-21T09:20Z", false, 90.0 - 26.56, 0.0, 0.05,
     NOON_AZIMUTH},
};

double angleBetween(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

TEST(SolarPositionTest, MatchesPublishedPositions) {
    for (const PublishedCase& c : PUBLISHED) {
        SCOPED_TRACE(c.name);
        const SolarPosition p =
            SolarPosition::at(c.latitude, c.longitude, timeOf(c.time), c.refraction);
        EXPECT_NEAR(p.elevation, c.elevation, c.elevationTolerance);
        if (c.azimuth >= 0.0) {
            EXPECT_LE(angleBetween(p.azimuth, c.azimuth), c.azimuthTolerance);
        }
    }
}

// Meeus, Astronomical Algorithms (1998), examples 25.a and 28.b: 1992 October 13.0 TD, apparent
// declination -7.78507 degrees, equation of time 13 min 42.6 s.
TEST(SolarPositionTest, DeclinationAndEquationOfTimeMatchMeeus) {
    const SolarPosition p = SolarPosition::at(0.0, 0.0, timeOf("1992-10-13T00:00:00Z"));
    EXPECT_NEAR(p.declination, -7.78507, 0.002);
    EXPECT_NEAR(p.equationOfTime, 13.0 + 42.6 / 60.0, 0.02);
}

// On an equinox the sun rises due east at every latitude (its declination is about 0). The
// geometric sunrise is found by bisection on the morning of 2024-03-20 at longitude 0.
TEST(SolarPositionTest, EquinoxSunriseIsInTheEast) {
    for (const double latitude : {0.0, 40.0, -40.0, 60.0}) {
        SCOPED_TRACE(latitude);
        auto at = [&](double minutes) {
            CivilTime t = timeOf("2024-03-20T00:00Z");
            t.hour = int(minutes / 60.0);
            t.minute = int(minutes - t.hour * 60.0);
            t.second = (minutes - t.hour * 60.0 - t.minute) * 60.0;
            return SolarPosition::at(latitude, 0.0, t, false);
        };
        double lo = 4.0 * 60.0, hi = 8.0 * 60.0;
        ASSERT_LT(at(lo).elevation, 0.0);
        ASSERT_GT(at(hi).elevation, 0.0);
        for (int i = 0; i < 40; ++i) {
            const double mid = 0.5 * (lo + hi);
            (at(mid).elevation < 0.0 ? lo : hi) = mid;
        }
        EXPECT_NEAR(at(hi).azimuth, 90.0, 0.5);
        // Sunrise near 06:00 local solar time, give or take the equation of time.
        EXPECT_NEAR(hi, 6.0 * 60.0 + 8.0, 6.0);
    }
}

TEST(SolarPositionTest, DirectionFollowsTheSceneFrame) {
    struct Case {
        double elevation, azimuth;
        Dir expected;
    };
    const Case cases[] = {
        {0.0, 0.0, Dir(0.f, 1.f, 0.f)},
        {0.0, 90.0, Dir(1.f, 0.f, 0.f)},
        {0.0, 180.0, Dir(0.f, -1.f, 0.f)},
        {0.0, 270.0, Dir(-1.f, 0.f, 0.f)},
        {90.0, 123.0, Dir(0.f, 0.f, 1.f)},
        {30.0, 90.0, Dir(0.8660254f, 0.f, 0.5f)},
        {-30.0, 0.0, Dir(0.f, 0.8660254f, -0.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.elevation << " " << c.azimuth);
        const Dir d = SolarPosition::directionOf(c.elevation, c.azimuth);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(d[i], c.expected[i], 1e-6f);
    }
    // The position's own direction agrees with its angles.
    const SolarPosition p =
        SolarPosition::at(39.742476, -105.1786, timeOf("2003-10-17T12:30:30-07:00"));
    const Dir d = SolarPosition::directionOf(p.elevation, p.azimuth);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(p.direction[i], d[i]);
    EXPECT_LT(p.direction.y, 0.f);  // south-south-west, in the afternoon
    EXPECT_LT(p.direction.x, 0.f);
}

TEST(SolarPositionTest, RefractionLiftsLowSunsMost) {
    // Standard refraction: about 34 arc minutes at the horizon, 1 arc minute at 45 degrees.
    EXPECT_NEAR(SolarPosition::refraction(0.0) * 60.0, 28.9, 0.5);
    EXPECT_NEAR(SolarPosition::refraction(45.0) * 60.0, 0.97, 0.05);
    EXPECT_EQ(SolarPosition::refraction(89.0), 0.0);
    EXPECT_GT(SolarPosition::refraction(2.0), SolarPosition::refraction(10.0));
}

TEST(SolarPositionTest, ParsesIsoTimes) {
    struct Case {
        const char* text;
        int year, month, day, hour, minute;
        double second;
        int offset;
    };
    const Case cases[] = {
        {"2003-10-17T12:30:30-07:00", 2003, 10, 17, 12, 30, 30.0, -420},
        {"2024-06-21T06:15Z", 2024, 6, 21, 6, 15, 0.0, 0},
        {"2024-06-21T06:15", 2024, 6, 21, 6, 15, 0.0, 0},
        {"2024-02-29T23:59:59.5+05:30", 2024, 2, 29, 23, 59, 59.5, 330},
        {"2000-01-01t00:00:00z", 2000, 1, 1, 0, 0, 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CivilTime t;
        ASSERT_EQ(CivilTime::parse(c.text, t), "");
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.month, c.month);
        EXPECT_EQ(t.day, c.day);
        EXPECT_EQ(t.hour, c.hour);
        EXPECT_EQ(t.minute, c.minute);
        EXPECT_DOUBLE_EQ(t.second, c.second);
        EXPECT_EQ(t.offsetMinutes, c.offset);
    }
}

TEST(SolarPositionTest, RefusesMalformedTimes) {
    struct Case {
        const char* text;
        const char* problem;
    };
    const Case cases[] = {
        {"2024-6-21T06:15Z", "malformed date"},
        {"2024-06-21", "missing 'T'"},
        {"2024-06-21T6:15", "malformed time of day"},
        {"2024-06-21T06:15:5", "malformed seconds"},
        {"2024-06-21T06:15+2", "malformed UTC offset"},
        {"2024-06-21T06:15+15:00", "within -14:00..+14:00"},
        {"2024-06-21T06:15Zulu", "unexpected text"},
        {"2024-13-01T00:00", "month"},
        {"2023-02-29T00:00", "day must lie within 1..28"},
        {"2024-04-31T00:00", "day must lie within 1..30"},
        {"2024-06-21T24:00", "time of day"},
        {"2024-06-21T12:60", "time of day"},
        {"", "malformed date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CivilTime t;
        t.year = 1999;
        const std::string problem = CivilTime::parse(c.text, t);
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        EXPECT_EQ(t.year, 1999);  // unchanged
    }
}

TEST(SolarPositionTest, JulianDayOfKnownDates) {
    // Meeus (1998) examples 7.a and 7.b, and the epoch J2000.0.
    EXPECT_NEAR(timeOf("1957-10-04T19:26:24Z").julianDay(), 2436116.31, 1e-7);
    EXPECT_DOUBLE_EQ(timeOf("2000-01-01T12:00Z").julianDay(), 2451545.0);
    EXPECT_DOUBLE_EQ(timeOf("2000-01-01T13:00+01:00").julianDay(), 2451545.0);
    EXPECT_DOUBLE_EQ(timeOf("1600-12-31T00:00Z").julianDay(), 2305812.5);
}

}  // namespace
