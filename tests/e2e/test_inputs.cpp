// Whole runs with the optional inputs: a particle dump and a run restarted
// from it, a gridded emission inventory, a time-varying emission file with
// plume rise, dust from the wind, and the dynamic footprint layer.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <map>

#include "e2e/e2e_case.h"
#include "support/dumpread.h"
#include "support/partread.h"

namespace karve2e {
namespace {

// The step notices " NOTICE   main: kh jet kpm tmass" in order.
std::vector<std::vector<double>> step_notices(const std::vector<std::string>& msg) {
    std::vector<std::vector<double>> v;
    for (const std::string& l : msg)
        if (l.rfind("  NOTICE   main: ", 0) == 0) {
            auto n = numbers_after(l, " NOTICE   main: ");
            if (n.size() == 4) v.push_back(n);
        }
    return v;
}

// Rows of the particle table at one time, by element index.
std::map<int, std::vector<double>> rows_at(const ts::PartTable& t, double time) {
    std::map<int, std::vector<double>> m;
    for (size_t i = 0; i < t.rows.size(); ++i)
        if (t.value(i, "TIME") == time)
            m[static_cast<int>(t.value(i, "INDX"))] = {t.value(i, "LONG"), t.value(i, "LATI"), t.value(i, "ZAGL")};
    return m;
}

// A completed run of hourly steps on an inventory: the header of
// emission.txt, the cell blocks of its gridded file, the two corner sources,
// and one pollutant of 24 hours at rate 1.
void run_inventory(const Case& c, const std::string& header, const std::string& cells,
                   const std::vector<std::string>& corners, const std::string& hours) {
    c.write("emission.txt", header + "\nTEST\ngrid.txt\n");
    c.write("grid.txt", cells);
    Control k;
    k.sources = corners;
    k.hours = hours;
    k.pollutants = {"TEST\n1.0\n24.0\n00 00 00 00 00"};
    c.write("CONTROL", k.text());
    c.write("SETUP.CFG", setup_cfg(" nturb = 1, initd = 0, delt = 60.0, numpar = 100,\n"));
    expect_complete(c.run());
}

}  // namespace

// A 12-hour run dumped after 6 hours, and the last 6 hours run again from
// that dump, end at the same places; the dump holds what the table shows.
TEST(Inputs, DumpAndRestart) {
    const std::string setup = " nturb = 1, initd = 0, delt = 10.0, outdt = 60.0, numpar = 20,\n";
    Control k;
    k.pollutants = {"TEST\n100.0\n0.01\n26 12 26 00 00"};
    k.conc = {"45.0 -85.0\n0.1 0.1\n10.0 10.0\n./\ncdump\n1\n1000\n00 00 00 00 00\n00 00 00 12 00\n0 1 0"};
    k.sources = {"45.0 -85.0 100.0"};

    Case whole;
    whole.met("met.bin", uniform_met(8.0f, 3.0f, 13));
    whole.write("SETUP.CFG", setup_cfg(setup + " ndump = 6,\n"));
    whole.write("CONTROL", k.text());
    expect_complete(whole.run());
    const auto full = ts::read_particle_table(whole.path("PARTICLE.DAT"), 1, kColumns);
    const auto at6 = rows_at(full, 360.0);
    const auto at12 = rows_at(full, 720.0);
    ASSERT_FALSE(at6.empty());
    ASSERT_EQ(at6.size(), at12.size());

    // The dump, read by the independent reader.
    const auto groups = ts::read_dump(whole.path("PARDUMP"));
    ASSERT_EQ(groups.size(), 1u);
    const ts::DumpGroup& g = groups[0];
    EXPECT_EQ(g.count, static_cast<int32_t>(at6.size()));
    EXPECT_EQ(g.nmass, 1);
    EXPECT_EQ(g.yr, 26);
    EXPECT_EQ(g.mo, 12);
    EXPECT_EQ(g.da, 26);
    EXPECT_EQ(g.hr, 6);
    double mass = 0.0;
    for (size_t i = 0; i < g.elements.size(); ++i) {
        const ts::DumpElement& e = g.elements[i];
        const auto& row = at6.at(static_cast<int>(i + 1));
        EXPECT_NEAR(e.lon, row[0], 1e-4);
        EXPECT_NEAR(e.lat, row[1], 1e-4);
        EXPECT_NEAR(e.hgt, row[2], 0.1);  // flat ground: the scaled height is the height
        EXPECT_EQ(e.page, 360);
        EXPECT_EQ(e.hdwp, 0);
        EXPECT_EQ(e.ptyp, 1);
        EXPECT_EQ(e.pgrd, 1);
        mass += e.mass[0];
    }
    EXPECT_NEAR(mass, 1.0, 1e-5);

    // The last six hours from the dump.
    Case rest;
    rest.met("met.bin", uniform_met(8.0f, 3.0f, 13));
    karv::testfs::write_file(rest.path("PARINIT"), whole.read("PARDUMP"));
    Control k2 = k;
    k2.start = "26 12 26 06 00";
    k2.hours = "6 720";  // the elements' ages reach 720 minutes
    k2.conc = {"45.0 -85.0\n0.1 0.1\n10.0 10.0\n./\ncdump\n1\n1000\n00 00 00 00 00\n00 00 00 06 00\n0 1 0"};
    rest.write("SETUP.CFG", setup_cfg(setup + " ndump = 24, poutf = 'PARDUMP2',\n"));
    rest.write("CONTROL", k2.text());
    expect_complete(rest.run());
    const auto part = ts::read_particle_table(rest.path("PARTICLE.DAT"), 1, kColumns);
    const auto end = rows_at(part, 360.0);
    ASSERT_EQ(end.size(), at12.size());
    for (const auto& [kp, row] : at12) {
        const auto& other = end.at(kp);
        EXPECT_NEAR(other[0], row[0], 1e-4) << kp;
        EXPECT_NEAR(other[1], row[1], 1e-4) << kp;
        EXPECT_NEAR(other[2], row[2], 0.1) << kp;
    }
    const auto msg = rest.lines("MESSAGE");
    EXPECT_GE(find_line(msg, " NOTICE parinp: particle initialization - 26 12 26 6"), 0);
    EXPECT_FALSE(rest.exists("PARDUMP2"));  // no dump in a 6-hour run at pass 24
}

// A dump may not be written over the particle input file while that file
// is still to be read; a file read to its end is no longer in the way.
TEST(Inputs, DumpOverTheInputIsRefused) {
    // A group header of no elements a day ahead, framed by its byte count.
    std::string later;
    auto i32 = [&](int32_t v) { later.append(reinterpret_cast<const char*>(&v), 4); };
    for (int32_t v : {24, 0, 1, 26, 12, 27, 0, 24}) i32(v);
    for (const bool waiting : {true, false}) {
        Case c;
        c.met("met.bin", uniform_met(8.0f, 3.0f, 3));
        karv::testfs::write_file(c.path("PARINIT"), waiting ? later : "");
        c.write("SETUP.CFG", setup_cfg(" ndump = 1, ninit = 2, poutf = 'PARINIT', numpar = 10,\n"));
        Control k;
        k.hours = "1";
        c.write("CONTROL", k.text());
        const RunResult r = c.run();
        const auto msg = c.lines("MESSAGE");
        if (waiting) {
            EXPECT_EQ(r.status, 900 % 256) << r.out;
            EXPECT_GE(find_line(r.out_lines(), "the particle dump file is the particle input file"), 0) << r.out;
            EXPECT_GE(find_line(msg, "WARNING parinp: initialization in time wait mode"), 0);
        } else {
            expect_complete(r);
            EXPECT_GE(find_line(msg, "WARNING parinp: particle initialization file closed"), 0);
        }
    }
}

// Two cells of an inventory on 0.5-degree cells emitting, at hour h of the
// day, h + 1 units each: every hourly step adds that mass.
TEST(Inputs, GriddedInventory) {
    Case c;
    c.met("met.bin", uniform_met(5.0f, 0.0f, 5));
    std::string values;
    for (int h = 1; h <= 24; ++h) values += std::to_string(h) + " ";
    run_inventory(c, "1 24 1.0 0.5 0.5", "1 1 -86.0 44.0\n" + values + "\n3 3 -85.0 45.0\n" + values + "\n",
                  {"44.0 -86.0 10.0", "46.0 -84.0 10.0"}, "3");
    const auto n = step_notices(c.lines("MESSAGE"));
    ASSERT_EQ(n.size(), 3u);
    EXPECT_NEAR(n[0][3], 2.0, 1e-4);
    EXPECT_NEAR(n[1][3], 2.0 + 4.0, 1e-4);
    EXPECT_NEAR(n[2][3], 2.0 + 4.0 + 6.0, 1e-4);
    EXPECT_EQ(n[0][2], 2);  // int(int(100 / 25) / 24) = 0, raised to 1 a cell
    EXPECT_GE(find_line(c.lines("MESSAGE"), " NOTICE emsgrd: emissions started"), 0);
}

// An inventory of 0.1-degree cells between 47.2N 8.4E and 47.5N 8.7E: the
// cells along the north and east edges end on the corners and all 9 emit
// one unit an hour (one element each, the floor of one a cell); a cell
// reaching a tenth of itself past the east corner does not.
TEST(Inputs, GriddedInventoryKeepsTheCellsOnTheCorners) {
    Case c;
    ts::MetFile f = uniform_met(5.0f, 0.0f, 3);
    ts::set_latlon_grid(f, 45.0f, 5.0f, 0.5f, 0.5f);
    c.met("met.bin", f);
    std::string cells;
    for (const char* lat : {"47.2", "47.3", "47.4"})
        for (const char* lon : {"8.4", "8.5", "8.6"}) cells += std::string("1 1 ") + lon + " " + lat + "\n1\n";
    cells += "1 1 8.61 47.2\n1000\n";
    run_inventory(c, "1 1 24.0 0.1 0.1", cells, {"47.2 8.4 10.0", "47.5 8.7 10.0"}, "2");
    const auto msg = c.lines("MESSAGE");
    const int total = find_line(msg, "Total number of non-zero points  :");
    ASSERT_GE(total, 0);
    EXPECT_EQ(numbers_after(msg[total], ":"), std::vector<double>{9});
    const auto n = step_notices(msg);
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0][2], 9);
    EXPECT_NEAR(n[0][3], 9.0, 1e-4);
    EXPECT_EQ(n[1][2], 18);
    EXPECT_NEAR(n[1][3], 18.0, 1e-4);
}

