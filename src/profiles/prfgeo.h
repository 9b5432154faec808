// Remapping of one GEOS data column onto the internal levels: pressure,
// temperature and humidity on the instantaneous levels, winds and vertical
// motion on the time-averaged levels.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "common/array.h"
#include "profiles/prfcol.h"

namespace karv {

// The three extra GEOS data columns arrive in in.e, in.h, in.x (zoraq, ap,
// azort); fills pp, uu, vv, ww, tt, zz, rh, den, aa of `out` (aa is the
// virtual temperature with qflg). Writes back p0 and ap0 when pflg is false;
// zsfc is read only.
void prfgeo(bool vmix, bool tken, bool velv, bool zflg, bool qflg, bool uflg, bool tflg,
            bool pflg, bool dzdt, float& zsfc, float& p0, float u0, float v0, float t0, float z0,
            float& ap0, int32_t nz, const column_data& in, int32_t nl, float zmdl,
            const Array<float>& zsg, column_levels& out);

// Counters kept for the run: calls, print calls, extrapolation notices.
struct prfgeo_save_t {
    int32_t icall = 0, iprint = 0, kflag = 0;
};
extern prfgeo_save_t prfgeo_save;

}  // namespace karv

// The fixed layouts of the GEOS and WRF column dumps in the second message
// file (ZKTmessage).
namespace karv::prfdump {

// A label line: the first label right-aligned in 5 columns, each further
// one in 15.
std::string labels(std::initializer_list<const char*> names);
// A row: the level number in 5 columns (five blanks when k < 0), then
// `blank_fields` empty fields of 15 blanks, then each value in the general
// layout of width 15 with 6 significant digits.
std::string row(int32_t k, std::initializer_list<float> vals, int blank_fields = 0);
// Label followed by T or F right-aligned in 10 columns.
std::string flag(const char* label, bool v);
// Label followed by the value in the general layout of width 15.
std::string value(const char* label, float v);
// The value lines of the surface values common to both column kinds:
// "zsfc=", "p0 =", "t0=", "tv (tbot)=", "rh (rbot)=", "u0=", "v0=", "zbot=".
void surface(float zsfc, float p0, float t0, float tv0, float rh0, float u0, float v0);
// Writes a line to the second message file when it is open.
void put(const std::string& line);

}  // namespace karv::prfdump
