// Emissions from the gridded inventory and the time-varying table, the plume
// rise from a heat release, and the dust mass from the wind.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cmath>
#include <limits>
#include <string>

#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/format.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "dispersion/emsgrd.h"
#include "dispersion/emstmp.h"
#include "dispersion/p10adj.h"
#include "metinput/gblgrid.h"
#include "support/testfs.h"

using namespace karv;
using namespace karv::testfs;

namespace {

// Minutes since 1900-01-01 00:00 by the standard library's calendar.
int32_t minutes(int y, unsigned mo, unsigned d, int h, int mn) {
    using namespace std::chrono;
    const auto days = sys_days(year(y) / month(mo) / day(d)) - sys_days(year(1900) / January / 1);
    return static_cast<int32_t>(days.count() * 1440 + h * 60 + mn);
}

// Grid kg (time entry kt) as a latitude-longitude grid of nx by ny points of
// `ref` degrees from (lat0, lon0).
void latlon_grid(int kg, int kt, float lat0, float lon0, float ref, int nx, int ny) {
    gset& g = grid(kg, kt);
    g.number = kg;
    g.sync_lat = lat0;
    g.sync_lon = lon0;
    g.ref_lat = g.ref_lon = ref;
    g.pole_lat = lat0 + ref * static_cast<float>(ny - 1);
    g.pole_lon = lon0 + ref * static_cast<float>(nx - 1);
    g.size = 0.0f;
    g.nx = nx;
    g.ny = ny;
    gblset(kg, kt);
    g.nx = nx;
    g.ny = ny;
}

int stop_code(const std::function<void()>& f) {
    try {
        f();
    } catch (const StopRequest& s) {
        return s.has_code ? s.code : -1;
    }
    return 0;
}

struct EmsFixture : ::testing::Test {
    TempDir t{"emissions"};
    std::filesystem::path old;
    void SetUp() override {
        old = std::filesystem::current_path();
        std::filesystem::current_path(t.dir);
        tminit();
        module_defgrid.reset();
        emsgrd_reset();
        emsmat_reset();
        ASSERT_TRUE(open_text_out(funits::kMessage, "MESSAGE"));
    }
    void TearDown() override {
        close_all_units();
        std::filesystem::current_path(old);
    }
    std::string messages() {
        flush_unit(funits::kMessage);
        return read_file(t.path("MESSAGE"));
    }
};

}  // namespace

TEST(PlumeRise, BriggsForms) {
    struct Case {
        int32_t kdur;
        float heat, stab, ubar, ustr, mixd, want, tol;
    };
    const Case cases[] = {
        {60, 1e8f, 0.0f, 5.0f, 0.4f, 1000.0f, 123.5f, 0.05f},     // neutral, fb 76
        {60, 1e8f, 5e-4f, 5.0f, 0.4f, 1000.0f, 81.15f, 0.05f},    // stable
        {60, 1e8f, 5e-4f, 0.3f, 0.4f, 1000.0f, 270.6f, 0.1f},     // calm
        {60, 1e8f, 5e-4f, 0.5f, 0.4f, 1000.0f, 270.6f, 0.1f},     // exactly 0.5 m/s is calm
        {60, 1e6f, 0.0f, 5.0f, 0.5f, 1000.0f, 0.7904f, 1e-4f},
        {60, 1e12f, 0.0f, 5.0f, 0.5f, 1000.0f, 750.0f, 0.0f},     // 0.75 of the mixed layer
        {1440, 1e12f, 0.0f, 5.0f, 0.5f, 1000.0f, 3000.0f, 0.0f},  // a day or longer: 3000 m
        {60, 1e13f, 5e-4f, 5.0f, 0.5f, 1000.0f, 2000.0f, 0.0f},   // twice the mixed layer
        {1440, 1e14f, 5e-4f, 5.0f, 0.5f, 1000.0f, 3000.0f, 0.0f},
        {60, 1e8f, -1e-4f, 5.0f, 0.4f, 1000.0f, 123.5f, 0.05f},   // negative stability: neutral form
    };
    for (const Case& c : cases) {
        float rise = -1.0f;
        emrise(c.kdur, c.heat, c.stab, c.ubar, c.ustr, c.mixd, rise);
        EXPECT_NEAR(rise, c.want, c.tol) << c.heat << " " << c.stab << " " << c.ubar;
    }
}

