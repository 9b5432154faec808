// The loading section of the advection step on files of the test writer:
// the grid and the two bracketing periods are found, read into their slots
// and converted; periods held are kept; grown arrays reload every grid;
// the interval limit; refused record numbers; the mixed-layer factor; the
// flux-wind flags of each grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "advection/advpnt.h"
#include "advection/advrng.h"
#include "advection/advsections.h"
#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/metval.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "metinput/levels.h"
#include "metinput/metini.h"
#include "metinput/sfcinp.h"
#include "metinput/wrfeta.h"
#include "support/metwriter.h"
#include "support/testfs.h"

using namespace karv;
namespace ts = karv::testsupport;
namespace fs = std::filesystem;

namespace {

enum class Kind { latlon, lambert, module, mercator, ngm };

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

class AdvLoad : public testing::Test {
protected:
    testfs::TempDir tmp{"advload"};
    fs::path old_cwd;
    ts::Atmosphere atm;
    int32_t ngrd = 0, ntim = 0, nlvl = 0, ksfc = 0;
    float sfcl = 0.0f, zmdl = 25000.0f;
    Array<float> zsg, zsg_full, dzsg_full;
    Array<bset> metz;
    aset meto;
    Array<cset> conc = Array<cset>(1);
    Array<float> zipresc = Array<float>(150);
    int32_t zicontroltf = 0, nhrszi = 0, kvel = 0, kmixd = 0;
    bool back = false;
    // Results of the last call.
    int32_t kg = 1, kt = 1, kret = -1;
    float xp = 0.0f, yp = 0.0f, xposprev = 0.0f, yposprev = 0.0f;
    bool fluxflg = false;

    void SetUp() override {
        testfs::write_file(tmp.dir / "ASCDATA.CFG", "-90.0 -180.0\n1.0 1.0\n180 360\n2\n0.2\n'./'\n");
        old_cwd = fs::current_path();
        fs::current_path(tmp.dir);
        sfcinp_reset();
        tminit();
        module_defgrid.reset();
        metval = metval_t{};
        advkeep = advpnt_state{};
        advrng_reset();
        atm.u = 5.0f;
        atm.temp = 288.0f;
        atm.psfc = 950.0f;
        atm.terrain = 400.0f;
        atm.ptop = 50.0f;
        open_message();
    }
    void TearDown() override {
        sfcinp_reset();
        close_all_units();
        fs::current_path(old_cwd);
        metval = metval_t{};
        advkeep = advpnt_state{};
    }
    void open_message() { ASSERT_TRUE(open_text_out(funits::kMessage, tmp.path("MESSAGE"))); }
    std::string message() {
        if (stream_open(funits::kMessage)) flush_unit(funits::kMessage);
        return testfs::read_file(tmp.dir / "MESSAGE");
    }

    // A file of the kind on sigma levels, `periods` of them every `step`
    // minutes from `hour`; u grows by 1 m/s per period from `u0`.
    ts::MetFile make(Kind kind, int32_t periods, int32_t step = 60, int32_t hour = 0, float u0 = 4.0f,
                     int32_t nx = 14, int32_t ny = 12) {
        ts::Atmosphere a = atm;
        a.u = u0;
        a.du_period = 1.0f;
        ts::MetFile f;
        if (kind == Kind::ngm) {
            a.ptop = 0.0f;
            f = ts::old_format_file(6, false, a);
        } else {
            if (kind == Kind::module) a.ptop = 0.0f;
            f = ts::synthetic_case(1, nx, ny, a);
            const float cx = static_cast<float>(nx) / 2, cy = static_cast<float>(ny) / 2;
            if (kind == Kind::lambert)
                ts::set_conformal_grid(f, 40.0f, 40.0f, -90.0f, 30.0f, 0.0f, cx, cy, 40.0f, -90.0f);
            if (kind == Kind::mercator)
                ts::set_conformal_grid(f, 0.0f, 40.0f, -90.0f, 30.0f, 0.0f, cx, cy, 40.0f, -90.0f);
            if (kind == Kind::module)
                ts::set_projection_grid(f, 1, 40.0f, -90.0f, cx, cy, 30.0f, -90.0f, 40.0f, 40.0f);
            if (kind != Kind::module) f.proj.dummy = a.ptop;
        }
        f.periods = ts::periods_every(2026, 12, 26, hour, 0, periods, step);
        return f;
    }

