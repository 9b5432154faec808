// Whole start-ups of karvcalc: the files and lines it writes up to the
// message-file header, and where it stops.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>

#include "e2e/e2e_case.h"

namespace karve2e {
namespace {

// Minutes from 1900-01-01 00:00 to a date at 00 UTC, by the standard calendar.
int64_t minutes_since_1900(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    const sys_days t{year{y} / month{m} / day{d}};
    const sys_days t0{year{1900} / January / 1};
    return (t - t0).count() * 1440;
}

// A run that got through the start-up and the main loop: status 0,
// "Complete Karvelt" last on standard output, nothing on standard error.
void expect_startup_done(const RunResult& r) {
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto lines = r.out_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), " Complete Karvelt");
    EXPECT_EQ(r.err, "");
}

// A start-up that ran to its end on data that only look like WRF data: the
// message-file header is complete; the first period read in the loop may
// stop the run.
void expect_past_startup(const Case& c) {
    EXPECT_GE(find_line(c.lines("MESSAGE"), " ------------- Start computation messages -------------------"), 0);
}

// The first n lines of a file's lines.
std::vector<std::string> head(const std::vector<std::string>& lines, size_t n) {
    return {lines.begin(), lines.begin() + static_cast<long>(std::min(n, lines.size()))};
}

TEST(Startup, LatLonGrid) {
    Case c;
    c.met("met.bin", latlon_met());
    c.write("SETUP.CFG", setup_cfg());
    c.write("CONTROL", Control{}.text());
    const RunResult r = c.run();
    expect_startup_done(r);
    const auto out = r.out_lines();

    EXPECT_TRUE(has_line(out, " NOTICE   main: NLOC=          1"));
    const int lb = find_line(out, "LON/LAT Boundaries (minlon, minlat, maxlon, maxlat)");
    ASSERT_GE(lb, 0);
    EXPECT_EQ(out[lb + 1], " -1000.0 -1000.0 1000.0 1000.0");

    // Data top 10000 m: the first quadratic, 30 k^2 - 25 k + 5, reaches it
    // with 19 levels (level 19 at 10360 m); 75 m is level 2.
    EXPECT_TRUE(has_line(out, " Coefficients (aa,bb,cc): 30.0 -25.0 5.0"));
    EXPECT_TRUE(has_line(out, " Internal grid number of levels: 19"));
    EXPECT_TRUE(has_line(out, " Valid to interpolation height : 10360.0"));
    // No level file: the quadratic levels stay.
    const int z = find_line(out, " Initial call to read_zsg to retrieve nlvl");
    ASSERT_GE(z, 0);
    EXPECT_GE(find_line(out, " Initial call return code= 1, cannot read in zsg levels", z), 0);
    EXPECT_LT(find_line(out, "Second call to read_zsg"), 0);
    EXPECT_LT(find_line(out, "WARNING"), 0);

    EXPECT_EQ(head(c.lines("PARTICLE.DAT"), 1), std::vector<std::string>{" 45.0 -85.0 100.0"});

    const auto zkt = c.lines("ZKTmessage");
    ASSERT_GE(zkt.size(), 13u);
    EXPECT_EQ(zkt[0], " RSEED: 5");
    // Sampling of grid 1 from the run start 2026-12-26 00 UTC to 12 hours later.
    EXPECT_EQ(zkt[11], " CONC(1)%START%MACC:  " + std::to_string(minutes_since_1900(2026, 12, 26)));
    EXPECT_EQ(zkt[12], " CONC(1)%STOP%MACC:  " + std::to_string(minutes_since_1900(2026, 12, 26) + 720));

    EXPECT_EQ(c.lines("CONC.CFG"), default_conc_cfg());

    const auto msg = c.lines("MESSAGE");
    EXPECT_TRUE(has_line(msg, "  NOTICE   main: number meteo grids and times - 1 1"));
    EXPECT_TRUE(has_line(msg, " Internal grid parameters (nlvl,aa,bb,cc): 19 30.0 -25.0 5.0"));
    const int h = find_line(msg, "------------- Start Namelist configuration");
    ASSERT_GE(h, 0);
    EXPECT_GE(find_line(msg, "  NOTICE   main: pollutant initialization flags", h), 0);
    // The start-up's first advection writes its notices after the header.
    const int m = find_line(msg, " ------------- Start computation messages -------------------");
    ASSERT_GE(m, 0);
    EXPECT_GE(find_line(msg, " NOTICE advpnt: (kg,nx,ny,nz) - ", m), 0);
}