TEST(DustFlux, WorkedCaseCapAndEnds) {
    float mass = -1.0f;
    int32_t pgrd = 3;
    p10adj(1.0f, 10.0f, 0.6f, 0.0f, 1.0e6f, mass, pgrd);
    // zlog = ln(5e5)/0.4 = 32.806, ut = 9.186, us = 0.30727, flux = 8.914e-5.
    EXPECT_NEAR(mass, 3.2089e5f, 60.0f);
    EXPECT_EQ(pgrd, 3);
    mass = -2.0f;
    p10adj(1.0f, 10.0f, 6.0f, 0.0f, 1.0e6f, mass, pgrd);  // 100 m/s: flux above the cap
    EXPECT_FLOAT_EQ(mass, 0.001f * 3600.0f * 1.0e6f * 2.0f);
    // 0.01 times the fourth power, as gfortran evaluates 0.01*us**4.
    const float gfortran[][2] = {{0.5601f, 2.375115781e5f}, {0.5605f, 2.382564062e5f}, {0.5608f, 2.388162969e5f}};
    for (const auto& g : gfortran) {
        mass = -1.0f;
        p10adj(1.0f, 10.0f, g[0], 0.0f, 1.0e6f, mass, pgrd);
        EXPECT_EQ(mass, g[1]) << g[0];
    }
    for (float ubar : {6.0f, 0.5f}) {  // rain ends it in any wind; a weak wind too
        mass = -1.0f;
        pgrd = 3;
        p10adj(1.0f, 10.0f, ubar, ubar > 1.0f ? 1e-6f : 0.0f, 1.0e6f, mass, pgrd);
        EXPECT_EQ(mass, 0.0f);
        EXPECT_EQ(pgrd, 0);
    }
}

// A flux that is not finite ends the particle instead of giving it NaN or
// the cap: a height at the roughness length (log law 0), below it or a
// negative factor with no wind (0 times infinity), an infinite wind.
TEST(DustFlux, FluxNotFiniteEnds) {
    const struct {
        float p10f, zwnd, ubar;
    } cases[] = {
        {1.0f, 2.0e-5f, 0.6f},
        {1.0f, 1.0e-5f, 0.0f},
        {-1.0f, 10.0f, 0.0f},
        {1.0f, 10.0f, std::numeric_limits<float>::infinity()},
    };
    for (const auto& c : cases) {
        float mass = -1.0f;
        int32_t pgrd = 3;
        p10adj(c.p10f, c.zwnd, c.ubar, 0.0f, 1.0e6f, mass, pgrd);
        EXPECT_EQ(mass, 0.0f) << c.p10f << " " << c.zwnd << " " << c.ubar;
        EXPECT_EQ(pgrd, 0) << c.p10f << " " << c.zwnd << " " << c.ubar;
    }
}

