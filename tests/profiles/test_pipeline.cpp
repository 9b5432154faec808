// The meteorological input and the column driver joined as the advection
// step joins them: a file written by the test writer with a closed-form
// atmosphere (isothermal, uniform wind) is catalogued, the internal levels
// are formed as the start-up forms them, the grid, periods, sub-grid and
// fixed fields are found, a period is read into its slot and converted, and
// the profiles are compared with the closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/metval.h"
#include "common/records.h"
#include "common/streams.h"
#include "metinput/levels.h"
#include "metinput/metini.h"
#include "metinput/metinp.h"
#include "metinput/metpos.h"
#include "metinput/sfcinp.h"
#include "metinput/wrfeta.h"
#include "prf_testing.h"
#include "prffix.h"
#include "profiles/metwnd.h"
#include "profiles/prfcom.h"
#include "support/metwriter.h"

using namespace karv;
namespace ts = karv::testsupport;
namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kRd = 287.04f, kG = 9.80616f;

enum class GridKind { latlon, lambert, module, mercator, ngm };

// Lambert grid of the cases: tangent at 40 N, 30 km cells, tied at its
// centre on the reference meridian.
constexpr double kTangLat = 40.0, kRefLon = -90.0, kSizeKm = 30.0;
constexpr float kCx = 7.0f, kCy = 6.0f;
// Earth radius of the conformal grids and of the projection module, km.
constexpr double kConformalRadius = 6367.47, kModuleRadius = 6370.0;
// Built-in polar stereographic grid of the older layout ("NGM "): true at
// 60 N with 182.9 km cells, the pole at grid point (13.25, 42.75).
constexpr double kNgmTrueLat = 60.0, kNgmSizeKm = 182.9, kNgmPoleX = 13.25, kNgmPoleY = 42.75;
// Latitude-longitude grid of the cases (the writer's synthetic grid).
constexpr double kLat1 = 40.0, kDlat = 0.5, kDlon = 0.5;
constexpr double kLatlonRadius = 6371.2;

// Cell sizes (m) along x and y of a grid point from closed forms on the
// sphere: a longitude step along the parallel and a latitude step along the
// meridian, or the conformal grid's cell at its true latitude divided by
// the map scale at the point's latitude.
struct CellSize {
    double x, y;
};
CellSize cell_size_m(GridKind kind, double x, double y) {
    if (kind == GridKind::latlon) {
        const double lat = (kLat1 + (y - 1.0) * kDlat) * kPi / 180.0;
        return {1000.0 * kLatlonRadius * std::cos(lat) * kDlon * kPi / 180.0,
                1000.0 * kLatlonRadius * kDlat * kPi / 180.0};
    }
    if (kind == GridKind::mercator) {
        // True at the tangent latitude of the Lambert grid, same tie point.
        const double p0 = kTangLat * kPi / 180.0;
        const double m = std::log(std::tan(kPi / 4.0 + p0 / 2.0)) +
                         (y - kCy) * kSizeKm / (kConformalRadius * std::cos(p0));
        const double lat = 2.0 * std::atan(std::exp(m)) - kPi / 2.0;
        const double size = 1000.0 * kSizeKm * std::cos(lat) / std::cos(p0);
        return {size, size};
    }
    if (kind == GridKind::ngm) {
        const double s0 = 1.0 + std::sin(kNgmTrueLat * kPi / 180.0);
        const double rho = kNgmSizeKm * std::hypot(x - kNgmPoleX, y - kNgmPoleY);
        const double lat = kPi / 2.0 - 2.0 * std::atan(rho / (kConformalRadius * s0));
        const double scale = s0 / (1.0 + std::sin(lat));
        return {1000.0 * kNgmSizeKm / scale, 1000.0 * kNgmSizeKm / scale};
    }
    const double radius = kind == GridKind::module ? kModuleRadius : kConformalRadius;
    const double p0 = kTangLat * kPi / 180.0, n = std::sin(p0);
    const double rho0 = radius / std::tan(p0);  // tangent point to apex, km
    const double dx = (x - kCx) * kSizeKm, dy = (y - kCy) * kSizeKm;
    const double rho = std::hypot(dx, rho0 - dy);
    const double t0 = std::tan(kPi / 4.0 - p0 / 2.0);
    const double lat = kPi / 2.0 - 2.0 * std::atan(t0 * std::pow(rho / rho0, 1.0 / n));
    const double scale = n * rho / (radius * std::cos(lat));
    return {1000.0 * kSizeKm / scale, 1000.0 * kSizeKm / scale};
}

// Largest relative difference of a set of values from their expectations.
struct MaxErr {
    double worst = 0.0;
    std::string where;
    void add(double got, double want, const std::string& at) {
        const double e = std::fabs(got - want) / std::fabs(want);
        if (!(e <= worst)) {
            worst = e;
            where = at + " got " + std::to_string(got) + " want " + std::to_string(want);
        }
    }
};

// Height above ground (m) of a data level of the writer's isothermal
// atmosphere, by kind of coordinate.
double level_height(int32_t z_flag, float value, const ts::Atmosphere& atm) {
    const double scale_h = kRd * atm.temp / kG;
    double p = value;
    if (z_flag == 1) p = atm.ptop + value * (atm.psfc - atm.ptop);
    if (z_flag == 3) return value * (1.0 - atm.terrain / atm.ztop);
    if (z_flag == 4) p = std::trunc(value) + (value - std::trunc(value)) * atm.psfc;
    return scale_h * std::log(atm.psfc / p);
}

// Terrain sloping across the grid (m), in steps that pack exactly, so that
// a column read from the wrong point of the file shows.
float terrain_at(double x, double y) {
    return 300.0f + 60.0f * static_cast<float>(x - 1.0) + 30.0f * static_cast<float>(y - 1.0);
}

// Growth of the v wind with height above ground (1/s): a linear profile
// that interpolation in height keeps exactly, so that a data level placed
// at a wrong height shows.
constexpr float kShear = 0.0005f;

// Every field of the file in the atmosphere over that terrain, point by
// point, with the v wind growing with height.
void slope_terrain(ts::MetFile& f, const ts::Atmosphere& atm) {
    for (ts::MetLevel& lev : f.levels) {
        for (ts::MetVar& var : lev.vars) {
            var.fn = [id = var.id, z_flag = f.z_flag, atm](const ts::PointAt& at) {
                ts::Atmosphere here = atm;
                here.terrain = terrain_at(at.i, at.j);
                if (id == "VWND")
                    return atm.v + kShear * static_cast<float>(level_height(z_flag, at.level_value, here));
                return ts::atmosphere_field(id, z_flag, here)(at);
            };
        }
    }
}

// Leaves a variable out of the surface level of a file.
void drop_surface_var(ts::MetFile& f, const std::string& id) {
    std::vector<ts::MetVar>& sfc = f.levels[0].vars;
    sfc.erase(std::remove_if(sfc.begin(), sfc.end(), [&](const ts::MetVar& v) { return v.id == id; }),
              sfc.end());
}