// numpar 0 releases nothing from the point sources and the run goes on;
// the gridded inventory and the time-varying file keep their floor of one
// element a cell or a source each step.
TEST(Inputs, NumparZero) {
    const struct {
        const char* name;
        const char* setup;  // extra SETUP.CFG items
        int per_step;       // elements released each hourly step
        double mass;        // mass released each step
    } cases[] = {
        {"point sources", "", 0, 0.0},
        {"inventory", "", 2, 2.0},
        {"time-varying", " efile = 'EMIT',\n", 1, 1.0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        Case c;
        c.met("met.bin", uniform_met(5.0f, 0.0f, 5));
        Control k;
        k.hours = "3";
        k.pollutants = {"TEST\n1.0\n24.0\n00 00 00 00 00"};
        if (std::string(t.name) == "inventory") {
            c.write("emission.txt", "1 1 24.0 0.5 0.5\nTEST\ngrid.txt\n");
            c.write("grid.txt", "1 1 -86.0 44.0\n1\n3 3 -85.0 45.0\n1\n");
            k.sources = {"44.0 -86.0 10.0", "46.0 -84.0 10.0"};
        }
        c.write("EMIT", "emission times\nheader\n26 12 26 00 24 1\n26 12 26 00 00 2400 45.0 -85.0 50.0 1.0 0.0 0.0\n");
        c.write("CONTROL", k.text());
        c.write("SETUP.CFG", setup_cfg(std::string(" nturb = 1, initd = 0, delt = 60.0, numpar = 0,\n") + t.setup));
        expect_complete(c.run());
        const auto n = step_notices(c.lines("MESSAGE"));
        ASSERT_EQ(n.size(), 3u);
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(n[s][2], t.per_step * (s + 1)) << s;
            EXPECT_NEAR(n[s][3], t.mass * (s + 1), 1e-4) << s;
        }
    }
}