    // Start-up: catalogue, internal levels, and the sub-grids sized about
    // one position per grid (full-grid units of that grid).
    void start(const std::vector<ts::MetFile>& files, int32_t files_per_grid,
               const std::vector<std::pair<float, float>>& at) {
        ngrd = static_cast<int32_t>(files.size()) / files_per_grid;
        ntim = files_per_grid;
        for (int32_t g = 1; g <= ngrd; ++g)
            for (int32_t t = 1; t <= ntim; ++t) {
                const std::string name = "met" + std::to_string(g) + "_" + std::to_string(t);
                ts::write_met_file(tmp.path(name), files[(g - 1) * ntim + t - 1]);
                file(g, t).dir = tmp.str();
                file(g, t).meteo = name;
                drec(g, t).zmdlt = 20000.0f;
            }
        int32_t ibyr = 0, ibmo = 0, ibda = 0, ibhr = 0, ibmn = 0, kv = kvel;
        testing::internal::CaptureStdout();
        metini(1, 1, 1.0f, 1, 1, ngrd, ntim, 40.0f, ibyr, ibmo, ibda, ibhr, ibmn, back, kv);
        metlvl(ngrd, 10000.0f, nlvl, ksfc, sfcl);
        testing::internal::GetCapturedStdout();
        zsg.allocate(nlvl);
        for (int32_t n = 1; n <= nlvl; ++n)
            zsg(n) = 1.0f - (zztokk.aa * static_cast<float>(n * n) + zztokk.bb * static_cast<float>(n) +
                             zztokk.cc) / zmdl;
        compute_zsgfull(zsg, nlvl, zsg_full, dzsg_full);
        metz.allocate(nlvl);
        Array<float> x(static_cast<int64_t>(at.size())), y(x.extent(0));
        Array<int32_t> pg(x.extent(0));
        for (size_t n = 0; n < at.size(); ++n) {
            x(n + 1) = at[n].first;
            y(n + 1) = at[n].second;
            pg(n + 1) = static_cast<int32_t>(n) + 1;
        }
        advrng(ngrd, 10, 0.1f, static_cast<int32_t>(at.size()), x, y, pg);
    }

    int32_t minutes(int32_t hr, int32_t mn) { return tm2min(2026, 12, 26, hr, mn); }

    // The loading section at (x, y) of grid kgin and time jet.
    void load(int32_t jet, float x, float y, int32_t kgin = 1) {
        kg = kgin;
        xp = x;
        yp = y;
        xposprev = yposprev = -1.0f;
        float zp = 0.99f, ubar = 0, wwout = 0, convdur1 = 0;
        int32_t ifhr = 0;
        AdvCall c{metz,  meto,     back,    true,   false,       false,  false,   ksfc,    0.18f,
                  0.18f, 4,        xp,      yp,     zp,          jet,    back ? -1.0f : 1.0f, 0.75f,
                  kg,    kt,       ngrd,    ntim,   zsg,         nlvl,   zsg_full, dzsg_full, zmdl,
                  kvel,  kmixd,    150,     ubar,   ifhr,        kret,   conc,    wwout,   zicontroltf,
                  nhrszi, zipresc, convdur1, 0,     false,       false,  xposprev, yposprev, 1};
        testing::internal::CaptureStdout();
        advpnt_load(c);
        stdout_text = testing::internal::GetCapturedStdout();
        fluxflg = c.fluxflg;
    }
    std::string stdout_text;