// Corner and size of a grid's loaded sub-grid.
struct SubGrid {
    int32_t lx1 = 0, ly1 = 0, nxs = 0, nys = 0;
};

// What the advection step holds after loading.
struct Loaded {
    int32_t ngrd = 0, ntim = 0;
    bool back = false;  // the run goes backward
    SubGrid sub[mgrd + 1];
    float xp = 0, yp = 0;
    int32_t nlvl = 0, ksfc = 0, nzs = 0;
    float sfcl = 0, zmdl = 0;
    Array<float> zsg, zsg_full, dzsg_full;
    int32_t kg = 0, kt1 = 0, kt2 = 0;
    int32_t lx1 = 0, ly1 = 0, nxs = 0, nys = 0;
    bool newgrid = false;
};

class Pipeline : public prftest::MessageFiles {
protected:
    Pipeline() : MessageFiles("pipeline") {}
    fs::path dir, old_cwd;
    ts::Atmosphere atm;
    Loaded L;
    // CONTROL values: model top and the run's options as read by start-up.
    float zdata = 10000.0f;
    // (kmixd 0: the mixed-layer depth of the data.)
    const int32_t kdef = 1, kzmix = 1, kbls = 1, kblt = 1, kmixd = 0, kmix0 = 250;
    const float tvmix = 1.0f, tkerd = 0.18f, tkern = 0.18f;
    int32_t kvel = 0;         // vertical motion method
    float olat = 40.0f;       // latitude of the first release
    std::string level_file;  // text of ZSG_LEVS.IN, when the case has one