// The PROJ reference point of the Lambert grid LAMB: tangent at 40N,
// 40 km cells, grid point (50, 40) at 38N 95W.
struct ProjPoint {
    double lat = 0, lon = 0, x = 0, y = 0;
};
ProjPoint lamb_point(double lat, double lon) {
    std::ifstream in(std::string(KARV_SOURCE_DIR) + "/tests/mapproj/proj_reference.txt");
    std::string kind, name;
    while (in >> kind) {
        if (kind == "pt") {
            ProjPoint p;
            double north = 0, size = 0;
            in >> name >> p.lat >> p.lon >> p.x >> p.y >> north >> size;
            if (name == "LAMB" && p.lat == lat && p.lon == lon) return p;
        }
        std::string rest;
        std::getline(in, rest);
    }
    ADD_FAILURE() << "no LAMB point " << lat << " " << lon;
    return {};
}

TEST(Startup, LambertGridWithLevelFile) {
    Case c;
    ts::MetFile f = latlon_met(60, 60);
    ts::set_conformal_grid(f, 40, 40, -97, 40, -10, 50, 40, 38, -95);
    c.met("met.bin", f);
    c.write("SETUP.CFG", setup_cfg());
    c.write("ZSG_LEVS.IN", "3 1 5000.0\nENDHEADER\n10\n50\n200\n");
    Control k;
    k.sources = {"40.0 -97.0 10.0", "30.0 -80.0 10.0", "38.0 -95.0 10.0"};
    c.write("CONTROL", k.text());
    const RunResult r = c.run();
    expect_startup_done(r);
    const auto out = r.out_lines();

    // Levels from the file: 10, 50 and 200 m under a 5000 m top.
    const int z1 = find_line(out, " Initial call to read_zsg to retrieve nlvl");
    const int z2 = find_line(out, " Second call to read_zsg to read zsg levels");
    ASSERT_GE(z1, 0);
    ASSERT_GT(z2, z1);
    const int t = find_line(out, "Number of levels:", z2);
    ASSERT_GT(t, z2);
    EXPECT_EQ(numbers_after(out[t], "Number of levels:"), std::vector<double>{3});
    EXPECT_EQ(numbers_after(out[t + 1], "Sfc layer index ksfc:"), std::vector<double>{1});
    EXPECT_EQ(numbers_after(out[t + 2], "Model top zmdl:"), std::vector<double>{5000});
    EXPECT_EQ(numbers_after(out[t + 3], "Sfc layer top:"), std::vector<double>{10});
    const double want[3][3] = {{1, 10, 0.998}, {2, 50, 0.99}, {3, 200, 0.96}};
    for (int k2 = 0; k2 < 3; ++k2) {
        const auto v = numbers_after(out[t + 5 + k2], "");
        ASSERT_EQ(v.size(), 3u) << out[t + 5 + k2];
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(v[j], want[k2][j], 1e-6) << out[t + 5 + k2];
    }

    // 30N 80W lies beyond the 60 by 60 grid: PROJ puts it at x 89.52.
    const ProjPoint p = lamb_point(30.0, -80.0);
    const int w = find_line(out, " WARNING main: source point off grid 1 2");
    ASSERT_GE(w, 0);
    EXPECT_EQ(out[w + 1], " Position: 30.0 -80.0");
    const auto loc = numbers_after(out[w + 2], " Grid Loc:");
    ASSERT_EQ(loc.size(), 2u);
    EXPECT_NEAR(loc[0], p.x, 1e-3);
    EXPECT_NEAR(loc[1], p.y, 1e-3);
    EXPECT_EQ(find_line(out, "WARNING main: source point off grid", w + 1), -1);
    EXPECT_TRUE(has_line(out, " WARNING main: number of sources reduced to - 2"));
    // The grid's reference point, and the tie point (50, 40), are on it.
    const ProjPoint q = lamb_point(40.0, -97.0);
    EXPECT_GT(q.x, 2.0);
    EXPECT_LT(q.x, 59.0);
    EXPECT_EQ(head(c.lines("PARTICLE.DAT"), 2), (std::vector<std::string>{" 40.0 -97.0 10.0", " 38.0 -95.0 10.0"}));

    // The header shows the file's level count and the table marker.
    const auto msg = c.lines("MESSAGE");
    const int g = find_line(msg, "Internal grid parameters (nlvl,aa,bb,cc): ");
    ASSERT_GE(g, 0);
    const auto v = numbers_after(msg[g], "(nlvl,aa,bb,cc): ");
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0], 3);
    for (int j = 1; j < 4; ++j) EXPECT_FLOAT_EQ(static_cast<float>(v[j]), -3.4028235e38f);
}