    // u of a slot in m/s, from the converted grid units per minute, at a
    // middle level of sub-grid point (i, j).
    float u_ms(int32_t kgx, int32_t slot, int32_t i = 3, int32_t j = 3) {
        return metval.u(i, j, nlvl / 2, slot, kgx) * metval.gx(i, j, kgx) / 60.0f;
    }
    // Slot holding time 1 (n = 0) or time 2 (n = 1) of the last call.
    int32_t slot(int n) { return metval.point[n]; }
};

TEST_F(AdvLoad, BothPeriodsReadAndConvertedOnEveryGridKind) {
    struct C {
        const char* name;
        Kind kind;
    } cases[] = {{"latlon", Kind::latlon},
                 {"lambert", Kind::lambert},
                 {"projection module", Kind::module},
                 {"mercator", Kind::mercator},
                 {"older layout", Kind::ngm}};
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        start({make(c.kind, 3)}, 1, {{6.3f, 5.6f}});
        const gset& g = grid(1, 1);
        // A position well inside the grid and its sized sub-grid, 01:20.
        const float x = static_cast<float>(g.lx1) + 4.3f, y = static_cast<float>(g.ly1) + 4.6f;
        load(minutes(1, 20), x, y);
        ASSERT_EQ(kret, 0);
        EXPECT_EQ(kg, 1);
        EXPECT_EQ(metval.mtime[0], minutes(1, 0));
        EXPECT_EQ(metval.mtime[1], minutes(2, 0));
        EXPECT_EQ(metval.ftime(1, slot(0)), minutes(1, 0));
        EXPECT_EQ(metval.ftime(1, slot(1)), minutes(2, 0));
        // The winds of hour 1 and hour 2 (5 and 6 m/s), in grid units per
        // minute of each cell.
        EXPECT_NEAR(u_ms(1, slot(0)), 5.0f, 5e-4f);
        EXPECT_NEAR(u_ms(1, slot(1)), 6.0f, 5e-4f);
        // The fields are created once, for the sub-grid and every level.
        EXPECT_EQ(count_of(message(), " NOTICE advpnt: (kg,nx,ny,nz) - 1 " +
                                          std::to_string(advkeep.nxs(1)) + " " +
                                          std::to_string(advkeep.nys(1)) + " " +
                                          std::to_string(std::max(nlvl, grid(1, 1).nz - 1)) + "\n"),
                  1);
        EXPECT_GE(metval.a.extent(2), nlvl);
        EXPECT_EQ(xposprev, -1.0f);  // no grid change
    }
}

TEST_F(AdvLoad, AcrossTwoFilesForwardAndBackwardWithMinutes) {
    // Hours 0-2 in the first file, 3-5 in the second; u = 4 + hour.
    struct C {
        bool back;
        int32_t hr, mn;
        int32_t t1, t2;  // hours of time 1 and time 2
        int32_t kt1, kt2;
    } cases[] = {
        {false, 2, 30, 2, 3, 1, 2}, {true, 2, 30, 3, 2, 2, 1}, {false, 1, 17, 1, 2, 1, 1},
        {true, 4, 5, 5, 4, 2, 2},   {false, 3, 0, 3, 4, 2, 2}, {true, 3, 0, 3, 2, 2, 1},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.back ? "backward " : "forward ") << c.hr << ":" << c.mn);
        TearDown();
        SetUp();
        back = c.back;
        start({make(Kind::latlon, 3, 60, 0, 4.0f), make(Kind::latlon, 3, 60, 3, 7.0f)}, 2, {{6.3f, 5.6f}});
        ASSERT_EQ(ntim, 2);
        load(minutes(c.hr, c.mn), 7.3f, 6.6f);
        ASSERT_EQ(kret, 0);
        EXPECT_EQ(kt, c.kt1);
        EXPECT_EQ(metval.mtime[0], minutes(c.t1, 0));
        EXPECT_EQ(metval.mtime[1], minutes(c.t2, 0));
        EXPECT_EQ(metval.ftime(1, slot(0)), minutes(c.t1, 0));
        EXPECT_EQ(metval.ftime(1, slot(1)), minutes(c.t2, 0));
        EXPECT_NEAR(u_ms(1, slot(0)), 4.0f + static_cast<float>(c.t1), 5e-4f);
        EXPECT_NEAR(u_ms(1, slot(1)), 4.0f + static_cast<float>(c.t2), 5e-4f);
    }
}

TEST_F(AdvLoad, PeriodsHeldAreNotReadAgain) {
    start({make(Kind::latlon, 5)}, 1, {{6.3f, 5.6f}});
    load(minutes(1, 30), 7.3f, 6.6f);
    ASSERT_EQ(kret, 0);
    const int32_t s1 = slot(0), s2 = slot(1);
    // Marks in both slots show whether a period is read again.
    metval.u(3, 3, nlvl / 2, s1, 1) = 1234.0f;
    metval.u(3, 3, nlvl / 2, s2, 1) = 5678.0f;
    load(minutes(1, 55), 7.4f, 6.7f);
    EXPECT_EQ(metval.u(3, 3, nlvl / 2, s1, 1), 1234.0f);
    EXPECT_EQ(metval.u(3, 3, nlvl / 2, s2, 1), 5678.0f);
    // An hour on: time 1 (02:00) stays in its slot, time 2 (03:00) is read
    // into the other, over 01:00.
    load(minutes(2, 10), 7.4f, 6.7f);
    EXPECT_EQ(slot(0), s2);
    EXPECT_EQ(slot(1), s1);
    EXPECT_EQ(metval.u(3, 3, nlvl / 2, s2, 1), 5678.0f);
    EXPECT_NEAR(u_ms(1, s1), 7.0f, 5e-4f);
    EXPECT_EQ(metval.ftime(1, s1), minutes(3, 0));
    EXPECT_EQ(count_of(message(), " NOTICE advpnt: (kg,nx,ny,nz)"), 1);
}