// A time-varying emission of 6 units over one hour with a heat release:
// every element rises by the plume rise, and the mass released is 6.
TEST(Inputs, TimeVaryingEmissionWithPlumeRise) {
    for (const bool heat : {false, true}) {
        Case c;
        c.met("met.bin", uniform_met(5.0f, 0.0f, 4));
        c.write("EMIT", std::string("emission times\nheader\n26 12 26 00 1 1\n") +
                            "26 12 26 00 00 0100 45.0 -85.0 50.0 6.0 0.0 " + (heat ? "1.0e8" : "0.0") + "\n");
        Control k;
        k.hours = "3";
        k.pollutants = {"TEST\n1.0\n0.0\n00 00 00 00 00"};
        c.write("CONTROL", k.text());
        c.write("SETUP.CFG",
                setup_cfg(" nturb = 1, initd = 0, delt = 10.0, numpar = 60, efile = 'EMIT', outdt = 10.0,\n"));
        expect_complete(c.run());
        const auto msg = c.lines("MESSAGE");
        const auto n = step_notices(msg);
        ASSERT_GE(n.size(), 6u);
        for (int s = 0; s < 6; ++s) EXPECT_NEAR(n[s][3], s + 1.0, 1e-4) << s;
        EXPECT_NEAR(n.back()[3], 6.0, 1e-4);
        EXPECT_GE(find_line(msg, "WARNING emsmat: emissions termination"), 0);
        const auto pt = ts::read_particle_table(c.path("PARTICLE.DAT"), 1, kColumns);
        ASSERT_FALSE(pt.rows.empty());
        const double z = pt.value(0, "ZAGL");
        if (heat) {
            EXPECT_GT(z, 60.0);
            EXPECT_GE(find_line(msg, " NOTICE emrise: (mixd,rise) - "), 0);
        } else {
            EXPECT_NEAR(z, 50.0, 0.5);
        }
    }
}