// A source above the top level: four lines, then the stop with the text.
void expect_above_top(const RunResult& r, const std::string& source_line, double domain,
                      const std::string& top_line) {
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ERROR karvcalc: Start height above mdl domain"), std::string::npos) << r.err;
    const auto out = r.out_lines();
    const int e = find_line(out, " ERROR karvcalc: Start height above mdl domain");
    ASSERT_GE(e, 0) << r.out;
    ASSERT_EQ(e + 4, static_cast<int>(out.size())) << r.out;
    EXPECT_EQ(out[e + 1], source_line);
    EXPECT_NEAR(numbers_after(out[e + 2], "   Model domain - ").at(0), domain, 0.01);
    EXPECT_EQ(out[e + 3], top_line);
}

TEST(Startup, RamsLevelsFromTheData) {
    Case c;
    c.met("met.bin", rams_met());
    // Mean wind only: the convective redistribution that iconvect turns on
    // needs the dispersion.
    c.write("SETUP.CFG", setup_cfg(" iconvect = 1, nturb = 1,\n"));
    c.write("ZSG_LEVS.IN", "3 1 5000.0\nENDHEADER\n10\n50\n200\n");
    Control k;
    k.top = "20000.0";
    c.write("CONTROL", k.text());
    const RunResult r = c.run();
    expect_startup_done(r);
    // 21 data heights (ground, 10 m ... 20000 m): 19 internal levels up to
    // the 20th height, 17000 m; the level file is not tried.
    EXPECT_LT(find_line(r.out_lines(), "read_zsg"), 0);
    const auto msg = c.lines("MESSAGE");
    const int g = find_line(msg, "Internal grid parameters (nlvl,aa,bb,cc): ");
    ASSERT_GE(g, 0);
    EXPECT_EQ(numbers_after(msg[g], "(nlvl,aa,bb,cc): ").at(0), 19);
    // iconvect 1 is turned off for RAMS data.
    EXPECT_TRUE(has_line(msg, " iconvect = 0,"));
}

TEST(Startup, SourceAboveRamsTop) {
    Case c;
    c.met("met.bin", rams_met());
    c.write("SETUP.CFG", setup_cfg());
    Control k;
    k.top = "20000.0";
    k.sources = {"45.0 -85.0 18000.0"};
    c.write("CONTROL", k.text());
    expect_above_top(c.run(), "    Source - 1    Height - 18000.0", 17000.0, "    Model top ht - 17000.0");
}

TEST(Startup, SourceAboveLevelFileTop) {
    Case c;
    c.met("met.bin", latlon_met());
    c.write("SETUP.CFG", setup_cfg());
    c.write("ZSG_LEVS.IN", "3 1 5000.0\nENDHEADER\n10\n50\n200\n");
    Control k;
    k.sources = {"45.0 -85.0 100.0", "45.0 -85.0 300.0"};
    c.write("CONTROL", k.text());
    expect_above_top(c.run(), "    Source - 2    Height - 300.0", 200.0, "    Model top ht - 5000.0");
    EXPECT_FALSE(c.exists("PARTICLE.DAT"));
}