TEST_F(AdvLoad, GrownArraysReloadEveryGrid) {
    // A large grid at 40 N and a small one at 10 N: elements on both.
    ts::MetFile big = make(Kind::latlon, 3, 60, 0, 4.0f, 40, 40);
    ts::MetFile small = make(Kind::latlon, 3, 60, 0, 4.0f, 14, 12);
    ts::set_latlon_grid(small, 10.0f, -90.0f, 0.5f, 0.5f);
    start({big, small}, 1, {});
    const int32_t gb = grid(1, 1).nx == 40 ? 1 : 2, gs = 3 - gb;
    Array<float> x(2), y(2);
    Array<int32_t> pg(2);
    x(gb) = 20.3f, y(gb) = 20.6f, pg(gb) = gb;
    x(gs) = 7.3f, y(gs) = 6.6f, pg(gs) = gs;
    advrng(ngrd, 10, 0.1f, 2, x, y, pg);
    load(minutes(0, 30), x(gb), y(gb), gb);
    ASSERT_EQ(kret, 0);
    load(minutes(0, 30), x(gs), y(gs), gs);
    ASSERT_EQ(kret, 0);
    EXPECT_EQ(kg, gs);
    const int32_t nxt = metval.nxt;
    ASSERT_EQ(nxt, std::max(advkeep.nxs(1), advkeep.nxs(2)));
    EXPECT_NE(metval.ftime(gs, 1), 0);

    // An element near the big grid's sub-grid edge: the sub-grid grows,
    // is stored in every file position, and the arrays are made anew with
    // every slot empty; the small grid's periods are read again next time.
    const float xe = static_cast<float>(advkeep.lx1(gb) + advkeep.nxs(gb)) + 1.5f;
    load(minutes(0, 40), xe, y(gb), gb);
    ASSERT_EQ(kret, 0);
    EXPECT_GT(advkeep.nxs(gb), nxt);
    EXPECT_GT(metval.nxt, nxt);
    for (int t : {0, 1, 2, 60}) EXPECT_EQ(grid(gb, t).lxr, advkeep.nxs(gb)) << t;
    EXPECT_EQ(count_of(message(), " NOTICE advpnt: (kg,nx,ny,nz) - "), 2);
    EXPECT_EQ(metval.ftime(gs, 1), 0);
    EXPECT_EQ(metval.ftime(gs, 2), 0);
    EXPECT_NEAR(u_ms(gb, slot(0)), 4.0f, 5e-4f);
    load(minutes(0, 40), x(gs), y(gs), gs);
    EXPECT_EQ(metval.ftime(gs, slot(0)), minutes(0, 0));
    EXPECT_NEAR(u_ms(gs, slot(1)), 5.0f, 5e-4f);
    EXPECT_EQ(count_of(message(), " NOTICE advpnt: (kg,nx,ny,nz) - "), 2);
}

TEST_F(AdvLoad, IntervalOfMoreThan720MinutesStops) {
    for (int32_t step : {720, 721}) {
        SCOPED_TRACE(step);
        TearDown();
        SetUp();
        start({make(Kind::latlon, 2, step)}, 1, {{6.3f, 5.6f}});
        if (step == 720) {
            load(minutes(3, 0), 7.3f, 6.6f);
            EXPECT_EQ(kret, 0);
            continue;
        }
        int code = 0;
        try {
            load(minutes(3, 0), 7.3f, 6.6f);
        } catch (const StopRequest& s) {
            testing::internal::GetCapturedStdout();
            code = s.code;
        }
        EXPECT_EQ(code, 900);
        const std::string m = message();
        EXPECT_NE(m.find(" *ERROR* advpnt: excessive interpolation\n Greater than 720 min: 721"),
                  std::string::npos)
            << m;
    }
}