// Time-varying elements released past the end of the meteorology: the
// preparatory advection of each fails, and each is warned about, the second
// as well as the first; with vcoord 1 both are kept, with vcoord 2 (WRF
// data) both are deleted, and the run completes.
TEST(Inputs, TimeVaryingElementsWhosePreparationFails) {
    for (const int vcoord : {1, 2}) {
        SCOPED_TRACE(vcoord);
        Case c;
        ts::MetFile f = vcoord == 2 ? wrf_met() : uniform_met(5.0f, 0.0f, 3);
        f.periods = ts::periods_every(2026, 12, 26, 0, 0, 3, 60);
        c.met("met.bin", f);
        c.write("EMIT", std::string("emission times\nheader\n26 12 26 02 1 2\n") +
                            "26 12 26 02 00 0100 45.0 -85.0 50.0 6.0 0.0 0.0\n" +
                            "26 12 26 02 00 0100 45.5 -85.0 50.0 6.0 0.0 0.0\n");
        Control k;
        k.hours = "3";
        k.sources = {"45.0 -85.0 50.0", "45.5 -85.0 50.0"};
        k.pollutants = {"TEST\n1.0\n0.0\n00 00 00 00 00"};
        c.write("CONTROL", k.text());
        c.write("SETUP.CFG", setup_cfg(" nturb = 1, initd = 0, delt = 10.0, numpar = 12, efile = 'EMIT', vcoord = " +
                                       std::to_string(vcoord) + ",\n"));
        const RunResult r = c.run();
        expect_complete(r);
        const auto msg = c.lines("MESSAGE");
        int i = -1;
        for (const char* n : {"1", "2"}) {
            i = find_line(msg, std::string(" WARNING main: added particle kp_loop= ") + n +
                                   " has nonzero advpnt return code", i + 1);
            ASSERT_GE(i, 0) << n;
            EXPECT_EQ(msg[i + 1].find(vcoord == 1 ? " initial zpos was: " : " deleting this particle"), 1u);
        }
        // Only the deleted elements leave the table: no element at all by the last step.
        const auto n = step_notices(msg);
        ASSERT_FALSE(n.empty());
        EXPECT_EQ(n.back()[2] == 0.0, vcoord == 2);
    }
}