// Four-digit and two-digit years name the same run start.
TEST(Startup, TwoAndFourDigitYears) {
    std::string zkt[2], cfg[2], par[2];
    const char* starts[2] = {"26 12 26 00 00", "2026 12 26 00 00"};
    for (int i = 0; i < 2; ++i) {
        Case c;
        c.met("met.bin", latlon_met());
        c.write("SETUP.CFG", setup_cfg());
        Control k;
        k.start = starts[i];
        c.write("CONTROL", k.text());
        expect_startup_done(c.run());
        zkt[i] = c.read("ZKTmessage");
        cfg[i] = c.read("CONC.CFG");
        par[i] = c.read("PARTICLE.DAT");
    }
    EXPECT_EQ(zkt[0], zkt[1]);
    EXPECT_EQ(cfg[0], cfg[1]);
    EXPECT_EQ(par[0], par[1]);
    EXPECT_NE(zkt[1].find(" CONC(1)%START%MACC:  " + std::to_string(minutes_since_1900(2026, 12, 26))),
              std::string::npos);
}

// Start month 0: the start comes from the data, here 6 hours after the
// first period.
TEST(Startup, StartFromTheData) {
    Case c;
    ts::MetFile f = latlon_met();
    f.periods = ts::periods_every(2026, 12, 26, 0, 0, 12, 60);
    c.met("met.bin", f);
    c.write("SETUP.CFG", setup_cfg());
    Control k;
    k.start = "00 00 00 06 00";
    c.write("CONTROL", k.text());
    expect_startup_done(c.run());
    const auto zkt = c.lines("ZKTmessage");
    ASSERT_GE(zkt.size(), 13u);
    EXPECT_EQ(zkt[11], " CONC(1)%START%MACC:  " + std::to_string(minutes_since_1900(2026, 12, 26) + 360));
}

TEST(Startup, PrescribedMixedLayer) {
    Case c;
    c.met("met.bin", latlon_met());
    c.write("SETUP.CFG", setup_cfg(" zicontroltf = 1,\n"));
    c.write("ZICONTROL", "3\n1.5\n0.5\n2.0\n");
    c.write("CONTROL", Control{}.text());
    expect_startup_done(c.run());
    const auto zkt = c.lines("ZKTmessage");
    EXPECT_TRUE(has_line(zkt, " ZI prescribed from ZICONTROL: nhrszi=    3 zipresc(1)=     1.50000    "));
}

TEST(Startup, SeedFromTheClock) {
    for (int i = 0; i < 3; ++i) {
        Case c;
        c.met("met.bin", latlon_met());
        c.write("SETUP.CFG", "&SETUP random = 1 /\n");
        c.write("CONTROL", Control{}.text());
        expect_startup_done(c.run());
        const auto zkt = c.lines("ZKTmessage");
        ASSERT_FALSE(zkt.empty());
        const auto v = numbers_after(zkt[0], " RSEED: ");
        ASSERT_EQ(v.size(), 1u) << zkt[0];
        EXPECT_GE(v[0], 0);
        EXPECT_LE(v[0], 5000);
        EXPECT_EQ(v[0], std::floor(v[0]));
    }
}

TEST(Startup, JobSuffix) {
    Case c;
    c.met("met.bin", latlon_met());
    c.write("SETUP.abc", setup_cfg(" mgmin = 12,\n"));
    c.write("CONTROL.abc", Control{}.text());
    expect_startup_done(c.run({"abc"}));
    EXPECT_TRUE(c.exists("MESSAGE.abc"));
    EXPECT_FALSE(c.exists("MESSAGE"));
    EXPECT_TRUE(has_line(c.lines("CONC.CFG"), " mgmin = 12,"));
}

