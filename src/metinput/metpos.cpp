/*
 * Picks the grid and the pair of data periods that serve a position and time, moves or enlarges
 * the loaded sub-grid when the position leaves it, and computes spacing and surface values for its
 * points. Grid geometry, file times and the sub-grid remembered for a grid come from the shared
 * grid, file and drec tables, so those must be filled first. metpos chooses periods and slots but
 * loads no fields itself. metsub reports through offg that the fields held for a sub-grid no
 * longer fit it, and metgrd works from whatever corner and size it is given.
 */
#include "metinput/metpos.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/defgrid.h"
#include "common/format.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "mapproj/cmapf.h"
#include "metinput/gblgrid.h"
#include "metinput/sfcinp.h"

namespace karv {

namespace {

// Truncation toward zero of a grid position; positions that are not a
// number or far off any grid give a value outside every grid.
int64_t trunc_pos(float v) {
    // Casting a float that is not a number or too large for the target type is undefined, so such
    // values are replaced before the cast. Ordinary values lose their fraction: 12.9 gives 12 and
    // -0.5 gives 0.
    if (std::isnan(v)) return -1000000000;
    if (v >= 1.0e9f) return 1000000000;
    if (v <= -1.0e9f) return -1000000000;
    return static_cast<int64_t>(v);
}

// True when (ii, jj) lies clear of the sub-grid's edges, with the margin m applied on the high
// side. With x1 = 10, xr = 20 and m = 2, ii may run from 12 to 27.
bool inside(int64_t ii, int64_t jj, int64_t x1, int64_t y1, int64_t xr, int64_t yr, int64_t m) {
    return x1 + 1 < ii && ii < x1 + xr - m && y1 + 1 < jj && jj < y1 + yr - m;
}

// Rounds to the nearest integer with halves going away from zero, so 4.5 becomes 5; the growth
// steps in metsub rely on this for small sizes.
int32_t nint(float v) { return static_cast<int32_t>(std::lround(v)); }

void msg(const std::string& text) { write_if_open(funits::kMessage, text); }

int32_t ftime_at(const Array<int32_t, 2>& ftime, int32_t kg, int32_t slot) {
    // A slot outside the array counts as holding time 0, the mark for nothing loaded, so metpos
    // can ask about any slot before the array has been sized.
    if (ftime.empty() || kg < ftime.lbound(0) || kg > ftime.ubound(0) || slot < ftime.lbound(1) ||
        slot > ftime.ubound(1))
        return 0;
    return ftime(kg, slot);
}

// Position (xp, yp) of grid kgc on grid (kg, kt).
void convert_position(int32_t kgc, int32_t kg, int32_t kt, float xp, float yp, float& x,
                      float& y) {
    // The conversion goes through latitude and longitude. Entry 1 of a grid decides which kind of
    // projection applies, while the target's own entry kt supplies the geometry.
    float clat = 0.0f, clon = 0.0f;
    gset& gc = grid(kgc, 1);
    if (gc.latlon)
        gbl2ll(kgc, 1, xp, yp, clat, clon);
    else
        cxy2ll_wps(gc.gbase, xp, yp, clat, clon, gc.proj);
    x = xp;
    y = yp;
    gset& g = grid(kg, kt);
    if (grid(kg, 1).latlon)
        gbl2xy(kg, kt, clat, clon, x, y);
    else
        cll2xy_wps(g.gbase, clat, clon, x, y, g.proj);
}

void set_global(int32_t kg) {
    // The flag is set on every time entry of the grid because metsub tests it on whichever kt it
    // is called with.
    for (int32_t k = 0; k <= mtim; ++k) grid(kg, k).global = true;
    msg(message_line(" NOTICE metsub: switch to global grid"));
}

}  // namespace

int32_t grid_margin(const std::string& model_id) {
    // Padding to four characters keeps the comparisons that start at the second character in range
    // for short identifiers. AWRF and DWRF both match there and give 3.
    const std::string m = pad(model_id, 4);
    int32_t mg = 2;
    if (m.compare(1, 3, "WRF") == 0) ++mg;
    if (m.compare(0, 2, "EC") == 0) ++mg;
    if (m.compare(1, 3, "GEO") == 0) ++mg;
    return mg;
}

void metpos(bool back, float& xp, float& yp, int32_t jet, int32_t ngrd, int32_t ntim,
            const Array<int32_t, 2>& ftime, int32_t (&mtime)[2], int32_t (&point)[2], bool& offg,
            int32_t kgc, int32_t& kgx, int32_t& kt1, int32_t& kt2) {
    // The candidate arrays below have mgrd + 1 elements and are indexed by grid number, so the
    // counts must be checked before the search starts.
    if (ngrd < 1 || ngrd > mgrd || ntim < 1 || ntim > mtim || kgc < 1 || kgc > ngrd) {
        write_line(funits::kStdout, message_line("*ERROR* metpos: grid or file count out of range")
                                        << ngrd << ntim << kgc);
        stop(900);
    }
    offg = true;
    kgx = 0;
    bool met1 = false, met2 = false;
    int32_t k1 = 0, k2 = 0;
    float candx[mgrd + 1] = {}, candy[mgrd + 1] = {};
    const int64_t t = jet;
    for (int32_t kg = ngrd; kg >= 1; --kg) {
        k1 = k2 = 0;
        for (int32_t kt = 1; kt <= ntim; ++kt) {
            const gset& g = grid(kg, kt);
            if (g.number < 0) continue;
            float x = xp, y = yp;
            if (kg != kgc) convert_position(kgc, kg, kt, xp, yp, x, y);
            candx[kg] = x;
            candy[kg] = y;
            const int64_t m = grid_margin(g.model_id);
            const int64_t ii = trunc_pos(x), jj = trunc_pos(y);
            // Global data hold every finite position; a position that is not
            // finite lies on no grid.
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            // Regional data need the point clear of the edge: with nx = 100 and a margin of 2, ii
            // may run from 2 to 97. Passing this test clears offg, which at this stage means that
            // no grid holds the position in space, whatever the time.
            if (!g.gbldat && !(1 < ii && ii < g.nx - m && 1 < jj && jj < g.ny - m)) continue;
            offg = false;
            const int64_t f = file(kg, kt).first.macc, l = file(kg, kt).last.macc;
            const int64_t d = drec(kg, kt).delta;
            if (!back) {
                // Forward in time a file covers its first period up to, but not including, its
                // last. Between two files the periods come from different entries: with 60-minute
                // steps, one file ending at 180 and the next starting at 240, t = 200 sets k1 to
                // the first file and k2 to the second.
                if (f <= t && t < l) k1 = k2 = kt;
                if (l <= t && t < l + d) {
                    if (k1 == 0) k1 = kt;
                    met1 = true;
                }
                if (f - d <= t && t < f) {
                    if (k2 == 0) k2 = kt;
                    met2 = true;
                }
                if (t < f - d) met2 = true;
                if (t >= l + d) met1 = true;
            } else {
                // Backward in time the closed end of the interval moves to the later period, and
                // k1 is the later of the two. In the same gap at t = 200, k1 is the file starting
                // at 240 and k2 the one ending at 180.
                if (f < t && t <= l) k1 = k2 = kt;
                if (f - d < t && t <= f) {
                    if (k1 == 0) k1 = kt;
                    met1 = true;
                }
                if (l < t && t <= l + d) {
                    if (k2 == 0) k2 = kt;
                    met2 = true;
                }
                if (t <= f - d) met1 = true;
                if (t > l + d) met2 = true;
            }
        }
        // Both periods must be found on the same grid. A later match overwrites an earlier one,
        // which is how the downward loop ends on the lowest number; kgx stays 0 when no grid
        // qualifies.
        if (k1 != 0 && k2 != 0) {
            kgx = kg;
            kt1 = k1;
            kt2 = k2;
        }
    }

    if (kgx == 0) {
        bool loaded = false;
        // One nonzero slot time shows that data were loaded earlier in the run. In that case the
        // failure gives a warning and offg, instead of stopping.
        for (int32_t v : ftime.vec()) loaded = loaded || v != 0;
        if (!loaded) {
            write_line(funits::kStdout,
                       message_line("*ERROR* metpos: start point not within (x,y,t) any data file"));
            if (met2)
                write_line(funits::kStdout,
                           message_line(" - start time before start of meteorology data"));
            if (met1)
                write_line(funits::kStdout,
                           message_line(" - start time after end of meteorology data"));
            if (offg)
                write_line(funits::kStdout,
                           message_line(" - start location outside of domain - ") << xp << yp);
            stop(900);
        }
        if (offg)
            msg(message_line("WARNING metpos: off spatial domain of all grids"));
        else if (ngrd == 1) {
            // k1, k2 hold grid 1's choice: one without the other is a gap between files.
            if (ntim > 1 && ((k1 != 0) != (k2 != 0)))
                msg(message_line("WARNING metpos: too much time between files - ") << jet);
            else
                msg(message_line("WARNING metpos: no meteo data at current time - ") << jet);
        } else {
            msg(message_line("WARNING metpos: no data at current time on any grid - ") << jet);
        }
        offg = true;
        return;
    }

    // The caller's position is replaced by the one converted during the search, so from here on it
    // is in the units of kgx.
    if (kgx != kgc) {
        xp = candx[kgx];
        yp = candy[kgx];
    }
    offg = false;
    const int64_t f = file(kgx, kt1).first.macc, l = file(kgx, kt1).last.macc;
    const int64_t d = drec(kgx, kt1).delta;
    // The period times below divide by the interval, so a zero or negative one has to stop the run
    // here.
    if (d <= 0) {
        write_line(funits::kStdout,
                   message_line("*ERROR* metpos: meteorological file without a time interval - ")
                       << kgx << kt1 << d);
        stop(900);
    }
    if (!back) {
        // Integer division steps from the file's first period to the last one not after t. With f
        // = 0, d = 60 and t = 200 the times are 180 and 240. Running backward the count starts at
        // the last period: l = 240 gives 240 and then 180.
        mtime[0] = static_cast<int32_t>(f + d * ((t - f) / d));
        mtime[1] = static_cast<int32_t>(mtime[0] + d);
    } else {
        mtime[0] = static_cast<int32_t>(l - d * ((l - t) / d));
        mtime[1] = static_cast<int32_t>(mtime[0] - d);
    }

    point[0] = point[1] = 0;
    // Periods already in memory keep their slots. If the slots hold 120 and 180 and the run now
    // needs 180 and 240, the first period is found in slot 2, and the second is given slot 1,
    // replacing the data for 120.
    if (ftime_at(ftime, kgx, 1) == mtime[0]) point[0] = 1;
    if (ftime_at(ftime, kgx, 2) == mtime[1]) point[1] = 2;
    if (ftime_at(ftime, kgx, 2) == mtime[0]) point[0] = 2;
    if (ftime_at(ftime, kgx, 1) == mtime[1]) point[1] = 1;
    if (point[0] == 0 && point[1] == 0) {
        point[0] = 1;
        point[1] = 2;
    } else if (point[0] == 0) {
        point[0] = 3 - point[1];
    } else if (point[1] == 0) {
        point[1] = 3 - point[0];
    }

    for (int i = 0; i < 2; ++i) {
        const int32_t held = ftime_at(ftime, kgx, point[i]);
        if (held == mtime[i]) continue;
        if (kt1 != kt2) msg(message_line(" NOTICE metpos: (kgx,kt1,kt2) - ") << kgx << kt1 << kt2);
        msg(message_line(" NOTICE metpos: (mtime,ftime) - ") << mtime[i] << held);
    }
}

void metsub(float xp, float yp, int32_t kg, int32_t kt, bool& offg, int32_t& lx1, int32_t& ly1,
            int32_t& lxr, int32_t& lyr, int32_t& kret) {
    offg = false;
    kret = 0;
    gset& g = grid(kg, kt);
    // A grid already switched to global has all its points loaded, so no position can require a
    // change.
    if (g.global) return;
    const int64_t ii = trunc_pos(xp), jj = trunc_pos(yp);
    const int64_t m = grid_margin(g.model_id);
    const int32_t nx = g.nx, ny = g.ny;

    // Final limits: the sub-grid lies inside the grid.
    auto limits = [&]() {
        // Running these limits again on a settled sub-grid changes nothing. For a full-width one
        // the sum is nx + 1 and nx - lxr is 0, so the lower bound of 1 keeps the corner valid.
        if (lxr >= nx) {
            lx1 = 1;
            lxr = nx;
        }
        if (lyr >= ny) {
            ly1 = 1;
            lyr = ny;
        }
        if (static_cast<int64_t>(lx1) + lxr > nx) lx1 = std::max(nx - lxr, 1);
        if (static_cast<int64_t>(ly1) + lyr > ny) ly1 = std::max(ny - lyr, 1);
    };

    if (inside(ii, jj, lx1, ly1, lxr, lyr, m)) {
        limits();
        return;
    }
    // The whole grid is already loaded and cannot grow. Global data still need one reload after
    // the switch, hence offg; regional data return with offg false.
    if (lx1 == 1 && ly1 == 1 && lxr >= nx && lyr >= ny) {
        if (g.gbldat) {
            offg = true;
            set_global(kg);
        }
        return;
    }
    if (!g.gbldat && !(1 < ii && ii < nx - m && 1 < jj && jj < ny - m))
        msg(message_line("Warning metsub: unexpectedly near edge, kg=")
            << kg << ", ii=" << ii << ", jj=" << jj);

    bool grow = true;
    // On first use the sub-grid sized beforehand and stored in the grid entry is taken over. It is
    // enlarged only if the position is not inside it either.
    if (!g.datload) {
        g.datload = true;
        lx1 = g.lx1;
        ly1 = g.ly1;
        lxr = g.lxr;
        lyr = g.lyr;
        msg(message_line(" NOTICE metsub: (kg ,xyr,xy1) - ")
            << kg << lxr << lyr << lx1 << ly1 << " shift");
        grow = !inside(ii, jj, lx1, ly1, lxr, lyr, m);
    }
    if (grow) {
        // A size of 0 would stay 0 when multiplied by 1.5 and the loop might not end. From 2 the
        // sizes go 3, 5, 8 and so on until they reach the grid size.
        lxr = std::max(lxr, 2);
        lyr = std::max(lyr, 2);
        for (;;) {
            int32_t lxn = std::min(nint(1.5f * static_cast<float>(lxr)), nx);
            int32_t lyn = std::min(nint(1.5f * static_cast<float>(lyr)), ny);
            // The corner moves back by half the added width, which keeps the centre in place:
            // corner 31 with width 40 becomes corner 21 with width 60.
            if (lxn == nx)
                lx1 = 1;
            else
                lx1 = std::clamp(nint(static_cast<float>(lx1) + 0.5f * static_cast<float>(lxr) -
                                      0.5f * static_cast<float>(lxn)),
                                 1, std::max(nx, 1));
            if (lyn == ny)
                ly1 = 1;
            else
                ly1 = std::clamp(nint(static_cast<float>(ly1) + 0.5f * static_cast<float>(lyr) -
                                      0.5f * static_cast<float>(lyn)),
                                 1, std::max(ny, 1));
            msg(message_line(" NOTICE metsub: (kg ,xyr,xy1) - ")
                << kg << lxn << lyn << lx1 << ly1 << " expand");
            if (lxn >= nx) {
                lx1 = 1;
                lxn = nx;
            }
            if (static_cast<int64_t>(lx1) + lxn > nx) lx1 = std::max(nx - lxn, 1);
            if (lyn >= ny) {
                ly1 = 1;
                lyn = ny;
            }
            if (static_cast<int64_t>(ly1) + lyn > ny) ly1 = std::max(ny - lyn, 1);
            lxr = lxn;
            lyr = lyn;
            if (inside(ii, jj, lx1, ly1, lxr, lyr, m) || (lxr >= nx && lyr >= ny)) break;
        }
    }
    // A global data set whose sub-grid reaches an edge would need points from across the seam or
    // the pole, so the whole grid is taken.
    if (g.gbldat && (lx1 == 1 || ly1 == 1 || static_cast<int64_t>(lx1) + lxr >= nx ||
                     static_cast<int64_t>(ly1) + lyr >= ny)) {
        lx1 = 1;
        ly1 = 1;
        lxr = nx;
        lyr = ny;
        set_global(kg);
    }
    limits();
    offg = true;
    // The result is stored in the grid entry as well as in the caller's variables, so the two
    // agree after a change.
    g.lx1 = lx1;
    g.ly1 = ly1;
    g.lxr = lxr;
    g.lyr = lyr;
}

void metgrd(int32_t kg, int32_t kt, int32_t lx1, int32_t ly1, int32_t nxs, int32_t nys,
            field2<float> gx, field2<float> gy, field2<float> z0, field2<int32_t> lu,
            field2<float> zt) {
    // The views check their indices in the sanitizer build only, so their sizes are compared with
    // the sub-grid once before the loops write through them.
    const bool ok = gx.p && gy.p && z0.p && lu.p && zt.p && gx.ld >= nxs && gy.ld >= nxs &&
                    z0.ld >= nxs && lu.ld >= nxs && zt.ld >= nxs && gx.ny >= nys &&
                    gy.ny >= nys && z0.ny >= nys && lu.ny >= nys && zt.ny >= nys;
    if (!ok) stop("internal error: metgrd: fixed arrays smaller than the sub-grid");
    const gset& g = grid(kg, kt);
    const mset& m = drec(kg, kt);
    const bool hset = !m.shgt && m.z_flag == 1;
    for (int32_t jj = 1; jj <= nys; ++jj) {
        for (int32_t ii = 1; ii <= nxs; ++ii) {
            const float x = static_cast<float>(lx1 + ii - 1);
            const float y = static_cast<float>(ly1 + jj - 1);
            float clat = 0.0f, clon = 0.0f;
            if (g.latlon) {
                float gsx = 0.0f, gsy = 0.0f;
                gbl2ll(kg, kt, x, y, clat, clon);
                float ys = y;
                // At a pole the east-west width of a cell shrinks to nothing, so the spacing is
                // taken a quarter row towards the equator. The position passed to sfcinp is not
                // shifted.
                if (clat == 90.0f) ys = y - 0.25f;
                if (clat == -90.0f) ys = y + 0.25f;
                gbldxy(kg, kt, x, ys, gsx, gsy);
                gx(ii, jj) = 1000.0f * gsx;
                gy(ii, jj) = 1000.0f * gsy;
            } else {
                float size = 1000.0f * cgszxy_wps(g.gbase, x, y, g);
                // A size below one metre marks a point where the projection gives no usable
                // spacing; half a cell away gives a value that can be used for both directions.
                if (size < 1.0f) size = 1000.0f * cgszxy_wps(g.gbase, x + 0.5f, y + 0.5f, g);
                gx(ii, jj) = size;
                gy(ii, jj) = size;
                cxy2ll_wps(g.gbase, x, y, clat, clon, g.proj);
            }
            sfcinp(clat, clon, z0(ii, jj), lu(ii, jj), hset, zt(ii, jj));
        }
    }
    msg(message_line(" NOTICE metgrd: (kg, xyr,xy1) - ") << kg << nxs << nys << lx1 << ly1);
}

}  // namespace karv
