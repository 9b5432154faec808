// The meteorological catalogue: tables grid, file and drec indexed
// (kg, kt) with bounds 0..60; index 0 is the exchange slot of the
// reordering and never a catalogue entry; an entry is in use when its
// grid record's number is not negative (free entries hold -99).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/array.h"
#include "common/proj_info.h"
#include "common/records.h"

namespace karv {

constexpr int mgrd = 60;
constexpr int mtim = 60;
constexpr int mlvl = 75;
constexpr int mvar = 35;
constexpr float vmiss = -999.99f;
constexpr float vmissle = -999.0f;

using tset = sset;

// One grid as seen by one file.
struct gset {
    double gbase[15];  // conformal map block; all at -999.99 marks a projection-module grid
    std::string model_id = "    ";
    int32_t number = -99;
    float pole_lat = 0, pole_lon = 0;
    float ref_lat = 0, ref_lon = 0;
    float size = 0;
    float orient = 0;
    float tang_lat = 0;
    float sync_xp = 0, sync_yp = 0;
    float sync_lat = 0, sync_lon = 0;
    float dummy = 0;
    int32_t nx = 0, ny = 0, nz = 0;
    bool latlon = false, prime = false, gbldat = false, global = false, datload = false;
    int32_t lx1 = 0, ly1 = 0, lxr = 0, lyr = 0;
    float lxc = 0, lyc = 0;
    proj_info proj;
    Array<float, 2> mapfactor;  // (nx, ny), projection-module grids only
    gset() { for (double& g : gbase) g = 0.0; }
};

// One file.
struct fset {
    std::string dir;    // 80 characters
    std::string meteo;  // 80 characters
    int32_t kunit = 0;
    int32_t rec_len = 0;
    int32_t endrec = 0;
    tset first, last;
    int32_t period = 0;
};

// The record structure and data content of one file. The per-level
// variable tables are kept compact: only the levels a file has are held.
struct mset {
    int32_t type = 0;    // 1 without index records, 2 indexed
    int32_t z_flag = 0;  // 1 sigma, 2 pressure, 3 terrain-following, 4 hybrid
    float zmdlt = 0;
    float height[mlvl] = {};     // height[k-1] is level k
    int32_t num_varb[mlvl] = {};
    // varb_id(v, k) and chk_sum(v, k), v = 1..mvar, k = 1..levels held.
    Array<std::string, 2> varb_id;
    Array<int32_t, 2> chk_sum;
    int32_t rec_per = 0;
    int32_t delta = 0;
    int32_t offset = 0;
    int32_t acycle = 0;
    int32_t kdef = 0, kzmix = 0, kbls = 0, kblt = 0;
    int32_t wrf = 0;
    float tvmix = 1.0f;
    bool dzdt = false, uflg = false, tflg = false, mixd = false, dswf = false;
    bool eflx = false, hflx = false, uflx = false, ustr = false, tstr = false;
    bool velv = false, tken = false, shgt = false, prss = false, zflg = false;
    bool qflg = false, tkef = false;
    bool rflg[mlvl] = {};  // rflg[k-1]: humidity at upper level k
    bool wflg[mlvl] = {};
    bool cflg = false, tclf = false, lclf = false, radf = false, slmf = false;

    // Makes room for `levels` levels of variable tables (entries blank / 0).
    void size_levels(int levels);
    int levels_held() const { return static_cast<int>(varb_id.extent(1)); }
};

// The shared catalogue tables.
struct module_defgrid_t {
    Array<gset, 2> grid;  // (0..mgrd, 0..mtim)
    Array<fset, 2> file;
    Array<mset, 2> drec;
    module_defgrid_t();
    // Back to the empty state: every entry free.
    void reset();
};
extern module_defgrid_t module_defgrid;

inline gset& grid(int kg, int kt) { return module_defgrid.grid(kg, kt); }
inline fset& file(int kg, int kt) { return module_defgrid.file(kg, kt); }
inline mset& drec(int kg, int kt) { return module_defgrid.drec(kg, kt); }

// Exchanges the three records at two indices (the reordering steps).
void swap_entries(int kg1, int kt1, int kg2, int kt2);
// Copies the three records of one index to another.
void copy_entry(int kg_from, int kt_from, int kg_to, int kt_to);

// Offsets of the u and v wind points from the mass points, grid units.
struct stagger_t {
    float sux = 0, suy = 0, svx = 0, svy = 0;
};
extern stagger_t stagger;

}  // namespace karv
