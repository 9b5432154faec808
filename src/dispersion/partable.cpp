#include "dispersion/partable.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/stop.h"
#include "common/streams.h"

namespace karv {

namespace {

// One column: its two accepted names, the blanks before the field and the
// field's layout (fixed point fW.D, or general gW.D).
struct Column {
    const char* upper;
    const char* lower;
    int blanks;
    char kind;  // 'f' or 'g'
    int w, d;
};

// Index of each column's value in the row of values below.
enum Col {
    cTIME, cINDX, cLONG, cLATI, cZAGL, cZSFC, cSIGW, cTLGR, cICDX, cTEMP, cTEMZ, cPRES, cSAMT, cFOOT,
    cSHTF, cWHTF, cTCLD, cDMAS, cDENS, cRHFR, cSPHU, cSOLW, cLCLD, cZLOC, cDSWF, cWOUT, cMLHT, cRAIN,
    cCRAI, cZFX1, cPTYP, kColumns
};

constexpr std::array<Column, kColumns> kTable = {{
    {"TIME", "time", 1, 'f', 10, 0}, {"INDX", "indx", 1, 'f', 8, 0},  {"LONG", "long", 1, 'f', 10, 4},
    {"LATI", "lati", 1, 'f', 10, 4}, {"ZAGL", "zagl", 1, 'f', 10, 4}, {"ZSFC", "zsfc", 1, 'f', 10, 4},
    {"SIGW", "sigw", 1, 'f', 10, 3}, {"TLGR", "tlgr", 1, 'f', 13, 4}, {"ICDX", "icdx", 3, 'f', 2, 0},
    {"TEMP", "temp", 1, 'f', 9, 2},  {"TEMZ", "temz", 1, 'f', 9, 2},  {"PRES", "pres", 1, 'f', 9, 2},
    {"SAMT", "samt", 1, 'f', 9, 4},  {"FOOT", "foot", 1, 'f', 12, 7}, {"SHTF", "shtf", 1, 'f', 9, 2},
    {"WHTF", "whtf", 1, 'f', 9, 2},  {"TCLD", "tcld", 1, 'f', 12, 7}, {"DMAS", "dmas", 1, 'f', 16, 3},
    {"DENS", "dens", 1, 'f', 8, 5},  {"RHFR", "rhfr", 1, 'f', 8, 5},  {"SPHU", "sphu", 1, 'f', 13, 10},
    {"SOLW", "solw", 1, 'f', 12, 5}, {"LCLD", "lcld", 1, 'f', 12, 7}, {"ZLOC", "zloc", 1, 'f', 9, 2},
    {"DSWF", "dswf", 1, 'f', 10, 2}, {"WOUT", "wout", 1, 'f', 12, 6}, {"MLHT", "mlht", 1, 'f', 12, 2},
    {"RAIN", "rain", 1, 'g', 11, 4}, {"CRAI", "crai", 1, 'g', 11, 4}, {"ZFX1", "zcfx", 1, 'f', 9, 2},
    {"PTYP", "ptyp", 1, 'f', 8, 0},
}};

// The column of a name in either of its two forms, or -1.
int find_column(const std::string& name) {
    for (int c = 0; c < kColumns; ++c)
        if (name == kTable[c].upper || name == kTable[c].lower) return c;
    return -1;
}

}  // namespace

bool table_column(int32_t ivmax, const std::vector<std::string>& varsiwant, const std::string& upper) {
    const int want = find_column(upper);
    const int32_t n = std::max<int32_t>(0, std::min<int32_t>(ivmax, static_cast<int32_t>(varsiwant.size())));
    for (int32_t iv = 0; iv < n; ++iv)
        if (want >= 0 && find_column(varsiwant[static_cast<size_t>(iv)]) == want) return true;
    return false;
}

void output(int32_t ifiln, int32_t ivmax, const std::vector<std::string>& varsiwant, int32_t /*nturb*/,
            int32_t ietim, int32_t kp, int32_t icndx, float xout, float yout, float zout, float zsfc,
            float sigmaw, float temp, float sampttcum, float footcum, float swf, float wwout,
            float zmlavg, float rain, float crai, float zfxcum, float shtf, float whtf, float tcld,
            float dmasswt, float tlgr, float denslocal, float rhfr, float sphu, float solw, float lcld,
            float zlocnext, float preslocal, float templocal, int32_t ptyp) {
    // Every value is a 4-byte real before it is formatted, the counts too.
    std::array<float, kColumns> val{};
    val[cTIME] = static_cast<float>(ietim);
    val[cINDX] = static_cast<float>(kp);
    val[cLONG] = xout;
    val[cLATI] = yout;
    val[cZAGL] = zout;
    val[cZSFC] = zsfc;
    val[cSIGW] = sigmaw;
    val[cTLGR] = tlgr;
    val[cICDX] = static_cast<float>(icndx);
    val[cTEMP] = temp;
    val[cTEMZ] = templocal;
    val[cPRES] = preslocal;
    val[cSAMT] = sampttcum;
    val[cFOOT] = footcum;
    val[cSHTF] = shtf;
    val[cWHTF] = whtf;
    val[cTCLD] = tcld;
    val[cDMAS] = dmasswt;
    val[cDENS] = denslocal;
    val[cRHFR] = rhfr;
    val[cSPHU] = sphu;
    val[cSOLW] = solw;
    val[cLCLD] = lcld;
    val[cZLOC] = zlocnext;
    val[cDSWF] = swf;
    val[cWOUT] = wwout;
    val[cMLHT] = zmlavg;
    val[cRAIN] = rain;
    val[cCRAI] = crai;
    val[cZFX1] = zfxcum;
    val[cPTYP] = static_cast<float>(ptyp);

    // The columns of the names, found again only when the names change;
    // every name is checked before anything is written: a bad one writes no row.
    const int32_t n = std::max<int32_t>(0, std::min<int32_t>(ivmax, static_cast<int32_t>(varsiwant.size())));
    thread_local std::vector<std::string> names;
    thread_local std::vector<int> cols;
    if (!std::equal(varsiwant.begin(), varsiwant.begin() + n, names.begin(), names.end())) {
        names.clear();
        cols.clear();
        for (int32_t iv = 0; iv < n; ++iv) {
            const std::string& name = varsiwant[static_cast<size_t>(iv)];
            const int c = find_column(name);
            if (c < 0) {
                names.clear();
                cols.clear();
                const std::string text = "Weird variable in VARSIWANT(SETUP.CFG):  " + pad(name, 4);
                write_line(kStdout, FreeLine() << text);
                stop(text);
            }
            names.push_back(name);
            cols.push_back(c);
        }
    }

    // One row string for the whole run: no allocation once it has grown.
    thread_local std::string row;
    row.clear();
    for (const int c : cols) {
        const Column& col = kTable[static_cast<size_t>(c)];
        row.append(static_cast<size_t>(col.blanks), ' ');
        const float v = val[static_cast<size_t>(c)];
        if (col.kind == 'g') append_g(row, v, col.w, col.d);
        else append_f(row, static_cast<double>(v), col.w, col.d);
    }
    write_line(ifiln, row);
}

}  // namespace karv