    void SetUp() override {
        MessageFiles::SetUp();
        dir = fs::path(testing::TempDir()) / ("karv_pipeline_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // Surface files: the defaults only (roughness 0.2 m, land use 2).
        std::ofstream(dir / "ASCDATA.CFG") << "-90.0 -180.0\n1.0 1.0\n180 360\n2\n0.2\n'./'\n";
        old_cwd = fs::current_path();
        fs::current_path(dir);
        sfcinp_reset();
        tminit();
        module_defgrid.reset();
        metval = metval_t{};
        L = Loaded{};
        kvel = 0;
        olat = 40.0f;
        atm = ts::Atmosphere{};
        atm.u = 5.0f;
        atm.v = 3.0f;
        atm.temp = 288.0f;
        atm.psfc = 950.0f;
        atm.terrain = 400.0f;
        atm.ptop = 50.0f;  // top of the sigma coordinate
        atm.relh = 50.0f;
    }
    void TearDown() override {
        sfcinp_reset();
        close_all_units();
        fs::current_path(old_cwd);
        fs::remove_all(dir);
    }

    ts::MetFile make_file(int32_t z_flag, GridKind kind, int32_t periods) {
        if (kind == GridKind::ngm) {
            ts::MetFile f = ts::old_format_file(6, false, atm);
            f.periods = ts::periods_every(2026, 12, 26, 0, 0, periods, 60);
            return f;
        }
        ts::MetFile f = ts::synthetic_case(z_flag, 14, 12, atm);
        if (kind == GridKind::lambert)
            ts::set_conformal_grid(f, static_cast<float>(kTangLat), static_cast<float>(kTangLat),
                                   static_cast<float>(kRefLon), static_cast<float>(kSizeKm), 0.0f,
                                   kCx, kCy, static_cast<float>(kTangLat),
                                   static_cast<float>(kRefLon));
        if (kind == GridKind::mercator)
            ts::set_conformal_grid(f, 0.0f, static_cast<float>(kTangLat), static_cast<float>(kRefLon),
                                   static_cast<float>(kSizeKm), 0.0f, kCx, kCy, static_cast<float>(kTangLat),
                                   static_cast<float>(kRefLon));
        if (kind == GridKind::module)
            ts::set_projection_grid(f, 1, static_cast<float>(kTangLat), static_cast<float>(kRefLon), kCx,
                                    kCy, static_cast<float>(kSizeKm), static_cast<float>(kRefLon),
                                    static_cast<float>(kTangLat), static_cast<float>(kTangLat));
        if (z_flag == 1 && kind != GridKind::module) f.proj.dummy = atm.ptop;
        f.periods = ts::periods_every(2026, 12, 26, 0, 0, periods, 60);
        return f;
    }

    // Start-up: the catalogue with the CONTROL-side members, the internal
    // levels and their table, then on every grid the sub-grid the sizing
    // would place: 10 by 9 points about the grid's centre, in each of its
    // entries. With ntim files per grid, grid g's files follow each other
    // in `files`; the catalogue may merge grids into time sequences.
    void start(const std::vector<ts::MetFile>& files, int32_t ntim = 1) {
        int32_t ngrd = static_cast<int32_t>(files.size()) / ntim;
        for (int32_t g = 1; g <= ngrd; ++g) {
            for (int32_t t = 1; t <= ntim; ++t) {
                const std::string name = "met" + std::to_string(g) + "_" + std::to_string(t) + ".bin";
                ts::write_met_file((dir / name).string(), files[(g - 1) * ntim + t - 1]);
                file(g, t).dir = dir.string() + "/";
                file(g, t).meteo = name;
                drec(g, t).zmdlt = zdata < 0.0f ? -zdata : 20000.0f;
            }
        }
        int32_t ibyr = 0, ibmo = 0, ibda = 0, ibhr = 0, ibmn = 0;
        testing::internal::CaptureStdout();
        metini(kdef, kzmix, tvmix, kbls, kblt, ngrd, ntim, olat, ibyr, ibmo, ibda, ibhr, ibmn,
               L.back, kvel);
        metlvl(ngrd, zdata, L.nlvl, L.ksfc, L.sfcl);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(ngrd * ntim, static_cast<int32_t>(files.size()));
        ASSERT_GT(L.nlvl, 1);
        L.ngrd = ngrd;
        L.ntim = ntim;
        L.zmdl = std::max(std::fabs(zdata), 25000.0f);
        L.zsg.allocate(L.nlvl);
        for (int32_t n = 1; n <= L.nlvl; ++n)
            L.zsg(n) = 1.0f - (zztokk.aa * static_cast<float>(n * n) +
                               zztokk.bb * static_cast<float>(n) + zztokk.cc) /
                                  L.zmdl;
        if (!level_file.empty()) {
            // The level file replaces them, read as the start-up reads it:
            // once for its count, then into a table of that size. Its
            // stream is the one the second message file takes later.
            std::ofstream(dir / "ZSG_LEVS.IN") << level_file;
            close_unit(funits::kZktMessage);
            int32_t ret1 = 0, ret2 = 0;
            testing::internal::CaptureStdout();
            read_zsg("ZSG_LEVS.IN", funits::kZsgLevs, L.zmdl, L.zsg, 1, L.nlvl, L.ksfc, L.sfcl,
                     zztokk.aa, zztokk.bb, zztokk.cc, ret1);
            if (ret1 == -1) {
                L.zsg.allocate(L.nlvl);
                read_zsg("ZSG_LEVS.IN", funits::kZsgLevs, L.zmdl, L.zsg, L.nlvl, L.nlvl, L.ksfc,
                         L.sfcl, zztokk.aa, zztokk.bb, zztokk.cc, ret2);
            }
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(ret1, -1);
            ASSERT_EQ(ret2, 0);
            reopen();
        }
        compute_zsgfull(L.zsg, L.nlvl, L.zsg_full, L.dzsg_full);
        for (int32_t g = 1; g <= ngrd; ++g) {
            for (int32_t t = 1; t <= ntim; ++t) {
                gset& e = grid(g, t);
                e.lxr = 10;
                e.lyr = 9;
                e.lx1 = (e.nx - e.lxr) / 2 + 1;
                e.ly1 = (e.ny - e.lyr) / 2 + 1;
                e.lxc = static_cast<float>(e.lx1) + 0.5f * static_cast<float>(e.lxr);
                e.lyc = static_cast<float>(e.ly1) + 0.5f * static_cast<float>(e.lyr);
            }
            const gset& e = grid(g, 1);
            L.sub[g] = {e.lx1, e.ly1, e.lxr, e.lyr};
        }
        metval.ftime.allocate(ngrd, 2);
        metval.fhour.allocate(2, ngrd);
    }
    void start(const ts::MetFile& f) { start(std::vector<ts::MetFile>{f}); }

    // One advection call's loading section for time jet at (xp, yp), given
    // in grid kgc's units: periods whose slot does not hold them are read
    // and converted. L.kg, L.xp, L.yp and the sub-grid values tell the grid
    // chosen, the position on it and its sub-grid.
    void load(int32_t jet, float xp, float yp, int32_t kgc = 1) {
        bool offg = false;
        int32_t kgx = 0;
        metpos(L.back, xp, yp, jet, L.ngrd, L.ntim, metval.ftime, metval.mtime, metval.point, offg, kgc,
               kgx, L.kt1, L.kt2);
        ASSERT_FALSE(offg);
        L.kg = kgx;
        L.xp = xp;
        L.yp = yp;
        const int32_t kg = L.kg;
        const int32_t k1 = metval.point[0], k2 = metval.point[1];
        bool new1 = metval.mtime[0] != metval.ftime(kg, k1);
        bool new2 = metval.mtime[1] != metval.ftime(kg, k2);
        int32_t dummy = 0;
        SubGrid& sg = L.sub[kg];
        metsub(xp, yp, kg, L.kt1, offg, sg.lx1, sg.ly1, sg.nxs, sg.nys, dummy);
        L.lx1 = sg.lx1;
        L.ly1 = sg.ly1;
        L.nxs = sg.nxs;
        L.nys = sg.nys;
        if (offg) new1 = new2 = true;
        L.nzs = grid(kg, L.kt1).nz - 1;
        L.newgrid = new1 && new2;
        if (metval.u.empty() || metval.u.extent(0) < L.nxs || metval.u.extent(1) < L.nys) {
            int32_t nxt = 0, nyt = 0;
            for (int32_t g = 1; g <= L.ngrd; ++g) {
                nxt = std::max(nxt, L.sub[g].nxs);
                nyt = std::max(nyt, L.sub[g].nys);
            }
            prffix::alloc_metval(metval, nxt, nyt, std::max(L.nzs, L.nlvl), L.ngrd);
            metval.ftime.fill(0);
        }
        if (L.newgrid)
            metgrd(kg, L.kt1, L.lx1, L.ly1, L.nxs, L.nys, plane(metval.gx, kg),
                   plane(metval.gy, kg), plane(metval.z0, kg), plane(metval.lu, kg),
                   plane(metval.zt, kg));
        const int32_t kts[2] = {L.kt1, L.kt2};
        const bool want[2] = {new1, new2};
        for (int i = 0; i < 2; ++i) {
            if (!want[i]) continue;
            const int32_t kt = kts[i], slot = metval.point[i];
            const fset& fl = file(kg, kt);
            const mset& d = drec(kg, kt);
            const int32_t krec = d.rec_per * (metval.mtime[i] - fl.first.macc) / d.delta + 1;
            met_sections s = metval_sections(kg, slot);
            metinp(kg, kt, fl.kunit, krec, L.lx1, L.ly1, L.nxs, L.nys, L.nzs,
                   metval.ftime(kg, slot), fl.endrec, metval.fhour(slot, kg), s, metval.fluxflg[kg],
                   metval.deepflg[kg], metval.shallflg[kg]);
            testing::internal::CaptureStdout();
            prfcom(tkerd, tkern, kg, kt, L.ksfc, metval, slot, L.nxs, L.nys, L.nzs, L.zmdl, L.zsg,
                   L.nlvl, L.zsg_full, L.dzsg_full, true, kmixd, kmix0, 0, 1.0f, metval.fluxflg[kg],
                   metval.deepflg[kg], metval.shallflg[kg], 1);
            testing::internal::GetCapturedStdout();
        }
        // The vertical motion method, after both periods are in place.
        if (kvel > 0) {
            const float dm = static_cast<float>(metval.mtime[1] - metval.mtime[0]);
            ASSERT_LE(std::fabs(dm), 720.0f);
            for (int i = 0; i < 2; ++i)
                if (want[i])
                    metwnd(metval.point[0], metval.point[1], kvel, L.nxs, L.nys, L.nlvl, dm,
                           L.zmdl, L.zsg, metval, metval.point[i], kg);
        }
    }
};

struct Case {
    const char* name;
    int32_t z_flag;
    GridKind kind;
    // Relative tolerance of the pressure: interpolation in ln p is exact
    // for an isothermal column; terrain-following data interpolate
    // linearly in p, which errs by up to (dz / H)^2 / 8 between levels
    // dz = 3.5 km apart (2.2 percent).
    float ptol;
    // Variants of the layout: model identifier (ECX packs two bytes per
    // point), 52-character labels, 110-character index header, surface
    // labelled as level 1.
    const char* model = "TEST";
    bool label52 = false, header110 = false;
    int32_t level_base = 0;
    // Model top of CONTROL; a negative one is also the data's top.
    float zdata = 10000.0f;
    // Levels from ZSG_LEVS.IN instead of the quadratic.
    const char* level_file = "";
    // The file has no terrain height (pressure data: the column finds it
    // from the level heights).
    bool no_terrain = false;
};

const char* const kSixLevels = "6 2 18000.0\nlevels\nENDHEADER\n10.\n60.\n250.\n1000.\n4000.\n15000.\n";

const Case kCases[] = {
    {.name = "sigma latlon", .z_flag = 1, .kind = GridKind::latlon, .ptol = 2e-5f},
    {.name = "sigma lambert", .z_flag = 1, .kind = GridKind::lambert, .ptol = 2e-5f, .label52 = true,
     .header110 = true},
    {.name = "pressure latlon", .z_flag = 2, .kind = GridKind::latlon, .ptol = 2e-5f, .level_base = 1},
    {.name = "pressure lambert", .z_flag = 2, .kind = GridKind::lambert, .ptol = 2e-5f},
    {.name = "pressure without terrain height", .z_flag = 2, .kind = GridKind::lambert, .ptol = 2e-5f,
     .no_terrain = true},
    {.name = "terrain latlon", .z_flag = 3, .kind = GridKind::latlon, .ptol = 2.5e-2f},
    {.name = "terrain lambert", .z_flag = 3, .kind = GridKind::lambert, .ptol = 2.5e-2f, .header110 = true},
    {.name = "terrain, top from CONTROL", .z_flag = 3, .kind = GridKind::latlon, .ptol = 2.5e-2f,
     .zdata = -20000.0f},
    {.name = "terrain, deep top from CONTROL", .z_flag = 3, .kind = GridKind::lambert, .ptol = 2.5e-2f,
     .zdata = -30000.0f},
    {.name = "pressure, levels from ZSG_LEVS.IN", .z_flag = 2, .kind = GridKind::lambert, .ptol = 2e-5f,
     .level_file = kSixLevels},
    {.name = "hybrid latlon", .z_flag = 4, .kind = GridKind::latlon, .ptol = 2e-5f, .model = "ECXA"},
    {.name = "hybrid lambert", .z_flag = 4, .kind = GridKind::lambert, .ptol = 2e-5f, .model = "ECXA",
     .label52 = true, .level_base = 1},
    {.name = "hybrid mercator", .z_flag = 4, .kind = GridKind::mercator, .ptol = 2e-5f},
    {.name = "sigma NGM older layout", .z_flag = 1, .kind = GridKind::ngm, .ptol = 2e-5f, .model = "NGM "},
    {.name = "sigma projection-module lambert", .z_flag = 1, .kind = GridKind::module, .ptol = 2e-5f},
    {.name = "pressure projection-module lambert", .z_flag = 2, .kind = GridKind::module, .ptol = 2e-5f},
};

}  // namespace

