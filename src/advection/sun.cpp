#include "advection/sun.h"

#include <algorithm>
#include <cmath>

#include "common/calendar.h"

namespace karv {

namespace {

constexpr float kDeg = 0.017453292f;   // radians per degree
constexpr float k2Deg = 0.034906585f;  // radians per degree, doubled

// Declination, solar noon and hour angle of one time and place; all in
// single precision, with a year of 366.242 days in two-digit years divisible
// by 4.
struct SolarGeometry {
    float sd = 0, d = 0;   // sine of the declination, declination (radians)
    float hr = 0;          // hour of the day, UTC
    float snoon = 0;       // solar noon at longitude 0, hours
    float ha = 0;          // hour angle, degrees
};

// The part of the geometry that depends only on the time.
SolarGeometry day_geometry(int32_t jet) {
    int32_t jyr = 0, jmo = 0, jda = 0, jhr = 0, jmn = 0;
    tm2day(jet, jyr, jmo, jda, jhr, jmn);
    const float dtyr = (jyr % 4 == 0) ? 366.242f : 365.242f;
    const int32_t jet0 = tm2min(jyr, 1, 1, 0, 0);
    const float since = static_cast<float>(jet - jet0);
    const float df = (since * 360.0f) / (dtyr * 24.0f * 60.0f);
    const float sig = 279.9348f + df + 1.914827f * std::sin(df * kDeg) - 0.079525f * std::cos(df * kDeg) +
                      0.019938f * std::sin(df * k2Deg) - 0.00162f * std::cos(df * k2Deg);
    SolarGeometry g;
    g.sd = 0.39784986f * std::sin(sig * kDeg);
    g.d = std::asin(g.sd);
    g.hr = std::fmod(since / 60.0f, 24.0f);
    g.snoon = 12.0f + 0.12357f * std::sin(df * kDeg) - 0.004289f * std::cos(df * kDeg) +
              0.153809f * std::sin(df * k2Deg) + 0.060783f * std::cos(df * k2Deg);
    return g;
}

// Every element of a time step asks for the same two times (the advection's
// and the step's end): the time's part is kept for the last two times asked
// (the calendar's values never change once set, so a kept part is what
// day_geometry gives again).
SolarGeometry geometry(int32_t jet, float olon) {
    struct Kept {
        bool set = false;
        int32_t jet = 0;
        SolarGeometry g;
    };
    thread_local Kept kept[2];
    thread_local int32_t older = 0;
    const Kept* hit = nullptr;
    if (tmvals.nadpy[1] == 365)
        for (const Kept& k : kept)
            if (k.set && k.jet == jet) hit = &k;
    if (!hit) {
        Kept& k = kept[older];
        k.g = day_geometry(jet);
        k.jet = jet;
        k.set = true;
        older = 1 - older;
        hit = &k;
    }
    SolarGeometry g = hit->g;
    g.ha = (g.hr - g.snoon) * 15.0f + olon;
    return g;
}

float elevation_sine(const SolarGeometry& g, float olat) {
    return std::cos(g.ha * kDeg) * std::cos(olat * kDeg) * std::cos(g.d) + g.sd * std::sin(olat * kDeg);
}

}  // namespace

void sunang(int32_t jet, float olat, float olon, float& ea, float& sea) {
    const SolarGeometry g = geometry(jet, olon);
    sea = elevation_sine(g, olat);
    ea = std::asin(sea) / kDeg;
}

void sunclr(int32_t jet, float olat, float olon, float& swf) {
    const SolarGeometry g = geometry(jet, olon);
    swf = std::max(1104.0f * elevation_sine(g, olat), 0.0f);
}

void sunave(int32_t jet, int32_t jetdel, float olat, float olon, float& swf) {
    const SolarGeometry g = geometry(jet, olon);
    const float ha0 = (g.hr - static_cast<float>(jetdel) / 60.0f - g.snoon) * 15.0f + olon;
    // Antiderivative of the elevation sine over the hour angle (degrees).
    auto F = [&](float h) {
        return std::sin(h * kDeg) * std::cos(olat * kDeg) * std::cos(g.d) / kDeg + h * (std::sin(olat * kDeg) * g.sd);
    };
    const float mean = (F(g.ha) - F(ha0)) / (15.0f * static_cast<float>(jetdel) / 60.0f);
    swf = std::max(1104.0f * mean, 0.0f);
}

void sunflx(int32_t nlvl, float sea, const Array<float>& qq, float& swf, float& tr) {
    float rhmax = 0.0f;
    int32_t kmax = 0;
    for (int32_t k = 1; k <= nlvl; ++k) {
        if (qq(k) > rhmax) {
            rhmax = qq(k);
            kmax = k;
        }
    }
    tr = 1.0f;
    if (kmax > 0) {
        const int32_t k1 = std::max(1, kmax - 1);
        const int32_t k2 = std::min(nlvl, kmax + 1);
        float sum = 0.0f;
        for (int32_t k = k1; k <= k2; ++k) sum += qq(k);
        const float ravg = sum / static_cast<float>(k2 - k1 + 1);
        if (ravg > 0.8f) {
            const float f = (ravg - 0.8f) * 5.0f;
            const float fcld = f * f;
            tr = (fcld < 1.0f) ? 1.0f - fcld * 0.5f : 0.5f;
        }
    }
    swf = std::max(1104.0f * sea * tr, 0.0f);
}

}  // namespace karv