// Time-varying file: two header lines, then groups.
TEST_F(EmsFixture, TimeVaryingGroupsDurationsAndGrids) {
    latlon_grid(1, 1, 30.0f, -100.0f, 1.0f, 41, 31);   // 30..60N, 100..60W
    latlon_grid(2, 1, 20.0f, -130.0f, 1.0f, 81, 51);
    write_file(t.path("EMIT"),
               "header one\nheader two\n"
               "23 6 21 6 1 2\n"
               "23 6 21 6 30 130 40.0 -90.0 50.0 10.0 0.0 0.0\n"
               "23 6 21 7 0 2400 35.0 -125.0 10.0 20.0 100.0 1e6\n"
               "23 6 21 7 1 2\n"
               "23 6 21 8 0 45 41.0 -91.0 60.0 11.0 0.0 0.0\n"
               "23 6 21 8 0 100 36.0 -124.0 10.0 21.0 0.0 0.0\n");
    Array<qset, 2> sprt(2, 1);
    std::string efile = "EMIT";
    bool qtemp = false;
    emsmat(sprt, 2, minutes(2023, 6, 21, 6, 0), 1, 2, 1, efile, qtemp, false);
    EXPECT_TRUE(qtemp);
    EXPECT_EQ(sprt(1, 1).start, minutes(2023, 6, 21, 6, 30));
    EXPECT_EQ(sprt(1, 1).stop, minutes(2023, 6, 21, 8, 0));  // 130 is 1 h 30 min
    EXPECT_EQ(sprt(1, 1).kg, 1);  // the first grid that holds it, though grid 2 does too
    EXPECT_NEAR(sprt(1, 1).xp, 11.0f, 1e-4);
    EXPECT_EQ(sprt(2, 1).stop - sprt(2, 1).start, 1440);  // 2400 is a day
    EXPECT_EQ(sprt(2, 1).kg, 2);
    EXPECT_EQ(sprt(2, 1).heat, 1e6f);
    // The next group is read once the clock reaches 07:00.
    emsmat(sprt, 2, minutes(2023, 6, 21, 6, 50), 1, 2, 1, efile, qtemp, false);
    EXPECT_EQ(sprt(1, 1).start, minutes(2023, 6, 21, 6, 30));
    emsmat(sprt, 2, minutes(2023, 6, 21, 7, 30), 1, 2, 1, efile, qtemp, false);
    EXPECT_EQ(sprt(1, 1).start, minutes(2023, 6, 21, 8, 0));
    EXPECT_EQ(sprt(2, 1).stop, minutes(2023, 6, 21, 9, 0));
    EXPECT_TRUE(qtemp);
    // The clock reaching the last group's next time meets the end of the
    // file: in a forward run the table's use ends.
    emsmat(sprt, 2, minutes(2023, 6, 21, 8, 0), 1, 2, 1, efile, qtemp, false);
    EXPECT_FALSE(qtemp);
    EXPECT_EQ(rtrim(efile), "");
    const std::string m = messages();
    EXPECT_NE(m.find(" NOTICE emsmat: opened emission file - EMIT"), std::string::npos);
    EXPECT_NE(m.find(" NOTICE emsmat: emissions updated - 23 6 21 8"), std::string::npos);
    EXPECT_NE(m.find("WARNING emsmat: emissions termination"), std::string::npos);

    // Both groups passed within one call: the table holds the later one.
    close_unit(funits::kEfile);
    emsmat_reset();
    efile = "EMIT";
    emsmat(sprt, 2, minutes(2023, 6, 21, 7, 30), 1, 2, 1, efile, qtemp, false);
    EXPECT_EQ(sprt(1, 1).start, minutes(2023, 6, 21, 8, 0));
    EXPECT_TRUE(qtemp);
}

TEST_F(EmsFixture, TimeVaryingBackwardRereadsFromTheStart) {
    latlon_grid(1, 1, 30.0f, -100.0f, 1.0f, 41, 31);
    write_file(t.path("EMIT"),
               "h\nh\n"
               "23 6 21 6 1 1\n"
               "23 6 21 6 0 -130 40.0 -90.0 50.0 10.0 0.0 0.0\n"
               "23 6 21 7 1 1\n"
               "23 6 21 7 0 45 40.0 -90.0 50.0 10.0 0.0 0.0\n");
    Array<qset, 2> sprt(1, 1);
    std::string efile = "EMIT";
    bool qtemp = false;
    auto at = [&](int h, int mn) { emsmat(sprt, 1, minutes(2023, 6, 21, h, mn), 1, 1, 1, efile, qtemp, true); };
    // Backward: start is the later end of the record's interval, stop the
    // earlier, whichever the sign of the duration.
    at(7, 30);
    EXPECT_EQ(sprt(1, 1).start, minutes(2023, 6, 21, 7, 45));
    EXPECT_EQ(sprt(1, 1).stop, minutes(2023, 6, 21, 7, 0));
    at(7, 10);
    // A clock on a group's time is in the earlier group.
    at(7, 0);
    EXPECT_EQ(sprt(1, 1).start, minutes(2023, 6, 21, 6, 0));
    EXPECT_EQ(sprt(1, 1).stop, minutes(2023, 6, 21, 4, 30));  // -130 is 1 h 30 min before
    at(6, 30);
    EXPECT_EQ(sprt(1, 1).start, minutes(2023, 6, 21, 6, 0));
    // Past the end of the file going backward the last group stays.
    at(9, 0);
    EXPECT_EQ(sprt(1, 1).stop, minutes(2023, 6, 21, 7, 0));
    EXPECT_TRUE(qtemp);
    // One notice each time the table changes, none at a reading that leaves it as it was.
    const std::string m = messages();
    size_t count = 0;
    for (size_t p = m.find("emissions updated"); p != std::string::npos; p = m.find("emissions updated", p + 1))
        ++count;
    EXPECT_EQ(count, 3u);
    EXPECT_NE(m.find(" NOTICE emsmat: emissions updated - 23 6 21 6"), std::string::npos);

    // Two groups with the same record: moving from one to the other leaves
    // the table as it was, and writes nothing.
    close_all_units();
    emsmat_reset();
    ASSERT_TRUE(open_text_out(funits::kMessage, "MESSAGE"));
    const std::string rec = "23 6 21 6 0 200 40.0 -90.0 50.0 10.0 0.0 0.0\n";
    write_file(t.path("EMIT"), "h\nh\n23 6 21 6 1 1\n" + rec + "23 6 21 7 1 1\n" + rec);
    qtemp = false;
    at(7, 30);
    at(6, 30);
    EXPECT_EQ(sprt(1, 1).start, minutes(2023, 6, 21, 8, 0));
    const std::string again = messages();
    EXPECT_EQ(again.find("emissions updated"), again.rfind("emissions updated"));
    EXPECT_NE(again.find("emissions updated"), std::string::npos);
}