// Time-varying elements on two grids: the first location lies only on a
// coarse global grid whose ground is 500 m high, the second on the finer
// regional grid at sea level. Each element is prepared on its own grid,
// so each starts 50 m above its own ground.
TEST(Inputs, TimeVaryingElementsPreparedOnTheirOwnGrid) {
    Case c;
    c.met("regional.bin", uniform_met(0.0f, 0.0f, 3));
    ts::Atmosphere high;
    high.u = 0.0f;
    high.terrain = 500.0f;
    ts::MetFile global = ts::synthetic_case(1, 36, 19, high);
    ts::set_latlon_grid(global, -90.0f, 0.0f, 10.0f, 10.0f);
    global.periods = ts::periods_every(2026, 12, 26, 0, 0, 3, 60);
    c.met("global.bin", global);
    c.write("EMIT", std::string("emission times\nheader\n26 12 26 00 1 2\n") +
                        "26 12 26 00 00 0100 10.0 20.0 50.0 6.0 0.0 0.0\n" +
                        "26 12 26 00 00 0100 45.0 -85.0 50.0 6.0 0.0 0.0\n");
    Control k;
    k.hours = "1";
    k.sources = {"10.0 20.0 50.0", "45.0 -85.0 50.0"};
    k.grids = "2 1";
    k.met = {"./", "global.bin", "./", "regional.bin"};
    k.pollutants = {"TEST\n1.0\n0.0\n00 00 00 00 00"};
    c.write("CONTROL", k.text());
    c.write("SETUP.CFG", setup_cfg(" nturb = 1, initd = 0, delt = 10.0, numpar = 2, efile = 'EMIT',\n"));
    expect_complete(c.run());
    EXPECT_LT(find_line(c.lines("MESSAGE"), "has nonzero advpnt return code"), 0);
    const auto pt = ts::read_particle_table(c.path("PARTICLE.DAT"), 2, kColumns);
    ASSERT_FALSE(pt.rows.empty());
    for (size_t i = 0; i < pt.rows.size(); ++i) EXPECT_NEAR(pt.value(i, "ZAGL"), 50.0, 0.05) << pt.rows[i].line;
}

// Dust: a wind far above the threshold lifts the flux cap's mass; a calm
// ends every dust element before it is summed or written.
TEST(Inputs, DustFromTheWind) {
    for (const float u : {40.0f, 2.0f}) {
        Case c;
        c.met("met.bin", uniform_met(u, 0.0f, 3));
        Control k;
        k.hours = "1";
        k.sources = {"45.0 -85.0 10.0 -1.0 1.0e6"};
        k.pollutants = {"DUST\n-1.0\n1.0\n00 00 00 00 00"};
        c.write("CONTROL", k.text());
        c.write("SETUP.CFG", setup_cfg(" nturb = 1, initd = 0, delt = 60.0, numpar = 10, ichem = 3,\n"));
        expect_complete(c.run());
        const auto pt = ts::read_particle_table(c.path("PARTICLE.DAT"), 1, kColumns);
        const auto n = step_notices(c.lines("MESSAGE"));
        ASSERT_EQ(n.size(), 1u);
        if (u > 10.0f) {
            // Every element: 0.001 x 3600 x area x |entry mass| (flux at its cap).
            EXPECT_NEAR(n[0][3], n[0][2] * 0.001 * 3600.0 * 1.0e6 * 0.1, 1.0);
            EXPECT_FALSE(pt.rows.empty());
        } else {
            EXPECT_EQ(n[0][3], 0.0);
            EXPECT_TRUE(pt.rows.empty());
        }
    }
}