// Every vertical coordinate on lat-lon and Lambert grids (and the layout
// variants of the table), over sloping terrain: the terrain, cell sizes,
// winds in grid units per minute from the cell size, vertical motion,
// temperature, pressure, density and humidity of the isothermal column on
// the internal levels (pressure and density below the top of the data),
// and the surface values the conversion derives from the data.
TEST_F(Pipeline, ClosedFormColumnsOnTheInternalLevels) {
    const double scale_h = kRd * atm.temp / kG;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        atm.w = -0.002f;  // hPa/s
        zdata = c.zdata;
        level_file = c.level_file;
        // A negative model top is the top of terrain-following data too.
        if (zdata < 0.0f) atm.ztop = -zdata;
        const bool dzdt = c.z_flag == 3 && atm.ztop > 20000.0f;
        // The older grid's sigma levels have no offset, and a grid of the
        // projection module has no room for one.
        if (c.kind == GridKind::ngm || c.kind == GridKind::module) atm.ptop = 0.0f;
        ts::MetFile f = make_file(c.z_flag, c.kind, 2);
        if (c.kind != GridKind::ngm) {
            f.model_id = c.model;
            f.label_len = c.label52 ? 52 : 50;
            f.header_len = c.header110 ? 110 : 108;
            f.level_base = c.level_base;
        }
        slope_terrain(f, atm);
        if (c.no_terrain) drop_surface_var(f, "SHGT");
        start(f);
        if (HasFatalFailure()) return;
        const int32_t t0 = file(1, 1).first.macc;
        if (*c.level_file) {
            EXPECT_EQ(L.nlvl, 6);
            EXPECT_EQ(L.zmdl, 18000.0f);
        }
        // A position well inside the sized sub-grid keeps it.
        const SubGrid sized = L.sub[1];
        load(t0, static_cast<float>(sized.lx1) + 5.3f, static_cast<float>(sized.ly1) + 4.4f);
        if (HasFatalFailure()) return;
        ASSERT_EQ(L.kg, 1);
        ASSERT_TRUE(L.newgrid);
        EXPECT_EQ(L.lx1, sized.lx1);
        EXPECT_EQ(L.ly1, sized.ly1);
        EXPECT_EQ(L.nxs, sized.nxs);
        const int32_t k1 = metval.point[0];
        EXPECT_EQ(metval.ftime(1, k1), t0);

        int checked = 0;
        MaxErr zt, gx, gy, zi, ss, ustar, vstar, dens, u, v, w, ta, q, p, theta;
        for (int32_t j = 1; j <= L.nys; ++j) {
            for (int32_t i = 1; i <= L.nxs; ++i) {
                const CellSize cs = cell_size_m(c.kind, L.lx1 + i - 1, L.ly1 + j - 1);
                const std::string at = "(" + std::to_string(i) + "," + std::to_string(j);
                ts::Atmosphere here = atm;
                here.terrain = terrain_at(L.lx1 + i - 1, L.ly1 + j - 1);
                zt.add(metval.zt(i, j, 1), here.terrain, at + ")");
                // Internal levels between the lowest data level above the
                // ground and the top one are interpolated; below, the
                // vertical motion grows from 0 at the ground; above, the
                // column is extrapolated.
                double zbot = 1e9, ztop = -1e9;
                for (size_t l = 1; l < f.levels.size(); ++l) {
                    const double z = level_height(c.z_flag, f.levels[l].value, here);
                    if (z > 0.0) zbot = std::min(zbot, z);
                    ztop = std::max(ztop, z);
                }
                const double depth = L.zmdl - here.terrain;
                // Above the data, the winds of the last internal level in them.
                double zlast = 0.0;
                for (int32_t k = 1; k <= L.nlvl; ++k)
                    if ((1.0 - L.zsg(k)) * depth <= ztop) zlast = (1.0 - L.zsg(k)) * depth;
                gx.add(metval.gx(i, j, 1), cs.x, at + ")");
                gy.add(metval.gy(i, j, 1), cs.y, at + ")");
                // The data's mixed-layer depth (the older layout has none)
                // and friction velocity, u* against the wind at the top of
                // the surface layer (level 2 at least), in grid units per
                // minute.
                if (drec(1, 1).mixd) zi.add(metval.zi(i, j, k1, 1), atm.mixd, at + ")");
                // Static stability g dln(theta)/dz of the isothermal column:
                // g^2 kappa / (Rd T).
                ss.add(metval.ss(i, j, k1, 1), kG * kG * 0.286 / (kRd * atm.temp), at + ")");
                {
                    const int32_t ks = std::max(2, L.ksfc);
                    const double ua = metval.u(i, j, ks, k1, 1) * cs.x / 60.0;
                    const double va = metval.v(i, j, ks, k1, 1) * cs.y / 60.0;
                    const double speed = std::hypot(ua, va);
                    ustar.add(-metval.uf(i, j, k1, 1) * cs.x / 60.0, atm.ustr * ua / speed, at + ")");
                    vstar.add(-metval.vf(i, j, k1, 1) * cs.y / 60.0, atm.ustr * va / speed, at + ")");
                }
                for (int32_t k = 1; k <= L.nlvl; ++k) {
                    const std::string atk = at + "," + std::to_string(k) + ")";
                    u.add(metval.u(i, j, k, k1, 1), atm.u * 60.0 / cs.x, atk);
                    const double zk = (1.0 - L.zsg(k)) * depth;
                    v.add(metval.v(i, j, k, k1, 1),
                          (atm.v + kShear * std::min(zk, zlast)) * 60.0 / cs.y, atk);
                    ta.add(metval.a(i, j, k, k1, 1), atm.temp, atk);
                    q.add(metval.q(i, j, k, k1, 1), atm.relh / 100.0, atk);
                    const double z = zk;  // above ground
                    if (z > ztop) continue;
                    const double pz = atm.psfc * std::exp(-z / scale_h);
                    // A pressure tendency (hPa/s) in sigma units per minute:
                    // -dz/dt / D with dz/dt = -omega / (rho g).
                    const double rho = 100.0 * pz / (kRd * atm.temp);
                    // Terrain-following data with a top above 20 km carry
                    // dz/dt (m/s) instead.
                    if (z >= zbot)
                        w.add(metval.w(i, j, k, k1, 1),
                              dzdt ? -60.0 * atm.w / depth : 60.0 * 100.0 * atm.w / (rho * kG * depth),
                              atk);
                    p.add(metval.p(i, j, k, k1, 1), pz, atk);
                    dens.add(metval.d(i, j, k, k1, 1), rho, atk);
                    theta.add(metval.t(i, j, k, k1, 1), atm.temp * std::pow(1000.0 / pz, 0.286),
                              atk);
                    ++checked;
                }
            }
        }
        EXPECT_LT(zt.worst, 1e-6) << zt.where;
        EXPECT_LT(gx.worst, 1e-5) << gx.where;
        EXPECT_LT(zi.worst, 1e-6) << zi.where;
        EXPECT_LT(ss.worst, 1e-3) << ss.where;
        EXPECT_LT(ustar.worst, 1e-5) << ustar.where;
        EXPECT_LT(vstar.worst, 1e-5) << vstar.where;
        EXPECT_LT(gy.worst, 1e-5) << gy.where;
        EXPECT_LT(u.worst, 2e-5) << u.where;
        EXPECT_LT(v.worst, 2e-5) << v.where;
        EXPECT_LT(w.worst, std::max(1e-4f, c.ptol)) << w.where;
        EXPECT_LT(ta.worst, 1e-5) << ta.where;
        EXPECT_LT(q.worst, 1e-5) << q.where;
        EXPECT_LT(p.worst, c.ptol) << p.where;
        EXPECT_LT(dens.worst, c.ptol) << dens.where;
        EXPECT_LT(theta.worst, c.ptol) << theta.where;
        EXPECT_GT(checked, L.nxs * L.nys * 3);
    }
}