TEST_F(EmsFixture, TimeVaryingRefusals) {
    latlon_grid(1, 1, 30.0f, -100.0f, 1.0f, 41, 31);
    const std::string rec = "23 6 21 6 0 100 40.0 -90.0 50.0 10.0 0.0 0.0\n";
    const std::string off = "23 6 21 6 0 100 10.0 -90.0 50.0 10.0 0.0 0.0\n";
    struct Case {
        std::string body;
        int32_t nloc, numtyp;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"23 6 21 6 1 3\n" + rec + rec + rec, 1, 2, 900, "not a multiple of the pollutant count"},
        {"23 6 21 6 1 2\n" + rec, 2, 1, 900, "*ERROR* emsmat: emissions file premature data termination"},
        {"23 6 21 6 1 2\n" + rec + rec, 2, 2, 900, "*ERROR* emsmat: emission file mismatch with CONTROL"},
        {"23 6 21 6 1 3\n" + rec + rec + rec, 2, 1, 900, "*ERROR* emsmat: emission file mismatch with CONTROL"},
        {"23 6 21 6 1 2\n" + off + rec, 2, 1, 0, "WARNING emsmat: emission file has fewer locations than CONTROL"},
        {"23 6 21 6 1 2\n" + off + rec, 2, 1, 0, " Emission file: 1   CONTROL file: 2\n"},  // one line
    };
    for (const Case& c : cases) {
        close_all_units();
        emsmat_reset();
        ASSERT_TRUE(open_text_out(funits::kMessage, "MESSAGE"));
        write_file(t.path("EMIT"), "h\nh\n" + c.body);
        Array<qset, 2> sprt(c.nloc, c.numtyp);
        std::string efile = "EMIT";
        bool qtemp = false;
        EXPECT_EQ(stop_code([&] { emsmat(sprt, 1, minutes(2023, 6, 21, 6, 0), 1, c.nloc, c.numtyp, efile, qtemp, false); }),
                  c.code);
        EXPECT_NE(messages().find(c.text), std::string::npos) << c.text;
    }
    // A missing file: a warning, and the name is dropped.
    std::string efile = "NOSUCH";
    bool qtemp = false;
    Array<qset, 2> sprt(1, 1);
    emsmat(sprt, 1, 0, 1, 1, 1, efile, qtemp, false);
    EXPECT_FALSE(qtemp);
    EXPECT_EQ(rtrim(efile), "");
    EXPECT_NE(messages().find("WARNING emsmat: emission file specified but not found!"), std::string::npos);
    EXPECT_NE(messages().find("     File name: NOSUCH"), std::string::npos);
}

