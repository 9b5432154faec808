// Removal from one element: settling against published velocities, the
// surface resistance tables against the published ones, the resistance
// method worked by hand, closed forms of dry and wet removal and decay,
// probability deposition, and the decay of the deposits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/random.h"
#include "common/records.h"
#include "common/stop.h"
#include "dispersion/depelm.h"

namespace karv {
namespace {

// A column of five internal levels at 100, 500, 1500, 3000 and 5000 m above
// the ground under a top 10 km above it, over flat ground or a plateau of
// `terrain` m, air of 1.18 kg/m3 at 280 K, and `npol` pollutants with no
// removal until a test sets some.
struct Column {
    int32_t nlvl = 5;
    float zmdl = 10000.0f, zsfc = 0.0f;
    Array<float> zsg{5};
    Array<bset> metz{5};
    Array<pset> dirt;
    Array<float> dryd;
    float olat = 40.0f, sfcl = 75.0f, roug = 0.1f, ustr = 0.4f, psi = 0.0f, sflx = 500.0f, rain = 0.0f;
    int32_t ibmo = 7, land = 2, ichem = 0, vcoord = 1;

    explicit Column(int32_t npol = 1, float terrain = 0.0f) : dirt(npol), dryd(npol) {
        zsfc = terrain;
        zmdl = 10000.0f + terrain;
        const float z[5] = {100.0f, 500.0f, 1500.0f, 3000.0f, 5000.0f};
        for (int k = 1; k <= 5; ++k) {
            zsg(k) = 1.0f - z[k - 1] / depth();
            metz(k).dens = 1.18f;
            metz(k).temp = 280.0f;
            metz(k).rhfr = 0.5f;
        }
    }
    float depth() const { return zmdl - zsfc; }
    // Fractional level index of a height (m), linear between the levels.
    float zx_of(float z) const {
        float lower = 0.0f;
        for (int k = 1; k <= nlvl; ++k) {
            const float top = (1.0f - zsg(k)) * depth();
            if (z <= top) return static_cast<float>(k - 1) + (z - lower) / (top - lower);
            lower = top;
        }
        return static_cast<float>(nlvl);
    }
    float zpos_of(float z) const { return 1.0f - z / (zmdl - zsfc); }