// A uniform wind over a lat-lon grid of 5 by 4.5 degrees: every cell's
// inflow equals its outflow, so the budget is zero up to rounding. The
// tolerance, 1e-6 per minute, is a small part of one face's flux divided by
// the cell mass (about u / gx = 7e-3 per minute) and lies below the
// divergence a uniform northward wind has on the sphere (v tan(lat) / R,
// about 2.4e-5 per minute at 40 N), which the cell budget does not form.
// The same budget of a wind that grows eastward by 1/128 m/s from one
// point to the next (a step that packs exactly) is the divergence
// 60 / 128 / gx per minute, gx the mean of the cell's two rows, on every
// layer above the first (whose lower face has no flux), to 0.1 percent: the
// two face fluxes differ by a part in 640 and are rounded as reals.
TEST_F(Pipeline, MassBudgetOfAUniformWindIsNearZero) {
    for (const bool diverging : {false, true}) {
        for (int32_t z_flag : {1, 2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << z_flag << (diverging ? " diverging" : " uniform"));
            TearDown();
            SetUp();
            ts::MetFile f = make_file(z_flag, GridKind::latlon, 2);
            if (diverging)
                for (ts::MetLevel& lev : f.levels)
                    for (ts::MetVar& var : lev.vars)
                        if (var.id == "UWND" || var.id == "U10M")
                            var.fn = [u = atm.u](const ts::PointAt& at) {
                                return u + static_cast<float>(at.i - 1) / 128.0f;
                            };
            start(f);
            if (HasFatalFailure()) return;
            load(file(1, 1).first.macc, 8.3f, 6.4f);
            if (HasFatalFailure()) return;
            const int32_t k1 = metval.point[0];
            MaxErr budget;
            float worst = 0.0f;
            for (int32_t k = 1; k <= L.nlvl; ++k)
                for (int32_t j = 1; j < L.nys; ++j)
                    for (int32_t i = 1; i < L.nxs; ++i) {
                        const float dm = metval.dmass(i, j, k, k1, 1);
                        if (!diverging) {
                            worst = std::max(worst, std::fabs(dm));
                        } else if (k > 1) {
                            const double gx1 = cell_size_m(GridKind::latlon, 1, L.ly1 + j - 1).x;
                            const double gx2 = cell_size_m(GridKind::latlon, 1, L.ly1 + j).x;
                            budget.add(dm, 60.0 / 128.0 * 0.5 * (1.0 / gx1 + 1.0 / gx2),
                                       std::to_string(i) + "," + std::to_string(j) + "," +
                                           std::to_string(k));
                        }
                    }
            EXPECT_LT(worst, 1e-6f);
            EXPECT_LT(budget.worst, 1e-3) << budget.where;
        }
    }
}