TEST_F(EmsFixture, TimeVaryingReleases) {
    Particles p;
    allocate_particles(p, 100, 1);
    Array<qset, 2> sprt(2, 2);
    for (int n = 1; n <= 2; ++n)
        for (int m = 1; m <= 2; ++m) {
            qset& e = sprt(n, m);
            e.start = 1000;
            e.stop = m == 1 ? 1060 : 1030;
            e.kg = n;
            e.xp = 10.0f * n;
            e.yp = 5.0f;
            e.qlvl = 50.0f * m;
            e.rate = 6.0f * m;
            e.area = m == 1 ? 1e6f : 0.0f;
            e.heat = n == 2 ? 1e6f : 0.0f;
        }
    int32_t kret = -1;
    // maxdim 1, two pollutants, puffs: one element per location and pollutant.
    emstmp(sprt, 2, 2, p.kpm, 1, 10.0f, 1020, 2500, 100, p, 0, 1, kret);
    ASSERT_EQ(p.kpm, 4);
    EXPECT_EQ(kret, 0);
    EXPECT_EQ(p.ptyp(2), 2);
    EXPECT_FLOAT_EQ(p.mass(1, 2), 12.0f / 6.0f);  // rate / steps per hour / npar
    EXPECT_FLOAT_EQ(p.zpos(2), 100.0f);           // metres, converted by the caller
    EXPECT_NEAR(p.sigh(1), std::sqrt(1e6f / 3.1415927f) / 1.54f, 1e-3);
    EXPECT_EQ(p.sigh(2), 0.0f);
    EXPECT_EQ(p.sigw(3), 1e6f);  // heat kept for the plume rise
    EXPECT_EQ(p.page(3), 60);    // with the duration
    EXPECT_EQ(p.pgrd(3), 2);
    // After 10:30 pollutant 2 is off; particles: npar from numpar and the longest entry.
    Particles q;
    allocate_particles(q, 100, 1);
    emstmp(sprt, 2, 2, q.kpm, 0, 10.0f, 1040, 120, 100, q, 0, 1, kret);
    // npar = max(1, int(nint(120/2/2 / 1) * 1/6)) = 5 per location and pollutant on.
    EXPECT_EQ(q.kpm, 10);
    // maxdim 2: one element per location carrying both masses.
    Particles r;
    allocate_particles(r, 100, 2);
    emstmp(sprt, 2, 2, r.kpm, 1, -10.0f, 1030, 2500, 100, r, 0, 1, kret);  // backward: stop < jet <= start
    EXPECT_EQ(r.kpm, 0);
    emstmp(sprt, 2, 2, r.kpm, 1, 10.0f, 1040, 2500, 100, r, 0, 1, kret);
    ASSERT_EQ(r.kpm, 2);
    EXPECT_FLOAT_EQ(r.mass(1, 1), 1.0f);
    EXPECT_EQ(r.mass(2, 1), 0.0f);  // pollutant 2 is off
    // The particle limit.
    Particles s;
    allocate_particles(s, 3, 1);
    emstmp(sprt, 2, 2, s.kpm, 1, 10.0f, 1020, 2500, 3, s, 0, 1, kret);
    EXPECT_EQ(s.kpm, 3);
    EXPECT_EQ(kret, 1);
    EXPECT_NE(messages().find("Warning: emstmp - exceeding puff limit"), std::string::npos);
    // maxdim neither 1 nor numtyp.
    Particles bad;
    allocate_particles(bad, 3, 3);
    EXPECT_EQ(stop_code([&] { emstmp(sprt, 2, 2, bad.kpm, 1, 10.0f, 1020, 2500, 3, bad, 0, 1, kret); }), -1);
}

namespace {

// An inventory of 5 by 5 cells of 0.1 degree from 40N 10E, with the given
// gridded file body; CONTROL locations at its corners.
void inventory(const std::filesystem::path& dir, const std::string& header, const std::string& ids,
               const std::string& body) {
    write_file(dir / "emission.txt", header + "\n" + ids + "\nGRIDDED\n");
    write_file(dir / "GRIDDED", body);
}

Array<rset> corners(float lat2 = 40.5f, float lon2 = 10.5f) {
    Array<rset> spot(2);
    spot(1).olat = 40.0f;
    spot(1).olon = 10.0f;
    spot(2).olat = lat2;
    spot(2).olon = lon2;
    spot(1).kg = 1;
    spot(1).zp = 0.99f;
    return spot;
}

// The inventory read by emsini and emsdat, with `npol` pollutant columns.
struct Inventory {
    bool qfile = false;
    int32_t nqlon = 0, nqlat = 0, npval = 0;
    float qdlon = 0, qdlat = 0;
    Array<float, 4> qarea;
    Array<std::string> polid;
};
Inventory read_inventory(const Array<rset>& spot, int32_t npol = 1, int32_t nloc = 2) {
    Inventory v;
    emsini(nloc, spot, v.qfile, v.nqlon, v.nqlat, v.npval);
    v.qarea.allocate(v.nqlon, v.nqlat, npol, 24);
    v.polid.allocate(npol);
    emsdat(v.qdlon, v.qdlat, v.nqlon, v.nqlat, spot, v.qarea, v.polid);
    return v;
}

std::string cell(int i, int j, float lon, float lat, const std::string& values) {
    return std::to_string(i) + " " + std::to_string(j) + " " + std::to_string(lon) + " " +
           std::to_string(lat) + "\n" + values + "\n";
}

}  // namespace

