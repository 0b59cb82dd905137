#pragma once

#include <string>
#include <string_view>

#include "core/Export.h"
#include "structs/Dir.h"

/// A civil date and time of day with its offset from UTC, as written in ISO 8601
/// ("2003-10-17T12:30:30-07:00" is 19:30:30 UTC).
struct RARAZO_API CivilTime {
    int year = 2000;
    int month = 1;          ///< 1..12
    int day = 1;            ///< 1..days of the month
    int hour = 0;           ///< 0..23
    int minute = 0;         ///< 0..59
    double second = 0.0;    ///< [0, 60)
    int offsetMinutes = 0;  ///< local time minus UTC, minutes (-07:00 is -420)

    /// Reads `YYYY-MM-DDTHH:MM[:SS[.s]][Z|+HH:MM|-HH:MM]` (a lower-case `t` or a blank may stand
    /// for the `T`); without a suffix the time is UTC. Returns an empty string on success, else
    /// what is wrong with `text`; `out` is then unchanged.
    static std::string parse(std::string_view text, CivilTime& out);

    /// The Julian day of this instant (days since noon UTC, 1 January 4713 BC, Julian calendar),
    /// proleptic Gregorian calendar; Meeus, Astronomical Algorithms (1998), eq. 7.1.
    double julianDay() const;
};

/// Where the sun stands in the sky for an observer on the earth.
///
/// The solar coordinates follow the low-precision series of Meeus, Astronomical Algorithms
/// (1998), ch. 25 (the equations of the NOAA solar calculator): geometric mean longitude and
/// anomaly, equation of the centre, apparent longitude with the nutation and aberration terms,
/// obliquity of the ecliptic, then declination and equation of time; the local hour angle gives
/// the horizontal coordinates (Meeus ch. 13). Atmospheric refraction is the NOAA calculator's
/// piecewise fit (Saemundsson-like above 5 degrees, a polynomial near the horizon). Against the
/// full algorithm of Reda & Andreas (2004, NREL/TP-560-34302) the error stays within about 0.01
/// degrees for the years 1800..2200; universal time stands in for terrestrial time (their
/// difference, about a minute today, moves the sun by 0.0003 degrees along the ecliptic).
///
/// Scene frame of `direction`: +Z up (the zenith), +Y north, +X east. Azimuth is measured
/// clockwise from north seen from above: 0 north, 90 east, 180 south, 270 west.
class RARAZO_API SolarPosition {
public:
    double elevation = 0.0;        ///< degrees above the horizon (refracted when asked), -90..90
    double azimuth = 0.0;          ///< degrees clockwise from north, [0, 360)
    double declination = 0.0;      ///< degrees
    double equationOfTime = 0.0;   ///< apparent minus mean solar time, minutes
    Dir direction{0.f, 0.f, 1.f};  ///< unit vector towards the sun, scene frame

    /// The sun seen from `latitude` (degrees, north positive, -90..90) and `longitude` (degrees,
    /// east positive) at `time`. `refraction` lifts the elevation by the mean atmospheric
    /// refraction (what an observer sees); without it the elevation is the geometric one.
    static SolarPosition at(double latitude, double longitude, const CivilTime& time,
                            bool refraction = true);

    /// The unit vector of the scene frame for an elevation and an azimuth, in degrees.
    static Dir directionOf(double elevation, double azimuth);

    /// Mean atmospheric refraction in degrees at an apparent-to-be elevation `elevation`
    /// (degrees) under standard conditions (1010 mbar, 10 C).
    static double refraction(double elevation);
};