// Two periods in the two slots, then one period on, twice: the slot that
// held the later period becomes time 1 in place, and only the new period is
// read, into the other slot, once from the grid's other file. Each slot's
// times and winds are those of its period (the wind grows by 1 m/s per
// period); the periods start half past the hour. The two files are named
// as one grid's time sequence, or as two grids in the wrong time order,
// which the catalogue merges into one grid and sorts; the run goes forward,
// or backward, where time 1 is the later period.
TEST_F(Pipeline, TwoPeriodsInTheTwoSlots) {
    struct Step {
        int32_t jet, kt1, kt2, point1, t1, t2;  // minutes after the first period
        float u1, u2;
        int32_t fh2;
    };
    const std::vector<Step> forward = {
        {30, 1, 1, 1, 0, 60, 5.0f, 6.0f, 1},
        {90, 1, 2, 2, 60, 120, 6.0f, 7.0f, 2},
        {150, 2, 2, 1, 120, 180, 7.0f, 8.0f, 3},
    };
    const std::vector<Step> backward = {
        {150, 2, 2, 1, 180, 120, 8.0f, 7.0f, 2},
        {90, 2, 1, 2, 120, 60, 7.0f, 6.0f, 1},
        {30, 1, 1, 1, 60, 0, 6.0f, 5.0f, 0},
    };
    struct Run {
        const char* name;
        bool as_grids, back;
    } runs[] = {{"one grid, two files", false, false},
                {"two grids merged", true, false},
                {"backward", false, true}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        TearDown();
        SetUp();
        L.back = run.back;
        atm.du_period = 1.0f;
        ts::MetFile f1 = make_file(1, GridKind::latlon, 2);
        f1.periods = ts::periods_every(2026, 12, 26, 0, 30, 2, 60);
        atm.u = 7.0f;
        ts::MetFile f2 = make_file(1, GridKind::latlon, 2);
        f2.periods = ts::periods_every(2026, 12, 26, 2, 30, 2, 60, 2);
        if (run.as_grids)
            start({f2, f1}, 1);
        else
            start({f1, f2}, 2);
        if (HasFatalFailure()) return;
        ASSERT_EQ(L.ngrd, 1);
        ASSERT_EQ(L.ntim, 2);
        const int32_t t0 = file(1, 1).first.macc;
        EXPECT_EQ(t0, tm2min(2026, 12, 26, 0, 30));
        EXPECT_EQ(file(1, 2).first.macc, t0 + 120);
        auto wind = [&](int32_t slot) { return metval.u(5, 5, 3, slot, 1) * metval.gx(5, 5, 1) / 60.0f; };
        for (const Step& st : run.back ? backward : forward) {
            SCOPED_TRACE(st.jet);
            load(t0 + st.jet, 8.3f, 6.4f);
            if (HasFatalFailure()) return;
            EXPECT_EQ(L.kt1, st.kt1);
            EXPECT_EQ(L.kt2, st.kt2);
            EXPECT_EQ(L.lx1, 3);
            EXPECT_EQ(L.ly1, 2);
            const int32_t k1 = metval.point[0], k2 = metval.point[1];
            EXPECT_EQ(k1, st.point1);
            EXPECT_EQ(k2, 3 - st.point1);
            EXPECT_EQ(metval.mtime[0], t0 + st.t1);
            EXPECT_EQ(metval.mtime[1], t0 + st.t2);
            EXPECT_EQ(metval.ftime(1, k1), t0 + st.t1);
            EXPECT_EQ(metval.ftime(1, k2), t0 + st.t2);
            EXPECT_EQ(metval.fhour(k2, 1), st.fh2);
            EXPECT_NEAR(wind(k1), st.u1, 1e-3f);
            EXPECT_NEAR(wind(k2), st.u2, 1e-3f);
        }
    }
}

// The vertical motion that keeps a parcel's pressure (kvel 1), potential
// temperature (2) or density (3), in a steady period pair over the sloping
// terrain: in the isothermal column all three surfaces are the pressure
// surfaces, and a column's pressure at sigma s is p0 exp(-(1 - s) D / H)
// with D = zmdl - terrain, so the parcel moves in sigma at
// -(1 - s) (u dzt/dx + v dzt/dy) / D, the slopes per grid unit. Centred
// differences of the exponential on the internal levels err by well under
// 1 percent; levels next to the data top are left out (one-sided
// differences), and so are the two lowest, where the pressure changes
// across a cell by a few hundredths of a hPa, too little for a real.
TEST_F(Pipeline, SurfaceFollowingMotionOverTheTerrain) {
    for (const int32_t method : {1, 2, 3}) {
        SCOPED_TRACE(method);
        TearDown();
        SetUp();
        kvel = method;
        ts::MetFile f = make_file(1, GridKind::latlon, 2);
        slope_terrain(f, atm);
        start(f);
        if (HasFatalFailure()) return;
        ASSERT_EQ(kvel, method);  // the data carry vertical motion: the catalogue keeps the method
        load(file(1, 1).first.macc, 8.3f, 6.4f);
        if (HasFatalFailure()) return;
        const double ztop = level_height(1, f.levels.back().value, atm);
        MaxErr w;
        for (const int32_t slot : {1, 2}) {
            for (int32_t j = 2; j < L.nys; ++j) {
                for (int32_t i = 2; i < L.nxs; ++i) {
                    const double depth = L.zmdl - terrain_at(L.lx1 + i - 1, L.ly1 + j - 1);
                    for (int32_t k = 3; k < L.nlvl; ++k) {
                        if ((1.0 - L.zsg(k + 1)) * depth > ztop) break;
                        const double slope =
                            metval.u(i, j, k, slot, 1) * 60.0 + metval.v(i, j, k, slot, 1) * 30.0;
                        w.add(metval.w(i, j, k, slot, 1), -(1.0 - L.zsg(k)) * slope / depth,
                              std::to_string(i) + "," + std::to_string(j) + "," + std::to_string(k));
                    }
                }
            }
        }
        EXPECT_LT(w.worst, 1e-2) << w.where;
        // Edges take their inner neighbours' values.
        EXPECT_EQ(metval.w(1, 4, 5, 1, 1), metval.w(2, 4, 5, 1, 1));
        EXPECT_EQ(metval.w(4, L.nys, 5, 2, 1), metval.w(4, L.nys - 1, 5, 2, 1));
    }
}

// A position beyond the loaded sub-grid: the sub-grid grows (here to the
// whole grid), the field arrays are made larger, and both periods and the
// fixed fields are read again at the new sub-grid's points.
TEST_F(Pipeline, GrownSubGridIsReadAgainAtItsPoints) {
    ts::MetFile f = make_file(2, GridKind::lambert, 2);
    slope_terrain(f, atm);
    start(f);
    if (HasFatalFailure()) return;
    const int32_t t0 = file(1, 1).first.macc;
    load(t0, 8.3f, 6.4f);
    if (HasFatalFailure()) return;
    ASSERT_EQ(L.nxs, 10);
    load(t0 + 10, 11.2f, 9.1f);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(L.newgrid);
    EXPECT_EQ(L.lx1, 1);
    EXPECT_EQ(L.ly1, 1);
    EXPECT_EQ(L.nxs, 14);
    EXPECT_EQ(L.nys, 12);
    EXPECT_EQ(grid(1, 1).lxr, 14);
    EXPECT_EQ(metval.ftime(1, 1), t0);
    EXPECT_EQ(metval.ftime(1, 2), t0 + 60);
    MaxErr zt, u;
    for (const int32_t slot : {1, 2}) {
        for (int32_t j = 1; j <= L.nys; ++j) {
            for (int32_t i = 1; i <= L.nxs; ++i) {
                const std::string at = std::to_string(i) + "," + std::to_string(j);
                zt.add(metval.zt(i, j, 1), terrain_at(i, j), at);
                u.add(metval.u(i, j, 4, slot, 1), atm.u * 60.0 / cell_size_m(GridKind::lambert, i, j).x, at);
            }
        }
    }
    EXPECT_LT(zt.worst, 1e-6) << zt.where;
    EXPECT_LT(u.worst, 2e-5) << u.where;
}

// Grid position on a Lambert grid of the cases (conformal or of the
// projection module, which differ in their earth radius) of a latitude and
// longitude (degrees), from the closed form of the tangent cone.
void lambert_xy(GridKind kind, double lat, double lon, double& x, double& y) {
    const double radius = kind == GridKind::module ? kModuleRadius : kConformalRadius;
    const double p0 = kTangLat * kPi / 180.0, n = std::sin(p0);
    const double rho0 = radius / std::tan(p0);
    const double t0 = std::tan(kPi / 4.0 - p0 / 2.0);
    const double rho = rho0 * std::pow(std::tan(kPi / 4.0 - lat * kPi / 360.0) / t0, n);
    const double theta = n * (lon - kRefLon) * kPi / 180.0;
    x = kCx + rho * std::sin(theta) / kSizeKm;
    y = kCy + (rho0 - rho * std::cos(theta)) / kSizeKm;
}