    // One step of `dt` minutes for an element of pollutant `ktyp` at height z.
    struct Out {
        std::vector<float> mass, dept;
        float zpos = 0, sigw = 0;
        int32_t hdwp = 0;
    };
    Out step(float z, std::vector<float> mass, float dt = 60.0f, int32_t hdwp = 0, int32_t ktyp = 1,
             float sigw = 0.0f) {
        Out o;
        o.mass = std::move(mass);
        o.dept.assign(o.mass.size(), -1.0f);
        o.zpos = zpos_of(z);
        o.sigw = sigw;
        o.hdwp = hdwp;
        depelm(dirt, olat, ibmo, nlvl, zx_of(z), dt, zmdl, zsfc, zsg, o.mass, o.dept, o.zpos, o.sigw, ichem,
               ktyp, land, roug, sfcl, ustr, psi, sflx, o.hdwp, rain, metz, dryd, vcoord);
        return o;
    }
};

void make_particle(pset& p, float pdiam, float pdens, float shape) {
    p.pdiam = pdiam;
    p.pdens = pdens;
    p.shape = shape;
    p.dogrv = true;
}

TEST(Settling, UnitDensitySpheresAgainstPublishedVelocities) {
    // Terminal velocities of unit-density spheres in air at 298 K and 1 atm
    // (density 1.184 kg/m3): 3.48e-5 m/s at 1 um, 3.06e-3 m/s at 10 um
    // (Seinfeld and Pandis 2006, table 9.4).
    struct Case {
        float d, published;
    };
    for (const Case& c : {Case{1.0f, 3.48e-5f}, Case{10.0f, 3.06e-3f}}) {
        EXPECT_NEAR(settling_velocity(c.d, 1.0f, 1.0f, 1184.0f), c.published, 0.03f * c.published) << c.d;

        // Through the element: the velocity is returned and the particle,
        // far above the surface layer, falls by it over the step and keeps
        // its mass.
        Column col;
        col.zmdl = 1000.0f;
        for (int k = 1; k <= 5; ++k) col.metz(k).dens = 1.184f;
        make_particle(col.dirt(1), c.d, 1.0f, 1.0f);
        const Column::Out o = col.step(500.0f, {1.0f});
        EXPECT_NEAR(col.dryd(1), c.published, 0.03f * c.published);
        EXPECT_NEAR((1.0f - o.zpos) * col.zmdl, 500.0f - col.dryd(1) * 3600.0f, 2e-3f * c.published * 3600.0f);
        EXPECT_EQ(o.mass[0], 1.0f);
        EXPECT_EQ(o.dept[0], 0.0f);
    }
    // The shape factor divides the velocity.
    EXPECT_FLOAT_EQ(settling_velocity(10.0f, 2.0f, 2.0f, 1184.0f) * 2.0f, settling_velocity(10.0f, 2.0f, 1.0f, 1184.0f));
}

TEST(Settling, GroundStopsTheFallAndPuffsKeepTheirDepth) {
    // Over flat ground and over a plateau, in metres above the ground.
    for (const float terrain : {0.0f, 1000.0f}) {
        SCOPED_TRACE(terrain);
        Column col(1, terrain);
        make_particle(col.dirt(1), 50.0f, 2.0f, 1.0f);  // about 0.15 m/s: 540 m an hour
        Column::Out o = col.step(200.0f, {1.0f});
        EXPECT_EQ(o.zpos, 1.0f);

        // A particle at 1000 m falls for the hour.
        o = col.step(1000.0f, {1.0f});
        const float drop = col.dryd(1) * 3600.0f;
        EXPECT_NEAR((1.0f - o.zpos) * col.depth(), 1000.0f - drop, 0.05f);

        // A puff 200 m deep centred at 1000 m falls as a whole.
        const float sig = 100.0f / 1.54f / col.depth();
        o = col.step(1000.0f, {1.0f}, 60.0f, 1, 1, sig);
        EXPECT_NEAR((1.0f - o.zpos) * col.depth(), 1000.0f - drop, 0.05f);
        EXPECT_NEAR(o.sigw, sig, 1e-6f);
    }
}

TEST(ResistanceTables, AsPublished) {
    // Wesely (1989), table 3: land-use categories 1..11 in season 1
    // (midsummer, lush vegetation) and season 4 (winter, snow and frost);
    // 9999 marks a path that does not exist.
    const float ri[2][11] = {{9999, 60, 120, 70, 130, 100, 9999, 9999, 80, 100, 150},
                             {9999, 9999, 9999, 9999, 400, 800, 9999, 9999, 9999, 9999, 9999}};
    const float rlu[2][11] = {{9999, 2000, 2000, 2000, 2000, 2000, 9999, 9999, 2500, 2000, 4000},
                              {9999, 9999, 9999, 9999, 6000, 9000, 9999, 9999, 9000, 9000, 9000}};
    const float rac[2][11] = {{100, 200, 100, 2000, 2000, 2000, 0, 0, 300, 150, 200},
                              {100, 10, 10, 1000, 2000, 1500, 0, 0, 50, 10, 50}};
    const float rgs[2][11] = {{400, 150, 350, 500, 500, 100, 0, 1000, 0, 220, 400},
                              {100, 100, 100, 100, 100, 100, 0, 1000, 100, 100, 50}};
    const float rgo[2][11] = {{300, 150, 200, 200, 200, 300, 2000, 400, 1000, 180, 200},
                              {600, 3500, 3500, 3500, 3500, 3500, 2000, 400, 3500, 3500, 3500}};
    const float rcls[2][11] = {{9999, 2000, 2000, 2000, 2000, 2000, 9999, 9999, 2500, 2000, 4000},
                               {9999, 9999, 9999, 9000, 200, 400, 9999, 9999, 9000, 9999, 9000}};
    const float rclo[2][11] = {{9999, 1000, 1000, 1000, 1000, 1000, 9999, 9999, 1000, 1000, 1000},
                               {9999, 1000, 1000, 400, 1500, 600, 9999, 9999, 800, 1000, 800}};
    struct Table {
        const char* name;
        const float (*published)[11];
        const float (*model)[2];
    };
    const Table tables[] = {{"ri", ri, deptab.ri},    {"rlu", rlu, deptab.rlu},    {"rac", rac, deptab.rac},
                            {"rg1", rgs, deptab.rg1}, {"rg2", rgo, deptab.rg2},    {"rc1", rcls, deptab.rc1},
                            {"rc2", rclo, deptab.rc2}};
    for (const Table& t : tables)
        for (int s = 0; s < 2; ++s)
            for (int l = 0; l < 11; ++l) {
                const float want = t.published[s][l] == 9999.0f ? 1.0e25f : t.published[s][l];
                EXPECT_EQ(t.model[l][s], want) << t.name << " category " << l + 1 << " season " << s + 1;
            }
}

// SO2 as the resistance method describes it: 64 g/mol, Henry constant
// 1e5, no reactivity, diffusivity ratio 1.9.
void make_so2(pset& p) {
    p.gpmol = 64.0f;
    p.henry = 1.0e5f;
    p.acvty = 0.0f;
    p.difty = 1.9f;
    p.dores = true;
    p.dogas = true;
}

TEST(ResistanceMethod, WorkedByHand) {
    Array<pset> dirt(1);
    make_so2(dirt(1));
    // Farmland in midsummer at 25 C, 500 W/m2, u* 0.4 m/s, z0 0.1 m, a 10 m
    // surface layer, neutral: ra 26.566, rb 15.047, rc 91.904 s/m.
    float vd = 0.0f;
    depdry(dirt, 40.0f, 7, 1, 2, 0.1f, 10.0f, 0.4f, 0.0f, 500.0f, 1180.0f, 298.16f, 0.0f, 0.0f, vd);
    EXPECT_NEAR(vd, 0.0074897f, 2e-7f);
    // The same month in the southern hemisphere is winter there: no
    // stomatal or canopy path is left on farmland, so the gas deposits less.
    float winter = 0.0f;
    depdry(dirt, -40.0f, 7, 1, 2, 0.1f, 10.0f, 0.4f, 0.0f, 500.0f, 1180.0f, 298.16f, 0.0f, 0.0f, winter);
    EXPECT_LT(winter, vd);
    // Over water (u* 0.3): the roughness of the sea surface, rb 10 and the
    // surface resistance at its floor of 10 s/m: ra 88.071.
    depdry(dirt, 40.0f, 7, 1, 7, 0.1f, 10.0f, 0.3f, 0.0f, 500.0f, 1200.0f, 298.16f, 0.0f, 0.0f, vd);
    EXPECT_NEAR(vd, 0.0092532f, 2e-7f);
    // A 1 um unit-density particle over farmland: ra 26.566, rb 401.05, no
    // surface resistance, plus its settling velocity.
    const float vg = settling_velocity(1.0f, 1.0f, 1.0f, 1180.0f);
    EXPECT_NEAR(vg, 3.5488e-5f, 2e-9f);
    depdry(dirt, 40.0f, 7, 1, 2, 0.1f, 10.0f, 0.4f, 0.0f, 500.0f, 1180.0f, 298.16f, 1.0e-6f, vg, vd);
    EXPECT_NEAR(vd, 0.0023720f, 2e-7f);
}

TEST(ResistanceMethod, SurfaceResistanceLimitsAndTemperature) {
    Array<pset> dirt(1);
    make_so2(dirt(1));
    auto vd_at = [&](float temp, float henry, float acvty) {
        dirt(1).henry = henry;
        dirt(1).acvty = acvty;
        float vd = 0.0f;
        depdry(dirt, 40.0f, 7, 1, 2, 0.1f, 10.0f, 0.4f, 0.0f, 500.0f, 1180.0f, temp, 0.0f, 0.0f, vd);
        return vd;
    };
    const float ra = 26.566f, rb = 15.047f;  // the aerodynamic part of the hand-worked case
    // Very soluble and reactive: the surface takes all, rc is held at 10.
    EXPECT_NEAR(vd_at(298.16f, 1.0e14f, 1.0e6f), 1.0f / (ra + rb + 10.0f), 2e-6f);
    // Insoluble and inert: no path at all, rc is held at 9999.
    EXPECT_NEAR(vd_at(298.16f, 0.0f, 0.0f), 1.0f / (ra + rb + 9999.0f), 1e-7f);
    // No stomatal path at 40 C and above or at 0 C and below; the cold term
    // lowers the deposition further as it gets colder.
    const float warm = vd_at(298.16f, 1.0e5f, 0.0f);
    EXPECT_LT(vd_at(314.0f, 1.0e5f, 0.0f), warm);
    const float cold = vd_at(272.16f, 1.0e5f, 0.0f), colder = vd_at(263.16f, 1.0e5f, 0.0f);
    EXPECT_LT(cold, warm);
    EXPECT_LT(colder, cold);
    // A calm surface (u* 0) gives a finite velocity, held off by the floor.
    float vd = 0.0f;
    depdry(dirt, 40.0f, 7, 1, 2, 0.1f, 10.0f, 0.0f, 0.0f, 500.0f, 1180.0f, 298.16f, 0.0f, 0.0f, vd);
    EXPECT_TRUE(std::isfinite(vd));
    EXPECT_GT(vd, 0.0f);
    EXPECT_LT(vd, 1e-4f);
}

TEST(ResistanceMethod, LandUseOutsideTheTablesStops) {
    Array<pset> dirt(1);
    make_so2(dirt(1));
    for (int32_t land : {0, 12, -3}) {
        float vd = 0.0f;
        try {
            depdry(dirt, 40.0f, 7, 1, land, 0.1f, 10.0f, 0.4f, 0.0f, 500.0f, 1180.0f, 298.16f, 0.0f, 0.0f, vd);
            ADD_FAILURE() << "no stop for category " << land;
        } catch (const StopRequest& r) {
            EXPECT_EQ(r.code, 900);
        }
    }
}

TEST(DryDeposition, ExplicitVelocityInALayer) {
    // A gas at 0.01 m/s in the 100 m layer next to the ground for 60 min:
    // exp(-0.01 * 3600 / 100) remains, over flat ground and over a plateau.
    for (const float terrain : {0.0f, 1000.0f}) {
        SCOPED_TRACE(terrain);
        Column col(1, terrain);
        col.zsg(1) = 0.99f;  // first layer 100 m deep
        col.dirt(1).dodry = true;
        col.dirt(1).dogas = true;
        struct Case {
            float vd, deposited;
        };
        // beta * dt of 0.36, 0.005 (taken linearly) and 2.
        for (const Case& c : {Case{0.01f, 1.0f - 0.697676f}, Case{0.005f * 100.0f / 3600.0f, 0.005f},
                              Case{2.0f * 100.0f / 3600.0f, 1.0f - std::exp(-2.0f)}}) {
            col.dirt(1).dryvl = c.vd;
            const Column::Out o = col.step(5.0f, {2.0f});
            EXPECT_NEAR(o.dept[0], 2.0f * c.deposited, 2e-6f) << c.vd;
            EXPECT_NEAR(o.mass[0] + o.dept[0], 2.0f, 1e-6f);
            EXPECT_EQ(col.dryd(1), c.vd);
            EXPECT_EQ(o.zpos, col.zpos_of(5.0f));  // a gas does not settle
        }
        // Above the surface layer there is no dry removal.
        col.dirt(1).dryvl = 0.01f;
        const Column::Out high = col.step(80.0f, {2.0f});
        EXPECT_EQ(high.mass[0], 2.0f);
        EXPECT_EQ(high.dept[0], 0.0f);
        // Backward in time the same.
        const Column::Out back = col.step(5.0f, {2.0f}, -60.0f);
        EXPECT_NEAR(back.mass[0], 2.0f * 0.697676f, 2e-6f);
    }
}

TEST(WetRemoval, InBelowAndAboveCloud) {
    // Humidity 85 % and 90 % at 500 and 1500 m, 50 % at 3000 m: cloud from
    // 500 to 3000 m. Rain 0.1 mm/min.
    Column col;
    col.metz(2).rhfr = 0.85f;
    col.metz(3).rhfr = 0.90f;
    col.rain = 1.0e-4f;
    pset& p = col.dirt(1);
    make_particle(p, 1.0e-3f, 1.0e-3f, 1.0f);  // settles by a negligible amount
    p.dowet = true;
    p.wetin = 8.0e4f;   // L/L
    p.wetlo = 5.0e-5f;  // 1/s
    // In cloud at 1000 m (layer 500..1500 m): rain * wetin / 1000 m per minute.
    Column::Out o = col.step(1000.0f, {1.0f});
    EXPECT_NEAR(o.dept[0], 1.0f - std::exp(-1.0e-4f * 8.0e4f / 1000.0f * 60.0f), 1e-5f);
    // Below the cloud at 300 m: the below-cloud coefficient only.
    o = col.step(300.0f, {1.0f});
    EXPECT_NEAR(o.dept[0], 1.0f - std::exp(-5.0e-5f * 3600.0f), 1e-5f);
    // Above the cloud top at 4000 m: none.
    o = col.step(4000.0f, {1.0f});
    EXPECT_EQ(o.dept[0], 0.0f);
    // No rain, no removal.
    col.rain = 0.0f;
    EXPECT_EQ(col.step(1000.0f, {1.0f}).dept[0], 0.0f);

    // Without any humid level the cloud runs from the highest level below
    // 500 m (100 m) to the highest below 3000 m (1500 m): 2000 m is above it.
    col.rain = 1.0e-4f;
    col.metz(2).rhfr = col.metz(3).rhfr = 0.5f;
    EXPECT_EQ(col.step(2000.0f, {1.0f}).dept[0], 0.0f);
    EXPECT_GT(col.step(1000.0f, {1.0f}).dept[0], 0.0f);

    // A gas in cloud: 0.082057 * H * T * rain / depth per minute.
    Column gas;
    gas.metz(2).rhfr = 0.85f;
    gas.metz(3).rhfr = 0.90f;
    gas.metz(3).temp = 275.0f;  // the level nearest 1000 m
    gas.rain = 1.0e-4f;
    gas.dirt(1).dogas = gas.dirt(1).dowet = true;
    gas.dirt(1).wetgas = 1.0e3f;
    o = gas.step(1000.0f, {1.0f});
    EXPECT_NEAR(o.dept[0], 1.0f - std::exp(-0.082057f * 1.0e3f * 275.0f * 1.0e-4f / 1000.0f * 60.0f), 1e-5f);
}

TEST(Decay, OneDayHalfLifeInTheAirAndInTheDeposits) {
    Column col;
    col.dirt(1).dorad = true;
    col.dirt(1).rhalf = 1.0f;
    std::vector<float> m{1.0f};
    const Column::Out first = col.step(1000.0f, m);
    EXPECT_NEAR(first.mass[0], 0.97153193f, 1e-7f);
    EXPECT_EQ(first.dept[0], 0.0f);
    for (int s = 0; s < 24; ++s) m = col.step(1000.0f, m, s % 2 ? 60.0f : -60.0f).mass;
    EXPECT_NEAR(m[0], 0.5f, 2e-6f);

    // Deposits: a grid with an air level and a deposition level; a
    // pollutant without a half-life is left alone.
    Array<cset> conc(1);
    conc(1).levels = 2;
    conc(1).height[0] = 100;
    conc(1).height[1] = 0;
    Array<pset> dirt(2);
    dirt(1).dorad = true;
    dirt(1).rhalf = 1.0f;
    Array<float, 5> csum(3, 2, 2, 2, 1);
    csum.fill(1.0f);
    for (int s = 0; s < 24; ++s) deprad(conc, dirt, 1, 2, 60.0f, csum);
    for (int j = 1; j <= 2; ++j)
        for (int i = 1; i <= 3; ++i) {
            EXPECT_NEAR(csum(i, j, 2, 1, 1), 0.5f, 2e-6f);
            EXPECT_EQ(csum(i, j, 1, 1, 1), 1.0f);
            EXPECT_EQ(csum(i, j, 2, 2, 1), 1.0f);
        }
}

TEST(ProbabilityDeposition, AllOrNothingAtTheExpectedRate) {
    Column col;
    col.zsg(1) = 0.99f;
    col.dirt(1).dodry = col.dirt(1).dogas = true;
    col.dirt(1).dryvl = 0.01f;  // probability 1 - exp(-0.36) = 0.302324 in 60 min
    col.ichem = 5;
    platform_uniform_reset();
    int deposited = 0;
    const int n = 4000;
    for (int e = 0; e < n; ++e) {
        const Column::Out o = col.step(5.0f, {3.0f});
        if (o.mass[0] == 0.0f) {
            EXPECT_EQ(o.dept[0], 3.0f);
            ++deposited;
        } else {
            EXPECT_EQ(o.mass[0], 3.0f);
            EXPECT_EQ(o.dept[0], 0.0f);
        }
    }
    // Binomial standard deviation 0.0073.
    EXPECT_NEAR(deposited / double(n), 0.302324, 0.03);

    // Over water with the water-surface option a deposited element becomes a
    // surface particle and keeps its mass; over land it deposits.
    col.ichem = 7;
    col.dirt(1).dryvl = 1.0f;  // certain
    col.land = 7;
    Column::Out o = col.step(5.0f, {3.0f});
    EXPECT_EQ(o.hdwp, 5);
    EXPECT_EQ(o.mass[0], 3.0f);
    col.land = 2;
    o = col.step(5.0f, {3.0f});
    EXPECT_EQ(o.hdwp, 0);
    EXPECT_EQ(o.mass[0], 0.0f);
    EXPECT_EQ(o.dept[0], 3.0f);
}

TEST(Depelm, SurfaceParticlesAndSamplersAreLeftAlone) {
    Column col;
    col.dirt(1).dodry = true;
    col.dirt(1).dryvl = 0.05f;
    col.dirt(1).dorad = true;
    col.dirt(1).rhalf = 0.1f;
    col.dryd(1) = -7.0f;
    for (int32_t mode : {5, 6}) {
        const Column::Out o = col.step(0.0f, {1.0f}, 60.0f, mode);
        EXPECT_EQ(o.mass[0], 1.0f);
        EXPECT_EQ(o.dept[0], 0.0f);  // never left over from an earlier element
        EXPECT_EQ(o.hdwp, mode);
        EXPECT_EQ(col.dryd(1), -7.0f);
    }
}

TEST(Depelm, SeveralPollutantsAndTheVerticalCoordinate) {
    // With two mass values each takes its own pollutant's removal.
    Column col(2);
    col.zsg(1) = 0.99f;
    col.dirt(1).dodry = col.dirt(1).dogas = true;
    col.dirt(1).dryvl = 0.01f;
    col.dirt(2).dorad = true;
    col.dirt(2).rhalf = 1.0f;
    const Column::Out o = col.step(5.0f, {1.0f, 1.0f}, 60.0f, 0, 2);
    EXPECT_NEAR(o.mass[0], 0.697676f, 1e-6f);
    EXPECT_NEAR(o.mass[1], 0.97153193f, 1e-7f);
    EXPECT_EQ(o.dept[1], 0.0f);

    col.vcoord = 2;
    try {
        col.step(5.0f, {1.0f, 1.0f});
        ADD_FAILURE() << "no stop";
    } catch (const StopRequest& r) {
        EXPECT_EQ(r.text, "ERROR depelm: only vcoord=1 supported");
    }
}

}  // namespace
}  // namespace karv
