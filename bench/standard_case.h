// The standard case of the benchmarks: a regional latitude-longitude grid
// of 1 degree, 150 by 100 points from 15S 160W, 32 sigma data levels,
// 3-hourly periods over 24 hours, one source at 40N 90W releasing `numpar`
// three-dimensional particles in the first hour, default options (nturb 0)
// and one concentration grid averaged hourly.
#pragma once

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "support/metwriter.h"

namespace karvbench {

namespace ts = karv::testsupport;

constexpr int kNx = 150, kNy = 100, kLevels = 32;
constexpr int kPeriods = 9;  // 00 to 24 UTC every 3 hours

// Sigma data levels from 0.997 up to 0.05.
inline std::vector<float> sigma_levels() {
    std::vector<float> s;
    for (int k = 1; k <= kLevels; ++k)
        s.push_back(1.0f - 0.003f - 0.947f * std::pow(static_cast<float>(k - 1) / (kLevels - 1), 1.5f));
    return s;
}

// A sheared westerly veering with latitude, a daytime heat flux, terrain
// and surface pressure that vary across the grid, so that every column
// converts with its own values.
inline ts::MetFile standard_met() {
    ts::Atmosphere atm;
    atm.u = 6.0f;
    atm.v = 1.5f;
    atm.temp = 285.0f;
    atm.mixd = 1200.0f;
    atm.ustr = 0.35f;
    atm.shtf = 80.0f;
    ts::MetFile f;
    f.nx = kNx;
    f.ny = kNy;
    f.z_flag = 1;
    ts::set_latlon_grid(f, -15.0f, -160.0f, 1.0f, 1.0f);
    f.levels = ts::standard_levels(1, 1.0f, sigma_levels(), atm);
    for (ts::MetLevel& lev : f.levels)
        for (ts::MetVar& v : lev.vars) {
            const ts::FieldFn base = v.fn;
            if (v.id == "UWND" || v.id == "U10M")
                v.fn = [base](const ts::PointAt& at) {
                    return base(at) + 8.0f * (1.0f - at.level_value) + 0.02f * static_cast<float>(at.j) +
                           0.5f * static_cast<float>(at.period % 3);
                };
            else if (v.id == "VWND" || v.id == "V10M")
                v.fn = [base](const ts::PointAt& at) {
                    return base(at) + 0.03f * static_cast<float>(at.i - kNx / 2) - 2.0f * (1.0f - at.level_value);
                };
            else if (v.id == "TEMP")
                v.fn = [](const ts::PointAt& at) {
                    // 6.5 K/km with a scale height of 8.3 km, a tropopause at 215 K.
                    const float z = 8300.0f * std::log(1.0f / at.level_value);
                    return std::max(291.0f - 0.0065f * z - 0.1f * static_cast<float>(at.j), 215.0f);
                };
            else if (v.id == "T02M")
                v.fn = [](const ts::PointAt& at) { return 291.0f - 0.1f * static_cast<float>(at.j); };
            else if (v.id == "SHTF")
                v.fn = [base](const ts::PointAt& at) {
                    return base(at) * std::cos(0.5f * static_cast<float>(at.period)) + 0.2f * static_cast<float>(at.i % 7);
                };
            else if (v.id == "SHGT")
                v.fn = [](const ts::PointAt& at) {
                    return 300.0f + 200.0f * std::sin(0.1f * static_cast<float>(at.i)) * std::cos(0.13f * static_cast<float>(at.j));
                };
            else if (v.id == "PRSS")
                v.fn = [](const ts::PointAt& at) {
                    return 975.0f - 20.0f * std::sin(0.1f * static_cast<float>(at.i)) * std::cos(0.13f * static_cast<float>(at.j));
                };
            else if (v.id == "WWND")
                v.fn = [](const ts::PointAt& at) {
                    return 2.0e-4f * std::sin(0.2f * static_cast<float>(at.i + at.j)) * (1.0f - at.level_value);
                };
        }
    f.periods = ts::periods_every(2026, 12, 26, 0, 0, kPeriods, 180);
    return f;
}

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// SETUP.CFG: the default options with the particle counts and a fixed seed.
inline std::string standard_setup(int numpar) {
    return "&SETUP\n initd = 0,\n numpar = " + std::to_string(numpar) + ",\n maxpar = " + std::to_string(numpar) +
           ",\n random = 3,\n/\n";
}

// CONTROL: 24 hours (or `hours`) from 26 Dec 2026 00 UTC, one source at
// 40N 90W, 100 m, releasing for one hour; a 0.1-degree concentration grid
// of 20 by 20 degrees over the source at 100, 500 and 1000 m averaged hourly.
inline std::string standard_control(int hours = 24) {
    return "26 12 26 00 00\n1\n40.0 -90.0 100.0\n" + std::to_string(hours) + "\n0\n10000.0\n1 1\n./\nmet.bin\n"
           "1\nTEST\n1.0\n1.0\n00 00 00 00 00\n"
           "1\n40.0 -90.0\n0.1 0.1\n20.0 20.0\n./\ncdump\n3\n100 500 1000\n00 00 00 00 00\n00 00 00 24 00\n0 1 0\n"
           "1\n0.0 0.0 0.0\n0.0 0.0 0.0 0.0 0.0\n0.0 0.0 0.0\n0.0\n0.0\n";
}

// Writes the whole case into `dir` (which exists).
inline void write_standard_case(const std::string& dir, int numpar, bool with_met = true, int hours = 24) {
    if (with_met) ts::write_met_file(dir + "/met.bin", standard_met());
    write_text(dir + "/ASCDATA.CFG", "-90.0 -180.0\n1.0 1.0\n180 360\n2\n0.2\n'./'\n");
    write_text(dir + "/SETUP.CFG", standard_setup(numpar));
    write_text(dir + "/CONTROL", standard_control(hours));
}

}  // namespace karvbench
