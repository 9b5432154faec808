#include "run/program/lagset.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "common/format.h"
#include "common/listread.h"
#include "common/stop.h"
#include "common/streams.h"
#include "mapproj/cmapf.h"
#include "metinput/wrfeta.h"
#include "run/program/startup.h"
#include "run/program/startup_adv.h"

namespace karv {

namespace {

constexpr int32_t kNoInt = std::numeric_limits<int32_t>::min();
constexpr float kNoReal = std::numeric_limits<float>::lowest();
const std::string kNoText = "\x01";

void message(const std::string& line) { write_line(funits::kMessage, line); }

[[noreturn]] void refuse(const std::string& text) {
    write_line(kStdout, FreeLine() << text);
    stop(900);
}

// One free-form read of LAGSET.CFG. The file has no defaults: a value that
// a slash or an empty field leaves unset refuses the sampler.
void read_values(int32_t n, const char* what, std::vector<float*> reals, std::vector<int32_t*> ints,
                 std::string* text = nullptr) {
    std::vector<ListItem> items;
    for (float* r : reals) {
        *r = kNoReal;
        items.emplace_back(r);
    }
    for (int32_t* i : ints) {
        *i = kNoInt;
        items.emplace_back(i);
    }
    if (text) {
        *text = kNoText;
        items.emplace_back(text);
    }
    list_read(funits::kLagset, items);
    bool missing = false;
    for (float* r : reals) missing = missing || *r == kNoReal;
    for (int32_t* i : ints) missing = missing || *i == kNoInt;
    if (text) missing = missing || *text == kNoText;
    if (missing) refuse("*ERROR* main: LAGSET.CFG sampler " + std::to_string(n) + ": " + what + " incomplete");
    for (float* r : reals)
        if (!std::isfinite(*r))
            refuse("*ERROR* main: LAGSET.CFG sampler " + std::to_string(n) + ": " + what +
                   " not a finite number - " + num_text(*r));
}

void read_sampler(int32_t n, lset& l) {
    read_values(n, "release point", {&l.rlat, &l.rlon, &l.rlvl}, {});
    read_values(n, "wind", {&l.wdir, &l.wspd}, {});
    read_values(n, "release time", {}, {&l.ryr, &l.rmo, &l.rda, &l.rhr, &l.rmn});
    read_values(n, "sampling start", {}, {&l.syr, &l.smo, &l.sda, &l.shr, &l.smn});
    read_values(n, "averaging time", {}, {&l.avrg});
    read_values(n, "output interval", {}, {&l.disk});
    read_values(n, "file name", {}, {}, &l.file);
    // Negative intervals would run the windows and the output times the wrong way.
    if (l.avrg < 0 || l.disk < 0)
        refuse("*ERROR* main: LAGSET.CFG sampler " + std::to_string(n) +
               ": averaging time and output interval must not be negative");
}

// The output file of sampler n (1..9) and its first output time, one
// interval after the sampling start in the run's direction.
void open_output(RunState& s, int32_t n, lset& l) {
    if (n <= 9) {
        const std::string name = trim(l.file);
        if (!open_text_out(funits::kLagset + n, name)) refuse("*ERROR* main: cannot create sampler file " + name);
        name_unit(funits::kLagset + n, "lagout", "sampler file");
        l.sacm += s.back ? -l.disk : l.disk;
        return;
    }
    message(FreeLine() << "WARNING main: exceed max files for lagrangian samplers");
    message(FreeLine() << "NO DISK OUTPUT for sampler numbers " << n << " and greater");
    l.disk = 999999;
    l.sacm = 0;
}

bool off_grid(const gset& g, float xp, float yp) {
    return xp < 1.0f || xp > static_cast<float>(g.nx) || yp < 1.0f || yp > static_cast<float>(g.ny);
}

void set_up(RunState& s, int32_t n, lset& l) {
    read_sampler(n, l);
    l.racm = tm2min(l.ryr, l.rmo, l.rda, l.rhr, l.rmn);
    l.sacm = tm2min(l.syr, l.smo, l.sda, l.shr, l.smn);
    open_output(s, n, l);

    s.kg = 1;
    s.kt = 1;
    source_position(1, l.rlat, l.rlon, l.xp, l.yp);
    l.kg = 1;
    const gset& g1 = grid(1, 1);
    if (off_grid(g1, l.xp, l.yp) && !g1.gbldat) {
        message(FreeLine() << "WARNING main: lagrangian release point off grid");
        message(FreeLine() << "Position:" << l.rlat << l.rlon);
        message(FreeLine() << "Grid Loc:" << l.xp << l.yp);
        l.racm = 0;
    }

    float xtmp = l.xp, ytmp = l.yp, ztmp = 1.0f;
    int32_t kgrid = l.kg;
    const int32_t vcoord = s.opt.vcoord;
    if (prepare_advect(s, xtmp, ytmp, ztmp, kgrid) != 0) {
        message(FreeLine() << "WARNING main: lagrangian release point n=" << n << " has nonzero advpnt return code");
        if (vcoord == 2) {
            message(FreeLine() << " disabling this point");
            l.racm = 0;
            return;
        }
        message(FreeLine() << " proceeding with zero terrain for this point");
        s.meto.zter = 0.0f;
    }

    const int32_t kg0 = l.kg;
    l.kg = kgrid;
    if (kgrid != kg0 && kgrid != 0) source_position(kgrid, l.rlat, l.rlon, l.xp, l.yp);

    const float zter = s.meto.zter;
    if (s.opt.kmsl == 1) l.rlvl = std::max(0.0f, l.rlvl - zter);
    if (vcoord == 2) {
        Array<float> alt0(s.nlvl);
        for (int32_t k = 1; k <= s.nlvl; ++k) alt0(k) = s.metz(k).alt0prev;
        agl2eta(l.rlvl, l.zp, s.meto.muprev, alt0, s.zsg, s.nlvl, s.zsg_full, s.dzsg_full, s.zlvls, s.zfull, true);
    } else {
        l.zp = 1.0f - l.rlvl / (s.zmdl - zter);
    }

    // An element off every grid has no grid distances to scale a wind by.
    if ((l.wdir != 0.0f || l.wspd != 0.0f) && kgrid != 0)
        prescribed_wind(grid(kgrid, s.kt), l.rlat, l.rlon, l.wdir, l.wspd, s.meto.gdisx, s.meto.gdisy, s.meto.uvel,
                        s.meto.vvel);
}

}  // namespace

void prescribed_wind(const gset& g, float rlat, float rlon, float wdir, float wspd, float gdisx, float gdisy,
                     float& uvel, float& vvel) {
    const float ue = 60.0f * wspd * std::sin(wdir / 57.29578f) / gdisx;
    const float vn = 60.0f * wspd * std::cos(wdir / 57.29578f) / gdisy;
    if (g.latlon) {
        uvel = ue;
        vvel = vn;
        return;
    }
    if (is_wps_marker(g.gbase)) {
        write_line(kStdout, FreeLine() << "unsupported cc2gxy for wps projection");
        stop(std::string("unsupported cc2gxy for wps projection"));
    }
    double enx = 0.0, eny = 0.0, enz = 0.0;
    cpolll_pelda(g.gbase, rlat, rlon, enx, eny, enz);
    const double len = std::hypot(enx, eny);
    // At a pole north has no direction on the grid: the components are
    // taken as they are.
    float xn = 0.0f, yn = 1.0f;
    if (len > 1.0e-10) {
        xn = static_cast<float>(enx / len);
        yn = static_cast<float>(eny / len);
    }
    uvel = yn * ue + xn * vn;
    vvel = yn * vn - xn * ue;
}

void lagset(RunState& s) {
    s.numlag = 0;
    if (!file_exists("LAGSET.CFG")) {
        s.lagsam = false;
        return;
    }
    s.lagsam = true;
    if (!open_text_in(funits::kLagset, "LAGSET.CFG")) refuse("*ERROR* main: cannot open LAGSET.CFG");
    list_read_v(funits::kLagset, s.numlag);
    if (s.numlag < 0) refuse("*ERROR* main: LAGSET.CFG sampler count must not be negative: " + std::to_string(s.numlag));
    alloc_group("Lagrangian sampling initialization", [&] { s.lags.allocate(s.numlag); });
    for (int32_t n = 1; n <= s.numlag; ++n) set_up(s, n, s.lags(n));
    message(FreeLine() << " NOTICE   main: configured for lagrangian sampling - " << s.numlag);
    close_unit(funits::kLagset);
}

}  // namespace karv
