#include "misc/sky/SolarPosition.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace {

constexpr double DEG = std::numbers::pi / 180.0;
/// The Julian day of the epoch J2000.0 (2000-01-01 12:00 TT) and days per Julian century.
constexpr double J2000 = 2451545.0;
constexpr double JULIAN_CENTURY = 36525.0;
constexpr double MINUTES_PER_DAY = 1440.0;
/// The largest offset of a time zone from UTC (Kiribati, +14:00), minutes.
constexpr int MAX_OFFSET_MINUTES = 14 * 60;

double sinDeg(double a) { return std::sin(a * DEG); }
double cosDeg(double a) { return std::cos(a * DEG); }
double tanDeg(double a) { return std::tan(a * DEG); }

double wrap360(double a) {
    const double r = std::fmod(a, 360.0);
    return r < 0.0 ? r + 360.0 : r;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int year, int month) {
    static constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : DAYS[month - 1];
}

// Reads exactly `digits` decimal digits at `at`, advancing it.
bool digitsAt(std::string_view text, std::size_t& at, std::size_t digits, int& value) {
    if (at + digits > text.size()) return false;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    std::from_chars(text.data() + at, text.data() + at + digits, value);
    at += digits;
    return true;
}

bool charAt(std::string_view text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

// Sun's apparent declination (degrees) and the equation of time (minutes) at Julian century `t`
// from J2000; Meeus (1998) ch. 25, low-precision series, and eq. 28.3 for the equation of time.
void solarCoordinates(double t, double& declination, double& equationOfTime) {
    const double meanLongitude = wrap360(280.46646 + t * (36000.76983 + t * 0.0003032));
    const double meanAnomaly = 357.52911 + t * (35999.05029 - t * 0.0001537);
    const double eccentricity = 0.016708634 - t * (0.000042037 + t * 0.0000001267);
    const double centre = sinDeg(meanAnomaly) * (1.914602 - t * (0.004817 + t * 0.000014)) +
                          sinDeg(2.0 * meanAnomaly) * (0.019993 - t * 0.000101) +
                          sinDeg(3.0 * meanAnomaly) * 0.000289;
    const double trueLongitude = meanLongitude + centre;
    // Longitude of the Moon's ascending node: the leading nutation term.
    const double omega = 125.04 - 1934.136 * t;
    const double apparentLongitude = trueLongitude - 0.00569 - 0.00478 * sinDeg(omega);
    // Mean obliquity, Meeus eq. 22.2, corrected for nutation (eq. 25.8).
    const double meanObliquity =
        23.0 + (26.0 + (21.448 - t * (46.815 + t * (0.00059 - t * 0.001813))) / 60.0) / 60.0;
    const double obliquity = meanObliquity + 0.00256 * cosDeg(omega);
    declination = std::asin(sinDeg(obliquity) * sinDeg(apparentLongitude)) / DEG;

    const double y = tanDeg(obliquity / 2.0) * tanDeg(obliquity / 2.0);
    const double l2 = 2.0 * meanLongitude * DEG;
    const double m = meanAnomaly * DEG;
    const double e = eccentricity;
    const double radians = y * std::sin(l2) - 2.0 * e * std::sin(m) +
                           4.0 * e * y * std::sin(m) * std::cos(l2) -
                           0.5 * y * y * std::sin(2.0 * l2) - 1.25 * e * e * std::sin(2.0 * m);
    // Four minutes of time per degree of the earth's turn.
    equationOfTime = 4.0 * radians / DEG;
}

}  // namespace