TEST_F(AdvLoad, RefusedRecordLeavesTheSlotAsItWas) {
    kvel = 4;  // vertical velocity replaced (by zero) in each slot read
    start({make(Kind::latlon, 4)}, 1, {{6.3f, 5.6f}});
    load(minutes(0, 30), 7.3f, 6.6f);
    ASSERT_EQ(kret, 0);
    const int32_t old = slot(0);  // holds 00:00
    metval.u(3, 3, 2, old, 1) = 1234.0f;
    metval.w(3, 3, 2, old, 1) = 0.5f;
    // The file now ends after the period of 01:00: the period of 02:00
    // lies past its end.
    file(1, 1).endrec = 2 * drec(1, 1).rec_per;
    load(minutes(1, 30), 7.3f, 6.6f);
    EXPECT_NE(stdout_text.find("WARNING metinp: trying to read past end-of-file - "), std::string::npos)
        << stdout_text;
    EXPECT_EQ(slot(1), old);
    EXPECT_EQ(metval.ftime(1, old), minutes(0, 0));
    // Neither converted again nor given a new vertical velocity.
    EXPECT_EQ(metval.u(3, 3, 2, old, 1), 1234.0f);
    EXPECT_EQ(metval.w(3, 3, 2, old, 1), 0.5f);
    // The step goes on with the time of the data the slot holds.
    EXPECT_EQ(metval.mtime[1], minutes(0, 0));
    const std::string m = message();
    EXPECT_NE(m.find(" WARNING advpnt: Time 2 input does not match request!\n Internal time: " +
                     std::to_string(minutes(1, 30)) + "\n  Time of data: " + std::to_string(minutes(0, 0)) +
                     "\n  Request time: " + std::to_string(minutes(2, 0)) + "\n"),
              std::string::npos)
        << m;

    // Record numbers are formed in 64 bits: a product beyond the 32-bit
    // range is past the end, not before the start.
    drec(1, 1).rec_per = 1 << 30;
    load(minutes(1, 40), 7.3f, 6.6f);
    EXPECT_NE(stdout_text.find("past end-of-file"), std::string::npos) << stdout_text;
    EXPECT_EQ(stdout_text.find("before file start"), std::string::npos) << stdout_text;
}

TEST_F(AdvLoad, MixedLayerFactorByHourFromTheSamplingStart) {
    kmixd = 1500;  // a fixed depth, so the factor shows directly
    struct C {
        const char* what;
        bool back;
        int32_t offset;  // minutes from the sampling start to time 1
        std::vector<float> factors;
        float zi1, zi2;  // depths in the slots of time 1 and time 2
    } cases[] = {
        {"without factors", false, 150, {}, 1500.0f, 1500.0f},
        {"hours 2 and 3", false, 150, std::vector<float>(24, 2.0f), 3000.0f, 3000.0f},
        {"past the last factor", false, 30 * 60, std::vector<float>(24, 2.0f), 1500.0f, 1500.0f},
        {"backward, by magnitude", true, -150, std::vector<float>(24, 2.0f), 3000.0f, 3000.0f},
        {"the data's own depth", false, 150, {-0.5f}, 1000.0f, 1000.0f},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        back = c.back;
        zicontroltf = c.factors.empty() ? 0 : 1;
        nhrszi = static_cast<int32_t>(c.factors.size());
        zipresc.fill(0.0f);
        for (size_t n = 0; n < c.factors.size(); ++n) zipresc(n + 1) = c.factors[n];
        if (nhrszi == 24) zipresc(3) = 0.5f;  // hour 2
        start({make(Kind::latlon, 40)}, 1, {{6.3f, 5.6f}});
        const int32_t t1 = minutes(back ? 5 : 4, 0);
        conc(1).start.macc = t1 - c.offset;
        load(minutes(4, 30), 7.3f, 6.6f);
        ASSERT_EQ(kret, 0);
        ASSERT_EQ(metval.mtime[0], t1);
        float want1 = c.zi1, want2 = c.zi2;
        if (nhrszi == 24 && std::abs(c.offset) == 150) want1 = 750.0f;  // hour 2 is 0.5
        EXPECT_FLOAT_EQ(metval.zi(3, 3, slot(0), 1), want1);
        EXPECT_FLOAT_EQ(metval.zi(3, 3, slot(1), 1), want2);
    }
}

