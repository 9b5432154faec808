#include "run/options.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "common/defgrid.h"
#include "common/format.h"
#include "common/listread.h"
#include "common/metval.h"
#include "common/namelist.h"
#include "common/stop.h"
#include "common/streams.h"

namespace karv {

Options::Options() : varsiwant(kMaxVarsiwant, "    ") {
    varsiwant[0] = "TIME";
    varsiwant[1] = "INDX";
    varsiwant[2] = "LONG";
    varsiwant[3] = "LATI";
    varsiwant[4] = "ZAGL";
}

namespace {

// How a key is held: integer, real, 80-character text, the 4-character
// list, or one of the two time scales of the shared block.
enum class Kind { i, r, t, list, vscale, hscale };

struct KeyDef {
    const char* key;
    Kind kind;
    int32_t Options::*ip = nullptr;
    float Options::*rp = nullptr;
    std::string Options::*tp = nullptr;
};

KeyDef I(const char* k, int32_t Options::*p) { return {k, Kind::i, p, nullptr, nullptr}; }
KeyDef R(const char* k, float Options::*p) { return {k, Kind::r, nullptr, p, nullptr}; }
KeyDef T(const char* k, std::string Options::*p) { return {k, Kind::t, nullptr, nullptr, p}; }
KeyDef S(const char* k, Kind kind) { return {k, kind, nullptr, nullptr, nullptr}; }

// The eighty keys in key order.
const std::vector<KeyDef>& keys() {
    static const std::vector<KeyDef> table = {
        I("initd", &Options::initd),       I("khmax", &Options::khmax),
        I("numpar", &Options::numpar),     I("maxpar", &Options::maxpar),
        I("maxdim", &Options::maxdim),     R("qcycle", &Options::qcycle),
        R("p10f", &Options::p10f),         I("kmixd", &Options::kmixd),
        I("kmix0", &Options::kmix0),       R("frme", &Options::frme),
        R("frmr", &Options::frmr),         I("krnd", &Options::krnd),
        R("delt", &Options::delt),         I("kdef", &Options::kdef),
        R("tkerd", &Options::tkerd),       R("tkern", &Options::tkern),
        I("ndump", &Options::ndump),       I("ncycl", &Options::ncycl),
        R("tratio", &Options::tratio),     I("isot", &Options::isot),
        I("mgmin", &Options::mgmin),       I("kmsl", &Options::kmsl),
        I("nstr", &Options::nstr),         I("mhrs", &Options::mhrs),
        I("nver", &Options::nver),         I("cpack", &Options::cpack),
        I("cmass", &Options::cmass),       I("ichem", &Options::ichem),
        T("efile", &Options::efile),       S("vscale", Kind::vscale),
        I("tout", &Options::tout),         I("tm_pres", &Options::tm_pres),
        I("tm_tpot", &Options::tm_tpot),   I("tm_tamb", &Options::tm_tamb),
        I("tm_rain", &Options::tm_rain),   I("tm_mixd", &Options::tm_mixd),
        I("tm_terr", &Options::tm_terr),   S("hscale", Kind::hscale),
        I("tm_dswf", &Options::tm_dswf),   I("tm_relh", &Options::tm_relh),
        R("dxf", &Options::dxf),           R("dyf", &Options::dyf),
        R("dzf", &Options::dzf),           T("pinpf", &Options::pinpf),
        T("poutf", &Options::poutf),       I("ninit", &Options::ninit),
        I("kagl", &Options::kagl),         I("kpuff", &Options::kpuff),
        I("kblt", &Options::kblt),         I("kzmix", &Options::kzmix),
        R("tvmix", &Options::tvmix),       I("kbls", &Options::kbls),
        I("conage", &Options::conage),     I("kspl", &Options::kspl),
        R("frhs", &Options::frhs),         R("frvs", &Options::frvs),
        R("frts", &Options::frts),         R("frhmax", &Options::frhmax),
        R("splitf", &Options::splitf),     I("random", &Options::random),
        R("tlfrac", &Options::tlfrac),     R("outdt", &Options::outdt),
        I("nturb", &Options::nturb),       R("veght", &Options::veght),
        R("outfrac", &Options::outfrac),   I("zicontroltf", &Options::zicontroltf),
        I("iconvect", &Options::iconvect), I("winderrtf", &Options::winderrtf),
        I("ivmax", &Options::ivmax),       R("umaxi", &Options::umaxi),
        S("varsiwant", Kind::list),        I("vcoord", &Options::vcoord),
        R("minplon", &Options::minplon),   R("minplat", &Options::minplat),
        R("maxplon", &Options::maxplon),   R("maxplat", &Options::maxplat),
        R("mindveg", &Options::mindveg),   R("dyn_fac", &Options::dyn_fac),
        I("pctveght", &Options::pctveght), I("hroutmin", &Options::hroutmin),
    };
    return table;
}

const KeyDef* find_key(const std::string& key) {
    for (const KeyDef& k : keys())
        if (key == k.key) return &k;
    return nullptr;
}

[[noreturn]] void setup_error(const std::string& path, const std::string& detail) {
    stop("*ERROR* main: namelist file " + rtrim(path) + " - " + detail);
}

// Stores one item of the group into its option; the texts are cut to their
// lengths once the whole group is stored.
void apply_item(const NamelistItem& it, Options& opt, const std::string& path) {
    const KeyDef* k = find_key(it.key);
    if (!k) setup_error(path, "unknown key '" + it.key + "'");
    std::vector<ListItem> targets;
    switch (k->kind) {
    case Kind::i: targets.emplace_back(&(opt.*(k->ip))); break;
    case Kind::r: targets.emplace_back(&(opt.*(k->rp))); break;
    case Kind::vscale: targets.emplace_back(&stblen.vscale); break;
    case Kind::hscale: targets.emplace_back(&stblen.hscale); break;
    case Kind::t: targets.emplace_back(&(opt.*(k->tp))); break;
    case Kind::list:
        for (std::string& v : opt.varsiwant) targets.emplace_back(&v);
        break;
    }
    std::string error;
    if (!nl_store(it, targets, error)) setup_error(path, error);
}

// A text between single quotes, without its trailing blanks.
std::string quote_text(const std::string& s) { return nl_quote(rtrim(s)); }

bool all_stars(const std::string& s) { return !s.empty() && s.find_first_not_of('*') == std::string::npos; }

// Integer field of width w that widens rather than overflow: CONC.CFG must
// read back as SETUP.CFG.
std::string iw(int32_t v, int w) {
    std::string s = fmt_i(v, w);
    while (all_stars(s) && w < 24) s = fmt_i(v, ++w);
    return s;
}

// Fixed-point field Fw.d that widens rather than overflow.
std::string fw(float v, int w, int d) {
    std::string s = fmt_f(v, w, d);
    while (all_stars(s) && w < 64) s = fmt_f(v, ++w, d);
    if (all_stars(s)) s = num_text(v);
    return s;
}

// I1 up to 9, I2 up to 99, ... : the width of the first bound the value
// does not exceed.
std::string iw_bounded(int32_t v, int max_width) {
    int32_t bound = 9;
    for (int w = 1; w < max_width; ++w, bound = bound * 10 + 9)
        if (v <= bound) return iw(v, w);
    return iw(v, max_width);
}

std::string int_text(int32_t v) { return trim(fmt_i(v, 12)); }

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The value of a real key (the two time scales live in their shared block).
const float* real_value(const KeyDef& k, const Options& opt) {
    switch (k.kind) {
    case Kind::r: return &(opt.*(k.rp));
    case Kind::vscale: return &stblen.vscale;
    case Kind::hscale: return &stblen.hscale;
    default: return nullptr;
    }
}

}  // namespace

std::string input_path_problem(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::string() : std::string("cannot be read: ") + std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "is a directory, not a file";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    return std::string();
}

const std::vector<std::string>& option_keys() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const KeyDef& k : keys()) v.push_back(k.key);
        return v;
    }();
    return names;
}