std::string CivilTime::parse(std::string_view text, CivilTime& out) {
    const std::string expected =
        "expected YYYY-MM-DDTHH:MM[:SS][Z|+HH:MM|-HH:MM], e.g. 2024-06-21T12:00:00+02:00";
    CivilTime t;
    std::size_t at = 0;
    if (!digitsAt(text, at, 4, t.year) || !charAt(text, at, '-') ||
        !digitsAt(text, at, 2, t.month) || !charAt(text, at, '-') ||
        !digitsAt(text, at, 2, t.day)) {
        return "malformed date: " + expected;
    }
    if (!charAt(text, at, 'T') && !charAt(text, at, 't') && !charAt(text, at, ' ')) {
        return "missing 'T' between date and time: " + expected;
    }
    if (!digitsAt(text, at, 2, t.hour) || !charAt(text, at, ':') ||
        !digitsAt(text, at, 2, t.minute)) {
        return "malformed time of day: " + expected;
    }
    if (charAt(text, at, ':')) {
        int whole = 0;
        if (!digitsAt(text, at, 2, whole)) return "malformed seconds: " + expected;
        t.second = whole;
        if (charAt(text, at, '.')) {
            const std::size_t begin = at;
            double scale = 0.1;
            for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale *= 0.1) {
                t.second += (text[at] - '0') * scale;
            }
            if (at == begin) return "malformed seconds: " + expected;
        }
    }
    if (charAt(text, at, 'Z') || charAt(text, at, 'z')) {
        t.offsetMinutes = 0;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int sign = text[at++] == '-' ? -1 : 1;
        int hours = 0, minutes = 0;
        if (!digitsAt(text, at, 2, hours) || !charAt(text, at, ':') ||
            !digitsAt(text, at, 2, minutes)) {
            return "malformed UTC offset: " + expected;
        }
        if (minutes > 59 || hours * 60 + minutes > MAX_OFFSET_MINUTES) {
            return "the UTC offset must lie within -14:00..+14:00";
        }
        t.offsetMinutes = sign * (hours * 60 + minutes);
    }
    if (at != text.size()) return "unexpected text after the time: " + expected;
    if (t.month < 1 || t.month > 12) return "the month must lie within 1..12";
    if (t.day < 1 || t.day > daysInMonth(t.year, t.month)) {
        return "the day must lie within 1.." + std::to_string(daysInMonth(t.year, t.month)) +
               " for that month";
    }
    if (t.hour > 23 || t.minute > 59 || t.second >= 60.0) {
        return "the time of day must lie within 00:00:00..23:59:59";
    }
    out = t;
    return {};
}

double CivilTime::julianDay() const {
    int y = year, m = month;
    if (m <= 2) {
        y -= 1;
        m += 12;
    }
    const int a = y / 100;
    const int b = 2 - a + a / 4;
    const double dayFraction =
        (hour * 60.0 + minute + second / 60.0 - offsetMinutes) / MINUTES_PER_DAY;
    return std::floor(365.25 * (y + 4716)) + std::floor(30.6001 * (m + 1)) + day + dayFraction + b -
           1524.5;
}

SolarPosition SolarPosition::at(double latitude, double longitude, const CivilTime& time,
                                bool withRefraction) {
    const double jd = time.julianDay();
    SolarPosition p;
    solarCoordinates((jd - J2000) / JULIAN_CENTURY, p.declination, p.equationOfTime);

    // Minutes since midnight UTC: Julian days start at noon.
    const double dayPart = jd + 0.5 - std::floor(jd + 0.5);
    const double trueSolarMinutes = dayPart * MINUTES_PER_DAY + p.equationOfTime + 4.0 * longitude;
    const double hourAngle = wrap360(trueSolarMinutes / 4.0) - 180.0;

    // Horizontal coordinates from the equatorial ones, Meeus ch. 13, as a vector (east, north,
    // up) so that the azimuth needs no case analysis near the zenith.
    const double d = p.declination;
    const double east = -cosDeg(d) * sinDeg(hourAngle);
    const double north =
        sinDeg(d) * cosDeg(latitude) - cosDeg(d) * cosDeg(hourAngle) * sinDeg(latitude);
    const double up =
        sinDeg(d) * sinDeg(latitude) + cosDeg(d) * cosDeg(hourAngle) * cosDeg(latitude);
    double elevation = std::asin(std::clamp(up, -1.0, 1.0)) / DEG;
    if (withRefraction) elevation = std::min(90.0, elevation + refraction(elevation));
    p.elevation = elevation;
    p.azimuth = std::hypot(east, north) > 0.0 ? wrap360(std::atan2(east, north) / DEG) : 0.0;
    p.direction = directionOf(p.elevation, p.azimuth);
    return p;
}

Dir SolarPosition::directionOf(double elevation, double azimuth) {
    const double c = cosDeg(elevation);
    const Dir d(float(c * sinDeg(azimuth)), float(c * cosDeg(azimuth)), float(sinDeg(elevation)));
    return normalize(d);
}

double SolarPosition::refraction(double elevation) {
    const double e = elevation;
    double arcseconds = 0.0;
    if (e > 85.0) {
        arcseconds = 0.0;
    } else if (e > 5.0) {
        const double t = tanDeg(e);
        arcseconds = 58.1 / t - 0.07 / (t * t * t) + 0.000086 / (t * t * t * t * t);
    } else if (e > -0.575) {
        arcseconds = 1735.0 + e * (-518.2 + e * (103.4 + e * (-12.79 + e * 0.711)));
    } else {
        arcseconds = -20.772 / tanDeg(e);
    }
    return arcseconds / 3600.0;
}