// Two pollutants: the particle table gets the pollutant column, unless it
// is chosen already.
TEST(Startup, PollutantColumn) {
    const std::string two_pollutants[2] = {"TEST\n1.0\n1.0\n00 00 00 00 00", "TWO \n2.0\n1.0\n00 00 00 00 00"};
    for (const bool chosen : {false, true}) {
        Case c;
        c.met("met.bin", latlon_met());
        c.write("SETUP.CFG", setup_cfg(chosen ? " ivmax = 6, varsiwant(6) = 'ptyp',\n" : ""));
        Control k;
        k.numtyp = "2";
        k.pollutants = {two_pollutants[0], two_pollutants[1]};
        k.ndep = "2";
        k.dep = {k.dep[0], k.dep[0]};
        c.write("CONTROL", k.text());
        const RunResult r = c.run();
        expect_startup_done(r);
        const auto msg = c.lines("MESSAGE");
        EXPECT_TRUE(has_line(msg, " ivmax = 6,"));
        if (chosen) {
            EXPECT_TRUE(has_line(r.out_lines(), "  NOTICE   main: numtyp= 2 > 1, ptyp already in varsiwant"));
            EXPECT_GE(find_line(msg, "'ZAGL','ptyp',"), 0);
        } else {
            EXPECT_TRUE(has_line(r.out_lines(), "  NOTICE   main: numtyp= 2 > 1, adding ptyp to varsiwant"));
            EXPECT_GE(find_line(msg, "'ZAGL','PTYP',"), 0);
        }
    }
}

// One pollutant per source: the notice, and a run through the start-up.
TEST(Startup, PollutantPerSource) {
    Case c;
    c.met("met.bin", latlon_met());
    c.write("SETUP.CFG", setup_cfg(" ichem = 1,\n"));
    Control k;
    k.sources = {"45.0 -85.0 100.0", "46.0 -84.0 100.0", "47.0 -83.0 100.0"};
    c.write("CONTROL", k.text());
    const RunResult r = c.run();
    expect_startup_done(r);
    EXPECT_TRUE(has_line(r.out_lines(), "  NOTICE   main: concentration file treated as matrix"));
    EXPECT_EQ(head(c.lines("PARTICLE.DAT"), 3),
              (std::vector<std::string>{" 45.0 -85.0 100.0", " 46.0 -84.0 100.0", " 47.0 -83.0 100.0"}));
}

// Vertical coordinate 2 asked for on data that are not WRF: reset to 1,
// and the level file is tried. Without vertical velocity in the data the
// catalogue chooses the divergence method, which the reset coordinate
// supports.
TEST(Startup, EtaCoordinateWithoutWrfData) {
    Case c;
    c.met("met.bin", without_vertical_velocity(latlon_met()));
    c.write("SETUP.CFG", setup_cfg(" vcoord = 2,\n"));
    c.write("CONTROL", Control{}.text());
    const RunResult r = c.run();
    expect_startup_done(r);
    const auto out = r.out_lines();
    const int w = find_line(out, " WARNING karvcalc: invalid vcoord=2 for awrfflg=FALSE, reset to 1");
    ASSERT_GE(w, 0);
    EXPECT_GT(find_line(out, " Initial call to read_zsg to retrieve nlvl"), w);
    EXPECT_TRUE(has_line(c.lines("MESSAGE"), " vcoord = 1,"));
}

// WRF data on the eta coordinate: the internal levels lie between the 16
// data levels, the level file is not tried.
TEST(Startup, EtaLevelsOnWrfData) {
    Case c;
    c.met("met.bin", wrf_met());
    c.write("SETUP.CFG", setup_cfg(" vcoord = 2,\n"));
    c.write("ZSG_LEVS.IN", "3 1 5000.0\nENDHEADER\n10\n50\n200\n");
    c.write("CONTROL", Control{}.text());
    const RunResult r = c.run();
    expect_past_startup(c);
    const auto out = r.out_lines();
    EXPECT_TRUE(has_line(out, " NLVL, HEIGHT: 15 1.0 0.995 0.985 0.97 0.95 0.92 0.88 0.83 0.77 0.7 0.62 0.53 0.43 0.32 0.2"));
    EXPECT_LT(find_line(out, "read_zsg"), 0);
    const auto msg = c.lines("MESSAGE");
    EXPECT_TRUE(has_line(msg, " vcoord = 2,"));
    const int g = find_line(msg, "Internal grid parameters (nlvl,aa,bb,cc): ");
    ASSERT_GE(g, 0);
    EXPECT_EQ(numbers_after(msg[g], "(nlvl,aa,bb,cc): ").at(0), 15);
}