void job_suffix(int argc, char** argv, std::string& fname, int32_t& klen) {
    const std::string arg = argc > 1 && argv[1] ? std::string(argv[1]) : std::string();
    // The suffix is the argument up to its first blank; "CONTROL." and
    // "MESSAGE." before it must leave the name within 80 characters.
    const size_t end = arg.find(' ');
    if ((end == std::string::npos ? arg.size() : end) > 72) {
        write_line(kStdout, FreeLine() << "*ERROR* main: the job suffix is longer than the 72 characters its file "
                                          "names leave room for - "
                                       << arg.substr(0, end));
        stop(900);
    }
    fname = arg.substr(0, 80);
    const std::string text = pad(fname, 80);
    const size_t blank = text.find(' ');
    klen = blank == std::string::npos ? -1 : static_cast<int32_t>(blank);
    if (klen > 0 && fname.substr(0, klen).find('/') != std::string::npos) {
        write_line(kStdout, FreeLine() << "*ERROR* main: the job suffix names files in the working "
                                          "directory and must not hold '/' - "
                                       << fname.substr(0, klen));
        stop(900);
    }
}

void open_message_file(int32_t klen, const std::string& fname) {
    const std::string name = klen > 0 ? "MESSAGE." + fname.substr(0, klen) : "MESSAGE";
    if (!open_text_out(funits::kMessage, name)) {
        write_line(kStdout, FreeLine() << "*ERROR* main: cannot create the message file " << name);
        stop(900);
    }
    name_unit(funits::kMessage, "main", "message file");
}