TEST_F(AdvLoad, FluxWindFlagsOfEachGrid) {
    // GEOS data (mass-flux winds) at 10 N, ordinary data at 40 N.
    ts::Atmosphere a = atm;
    a.ptop = 0.0f;
    ts::MetFile geos = ts::geos_case(14, 12, a, true, ts::default_level_values(1));
    ts::set_latlon_grid(geos, 10.0f, -90.0f, 0.5f, 0.5f);
    geos.periods = ts::periods_every(2026, 12, 26, 0, 0, 3, 60);
    start({geos, make(Kind::latlon, 3)}, 1, {});
    const int32_t gg = grid(1, 1).model_id == "DGEO" ? 1 : 2, go = 3 - gg;
    Array<float> x(2), y(2);
    Array<int32_t> pg(2);
    x(1) = x(2) = 7.3f, y(1) = y(2) = 6.6f, pg(1) = 1, pg(2) = 2;
    advrng(ngrd, 10, 0.1f, 2, x, y, pg);
    load(minutes(0, 30), 7.3f, 6.6f, gg);
    ASSERT_EQ(kret, 0);
    EXPECT_TRUE(fluxflg);
    load(minutes(0, 30), 7.3f, 6.6f, go);
    ASSERT_EQ(kg, go);
    EXPECT_FALSE(fluxflg);
    // Back on the GEOS grid, nothing read: its own flag holds.
    load(minutes(0, 40), 7.3f, 6.6f, gg);
    EXPECT_TRUE(fluxflg);
    EXPECT_TRUE(metval.fluxflg[gg]);
    EXPECT_FALSE(metval.fluxflg[go]);
}

TEST_F(AdvLoad, OffEveryGridAndGridChange) {
    start({make(Kind::latlon, 3)}, 1, {{6.3f, 5.6f}});
    load(minutes(0, 30), 7.3f, 6.6f);
    ASSERT_EQ(kret, 0);
    // Off the grid once data are loaded: terminated, nothing touched.
    const int32_t before = metval.ftime(1, 1);
    load(minutes(0, 40), 300.0f, 6.6f);
    EXPECT_EQ(kret, 1);
    EXPECT_EQ(kg, 0);
    EXPECT_EQ(xp, 300.0f);
    EXPECT_EQ(metval.ftime(1, 1), before);
    // Past the data's end.
    load(minutes(5, 0), 7.3f, 6.6f);
    EXPECT_EQ(kret, 1);
    EXPECT_EQ(kg, 0);
}

TEST_F(AdvLoad, ReleaseOfAMissingArrayStops) {
    ts::MetFile big = make(Kind::latlon, 3, 60, 0, 4.0f, 40, 40);
    start({big}, 1, {{20.3f, 20.6f}});
    load(minutes(0, 30), 20.3f, 20.6f);
    ASSERT_EQ(kret, 0);
    // The arrays must grow, and one of them is gone.
    metval.xm.deallocate();
    int code = 0;
    try {
        load(minutes(0, 40), static_cast<float>(advkeep.lx1(1) + advkeep.nxs(1)) + 1.5f, 20.6f);
    } catch (const StopRequest& s) {
        stdout_text = testing::internal::GetCapturedStdout();
        code = s.code;
    }
    EXPECT_EQ(code, 900);
    std::string label = "3d variable deallocation";
    label.resize(80, ' ');
    EXPECT_NE(stdout_text.find(" *ERROR* advpnt: memory allocation - 1 " + label + "\n"), std::string::npos)
        << stdout_text;
}

// The whole call, as the main program makes it at start-up.
TEST_F(AdvLoad, AdvpntLoadsThroughItsSections) {
    start({make(Kind::lambert, 3)}, 1, {{6.3f, 5.6f}});
    float x = 7.3f, y = 6.6f, zp = 0.99f, ubar = 0, wwout = 0, convdur1 = 0, xpp = x, ypp = y;
    int32_t kgx = 1, ktx = 1, ifhr = 0, kr = -1;
    testing::internal::CaptureStdout();
    advpnt(metz, meto, false, true, false, false, false, ksfc, 0.18f, 0.18f, 4, x, y, zp,
           minutes(0, 10), 1.0f, 0.75f, kgx, ktx, ngrd, ntim, zsg, nlvl, zsg_full, dzsg_full, zmdl, 0, 0,
           150, ubar, ifhr, kr, conc, wwout, 0, 0, zipresc, convdur1, 0, false, false, xpp, ypp, 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(kr, 0);
    EXPECT_EQ(kgx, 1);
    EXPECT_EQ(metval.ftime(1, metval.point[0]), minutes(0, 0));
    EXPECT_EQ(metval.ftime(1, metval.point[1]), minutes(1, 0));
}

}  // namespace