TEST_F(EmsFixture, InventoryCellsHoursAndReleasedMass) {
    latlon_grid(1, 1, 30.0f, 0.0f, 0.05f, 600, 600);
    // Every cell of the 5 x 5 grid with corners written 40.0, 40.1, ...: four
    // periods a day, pollutant SO2 value (i + 10 j) in period p times p.
    std::string body;
    for (int j = 1; j <= 5; ++j)
        for (int i = 1; i <= 5; ++i) {
            char lon[16], lat[16];
            std::snprintf(lon, sizeof lon, "%.1f", 10.0 + 0.1 * (i - 1));
            std::snprintf(lat, sizeof lat, "%.1f", 40.0 + 0.1 * (j - 1));
            const int v = i + 10 * j;
            body += std::string("0 0 ") + lon + " " + lat + "\n" + std::to_string(v) + " " +
                    std::to_string(2 * v) + " " + std::to_string(3 * v) + " " + std::to_string(4 * v) + "\n";
        }
    body += cell(0, 0, 10.45f, 40.0f, "99 99 99 99");  // reaches past the east corner: dropped
    body += cell(0, 0, 10.0f, 40.0f, "1000 0 0 0");    // a second block adds to cell (1, 1)
    inventory(t.dir, "1 4 2.0 0.1 0.1", "SO2 ", body);
    Array<rset> spot = corners();
    bool qfile = false;
    int32_t nqlon = 0, nqlat = 0, npval = 0;
    emsini(2, spot, qfile, nqlon, nqlat, npval);
    ASSERT_TRUE(qfile);
    EXPECT_EQ(npval, 1);
    Array<float, 4> qarea(nqlon, nqlat, 1, 24);
    Array<std::string> polid(1);
    float qdlon = 0, qdlat = 0;
    emsdat(qdlon, qdlat, nqlon, nqlat, spot, qarea, polid);
    EXPECT_EQ(polid(1), "SO2 ");
    for (int j = 1; j <= 5; ++j)
        for (int i = 1; i <= 5; ++i)
            for (int n : {1, 6, 7, 24}) {
                const float v = static_cast<float>(i + 10 * j) * static_cast<float>((n - 1) / 6 + 1) +
                                (i == 1 && j == 1 && n <= 6 ? 1000.0f : 0.0f);
                EXPECT_FLOAT_EQ(qarea(i, j, 1, n), v * 2.0f / 6.0f) << i << " " << j << " " << n;
            }
    const std::string m = messages();
    EXPECT_NE(m.find("                 SO2"), std::string::npos);
    EXPECT_NE(m.find("Total number of non-zero points  : 25"), std::string::npos);

    // One step of an hour at 07 UTC releases that hour's inventory.
    Array<pset> dirt(1);
    dirt(1).ident = "SO2 ";
    dirt(1).qrate = 1.0f;
    dirt(1).qhrs = 24.0f;
    dirt(1).start.macc = minutes(2023, 6, 21, 0, 0);
    Particles p;
    allocate_particles(p, 10000, 1);
    emsgrd(spot, dirt, 1, p.kpm, 0, 60.0f, minutes(2023, 6, 21, 7, 0), p, 0.0f, 2500, npval, nqlon,
           nqlat, qdlon, qdlat, qarea, polid, 10000);
    double released = 0.0, want = 0.0;
    for (int32_t k = 1; k <= p.kpm; ++k) released += p.mass(1, k);
    for (int j = 1; j <= 5; ++j)
        for (int i = 1; i <= 5; ++i) want += (i + 10 * j) * 2 * 2.0 / 6.0;
    EXPECT_NEAR(released, want, 1e-4 * want);
    // npar = int(int(2500 / 36) / 24) = 2, then int(2 x 1) = 2 per cell; 25 cells.
    EXPECT_EQ(p.kpm, 50);
    EXPECT_NEAR(p.zpos(1), 1.0f - 0.01f * 0.5f, 1e-6);  // evenly up to location 1's height
    EXPECT_NEAR(p.zpos(2), 0.99f, 1e-6);
    EXPECT_NE(messages().find(" NOTICE emsgrd: emissions started"), std::string::npos);
}