void write_banner(int32_t klen, const std::string& fname) {
    write_line(kStdout, FreeLine() << std::string(kProductName) + kVersionLabel << " - Initialization "
                                   << (klen > 0 ? fname.substr(0, klen) : std::string()));
}

void set_option_defaults(Options& opt, mark& flag) {
    flag = mark{};
    opt = Options{};
    stblen.vscale = 200.0f;
    stblen.hscale = 10800.0f;
}

std::string setup_file_name(int32_t klen, const std::string& fname) {
    if (klen > 0) return ("SETUP." + fname.substr(0, klen)).substr(0, 80);
    return "SETUP.CFG";
}

bool read_setup(const std::string& path, Options& opt) {
    // Present but not readable is an error, not a missing file.
    const std::string problem = input_path_problem(path);
    if (!problem.empty()) setup_error(path, problem);
    if (!file_exists(path)) return false;
    if (!open_text_in(funits::kConfig, path)) setup_error(path, std::string("cannot be opened: ") + std::strerror(errno));
    std::string text, line;
    while (read_line(funits::kConfig, line)) {
        text += line;
        text += '\n';
    }
    close_unit(funits::kConfig);

    NamelistGroup group;
    std::string error;
    if (!parse_namelist(text, group, error)) setup_error(path, error);
    if (group.name != "setup") setup_error(path, "the first group is &" + group.name + ", not &SETUP");
    if (!group.ended) setup_error(path, "the file ends before the closing / of &SETUP");
    for (const NamelistItem& it : group.items) apply_item(it, opt, path);
    for (std::string* t : {&opt.efile, &opt.pinpf, &opt.poutf}) *t = rtrim(t->substr(0, 80));
    for (std::string& v : opt.varsiwant) v = pad(v.substr(0, 4), 4);

    write_line(kStdout, FreeLine() << " NOTICE   main: using namelist file - " << pad(path, 80));
    return true;
}