// The dynamic footprint layer follows the percentile of the particle
// heights, so the footprint differs from that of the configured layer.
TEST(Inputs, DynamicFootprintLayer) {
    std::vector<double> foot[2];
    for (int dyn = 0; dyn < 2; ++dyn) {
        Case c;
        c.met("met.bin", uniform_met(5.0f, 0.0f, 4));
        Control k;
        k.hours = "3";
        c.write("CONTROL", k.text());
        c.write("SETUP.CFG", setup_cfg(std::string(" numpar = 200, veght = 0.5, ivmax = 6,\n") +
                                       (dyn ? " mindveg = 0.1,\n" : "") +
                                       " varsiwant = 'TIME', 'INDX', 'LONG', 'LATI', 'ZAGL', 'FOOT',\n"));
        expect_complete(c.run());
        const auto pt =
            ts::read_particle_table(c.path("PARTICLE.DAT"), 1, {"TIME", "INDX", "LONG", "LATI", "ZAGL", "FOOT"});
        ASSERT_FALSE(pt.rows.empty());
        for (size_t i = 0; i < pt.rows.size(); ++i) foot[dyn].push_back(pt.value(i, "FOOT"));
    }
    ASSERT_EQ(foot[0].size(), foot[1].size());
    EXPECT_NE(foot[0], foot[1]);
}

// The footprint, the mixing ratio and the ambient pressure, temperature and
// humidity are worked out only for a table that writes them: runs with none
// of those columns, with one or with all write the same positions and cdump,
// and each column the same values as in the run with all of them, within
// the ranges of the air.
TEST(Inputs, ProfileValuesOnlyForTheTableAndTheSameMotion) {
    const std::vector<std::string> base = {"TIME", "INDX", "LONG", "LATI", "ZAGL"};
    const std::vector<std::string> all = {"FOOT", "SPHU", "TEMP", "TEMZ", "PRES", "RHFR", "DSWF"};
    std::vector<std::vector<std::string>> ways = {{}, all};
    for (const std::string& n : all) ways.push_back({n});
    ways.push_back({"sphu"});
    std::vector<std::map<std::string, std::vector<double>>> cols;
    std::vector<std::string> cdump;
    // Temperature, humidity and surface pressure that vary in space and
    // time, so that a value left from another element or step would show.
    ts::MetFile met = uniform_met(5.0f, 0.0f, 4);
    for (ts::MetLevel& lev : met.levels)
        for (ts::MetVar& v : lev.vars) {
            if (v.id == "TEMP")
                v.fn = [](const ts::PointAt& a) {
                    return 280.0f + 0.5f * static_cast<float>(a.i) - 0.3f * static_cast<float>(a.j) -
                           2.0f * static_cast<float>(a.level) + 4.0f * static_cast<float>(a.period);
                };
            if (v.id == "RELH")
                v.fn = [](const ts::PointAt& a) {
                    return 20.0f + 1.5f * static_cast<float>(a.i) + 10.0f * static_cast<float>(a.period);
                };
            if (v.id == "PRSS")
                v.fn = [](const ts::PointAt& a) {
                    return 990.0f + 0.5f * static_cast<float>(a.j) + static_cast<float>(a.period);
                };
        }
    for (const auto& extra : ways) {
        Case c;
        c.met("met.bin", met);
        Control k;
        k.hours = "3";
        c.write("CONTROL", k.text());
        std::string names = "'TIME', 'INDX', 'LONG', 'LATI', 'ZAGL'";
        for (const std::string& n : extra) names += ", '" + n + "'";
        c.write("SETUP.CFG", setup_cfg(" numpar = 200, veght = 0.5, ivmax = " + std::to_string(5 + extra.size()) +
                                       ",\n varsiwant = " + names + ",\n"));
        expect_complete(c.run());
        std::vector<std::string> read = base;
        for (const std::string& n : extra) read.push_back(n == "sphu" ? "SPHU" : n);
        const auto pt = ts::read_particle_table(c.path("PARTICLE.DAT"), 1, read);
        EXPECT_FALSE(pt.rows.empty());
        std::map<std::string, std::vector<double>> got;
        for (const std::string& n : read)
            for (size_t i = 0; i < pt.rows.size(); ++i) got[n].push_back(pt.value(i, n));
        cols.push_back(got);
        cdump.push_back(c.read("cdump"));
    }
    const auto& full = cols[1];
    auto range = [&](const std::string& n, double lo, double hi) {
        const auto& v = full.at(n);
        EXPECT_GE(*std::min_element(v.begin(), v.end()), lo) << n;
        EXPECT_LE(*std::max_element(v.begin(), v.end()), hi) << n;
    };
    range("FOOT", 0.0, 1.0e30);
    EXPECT_GT(*std::max_element(full.at("FOOT").begin(), full.at("FOOT").end()), 0.0);
    range("SPHU", 1.0e-6, 0.05);
    range("TEMP", 200.0, 330.0);
    range("TEMZ", 200.0, 330.0);
    range("PRES", 100.0, 1100.0);
    range("RHFR", 0.0, 1.0);
    // The data warm by 4 K and moisten by 0.1 an hour: the elements' level-1
    // temperature and humidity keep rising after the release has ended
    // (values left from an earlier call would stop with it; the temperature
    // of the lowest level rises less than the data levels').
    auto mean_at = [&](const std::string& n, double t) {
        double sum = 0.0;
        int count = 0;
        for (size_t i = 0; i < full.at("TIME").size(); ++i)
            if (full.at("TIME")[i] == t) {
                sum += full.at(n)[i];
                ++count;
            }
        return sum / count;
    };
    const auto& times = full.at("TIME");
    const double t0 = *std::min_element(times.begin(), times.end());
    const double t1 = *std::max_element(times.begin(), times.end());
    ASSERT_GE(t1 - t0, 120.0);
    EXPECT_GT(mean_at("TEMP", t1) - mean_at("TEMP", t0), 0.1 * 4.0 * (t1 - t0) / 60.0);
    EXPECT_GT(mean_at("RHFR", t1) - mean_at("RHFR", t0), 0.5 * 0.1 * (t1 - t0) / 60.0);
    for (size_t w = 0; w < ways.size(); ++w) {
        for (const auto& [n, v] : cols[w]) EXPECT_EQ(v, full.at(n)) << n << " in way " << w;
        EXPECT_EQ(cdump[w], cdump[0]) << "way " << w;
    }
}

}  // namespace karve2e