// A Lambert grid nested in a coarser latitude-longitude grid, named in that
// order in CONTROL the other way round: the finer grid becomes grid 1. An
// element given on the coarse grid inside the fine one moves to it, one
// that leaves the fine grid goes back, each time with its position in the
// new grid's units, and each grid's periods are read onto its own
// sub-grid.
TEST_F(Pipeline, ElementsChangeGridWithTheirPositions) {
    for (const GridKind fine : {GridKind::lambert, GridKind::module}) {
        SCOPED_TRACE(fine == GridKind::module ? "projection module" : "conformal");
        TearDown();
        SetUp();
        ts::MetFile coarse = ts::synthetic_case(1, 21, 17, atm);
        ts::set_latlon_grid(coarse, 36.0f, -95.0f, 0.5f, 0.5f);
        coarse.proj.dummy = atm.ptop;
        coarse.periods = ts::periods_every(2026, 12, 26, 0, 0, 2, 60);
        start({coarse, make_file(1, fine, 2)});
        if (HasFatalFailure()) return;
        ASSERT_FALSE(grid(1, 1).latlon);
        ASSERT_TRUE(grid(2, 1).latlon);
        const int32_t t0 = file(1, 1).first.macc;
        double x = 0, y = 0;

        // 40.3 N 89.6 W, given on the coarse grid.
        load(t0, (-89.6f + 95.0f) / 0.5f + 1.0f, (40.3f - 36.0f) / 0.5f + 1.0f, 2);
        if (HasFatalFailure()) return;
        EXPECT_EQ(L.kg, 1);
        lambert_xy(fine, 40.3, -89.6, x, y);
        EXPECT_NEAR(L.xp, x, 1e-3);
        EXPECT_NEAR(L.yp, y, 1e-3);
        EXPECT_EQ(metval.ftime(1, metval.point[0]), t0);

        // 37 N 93.5 W, off the fine grid: back on the coarse grid.
        lambert_xy(fine, 37.0, -93.5, x, y);
        load(t0, static_cast<float>(x), static_cast<float>(y), 1);
        if (HasFatalFailure()) return;
        EXPECT_EQ(L.kg, 2);
        EXPECT_NEAR(L.xp, 4.0, 1e-3);
        EXPECT_NEAR(L.yp, 3.0, 1e-3);
        EXPECT_EQ(metval.ftime(2, metval.point[0]), t0);
        MaxErr u;
        for (int32_t j = 1; j <= L.nys; ++j)
            for (int32_t i = 1; i <= L.nxs; ++i) {
                const double lat = 36.0 + 0.5 * (L.ly1 + j - 2);
                const double gx = 1000.0 * kLatlonRadius * std::cos(lat * kPi / 180.0) * kDlon * kPi / 180.0;
                u.add(metval.u(i, j, 3, metval.point[0], 2), atm.u * 60.0 / gx,
                      std::to_string(i) + "," + std::to_string(j));
            }
        EXPECT_LT(u.worst, 2e-5) << u.where;
    }
}

// A 10-degree grid around the globe: an element near the north whose sub-
// grid grows to an edge loads the whole grid; every point is read, the
// pole rows with the cell size a quarter spacing inside the pole.
TEST_F(Pipeline, GlobalGridLoadedWhole) {
    ts::MetFile f = ts::synthetic_case(1, 36, 19, atm);
    ts::set_latlon_grid(f, -90.0f, 0.0f, 10.0f, 10.0f);
    f.proj.dummy = atm.ptop;
    f.periods = ts::periods_every(2026, 12, 26, 0, 0, 2, 60);
    start(f);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(grid(1, 1).gbldat);
    load(file(1, 1).first.macc, 18.3f, 16.4f);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(grid(1, 1).global);
    EXPECT_EQ(L.lx1, 1);
    EXPECT_EQ(L.ly1, 1);
    EXPECT_EQ(L.nxs, 36);
    EXPECT_EQ(L.nys, 19);
    MaxErr gx, u;
    for (int32_t j = 1; j <= L.nys; ++j) {
        const double lat = std::clamp(-90.0 + 10.0 * (j - 1), -87.5, 87.5);
        const double want = 1000.0 * kLatlonRadius * std::cos(lat * kPi / 180.0) * 10.0 * kPi / 180.0;
        for (int32_t i = 1; i <= L.nxs; ++i) {
            const std::string at = std::to_string(i) + "," + std::to_string(j);
            gx.add(metval.gx(i, j, 1), want, at);
            u.add(metval.u(i, j, 3, metval.point[0], 1), atm.u * 60.0 / want, at);
        }
    }
    EXPECT_LT(gx.worst, 2e-5) << gx.where;
    EXPECT_LT(u.worst, 3e-5) << u.where;
}

// Latitude and longitude (degrees) of a position on the Lambert grid of
// the cases, from the closed form of the tangent cone.
void lambert_ll(double x, double y, double& lat, double& lon) {
    const double p0 = kTangLat * kPi / 180.0, n = std::sin(p0);
    const double rho0 = kConformalRadius / std::tan(p0);
    const double t0 = std::tan(kPi / 4.0 - p0 / 2.0);
    const double dx = (x - kCx) * kSizeKm, dy = (y - kCy) * kSizeKm;
    const double rho = std::hypot(dx, rho0 - dy);
    lat = (kPi / 2.0 - 2.0 * std::atan(t0 * std::pow(rho / rho0, 1.0 / n))) * 180.0 / kPi;
    lon = kRefLon + std::atan2(dx, rho0 - dy) / n * 180.0 / kPi;
}