void check_options(Options& opt) {
    if (opt.ivmax > kMaxVarsiwant) stop("Too many output vars (IVMAX) in SETUP.CFG!");
    if (opt.ivmax < 0) {
        write_line(kStdout, FreeLine() << "*ERROR*  main: IVMAX in SETUP.CFG must not be negative - " << opt.ivmax);
        stop(900);
    }
    if (opt.ichem == 5 || opt.ichem == 7) {
        if (opt.initd != 0) {
            write_line(kStdout, " NOTICE   main: Probability deposition requires INITD=0");
            write_line(kStdout, " Configuration corrected, continuing ...");
            opt.initd = 0;
        }
        if (opt.maxdim != 1) {
            write_line(kStdout, " *ERROR*  main: Probability deposition requires MAXDIM=1");
            write_line(kStdout, " Configuration not corrected ...");
            stop(900);
        }
    }
    // After the probability-deposition check, whose own message covers
    // maxdim 0 and below with ichem 5 or 7.
    if (opt.maxdim < 1) {
        write_line(kStdout, FreeLine() << "*ERROR*  main: MAXDIM in SETUP.CFG must be at least 1 - " << opt.maxdim);
        stop(900);
    }
    // Counts, time-scale factors and options the run cannot go on with.
    const auto refuse = [](const std::string& what, const std::string& value) {
        write_line(kStdout, FreeLine() << "*ERROR*  main: " + what + " in SETUP.CFG - " + value);
        stop(900);
    };
    // Every real option enters the arithmetic somewhere: none may be NaN or infinite.
    for (const KeyDef& k : keys())
        if (const float* v = real_value(k, opt); v && !std::isfinite(*v))
            refuse(upper(k.key) + " must be a finite number", num_text(*v));
    // numpar 0 releases nothing from the point sources (a run fed from a particle file).
    if (opt.numpar < 0) refuse("NUMPAR must not be negative", int_text(opt.numpar));
    if (opt.maxpar < 1) refuse("MAXPAR must be at least 1", int_text(opt.maxpar));
    if (!(opt.tlfrac > 0.0f)) refuse("TLFRAC must be above 0", num_text(opt.tlfrac));
    // The step and the advection's sub-step count divide by it.
    if (!(opt.tratio > 0.0f)) refuse("TRATIO must be above 0", num_text(opt.tratio));
    if (!(stblen.vscale > 0.0f)) refuse("VSCALE must be above 0", num_text(stblen.vscale));
    if (!(stblen.hscale > 0.0f)) refuse("HSCALE must be above 0", num_text(stblen.hscale));
    if (opt.ichem < 0 || opt.ichem > 7) refuse("ICHEM must be 0 to 7", int_text(opt.ichem));
    // A negative factor makes the dust threshold velocity negative: dust rises with no wind.
    if (opt.ichem == 3 && opt.p10f < 0.0f) refuse("P10F must not be negative with ICHEM=3", num_text(opt.p10f));
    if (opt.vcoord != 1 && opt.vcoord != 2) refuse("VCOORD must be 1 or 2", int_text(opt.vcoord));
    if (opt.kmsl != 0 && opt.kmsl != 1) {
        write_line(kStdout, "WARNING main: BL fraction height not valid in concentration run");
        opt.kmsl = 0;
    }
    if (opt.splitf < 0.0f) opt.splitf = -1.0f;
    if (opt.kmix0 > 998) opt.kmix0 = 999;
    if (opt.kmix0 < -998) opt.kmix0 = -999;
    if (opt.kmix0 == 0) opt.kmix0 = 1;
    if (opt.kmixd < 0) opt.kmixd = 0;
    if (opt.kmixd > 9998) opt.kmixd = 9999;
    if (opt.kzmix < 0) opt.kzmix = 0;
    if (opt.kzmix > 2) opt.kzmix = 3;

    // Turbulence presets: kbls, kdef, kzmix, kblt, kmixd (-1 = unchanged).
    struct Preset {
        int32_t isot, kbls, kdef, kzmix, kblt, kmixd;
    };
    static const Preset presets[] = {
        {0, 1, 1, 1, 1, -1}, {1, 1, 0, 0, 2, -1}, {2, 2, 0, 0, 2, -1}, {3, 1, 1, 0, 1, -1},
        {4, -1, -1, -1, 3, -1}, {5, -1, -1, -1, 3, 2}, {6, -1, -1, -1, 4, -1},
    };
    if (opt.isot != -99) {
        for (const Preset& p : presets) {
            if (p.isot != opt.isot) continue;
            if (p.kbls >= 0) opt.kbls = p.kbls;
            if (p.kdef >= 0) opt.kdef = p.kdef;
            if (p.kzmix >= 0) opt.kzmix = p.kzmix;
            if (p.kblt >= 0) opt.kblt = p.kblt;
            if (p.kmixd >= 0) opt.kmixd = p.kmixd;
        }
        opt.isot = -99;
    }
}

