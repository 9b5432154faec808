// Whole runs whose meteorology gives values that are not finite: winds that
// unpack to NaN over part of a global grid, and data without a heat flux
// over ground without roughness. Each run completes, ends the elements that
// meet such values, and writes no NaN or infinity in the particle table,
// the concentration file or the dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>

#include "e2e/e2e_case.h"
#include "support/concread.h"
#include "support/dumpread.h"
#include "support/partread.h"

namespace karve2e {
namespace {

// Rewrites every record of variable `id` (all levels, all periods) of a
// file written from `f` with one byte per point so that it unpacks to 0,
// except in rows j1..j2 from column i0 + 1 on, where it unpacks to NaN. With
// packing exponent 129 one step is c * 2^122: 128 gives +inf, -127 gives
// -inf, and their sum is NaN, which every later step of the row keeps.
void nan_band(const std::string& path, const ts::MetFile& f, const std::string& id, int j1, int j2, int i0) {
    ASSERT_EQ(ts::bytes_per_point(f.model_id), 1);
    ASSERT_EQ(f.label_len, 50);
    const int64_t reclen = ts::record_length(f), rpp = ts::records_per_period(f), nh = ts::index_records(f);
    std::vector<char> field(static_cast<size_t>(f.nx) * f.ny, static_cast<char>(127));
    for (int j = j1; j <= j2; ++j) {
        field[static_cast<size_t>(j - 1) * f.nx + (i0 - 1)] = static_cast<char>(255);
        field[static_cast<size_t>(j - 1) * f.nx + i0] = static_cast<char>(0);
    }
    std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(io.good());
    int patched = 0;
    for (size_t p = 0; p < f.periods.size(); ++p) {
        int64_t r = static_cast<int64_t>(p) * rpp + nh;
        for (const ts::MetLevel& lev : f.levels)
            for (const ts::MetVar& v : lev.vars) {
                if (v.id == id) {
                    std::string label(50, ' ');
                    io.seekg(r * reclen);
                    io.read(label.data(), 50);
                    ASSERT_EQ(label.substr(14, 4), id);
                    label.replace(18, 4, " 129");
                    label.replace(36, 14, " 0.0000000E+00");
                    io.seekp(r * reclen);
                    io.write(label.data(), 50);
                    io.write(field.data(), static_cast<std::streamsize>(field.size()));
                    ++patched;
                }
                ++r;
            }
    }
    ASSERT_GT(patched, 0);
    io.close();
    ASSERT_FALSE(io.fail());
}

// The text of a file holds no "nan" or "inf" in any case.
void expect_no_nonfinite_text(const std::string& text, const std::string& what) {
    std::string low = text;
    std::transform(low.begin(), low.end(), low.begin(), [](unsigned char ch) { return std::tolower(ch); });
    EXPECT_EQ(low.find("nan"), std::string::npos) << what;
    EXPECT_EQ(low.find("inf"), std::string::npos) << what;
}

// Every value of the concentration file is finite.
void expect_finite_conc(const std::string& path) {
    const ts::ConcFile cf = ts::read_conc(path);
    size_t n = 0;
    for (const ts::ConcBlock& b : cf.blocks)
        for (const ts::ConcRecord& r : b.records) {
            for (float v : r.values) EXPECT_TRUE(std::isfinite(v)) << ++n;
            for (const ts::ConcCell& c : r.cells) EXPECT_TRUE(std::isfinite(c.value)) << c.i << " " << c.j;
            for (const ts::ConcPoint& p : r.points) EXPECT_TRUE(std::isfinite(p.value));
        }
    EXPECT_FALSE(cf.blocks.empty());
}

// Every value of every group of the dump is finite.
void expect_finite_dump(const std::string& path) {
    const auto groups = ts::read_dump(path);
    ASSERT_FALSE(groups.empty());
    for (const ts::DumpGroup& g : groups)
        for (const ts::DumpElement& e : g.elements) {
            for (float m : e.mass) EXPECT_TRUE(std::isfinite(m));
            for (float v : {e.lat, e.lon, e.hgt, e.sigh, e.sigw, e.sigv}) EXPECT_TRUE(std::isfinite(v)) << e.nsort;
        }
}

// A global grid of 72 by 37 points at 5 degrees from 90S 0E, seven hourly
// periods of a uniform 10 m/s wind to the north.
ts::MetFile global_met() {
    ts::Atmosphere atm;
    atm.u = 0.0f;
    atm.v = 10.0f;
    ts::MetFile f = ts::synthetic_case(1, 72, 37, atm);
    ts::set_latlon_grid(f, -90.0f, 0.0f, 5.0f, 5.0f);
    f.periods = ts::periods_every(2026, 12, 26, 0, 0, 7, 60);
    return f;
}

}  // namespace

// The east-west wind is NaN from 30N to 55N east of 195E. Elements released
// at 40N 130W (inside) end in their first step as off the grid, with the
// advection's notice; those released at 20N 2E, whose sub-grid reaches the
// grid's edge and so becomes the whole global grid, move north at 10 m/s as
// they would without the NaN band. With and without turbulence the run
// completes and no output holds a value that is not finite.
TEST(NonFinite, NanWindsOnAGlobalGrid) {
    for (const char* turb : {" nturb = 1,\n", " nturb = 0,\n"}) {
        SCOPED_TRACE(turb);
        Case c;
        const ts::MetFile f = global_met();
        c.met("met.bin", f);
        for (const char* id : {"UWND", "U10M"}) nan_band(c.path("met.bin"), f, id, 25, 30, 40);
        c.write("SETUP.CFG", setup_cfg(std::string(turb) + " initd = 0, numpar = 20, delt = 10.0, ndump = 6,\n"));
        Control k;
        k.start = "26 12 26 00 00";
        k.hours = "6";
        k.sources = {"40.0 -130.0 500.0", "20.0 2.0 500.0"};
        k.pollutants = {"TEST\n1.0\n0.1\n00 00 00 00 00"};
        k.conc = {"0.0 0.0\n1.0 1.0\n180.0 360.0\n./\ncdump\n1\n1000\n00 00 00 00 00\n00 00 00 06 00\n0 1 0"};
        c.write("CONTROL", k.text());
        const RunResult r = c.run();
        expect_complete(r);

        // The elements in the band are ended with the notice of an element off the grid.
        const auto out = r.out_lines();
        EXPECT_GE(find_line(out, " NOTICE advpnt: after adviec, terminated particle with xx_min, xx_max, yy_min, yy_max "), 0)
            << r.out;
        const auto msg = c.lines("MESSAGE");
        // Each of the ten elements in the band, after the switch to the whole global grid.
        const int global = find_line(msg, " NOTICE metsub: switch to global grid");
        ASSERT_GE(global, 0);
        int ended = 0;
        for (int i = global; (i = find_line(msg, " off subgrid for kg,nxs,nys 1 72 37", i)) >= 0; ++i) ++ended;
        EXPECT_EQ(ended, 10);

        const std::string table = c.read("PARTICLE.DAT");
        expect_no_nonfinite_text(table, "PARTICLE.DAT");
        const auto t = ts::read_particle_table(c.path("PARTICLE.DAT"), 2, kColumns);
        ASSERT_FALSE(t.rows.empty());
        for (size_t i = 0; i < t.rows.size(); ++i) {
            const double lat = t.value(i, "LATI"), lon = t.value(i, "LONG"), time = t.value(i, "TIME");
            // Only the elements released outside the band remain: they are
            // carried north by dlat/dt = v / R from 20N, at 2E.
            EXPECT_LT(lat, 29.0) << t.rows[i].line;
            if (std::string(turb).find('1') != std::string::npos) {
                EXPECT_NEAR(lon, 2.0, 1e-3) << t.rows[i].line;
                // Released during the first hour, each row's age lies between time - 60 and time.
                const double hi = 20.0 + 10.0 * 60.0 * time / (kRearth * 1000.0) * kDeg;
                const double lo = 20.0 + 10.0 * 60.0 * (time - 60.0) / (kRearth * 1000.0) * kDeg;
                EXPECT_GE(lat, lo - 2e-3) << t.rows[i].line;
                EXPECT_LE(lat, hi + 2e-3) << t.rows[i].line;
            } else {
                EXPECT_NEAR(lon, 2.0, 2.0) << t.rows[i].line;
            }
        }
        expect_finite_conc(c.path("cdump"));
        expect_finite_dump(c.path("PARDUMP"));
    }
}

// Data without a heat-flux field: stability comes from the wind and
// temperature profiles, here over ground whose roughness is 0 (ASCDATA.CFG's
// default roughness). The run completes with finite output. Under a uniform
// wind the potential temperature of the isothermal column rises with
// height, so the bulk Richardson number passes 0.25 at the first level
// above the ground: the mixed layer is at its floor, kmix0 = 250 m.
TEST(NonFinite, NoHeatFluxOverGroundWithoutRoughness) {
    Case c;
    ts::MetFile f = uniform_met(5.0f, 2.0f, 3);
    for (ts::MetVar& v : f.levels[0].vars)
        if (v.id == "SHTF") v.id = "SHX4";
    c.met("met.bin", f);
    c.write("ASCDATA.CFG", "-90.0 -180.0\n1.0 1.0\n180 360\n2\n0.0\n'./'\n");
    c.write("SETUP.CFG", setup_cfg(" numpar = 50, delt = 10.0, ndump = 2, ivmax = 7,\n"
                                   " varsiwant = 'TIME', 'INDX', 'LONG', 'LATI', 'ZAGL', 'MLHT', 'SIGW',\n"));
    Control k;
    k.hours = "2";
    k.pollutants = {"TEST\n1.0\n1.0\n00 00 00 00 00"};
    k.conc = {"45.0 -85.0\n0.05 0.05\n4.0 4.0\n./\ncdump\n1\n100\n00 00 00 00 00\n00 00 00 01 00\n0 1 0"};
    c.write("CONTROL", k.text());
    const RunResult r = c.run();
    expect_complete(r);
    EXPECT_GE(find_line(c.lines("MESSAGE"), "FLUXES not found in data"), 0);
    expect_no_nonfinite_text(c.read("PARTICLE.DAT"), "PARTICLE.DAT");
    const auto t = ts::read_particle_table(c.path("PARTICLE.DAT"), 1,
                                           {"TIME", "INDX", "LONG", "LATI", "ZAGL", "MLHT", "SIGW"});
    ASSERT_FALSE(t.rows.empty());
    for (size_t i = 0; i < t.rows.size(); ++i) {
        EXPECT_EQ(t.value(i, "MLHT"), 250.0) << t.rows[i].line;
        // Stable and without shear: little turbulence, but never less than none.
        EXPECT_GE(t.value(i, "SIGW"), 0.0) << t.rows[i].line;
        EXPECT_GE(t.value(i, "ZAGL"), 0.0) << t.rows[i].line;
        EXPECT_LE(t.value(i, "ZAGL"), 10000.0) << t.rows[i].line;
    }
    expect_finite_conc(c.path("cdump"));
    expect_finite_dump(c.path("PARDUMP"));
}

}  // namespace karve2e
