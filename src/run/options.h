// Run options: the eighty SETUP.CFG keys with their defaults, the job
// suffix, the message file and banner, the SETUP.CFG read with its
// corrections, and the two files written back after the start-up: CONC.CFG
// and the configuration header of the message file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/records.h"

namespace karv {

// Product name and version label of the banner and the message header.
inline constexpr const char* kProductName = "KARVELT";
inline constexpr const char* kVersionLabel = "(1.0 - 26 Dec 2026)";

inline constexpr int kMaxVarsiwant = 100;

// The SETUP.CFG options. `vscale` and `hscale` are not here: they live in
// the shared block `stblen` (common/metval.h). Texts are held without
// trailing blanks and cut to their length (80); each `varsiwant` entry is
// exactly 4 characters, padded with blanks.
struct Options {
    int32_t initd = 4;
    int32_t khmax = 9999;
    int32_t numpar = 2500;
    int32_t maxpar = 10000;
    int32_t maxdim = 1;
    float qcycle = 0.0f;
    float p10f = 1.0f;
    int32_t kmixd = 3;
    int32_t kmix0 = 250;
    float frme = 0.1f;
    float frmr = 0.0f;
    int32_t krnd = 6;
    float delt = 0.0f;
    int32_t kdef = 1;
    float tkerd = 0.18f;
    float tkern = 0.18f;
    int32_t ndump = 0;
    int32_t ncycl = 0;
    float tratio = 0.75f;
    int32_t isot = -99;
    int32_t mgmin = 10;
    int32_t kmsl = 0;
    int32_t nstr = 0;
    int32_t mhrs = 0;
    int32_t nver = 0;
    int32_t cpack = 1;
    int32_t cmass = 0;
    int32_t ichem = 0;
    std::string efile;
    int32_t tout = 0;
    int32_t tm_pres = 0, tm_tpot = 0, tm_tamb = 0, tm_rain = 0, tm_mixd = 0, tm_terr = 0;
    int32_t tm_dswf = 0, tm_relh = 0;
    float dxf = 1.0f, dyf = 1.0f, dzf = 0.01f;
    std::string pinpf = "PARINIT";
    std::string poutf = "PARDUMP";
    int32_t ninit = 1;
    int32_t kagl = 0;  // has no default of its own; 0 until SETUP.CFG sets it
    int32_t kpuff = 0;
    int32_t kblt = 1;
    int32_t kzmix = 1;
    float tvmix = 1.0f;
    int32_t kbls = 1;
    int32_t conage = 48;
    int32_t kspl = 1;
    float frhs = 1.0f, frvs = 0.01f, frts = 0.1f, frhmax = 3.0f;
    float splitf = 1.0f;
    int32_t random = 1;
    float tlfrac = 0.1f;
    float outdt = 0.0f;
    int32_t nturb = 0;
    float veght = 0.5f;
    float outfrac = 0.9f;
    int32_t zicontroltf = 0;
    int32_t iconvect = 0;
    int32_t winderrtf = 0;
    int32_t ivmax = 5;
    float umaxi = 1.2f;
    std::vector<std::string> varsiwant;  // varsiwant[k - 1] is entry k, 100 entries
    int32_t vcoord = 1;
    float minplon = -1000.0f, minplat = -1000.0f, maxplon = 1000.0f, maxplat = 1000.0f;
    float mindveg = 0.0f;
    float dyn_fac = 1.5f;
    int32_t pctveght = 50;
    int32_t hroutmin = 0;

    Options();
};

// The first command-line argument as an 80-character text (`fname`, kept
// without the padding) and `klen`, the length of the job suffix (<= 0: no
// suffix). A suffix with a "/" ends the run: it only names files here.
void job_suffix(int argc, char** argv, std::string& fname, int32_t& klen);

// MESSAGE, or MESSAGE.<suffix>, on stream 170.
void open_message_file(int32_t klen, const std::string& fname);
// The banner on standard output.
void write_banner(int32_t klen, const std::string& fname);

// Sets the trajectory-diagnostic slots and the tm_ keys to 0, every other
// option to its default, and the time scales of `stblen` to theirs.
void set_option_defaults(Options& opt, mark& flag);

// Why an input path that is present cannot be read as a file ("is a
// directory, not a file", the system's reason, ...); empty when nothing is
// there or it is a regular file.
std::string input_path_problem(const std::string& path);

// SETUP.<suffix> when there is a suffix, else SETUP.CFG.
std::string setup_file_name(int32_t klen, const std::string& fname);
// Reads the keyword group `setup` from `path` when the file exists (with the
// notice on standard output); false when there is no such file. A bad group,
// or a path that is present but cannot be read, ends the run with a
// diagnostic naming the item or the reason.
bool read_setup(const std::string& path, Options& opt);
// Checks and corrects the options in their fixed order; the isot presets
// come last.
void check_options(Options& opt);

// Writes CONC.CFG on stream 175 (replacing any earlier file) and closes it.
void write_conc_cfg(const Options& opt, const std::string& path = "CONC.CFG");
// Closes the CONTROL stream, or STARTUP in interactive mode (`iunit` 5).
void close_control(int32_t iunit);
// The configuration header of the message file (stream 170), with one line
// to standard output; `dirt1` is the first pollutant, the data flags come
// from the catalogue entry drec(1,1) and the level coefficients from zztokk.
void write_message_header(const Options& opt, int32_t nlvl, const pset& dirt1);

// Key names in key order (for tests and the message-file echo).
const std::vector<std::string>& option_keys();

}  // namespace karv
