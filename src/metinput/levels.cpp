/*
 * Builds the model's internal vertical levels and turns vertical positions into fractional level
 * numbers. metlvl estimates how many data levels lie below the model top, picks one of five
 * quadratics and stores its coefficients in the shared zztokk. read_zsg can replace that choice
 * with explicit heights from a file, kept as zsg = 1 - height / zmdl, and then marks the
 * coefficients with a hugely negative value. ind_zsg reads that mark to decide between inverting
 * the quadratic and searching zsg, so coefficients, zsg, nlvl and zmdl have to be passed on as one
 * consistent set.
 */
#include "metinput/levels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/defgrid.h"
#include "common/format.h"
#include "common/listread.h"
#include "common/metval.h"
#include "common/records.h"
#include "common/stop.h"
#include "common/streams.h"
#include "mapproj/cmapf.h"

namespace karv {

namespace {

void out(const std::string& line) { write_line(funits::kStdout, line); }

// int(x) for level counts: truncation toward zero, saturated so that an
// absurd model top gives a huge count instead of undefined behaviour.
int32_t trunc_count(float x) {
    // NaN would pass both range tests below and reach the cast, so it is turned into 0 first.
    if (!(x == x)) return 0;
    // The cap stays under the int32 limit of 2147483647, which lets metlvl still add 1 to the
    // result.
    if (x >= 2.0e9f) return 2000000000;
    if (x <= -2.0e9f) return -2000000000;
    return static_cast<int32_t>(x);
}

// Levels whose height is below the vertex of the quadratic have no real
// inverse; they take the vertex.
float quad_root(float aa, float bb, float cc, float z) {
    float arg = bb * bb - 4.0f * aa * (cc - z);
    if (arg < 0.0f) arg = 0.0f;
    // The larger root lies on the branch where height rises with level. With 30, -25, 5 and z =
    // 35, arg is 4225 and the result is (65 + 25) / 60 = 1.5.
    return (std::sqrt(arg) - bb) / (2.0f * aa);
}

}  // namespace

void metlvl(int32_t ngrd, float zdata, int32_t& nlvl, int32_t& ksfc, float& sfcl) {
    // Mean metres per hPa between 1013 hPa and the level: zph1 is indexed by hundreds of hPa, zph2
    // by tens. At 850 hPa the entry is zph1[7] = 9.75, so h = 163 * 9.75, about 1589 m.
    static const float zph1[9] = {17.98f, 14.73f, 13.09f, 11.98f, 11.15f,
                                  10.52f, 10.04f, 9.75f,  9.88f};
    static const float zph2[9] = {31.37f, 27.02f, 24.59f, 22.92f, 21.65f,
                                  20.66f, 19.83f, 19.13f, 18.51f};
    // Each row puts level 1 at 10 m (30 - 25 + 5, or 5 + 5 + 0). Later rows climb more slowly at
    // high k and so need more levels to reach the same deep top.
    static const float sets[5][3] = {{30, -25, 5}, {20, -15, 5}, {15, -5, 0}, {10, -10, 10}, {5, 5, 0}};

    // Largest data level count among the grids' first files.
    const int ng = std::min<int32_t>(ngrd, mgrd);
    nlvl = 0;
    int ref = ng >= 1 ? 1 : 0;
    for (int kg = 1; kg <= ng; ++kg) {
        // The strict comparison lets the lowest grid number win a tie, and ref then names the grid
        // whose heights are scanned.
        if (grid(kg, 1).nz > nlvl) {
            nlvl = grid(kg, 1).nz;
            ref = kg;
        }
    }
    nlvl = std::min<int32_t>(nlvl, mlvl);
    const int32_t z_flag = ref ? drec(ref, 1).z_flag : 0;
    out(FreeLine() << "Max number of input lvls: " << nlvl);
    out(FreeLine() << "Vertical coordinate flag: " << z_flag);

    // How many data levels reach the model top.
    float h = 0.0f, factor = 10.0f, p = 1013.0f;
    int k = 0;
    // A negative zdata skips the scan: k stays 0 and ll is at most 1, so a top of magnitude 10 m
    // or more takes the first quadratic.
    if (zdata >= 0.0f && nlvl > 0) {
        const mset& d = drec(ref, 1);
        // The spare header value is the second true latitude on grids of the
        // projection module; other grids carry the top of sigma data in it.
        const float top = is_wps_marker(grid(ref, 1).gbase) ? 0.0f : grid(ref, 1).dummy;
        for (k = 1;; ++k) {
            const float hv = d.height[k - 1];
            if (z_flag == 3) {
                h = hv;
            } else {
                if (z_flag == 1) {
                    p = (1013.0f - top) * hv + top;
                } else if (z_flag == 4) {
                    // The integer part of hv is a pressure offset and the fraction a sigma value:
                    // 10.5 gives t = 10 and p = 0.5 * 1013 + 10 = 516.5.
                    const float t = static_cast<float>(trunc_count(hv));
                    p = (k == 1) ? 1013.0f : (hv - t) * 1013.0f + t;
                } else {  // pressure (other codes are taken as pressure levels)
                    p = (k == 1) ? 1013.0f : hv;
                }
                if (p >= 100.0f) {
                    factor = zph1[std::min(trunc_count(p / 100.0f), 9) - 1];
                } else {
                    // Below 10 hPa the quotient truncates to 0; the lower bound of 1 keeps the
                    // index from becoming -1.
                    factor = zph2[std::clamp(trunc_count(p / 10.0f), 1, 9) - 1];
                }
                h = (1013.0f - p) * factor;
            }
            out(FreeLine() << "Input data level (k,ppp,zzz,dz): " << k << p << h << factor);
            if (h > zdata || k >= nlvl) break;
        }
    }
    // One level more than the first found above zdata, limited to those present: stopping at k =
    // 12 of 20 gives ll = 13.
    const int32_t ll = (k > 0) ? std::min(k + 1, nlvl) : std::min(1, nlvl);
    out(FreeLine() << "Input data required numb levels: " << ll << h);
    out(FreeLine() << "To read all data to height: " << zdata);

    // The first quadratic that needs more internal levels than the data
    // have below the top. A negative top also names the data's top; the
    // levels reach its magnitude all the same.
    const float ztop_abs = std::fabs(zdata);
    int i = 0;
    int32_t kk = 1;
    for (i = 0; i < 5; ++i) {
        const float aa = sets[i][0], bb = sets[i][1], cc = sets[i][2];
        const float arg = bb * bb - 4.0f * aa * (cc - ztop_abs);
        // Adding 1 to the truncated root puts the top level above the model top. For 10000 m the
        // first row gives a root of 18.67, so kk = 19, whose height is 10360 m.
        kk = (arg < 0.0f) ? 1 : trunc_count((std::sqrt(arg) - bb) / (2.0f * aa)) + 1;
        out(FreeLine() << "Grid loop (kk,ll,i): " << kk << ll << (i + 1));
        if (kk > ll) break;
    }
    // If no row exceeds ll the loop ends with i = 5. The last row is then used, and kk already
    // holds its count.
    if (i > 4) i = 4;
    zztokk.aa = sets[i][0];
    zztokk.bb = sets[i][1];
    zztokk.cc = sets[i][2];
    const float aa = zztokk.aa, bb = zztokk.bb, cc = zztokk.cc;
    nlvl = kk;
    // The square is formed in 64 bits because a saturated count near 2e9 would overflow int32.
    const float ztop = aa * static_cast<float>(static_cast<int64_t>(nlvl) * nlvl) +
                       bb * static_cast<float>(nlvl) + cc;
    out(FreeLine() << "Coefficients (aa,bb,cc): " << aa << bb << cc);
    out(FreeLine() << "Internal grid number of levels: " << nlvl);
    out(FreeLine() << "Valid to interpolation height : " << ztop);

    // Surface layer: the highest level at or below 75 m.
    const float arg = bb * bb - 4.0f * aa * (cc - 75.0f);
    // With the first row the root is (95 + 25) / 60 = 2 and sfcl is 75 m; the second row gives
    // 2.28, hence level 2 at 55 m.
    ksfc = (arg < 0.0f) ? 1 : trunc_count((std::sqrt(arg) - bb) / (2.0f * aa));
    sfcl = aa * static_cast<float>(ksfc * ksfc) + bb * static_cast<float>(ksfc) + cc;
    out(FreeLine() << "Index and top height of sfc layer: " << ksfc << sfcl);
}

// The work is done in read_file, which keeps what it reads in locals and assigns the level outputs
// after the last check. ret_code is set ahead of each step, so an early return leaves the number
// of the step that failed.
void read_zsg(const std::string& fname, int32_t iu, float& zmdl, Array<float>& zsg, int32_t nzm,
              int32_t& nlvl, int32_t& ksfc, float& sfcl, float& aa, float& bb, float& cc,
              int32_t& ret_code) {
    const std::string tf = trim(fname);
    std::string reason;
    std::vector<float> hgt;  // heights, hgt[k-1] for level k

    // Steps that read and check the file; false on the first failure with
    // ret_code and reason describing it.
    auto read_file = [&]() -> bool {
        ret_code = 1;
        reason = "File does not exist: " + fname;
        if (!file_exists(fname)) return false;
        ret_code = 2;
        reason = "Error opening file: " + fname;
        if (!open_text_in(iu, fname)) return false;

        ret_code = 3;
        int32_t line = 1;
        reason = "Error reading line" + fmt_i(line, 4) + " from file: " + tf;
        int32_t n = 0, s = 0;
        float z = 0.0f;
        if (list_read_status(iu, {&n, &s, &z}).status != ListStatus::ok) return false;

        // Counts and indices that could not describe levels end the run.
        if (n < 1 || n > mlvl) {
            out(FreeLine() << "*ERROR* read_zsg: number of levels" << n << " in file " << tf
                           << " outside 1 to" << mlvl);
            stop(900);
        }
        if (s < 1 || s > n) {
            out(FreeLine() << "*ERROR* read_zsg: surface layer index" << s << " outside levels 1 to"
                           << n << " in file " << tf);
            stop(900);
        }
        if (n > nzm) {
            // From here nlvl describes the file and not zsg, which is why the later blocks require
            // ret_code >= 0 before using it as an index limit.
            nlvl = n;
            reason = "Specified number of levels:" + fmt_i(n, 4) + " in file: " + tf +
                     " exceeds max allowable nzm=" + fmt_i(nzm, 4);
            ret_code = -1;
            return false;
        }

        ret_code = 4;
        std::string text;
        for (;;) {
            ++line;
            reason = "Error reading header: line" + fmt_i(line, 4) + " from file: " + tf;
            if (!read_line(iu, text)) return false;
            if (text.compare(0, 9, "ENDHEADER") == 0) break;
        }

        ret_code = 5;
        hgt.assign(static_cast<size_t>(n), 0.0f);
        for (int k = 1; k <= n; ++k) {
            ++line;
            reason = "Error reading data: line" + fmt_i(line, 4) + " from file: " + tf;
            if (list_read_status(iu, {&hgt[static_cast<size_t>(k - 1)]}).status != ListStatus::ok)
                return false;
        }

        ret_code = 6;
        for (int k = 1; k <= n; ++k) {
            const float hk = hgt[static_cast<size_t>(k - 1)];
            // Written as negations so that NaN fails too. Equal neighbours are refused because
            // ind_zsg divides by the difference of adjacent levels.
            if ((k == 1 && !(hk > 0.0f)) || (k > 1 && !(hk > hgt[static_cast<size_t>(k - 2)]))) {
                reason = "Bad value for height specified for level " + fmt_i(k, 4) + " : " +
                         fmt_g(hk, 15, 6);
                return false;
            }
        }
        // A top above the highest level keeps the divisor zmdl positive and the last sigma value
        // from going negative.
        if (!(z > hgt[static_cast<size_t>(n - 1)])) {
            out(FreeLine() << "*ERROR* read_zsg: model top" << z << " not above the highest level"
                           << hgt[static_cast<size_t>(n - 1)] << " in file " << tf);
            stop(900);
        }

        ret_code = 0;
        // ind_zsg recognises these values by its tests against -9999 and then searches zsg.
        aa = bb = cc = std::numeric_limits<float>::lowest();
        ksfc = s;
        sfcl = hgt[static_cast<size_t>(s - 1)];
        nlvl = n;
        zmdl = z;
        // An array that is already long enough is reused, so its extent can exceed nlvl; loops
        // over levels must stop at nlvl.
        if (zsg.extent(0) < n) zsg.allocate(n);
        // Relies on zmdl having just been set: 100 m under a top of 10000 m becomes 0.99.
        for (int k = 1; k <= n; ++k) zsg(k) = 1.0f - hgt[static_cast<size_t>(k - 1)] / zmdl;
        out(FreeLine() << "Read_zsg: Model levels as determined from file:" << tf);
        return true;
    };

    if (!read_file()) {
        out(FreeLine()
            << "Read_zsg: zsg model levels not changed because optional reading from file failed:");
        out(FreeLine() << trim(reason));
        // After a failure hgt may be empty or hold part of the file, so the listing's heights are
        // rebuilt from the unchanged zsg.
        if (ret_code >= 0 && nlvl <= nzm && nlvl >= 0 && zsg.extent(0) >= nlvl) {
            hgt.assign(static_cast<size_t>(nlvl), 0.0f);
            for (int k = 1; k <= nlvl; ++k) hgt[static_cast<size_t>(k - 1)] = (1.0f - zsg(k)) * zmdl;
        }
    }
    close_unit(iu);

    if (ret_code >= 0 && nlvl <= nzm && nlvl >= 0 && zsg.extent(0) >= nlvl) {
        out(" Number of levels: " + fmt_i(nlvl, 4));
        out(" Sfc layer index ksfc: " + fmt_i(ksfc, 4));
        out(" Model top zmdl: " + fmt_g(zmdl, 15, 6));
        out(" Sfc layer top: " + fmt_g(sfcl, 15, 6));
        out(" " + fmt_a(" Level ", 8) + fmt_a(" Height (m AGL)", 15) + fmt_a(" z-sigma (ZSG)  ", 15));
        for (int k = 1; k <= nlvl; ++k)
            out(" " + fmt_i(k, 8) + fmt_g(hgt[static_cast<size_t>(k - 1)], 15, 6) +
                fmt_g(zsg(k), 15, 6));
    }
}

void ind_zsg(float zmdl, const Array<float>& zsg, int32_t nlvl, float zt, float& zx, float aa,
             float bb, float cc, int32_t vcoord) {
    if (vcoord == 1) {
        // Converts sigma to height; positions at or below the ground (zt of 1 or more) count as
        // height 0.
        const float z = (zt < 1.0f) ? (1.0f - zt) * zmdl : 0.0f;
        if (!(aa < -9999.0f)) {
            zx = quad_root(aa, bb, cc, z);
            return;
        }
        if (!(bb < -9999.0f) || !(cc < -9999.0f)) {
            const std::string msg =
                "In ind_zsg, either all of AA, BB, CC need to be set, or none. Stop.";
            out(FreeLine() << msg);
            stop(msg);
        }
        if (nlvl < 1) stop("ind_zsg: no internal levels");
        int k = 1;
        while (k < nlvl && !((1.0f - zsg(k)) * zmdl > z)) ++k;
        const float zk = (1.0f - zsg(k)) * zmdl;
        if (k == 1) {
            // Below level 1 the index runs from 0.5 at the ground to 1 at the level: 5 m under a
            // first level of 10 m gives 0.75.
            zx = 0.5f * z / zk + 0.5f;
        } else {
            const float zb = (1.0f - zsg(k - 1)) * zmdl;
            // Between 10 m and 75 m, a height of 42.5 m gives 1 + 32.5 / 65 = 1.5. Above the
            // highest level k stays at nlvl and the last interval is extended, so zx exceeds nlvl.
            zx = static_cast<float>(k - 1) + (z - zb) / (zk - zb);
        }
        return;
    }

    // WRF eta levels.
    if (nlvl < 1) stop("ind_zsg: no internal levels");
    // With a single level the ground (eta 1) stands in for the missing
    // second level's spacing.
    const float step1 = (nlvl >= 2) ? zsg(2) - zsg(1) : zsg(1) - 1.0f;
    // The sign lets one search serve eta values that fall with height as well as values that rise.
    const float s = (step1 >= 0.0f) ? 1.0f : -1.0f;
    int k = 1;
    while (k < nlvl && !(s * zsg(k) > s * zt)) ++k;
    if (k == 1) {
        // Levels at 0.99 and 0.97 give step1 = -0.02, so zt = 0.995 yields 1 - 0.25 = 0.75. The
        // result is held at 0.5 for positions further down.
        zx = std::max(0.5f, 1.0f - (zsg(1) - zt) / step1);
    } else {
        zx = static_cast<float>(k - 1) + (zt - zsg(k - 1)) / (zsg(k) - zsg(k - 1));
    }
}

}  // namespace karv