void write_conc_cfg(const Options& opt, const std::string& path) {
    std::vector<std::pair<const char*, std::string>> v = {
        {"tratio", fw(opt.tratio, 4, 2)},
        {"delt", opt.delt < 10.0f ? fw(opt.delt, 3, 1) : fw(opt.delt, 4, 1)},
        {"initd", opt.initd <= 9 ? iw(opt.initd, 1) : iw(opt.initd, 3)},
        {"kpuff", iw(opt.kpuff, 1)},
        {"khmax", iw_bounded(opt.khmax, 4)},
        {"numpar", iw_bounded(opt.numpar, 7)},
        {"maxpar", iw_bounded(opt.maxpar, 7)},
        {"qcycle", opt.qcycle < 10.0f    ? fw(opt.qcycle, 3, 1)
                   : opt.qcycle < 100.0f ? fw(opt.qcycle, 4, 1)
                                         : fw(opt.qcycle, 5, 1)},
        {"efile", quote_text(opt.efile)},
        {"kdef", iw(opt.kdef, 1)},
        {"kzmix", iw(opt.kzmix, 1)},
        {"kbls", iw(opt.kbls, 1)},
        {"kblt", iw(opt.kblt, 1)},
        {"isot", iw(opt.isot, 3)},
        {"vscale", fw(stblen.vscale, 5, 1)},
        {"hscale", fw(stblen.hscale, 7, 1)},
        {"tvmix", fw(opt.tvmix, 4, 2)},
        {"tkerd", fw(opt.tkerd, 4, 2)},
        {"tkern", fw(opt.tkern, 4, 2)},
        {"kmix0", (opt.kmix0 >= 0 && opt.kmix0 <= 9)     ? iw(opt.kmix0, 1)
                  : (opt.kmix0 >= -9 && opt.kmix0 <= 99)   ? iw(opt.kmix0, 2)
                  : (opt.kmix0 >= -99 && opt.kmix0 <= 999) ? iw(opt.kmix0, 3)
                                                           : iw(opt.kmix0, 4)},
        {"kmixd", iw_bounded(opt.kmixd, 4)},
        {"ninit", iw(opt.ninit, 1)},
        {"ndump", iw_bounded(opt.ndump, 4)},
        {"ncycl", iw_bounded(opt.ncycl, 4)},
        {"pinpf", quote_text(opt.pinpf)},
        {"poutf", quote_text(opt.poutf)},
        {"mgmin", iw_bounded(opt.mgmin, 4)},
        {"conage", iw_bounded(opt.conage, 3)},
        {"kmsl", iw(opt.kmsl, 1)},
        {"ichem", iw(opt.ichem, 1)},
        {"cpack", iw(opt.cpack, 1)},
        {"cmass", iw(opt.cmass, 1)},
        {"kspl", iw(opt.kspl, 1)},
        {"krnd", iw(opt.krnd, 1)},
        {"frhmax", fw(opt.frhmax, 4, 2)},
        {"splitf", fw(opt.splitf, 4, 2)},
        {"frhs", fw(opt.frhs, 4, 2)},
        {"frvs", fw(opt.frvs, 4, 2)},
        {"frts", fw(opt.frts, 4, 2)},
        {"dxf", fw(opt.dxf, 4, 2)},
        {"dyf", fw(opt.dyf, 4, 2)},
        {"dzf", fw(opt.dzf, 4, 2)},
    };
    NamelistWriter nl("SETUP");
    for (const auto& [key, text] : v) nl.item(key, text);
    if (!open_text_out(funits::kConfig, path)) {
        write_line(kStdout, FreeLine() << "*ERROR* main: cannot create " << path);
        stop(900);
    }
    name_unit(funits::kConfig, "main", "options file");
    for (const std::string& line : nl.finish()) write_line(funits::kConfig, line);
    close_unit(funits::kConfig);
}

