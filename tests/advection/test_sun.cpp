// Solar routines against an independent solar-position algorithm (Meeus,
// Astronomical Algorithms, low-accuracy sun with sidereal time) and the
// closed forms of the daily mean and the humidity transmissivity.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "advection/sun.h"
#include "common/calendar.h"

namespace {

using namespace karv;

struct Moment {
    int y, mo, d, h, mn;
};

int32_t minutes(const Moment& m) {
    tminit();
    return tm2min(m.y, m.mo, m.d, m.h, m.mn);
}

double julian_day(const Moment& m) {
    using namespace std::chrono;
    const sys_days day = year{m.y} / month{static_cast<unsigned>(m.mo)} / m.d;
    return day.time_since_epoch().count() + 2440587.5 + (m.h + m.mn / 60.0) / 24.0;
}

struct Sun {
    double decl;  // radians
    double elev;  // degrees
};

Sun meeus(const Moment& m, double lat, double lon) {
    const double rad = M_PI / 180.0;
    const double jd = julian_day(m);
    const double t = (jd - 2451545.0) / 36525.0;
    const double l0 = 280.46646 + 36000.76983 * t + 0.0003032 * t * t;
    const double ma = (357.52911 + 35999.05029 * t - 0.0001537 * t * t) * rad;
    const double c = (1.914602 - 0.004817 * t - 0.000014 * t * t) * std::sin(ma) +
                     (0.019993 - 0.000101 * t) * std::sin(2 * ma) + 0.000289 * std::sin(3 * ma);
    const double omega = (125.04 - 1934.136 * t) * rad;
    const double lambda = (l0 + c - 0.00569 - 0.00478 * std::sin(omega)) * rad;
    const double eps = (23.0 + 26.0 / 60.0 + 21.448 / 3600.0 - 46.815 / 3600.0 * t + 0.00256 * std::cos(omega)) * rad;
    const double decl = std::asin(std::sin(eps) * std::sin(lambda));
    const double ra = std::atan2(std::cos(eps) * std::sin(lambda), std::cos(lambda));
    const double theta0 = 280.46061837 + 360.98564736629 * (jd - 2451545.0) + 0.000387933 * t * t;
    const double ha = theta0 * rad + lon * rad - ra;
    const double sinh = std::sin(lat * rad) * std::sin(decl) + std::cos(lat * rad) * std::cos(decl) * std::cos(ha);
    return {decl, std::asin(sinh) / rad};
}

TEST(Sun, ElevationAgainstMeeus) {
    // The stated reference value first, then a spread of seasons and places.
    float ea = 0, sea = 0;
    sunang(minutes({2023, 6, 21, 12, 0}), 51.5f, 0.0f, ea, sea);
    EXPECT_NEAR(ea, 61.94, 0.1);
    EXPECT_NEAR(sea, std::sin(ea * M_PI / 180.0), 1e-5);

    struct Case {
        Moment m;
        float lat, lon;
    } cases[] = {
        {{2023, 6, 21, 12, 0}, 51.5f, 0.0f},     {{2024, 12, 21, 18, 30}, -33.9f, 151.2f},
        {{2020, 3, 20, 6, 0}, 0.0f, 90.0f},      {{1995, 9, 1, 15, 45}, 40.0f, -105.0f},
        {{2031, 2, 10, 9, 0}, 64.1f, -21.9f},    {{2000, 1, 1, 0, 0}, -75.0f, 0.0f},
    };
    for (const Case& c : cases) {
        sunang(minutes(c.m), c.lat, c.lon, ea, sea);
        EXPECT_NEAR(ea, meeus(c.m, c.lat, c.lon).elev, 0.25) << c.m.y << "-" << c.m.mo << "-" << c.m.d;
    }
}

TEST(Sun, ClearSkyFluxIsTheElevationSineAndZeroAtNight) {
    float ea = 0, sea = 0, swf = 0;
    const int32_t noon = minutes({2023, 6, 21, 12, 0});
    sunang(noon, 51.5f, 0.0f, ea, sea);
    sunclr(noon, 51.5f, 0.0f, swf);
    EXPECT_FLOAT_EQ(swf, 1104.0f * sea);
    const int32_t midnight = minutes({2023, 6, 21, 0, 0});
    sunang(midnight, 51.5f, 0.0f, ea, sea);
    EXPECT_LT(ea, 0.0f);
    EXPECT_LT(sea, 0.0f);
    sunclr(midnight, 51.5f, 0.0f, swf);
    EXPECT_EQ(swf, 0.0f);
}

TEST(Sun, AverageOverAPolarDayIsTheDailyMeanSine) {
    // Over 24 hours the hour-angle term integrates to zero: the mean sine of
    // the elevation is sin(latitude) sin(declination).
    const Moment m{2023, 6, 21, 12, 0};
    const float lat = 80.0f;
    float swf = 0;
    sunave(minutes(m), 1440, lat, 20.0f, swf);
    const double sd = std::sin(meeus(m, lat, 20.0).decl);
    EXPECT_NEAR(swf, 1104.0 * std::sin(lat * M_PI / 180.0) * sd, 1.5);

    // An hour straddling local noon averages close to the noon value; an
    // hour of night averages to 0; an interval from before sunrise to noon
    // is lowered by its night part below the daylight mean.
    float noon = 0;
    sunclr(minutes(m), 51.5f, 0.0f, noon);
    sunave(minutes({2023, 6, 21, 12, 30}), 60, 51.5f, 0.0f, swf);
    EXPECT_NEAR(swf, noon, 2.0f);
    sunave(minutes({2023, 6, 21, 1, 0}), 60, 51.5f, 0.0f, swf);
    EXPECT_EQ(swf, 0.0f);
    float from_midnight = 0, from_six = 0;
    sunave(minutes(m), 720, 51.5f, 0.0f, from_midnight);
    sunave(minutes(m), 360, 51.5f, 0.0f, from_six);
    EXPECT_LT(from_midnight, from_six);
    EXPECT_GT(from_midnight, 0.0f);
}

TEST(Sun, CloudTransmissivityFromTheHumidityProfile) {
    struct Case {
        std::vector<float> q;
        float tr;
    } cases[] = {
        {{0.5f, 0.6f, 0.8f, 0.8f, 0.8f, 0.3f}, 1.0f},              // average exactly 0.8
        {{0.9f, 0.9f, 0.9f, 0.2f}, 1.0f - 0.25f * 0.5f},             // fcld = (0.1 * 5)^2
        {{1.0f, 1.0f, 0.4f, 0.2f}, 0.50000006f},                  // average 1.0: fcld just below 1
        {{1.2f, 1.1f, 1.1f, 0.1f}, 0.5f},                          // overcast
        {{1.0f, 0.9f, 0.0f}, 0.71875f},                            // max at level 1: levels 1-2 only
        {{0.0f, 0.0f, 0.0f}, 1.0f},                                // no humidity anywhere
    };
    for (const Case& c : cases) {
        Array<float> qq(static_cast<int64_t>(c.q.size()));
        for (size_t k = 0; k < c.q.size(); ++k) qq(k + 1) = c.q[k];
        float swf = 0, tr = 0;
        sunflx(static_cast<int32_t>(c.q.size()), 0.5f, qq, swf, tr);
        EXPECT_FLOAT_EQ(tr, c.tr) << c.q[0] << " " << c.q[1];
        EXPECT_FLOAT_EQ(swf, 1104.0f * 0.5f * tr);
        sunflx(static_cast<int32_t>(c.q.size()), -0.2f, qq, swf, tr);
        EXPECT_EQ(swf, 0.0f);
    }
}

}  // namespace