// Land use, roughness and terrain from the surface files at every point of
// a sigma file without terrain height: each point takes the values of the
// one-degree cell that holds its latitude and longitude (the files count
// rows from the north), and the column stands on that terrain.
TEST_F(Pipeline, SurfaceFilesAtTheGridPoints) {
    // Land use holds the row, roughness the column (cm), terrain both.
    {
        std::ofstream lu(dir / "LANDUSE.ASC"), z0(dir / "ROUGLEN.ASC"), te(dir / "TERRAIN.ASC");
        char b[8];
        for (int row = 1; row <= 180; ++row) {
            for (int col = 1; col <= 360; ++col) {
                std::snprintf(b, sizeof b, "%4d", row);
                lu << b;
                std::snprintf(b, sizeof b, "%4d", col);
                z0 << b;
                std::snprintf(b, sizeof b, "%4d", 5 * row + col);
                te << b;
            }
            lu << '\n';
            z0 << '\n';
            te << '\n';
        }
    }
    ts::MetFile f = make_file(1, GridKind::lambert, 2);
    drop_surface_var(f, "SHGT");
    start(f);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(drec(1, 1).shgt);
    load(file(1, 1).first.macc, 8.3f, 6.4f);
    if (HasFatalFailure()) return;
    const double scale_h = kRd * atm.temp / kG;
    MaxErr p;
    int checked = 0;
    for (int32_t j = 1; j <= L.nys; ++j) {
        for (int32_t i = 1; i <= L.nxs; ++i) {
            double lat = 0, lon = 0;
            lambert_ll(L.lx1 + i - 1, L.ly1 + j - 1, lat, lon);
            // Points within a hair of a cell edge could fall either way.
            if (std::fabs(lat - std::round(lat)) < 1e-4 || std::fabs(lon - std::round(lon)) < 1e-4) continue;
            const int row = 180 - static_cast<int>(std::floor(lat + 90.0));
            const int col = static_cast<int>(std::floor(lon + 180.0)) + 1;
            SCOPED_TRACE(testing::Message() << i << "," << j << " at " << lat << "," << lon);
            EXPECT_EQ(metval.lu(i, j, 1), row);
            EXPECT_FLOAT_EQ(metval.z0(i, j, 1), 0.01f * static_cast<float>(col));
            const float terrain = static_cast<float>(5 * row + col);
            EXPECT_EQ(metval.zt(i, j, 1), terrain);
            const double z = (1.0 - L.zsg(5)) * (L.zmdl - terrain);
            p.add(metval.p(i, j, 5, metval.point[0], 1), atm.psfc * std::exp(-z / scale_h),
                  std::to_string(i) + "," + std::to_string(j));
            ++checked;
        }
    }
    EXPECT_GT(checked, L.nxs * L.nys / 2);
    EXPECT_LT(p.worst, 2e-5) << p.where;
}

// A grid of 1001 by 12 points: the header holds 1 and the letters of the
// grid identifier add the thousand. The sub-grid in the middle of its long
// rows reads the terrain of its own points (the column number, in m).
TEST_F(Pipeline, LetterGridIdentifierWidensTheGrid) {
    ts::MetFile f = ts::synthetic_case(1, 1001, 12, atm);
    ts::set_latlon_grid(f, 40.0f, -95.0f, 0.5f, 0.01f);
    f.grid_id = "A@";
    f.proj.dummy = atm.ptop;
    f.periods = ts::periods_every(2026, 12, 26, 0, 0, 2, 60);
    for (ts::MetVar& var : f.levels[0].vars)
        if (var.id == "SHGT") var.fn = [](const ts::PointAt& at) { return static_cast<float>(at.i - 1); };
    start(f);
    if (HasFatalFailure()) return;
    ASSERT_EQ(grid(1, 1).nx, 1001);
    EXPECT_EQ(grid(1, 1).number, 714);
    load(file(1, 1).first.macc, static_cast<float>(L.sub[1].lx1) + 5.3f, 6.4f);
    if (HasFatalFailure()) return;
    EXPECT_EQ(L.lx1, 496);
    MaxErr u;
    for (int32_t j = 1; j <= L.nys; ++j)
        for (int32_t i = 1; i <= L.nxs; ++i) {
            EXPECT_EQ(metval.zt(i, j, 1), static_cast<float>(L.lx1 + i - 2)) << i << "," << j;
            const double lat = 40.0 + 0.5 * (L.ly1 + j - 2);
            const double gx = 1000.0 * kLatlonRadius * std::cos(lat * kPi / 180.0) * 0.01 * kPi / 180.0;
            u.add(metval.u(i, j, 3, metval.point[0], 1), atm.u * 60.0 / gx, std::to_string(i) + "," + std::to_string(j));
        }
    EXPECT_LT(u.worst, 2e-5) << u.where;
}

// An older file that holds both hemispheric grids: a run whose first
// release lies in the south reads the southern grid, whose records follow
// the northern grid's in each period (the two grids' winds differ here).
// Without 10-m winds and surface temperature the first layer is not
// uniform, so the checks start at the lowest data level above the ground
// (850 hPa) and end at the last level that carries humidity (300 hPa).
TEST_F(Pipeline, SouthernGridOfASharedOlderFile) {
    olat = -40.0f;
    ts::MetFile f = ts::old_format_file(2, true, atm);
    f.periods = ts::periods_every(2026, 12, 26, 0, 0, 2, 720);
    slope_terrain(f, atm);
    for (ts::MetLevel& lev : f.levels)
        for (ts::MetVar& var : lev.vars)
            if (var.id == "UWND")
                var.fn = [u = atm.u](const ts::PointAt& at) { return at.grid == 3 ? u : u + 4.0f; };
    start(f);
    if (HasFatalFailure()) return;
    EXPECT_EQ(grid(1, 1).model_id, "MRFS");
    EXPECT_EQ(grid(1, 1).number, 3);
    EXPECT_EQ(drec(1, 1).offset, 67);
    load(file(1, 1).first.macc, static_cast<float>(L.sub[1].lx1) + 5.3f,
         static_cast<float>(L.sub[1].ly1) + 4.4f);
    if (HasFatalFailure()) return;
    const int32_t k1 = metval.point[0];
    const double scale_h = kRd * atm.temp / kG, s0 = 1.0 + std::sin(60.0 * kPi / 180.0);
    MaxErr u, ta, p, q;
    for (int32_t j = 1; j <= L.nys; ++j) {
        for (int32_t i = 1; i <= L.nxs; ++i) {
            const double x = L.lx1 + i - 1, y = L.ly1 + j - 1;
            // South polar stereographic, true at 60 S, the pole at (33, 33).
            const double rho = 381.0 * std::hypot(x - 33.0, y - 33.0);
            const double alat = kPi / 2.0 - 2.0 * std::atan(rho / (kConformalRadius * s0));
            const double gsz = 1000.0 * 381.0 * (1.0 + std::sin(alat)) / s0;
            ts::Atmosphere here = atm;
            here.terrain = terrain_at(x, y);
            const double depth = L.zmdl - here.terrain;
            const double zbot = level_height(2, 850.0f, here), zrh = level_height(2, 300.0f, here);
            const std::string at = std::to_string(i) + "," + std::to_string(j);
            for (int32_t k = 1; k <= L.nlvl; ++k) {
                const double z = (1.0 - L.zsg(k)) * depth;
                if (z < zbot || z > zrh) continue;
                u.add(metval.u(i, j, k, k1, 1), atm.u * 60.0 / gsz, at);
                ta.add(metval.a(i, j, k, k1, 1), atm.temp, at);
                p.add(metval.p(i, j, k, k1, 1), atm.psfc * std::exp(-z / scale_h), at);
                q.add(metval.q(i, j, k, k1, 1), atm.relh / 100.0, at);
            }
        }
    }
    EXPECT_LT(u.worst, 2e-5) << u.where;
    EXPECT_LT(ta.worst, 1e-5) << ta.where;
    EXPECT_LT(p.worst, 2e-5) << p.where;
    EXPECT_LT(q.worst, 1e-5) << q.where;
}