void close_control(int32_t iunit) {
    if (iunit == kStdin)
        close_unit(funits::kStartup);
    else
        close_unit(funits::kControl);
}

void write_message_header(const Options& opt, int32_t nlvl, const pset& dirt1) {
    const int u = funits::kMessage;
    write_line(u, FreeLine() << std::string(kProductName) + kVersionLabel);
    write_line(u, FreeLine() << " ");
    write_line(u, FreeLine() << "------------- Start Namelist configuration -------------------");
    write_line(u, FreeLine() << "Internal grid parameters (nlvl,aa,bb,cc): " << nlvl << zztokk.aa << zztokk.bb
                             << zztokk.cc);

    // Every key with its current value, in the form SETUP.CFG is read in.
    NamelistWriter nl("SETUP");
    for (const KeyDef& k : keys()) {
        std::string value;
        switch (k.kind) {
        case Kind::i: value = int_text(opt.*(k.ip)); break;
        case Kind::r: value = num_text(opt.*(k.rp)); break;
        case Kind::vscale: value = num_text(stblen.vscale); break;
        case Kind::hscale: value = num_text(stblen.hscale); break;
        case Kind::t: value = quote_text(opt.*(k.tp)); break;
        case Kind::list:
            for (size_t j = 0; j < opt.varsiwant.size(); ++j)
                value += (j ? "," : "") + quote_text(opt.varsiwant[j]);
            break;
        }
        nl.item(k.key, value);
    }
    for (const std::string& line : nl.finish()) write_line(u, line);

    write_line(u, FreeLine() << "------------- End Namelist configuration -------------------");
    write_line(u, FreeLine() << " ");
    write_line(kStdout, FreeLine() << "Calculation Started ... please be patient");

    write_line(u, FreeLine() << " NOTICE   main: pollutant initialization flags");
    const std::pair<const char*, bool> pflags[] = {
        {"      Gas pollutant - ", dirt1.dogas}, {"     Dry deposition - ", dirt1.dodry},
        {"     Wet deposition - ", dirt1.dowet}, {"        Dynamic dry - ", dirt1.dores},
        {"      Grav settling - ", dirt1.dogrv}, {"       Resuspension - ", dirt1.dosus},
        {"        Radioactive - ", dirt1.dorad}, {"Volume Unit Convert - ", dirt1.dovol},
    };
    for (const auto& [text, on] : pflags)
        if (on) write_line(u, FreeLine() << text << true);

    write_line(u, FreeLine() << " NOTICE   main: meteorological data flags");
    const mset& d = drec(1, 1);
    const std::pair<const char*, bool> mflags[] = {
        {"    Ten meter wind - ", d.uflg}, {"    Two meter temp - ", d.tflg},
        {"    Exchange coeff - ", d.eflx}, {"         Heat flux - ", d.hflx},
        {"     Momentum flux - ", d.uflx}, {" Velocity variance - ", d.velv},
        {"      3D TKE field - ", d.tken}, {"    Down shortwave - ", d.dswf},
        {" Friction velocity - ", d.ustr}, {"     Friction temp - ", d.tstr},
        {"    Terrain height - ", d.shgt}, {"  Surface pressure - ", d.prss},
        {" Mixed layer depth - ", d.mixd},
    };
    for (const auto& [text, on] : mflags) write_line(u, FreeLine() << text << on);
    write_line(u, FreeLine() << " Profile averaging - " << d.kzmix);
    write_line(u, FreeLine() << "  Stability method - " << d.kbls);
    write_line(u, FreeLine() << " Horizontal mixing - " << d.kdef);
    write_line(u, FreeLine() << " PBL mixing scheme - " << d.kblt);
    write_line(u, FreeLine() << "  Free Trop Mixing - " << d.tvmix);
    write_line(u, FreeLine() << " Precip accumulate - " << d.acycle);
    write_line(u, FreeLine() << "------------- Start computation messages -------------------");
}

}  // namespace karv