namespace karve2e {

// WRF data with deep convective fluxes and convection on: the elements are
// moved among the columns of their cells, which the vertical flux sum of
// the particle table shows, and the mass stays what was released.
TEST(Inputs, ConvectiveRedistribution) {
    for (const bool convect : {false, true}) {
        Case c;
        ts::Atmosphere atm;
        ts::WrfOptions w;
        w.deep = true;
        ts::MetFile f = ts::wrf_case(41, 41, atm, w, ts::default_level_values(1));
        f.model_id = "AWRF";
        f.periods = ts::periods_every(2026, 12, 26, 0, 0, 4, 60);
        c.met("met.bin", f);
        Control k;
        k.hours = "3";
        k.sources = {"45.0 -85.0 500.0"};
        c.write("CONTROL", k.text());
        c.write("SETUP.CFG", setup_cfg(std::string(" numpar = 200, ivmax = 6, cmass = 1,\n") +
                                       (convect ? " iconvect = 1,\n" : "") +
                                       " varsiwant = 'TIME', 'INDX', 'LONG', 'LATI', 'ZAGL', 'ZFX1',\n"));
        expect_complete(c.run());
        const auto pt =
            ts::read_particle_table(c.path("PARTICLE.DAT"), 1, {"TIME", "INDX", "LONG", "LATI", "ZAGL", "ZFX1"});
        ASSERT_FALSE(pt.rows.empty());
        double moved = 0.0;
        for (size_t i = 0; i < pt.rows.size(); ++i) moved += pt.value(i, "ZFX1");
        if (convect)
            EXPECT_GT(moved, 0.0);
        else
            EXPECT_EQ(moved, 0.0);
        const auto n = step_notices(c.lines("MESSAGE"));
        ASSERT_FALSE(n.empty());
        EXPECT_NEAR(n.back()[3], 1.0, 1e-4);
    }
}

}  // namespace karve2e