// The convection option on WRF and ECMWF data: 1 becomes 0, -1 becomes 1.
TEST(Startup, ConvectionOption) {
    const struct {
        const char* model;
        int iconvect, after;
    } cases[] = {{"AWRF", 1, 0}, {"ECMW", -1, 1}, {"ECMW", 2, 2}, {"TEST", 1, 1}};
    for (const auto& t : cases) {
        Case c;
        ts::MetFile f = t.model == std::string("AWRF") ? wrf_met() : latlon_met();
        f.model_id = t.model;
        c.met("met.bin", f);
        c.write("SETUP.CFG", setup_cfg(" iconvect = " + std::to_string(t.iconvect) + ", nturb = 1,\n"));
        c.write("CONTROL", Control{}.text());
        c.run();
        expect_past_startup(c);
        EXPECT_TRUE(has_line(c.lines("MESSAGE"), " iconvect = " + std::to_string(t.after) + ","))
            << t.model << " " << t.iconvect;
    }
}

// Every answer typed on standard input: STARTUP, replayed as CONTROL,
// gives the same run.
TEST(Startup, InteractiveAndReplayed) {
    const std::string answers =
        "26 12 26 00 00\n"
        "2\n"
        "45.0 -85.0 100.0\n"
        "46.5 -80.0 250.0\n"
        "12\n"
        "0\n"
        "10000.0\n"
        "1 1\n"
        "./\n"
        "met.bin\n"
        "1\n"
        "TEST\n"
        "1.0\n"
        "1.0\n"
        "26 12 26 00 00\n"
        "1\n"
        "45.0 -85.0\n"
        "0.5 0.5\n"
        "10.0 20.0\n"
        "./\n"
        "cdump\n"
        "1\n"
        "100\n"
        "26 12 26 00 00\n"
        "26 12 26 12 00\n"
        "0 1 0\n"
        "1\n"
        "0.0 0.0 0.0\n"
        "0.0 0.0 0.0 0.0 0.0\n"
        "0.0 0.0 0.0\n"
        "0.0\n"
        "0.0\n";
    Case typed;
    typed.met("met.bin", latlon_met());
    typed.write("SETUP.CFG", setup_cfg());
    const RunResult r1 = typed.run({}, answers);
    expect_startup_done(r1);
    ASSERT_TRUE(typed.exists("STARTUP"));
    const auto out1 = r1.out_lines();
    EXPECT_GE(find_line(out1, "Enter starting time (year, month, day, hour)"), 0);
    EXPECT_GE(find_line(out1, "Number of simultaneous concentration grids"), 0);

    Case replay;
    replay.met("met.bin", latlon_met());
    replay.write("SETUP.CFG", setup_cfg());
    replay.write("CONTROL", typed.read("STARTUP"));
    const RunResult r2 = replay.run();
    expect_startup_done(r2);

    for (const char* name : {"PARTICLE.DAT", "ZKTmessage", "CONC.CFG"})
        EXPECT_EQ(typed.read(name), replay.read(name)) << name;
    EXPECT_EQ(head(typed.lines("PARTICLE.DAT"), 2),
              (std::vector<std::string>{" 45.0 -85.0 100.0", " 46.5 -80.0 250.0"}));
    // The message files differ only in the date stamp of the catalogue and
    // in the clock readings of the run (slow advection calls, seconds used).
    auto stamp_free = [](std::vector<std::string> lines) {
        std::vector<std::string> keep;
        for (const std::string& l : lines)
            if (l.find("Simulation Date") == std::string::npos && l.find("Simulation Time") == std::string::npos &&
                l.find("elapsed") == std::string::npos)
                keep.push_back(l);
        return keep;
    };
    EXPECT_EQ(stamp_free(typed.lines("MESSAGE")), stamp_free(replay.lines("MESSAGE")));
    // What the replayed run writes on standard output the typed run wrote
    // too, in the same order, among its prompts.
    size_t i = 0;
    for (const std::string& l : stamp_free(r2.out_lines())) {
        while (i < out1.size() && out1[i] != l) ++i;
        ASSERT_LT(i, out1.size()) << "missing from the typed run: " << l;
        ++i;
    }
}

}  // namespace
}  // namespace karve2e