// Cells that end on the north-east corner are kept although their corner
// plus the spacing sums to just beyond it in single precision; a cell that
// reaches past a corner by more than a thousandth of a cell is dropped.
TEST_F(EmsFixture, InventoryCellsEndingOnTheCorners) {
    const struct {
        float lat1, lon1, lat2, lon2;
    } corner_sets[] = {
        {47.2f, 8.4f, 47.5f, 8.7f},
        {-33.9f, 151.0f, -33.6f, 151.3f},
        {40.0f, 10.0f, 40.3f, 10.3f},
    };
    for (const auto& c : corner_sets) {
        close_all_units();
        ASSERT_TRUE(open_text_out(funits::kMessage, "MESSAGE"));
        std::string body;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                char lon[16], lat[16];
                std::snprintf(lon, sizeof lon, "%.1f", c.lon1 + 0.1 * i);
                std::snprintf(lat, sizeof lat, "%.1f", c.lat1 + 0.1 * j);
                body += std::string("0 0 ") + lon + " " + lat + "\n1\n";
            }
        char lon[16], lat[16], in_lon[16];
        std::snprintf(lon, sizeof lon, "%.5f", c.lon2 - 0.1 + 3e-4);     // 3e-3 of a cell past: dropped
        std::snprintf(in_lon, sizeof in_lon, "%.5f", c.lon2 - 0.1 + 5e-6);  // within the tolerance: kept
        std::snprintf(lat, sizeof lat, "%.1f", c.lat1);
        body += std::string("0 0 ") + lon + " " + lat + "\n1000\n";
        body += std::string("0 0 ") + in_lon + " " + lat + "\n10\n";
        inventory(t.dir, "1 1 24.0 0.1 0.1", "SO2 ", body);
        Array<rset> spot = corners(c.lat2, c.lon2);
        spot(1).olat = c.lat1;
        spot(1).olon = c.lon1;
        const Inventory v = read_inventory(spot);
        EXPECT_NE(messages().find("Total number of non-zero points  : 9"), std::string::npos)
            << c.lat1 << " " << c.lon1 << "\n" << messages();
        double sum = 0.0;
        for (int32_t j = 1; j <= v.nqlat; ++j)
            for (int32_t i = 1; i <= v.nqlon; ++i) sum += v.qarea(i, j, 1, 1);
        EXPECT_DOUBLE_EQ(sum, 9.0 + 10.0) << c.lat1 << " " << c.lon1;
        EXPECT_EQ(v.qarea(3, 1, 1, 1), 11.0f) << c.lat1 << " " << c.lon1;
    }
}

TEST_F(EmsFixture, InventoryMatchingVolumeAndPuffs) {
    latlon_grid(1, 1, 30.0f, 0.0f, 0.05f, 600, 600);
    inventory(t.dir, "2 1 1.0 0.1 0.1", "CO  CO  ", cell(1, 1, 10.0f, 40.0f, "24\n48"));
    Array<rset> spot = corners(40.1f, 10.1f);
    const Inventory v = read_inventory(spot, 2);
    Array<pset> dirt(1);
    dirt(1).ident = "CO  ";
    dirt(1).qrate = 1.0f;
    dirt(1).qhrs = 1.0f;
    dirt(1).dovol = true;
    dirt(1).gpmol = 28.0f;
    dirt(1).start.macc = minutes(2023, 6, 21, 5, 0);
    Particles p;
    allocate_particles(p, 10, 1);
    emsgrd(spot, dirt, 1, p.kpm, 1, 60.0f, minutes(2023, 6, 21, 5, 0), p, 0.0f, 2500, v.npval, v.nqlon,
           v.nqlat, v.qdlon, v.qdlat, v.qarea, v.polid, 10);
    ASSERT_EQ(p.kpm, 1);  // one puff
    // The later column (48 / 24 per hour = 2) is used; value 2 in volume units.
    EXPECT_NEAR(p.mass(1, 1), 2.0f * 2.24e7f / 28.0f, 1.0f);
    EXPECT_NEAR(p.sigw(1), 0.01f / 3.0f, 1e-7);
    EXPECT_NEAR(p.zpos(1), 0.995f, 1e-6);
    // The next step is past the one-hour emission: terminated, and no release.
    emsgrd(spot, dirt, 1, p.kpm, 1, 60.0f, minutes(2023, 6, 21, 6, 0), p, 0.0f, 2500, v.npval, v.nqlon,
           v.nqlat, v.qdlon, v.qdlat, v.qarea, v.polid, 10);
    EXPECT_EQ(p.kpm, 1);
    EXPECT_NE(messages().find(" NOTICE emsgrd: emissions terminated"), std::string::npos);
    // No CONTROL pollutant in the inventory: the run ends.
    dirt(1).ident = "NOX ";
    EXPECT_EQ(stop_code([&] {
                  emsgrd(spot, dirt, 1, p.kpm, 1, 60.0f, minutes(2023, 6, 21, 5, 0), p, 0.0f, 2500, v.npval,
                         v.nqlon, v.nqlat, v.qdlon, v.qdlat, v.qarea, v.polid, 10);
              }),
              900);
    EXPECT_NE(messages().find("WARNING emsgrd: No matching pollutants found"), std::string::npos);
}

TEST_F(EmsFixture, InventoryRefusals) {
    struct Case {
        int32_t nloc;
        std::string header, body;
        float lat2;
        const char* text;
    };
    const std::string ok = cell(1, 1, 10.0f, 40.0f, "1");
    const Case cases[] = {
        {3, "1 1 1.0 0.1 0.1", ok, 40.5f, "*ERROR* emsini: 2 source locations required to define grid"},
        {2, "1 x", ok, 40.5f, "*ERROR* emsini: header information not found in emission.txt"},
        {2, "0 1 1.0 0.1 0.1", ok, 40.5f, "must be positive"},
        {2, "1 1 1.0 0.0 0.1", ok, 40.5f, "must be positive"},
        {2, "1 1 1.0 0.1 0.1", ok, 39.5f, "must lie north-east of the first"},
        {2, "1 1 1.0 0.1 0.1", cell(1, 1, 11.0f, 40.0f, "1"), 40.5f, " There are no emissions in the region"},
        // Five values a day leave hours 21-24 without a period of their own.
        {2, "1 5 1.0 0.1 0.1", cell(1, 1, 10.0f, 40.0f, "1 2 3 4 5"), 40.5f, "must divide 24"},
        // 5e11 rows cannot be counted in a 4-byte integer.
        {2, "1 1 1.0 1e-12 0.1", ok, 40.5f, "emission grid too large"},
        // Values that are not finite would carry NaN into the releases.
        {2, "1 1 1.0 inf 0.1", ok, 40.5f, "must be positive"},
        {2, "1 1 nan 0.1 0.1", ok, 40.5f, "emission units factor not a finite number"},
        {2, "1 1 1.0 0.1 0.1", "1 1 nan 40.0\n1\n", 40.5f, "cell position not a finite number"},
        {2, "1 1 1.0 0.1 0.1", "1 1 10.0 inf\n1\n", 40.5f, "cell position not a finite number"},
        {2, "1 1 1.0 0.1 0.1", cell(1, 1, 10.0f, 40.0f, "nan"), 40.5f, "emission not a finite number"},
        {2, "1 1 1.0 0.1 0.1", cell(1, 1, 10.0f, 40.0f, "-inf"), 40.5f, "emission not a finite number"},
    };
    for (const Case& c : cases) {
        close_all_units();
        ASSERT_TRUE(open_text_out(funits::kMessage, "MESSAGE"));
        inventory(t.dir, c.header, "SO2 ", c.body);
        EXPECT_EQ(stop_code([&] { read_inventory(corners(c.lat2), 1, c.nloc); }), 900) << c.text;
        EXPECT_NE(messages().find(c.text), std::string::npos) << c.text;
    }
    // A cell record with a wrong value ends the run with a read diagnostic,
    // even when the lines after it could be taken as a whole block.
    close_all_units();
    ASSERT_TRUE(open_text_out(funits::kMessage, "MESSAGE"));
    inventory(t.dir, "1 4 1.0 0.1 0.1", "SO2 ",
              "1 1 abc 40.0\n" + cell(1, 1, 10.0f, 40.0f, "1 2 3 4") + cell(1, 1, 10.0f, 40.0f, "1 2 3 4"));
    std::string diagnostic;
    try {
        read_inventory(corners());
    } catch (const StopRequest& s) {
        EXPECT_FALSE(s.has_code);
        diagnostic = s.text;
    }
    EXPECT_NE(diagnostic.find("bad value \"abc\""), std::string::npos) << diagnostic;

    std::filesystem::remove(t.path("emission.txt"));
    bool qfile = true;
    int32_t nqlon = 0, nqlat = 0, npval = 0;
    emsini(2, corners(), qfile, nqlon, nqlat, npval);
    EXPECT_FALSE(qfile);
}
