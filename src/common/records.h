// The plain records that the main program and the subsystems hand to one
// another by reference, the per-particle arrays, and the stream numbers.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "common/array.h"

namespace karv {

// A date-time, also used as a time interval.
struct sset {
    int32_t yr = 0, mo = 0, da = 0, hr = 0, mn = 0;
    int32_t ic = 0;    // forecast hour
    int32_t macc = 0;  // minutes since 1900-01-01 00:00, or an interval in minutes
};

// One release location.
struct rset {
    float olat = 0, olon = 0, olvl = 0;
    float zlvl = 0;  // no step of the start-up sets it
    float qtrm = 0, area = 0;
    int32_t ibyr = 0, ibmo = 0, ibda = 0, ibhr = 0, ibmn = 0;
    float xp = 0, yp = 0, zp = 0;
    float dxyp = 0, dzp = 0, zv = 0;
    int32_t kg = 0;
    int32_t ptyp = 0;
};

// One pollutant.
struct pset {
    std::string ident = "    ";  // 4 characters
    float qrate = 0, qhrs = 0;
    sset start;
    bool dowet = false, dodry = false, dorad = false, dores = false;
    bool dogas = false, dogrv = false, dosus = false, dovol = false;
    float wetin = 0, wetlo = 0, wetgas = 0, henry = 0, dryvl = 0;
    float pdens = 0, pdiam = 0, shape = 0, rhalf = 0;
    float gpmol = 0, acvty = 0, difty = 0, srate = 0;
};

// One concentration grid.
struct cset {
    std::string dir;   // 80 characters in files
    std::string file;  // 80 characters in files
    int32_t unit = 0;
    int32_t numb_lat = 0, numb_lon = 0;
    float delt_lat = 0, delt_lon = 0;
    float size = 0;
    float x1y1_lat = 0, x1y1_lon = 0;
    int32_t snap = 0;
    int32_t levels = 0;
    int32_t height[99] = {};  // height(k) is height[k - 1]
    sset start, stop, delta, now;
};

// One entry of the time-varying emission table.
struct qset {
    int32_t start = 0, stop = 0;
    int32_t kg = 0;
    float xp = 0, yp = 0, qlvl = 0, rate = 0, area = 0, heat = 0;
};

// One Lagrangian sampler.
struct lset {
    float rlat = 0, rlon = 0, rlvl = 0;
    float wdir = 0, wspd = 0;
    float xp = 0, yp = 0, zp = 0;
    int32_t ryr = 0, rmo = 0, rda = 0, rhr = 0, rmn = 0;
    int32_t syr = 0, smo = 0, sda = 0, shr = 0, smn = 0;
    int32_t racm = 0, sacm = 0;
    int32_t kg = 0;
    int32_t avrg = 0, disk = 0;
    std::string file;  // 80 characters
};

// Trajectory diagnostic slots (always 0 in this system).
struct mark {
    int32_t pres = 0, tamb = 0, tpot = 0, rain = 0, mixd = 0, relh = 0, terr = 0, dswf = 0;
};

// Single-level meteorology at the particle being moved.
struct aset {
    float zndx = 0, zter = 0, mixd = 0;
    float gdisx = 0, gdisy = 0;
    float rain = 0;
    float umix = 0, vmix = 0;
    float aero = 0, ustr = 0, psi = 0, ssp = 0;
    float dswf = 0;
    float plat = 0, plon = 0;
    float uvel = 0, vvel = 0;
    float ubar = 0;
    float tmrk[8] = {};
    int32_t land = 0;
    mark flag;
    float crai = 0;
    float shtf = 0, lhtf = 0;
    float tcld = 0, lcld = 0;
    float solw = 0;
    float zlocprev = 0, zlocnext = 0;
    float denslocal = 0;
    float zmlprev = 0, zmlnext = 0;
    float hmix = 0;
    float muprev = 0, munext = 0;
};

// Profile meteorology at the particle, one record per internal level.
struct bset {
    float pres = 0, temp = 0, rhfr = 0, dens = 0;
    float wmix = 0, wmxc = 0;  // wmxc stays 0: the field it would be interpolated from is 0
    float alt0prev = 0, alt0next = 0;
    float cfxup1 = 0, cfxup2 = 0, cfxdn1 = 0;
    float tken = 0;
    float sigw = 0, sigwprev = 0;
    float raup1 = 0, raup2 = 0, radn1 = 0;
    float dfxup1 = 0, dfxup2 = 0, efxup1 = 0, efxup2 = 0, dfxdn1 = 0, efxdn1 = 0;
    float uuprev = 0, uunext = 0, vvprev = 0, vvnext = 0;
    float dmassprev = 0, dmassnext = 0;
    float densprev = 0, densnext = 0;
    float tempprev = 0, tempnext = 0;
    float rhfrprev = 0, rhfrnext = 0;
    float tl = 0, tlprev = 0;
};

// One particle's wind-error profile (normalised), one value per internal level.
struct windprof {
    float u[75] = {};
    float v[75] = {};
};

// The per-particle arrays the main program owns, each maxpar long (1-based).
struct Particles {
    int32_t maxpar = 0;
    int32_t maxdim = 1;
    int32_t kpm = 0;  // slots in use, active or not
    Array<float> xpos, ypos, zpos;
    Array<float> sigh, sigu, sigv, sigw;
    Array<float, 2> mass;  // (maxdim, maxpar)
    Array<int32_t> page, hdwp, ptyp;
    Array<int32_t> pgrd, nsort;
    Array<float> zierr;
    Array<float> wwprev;
    Array<windprof> uverr;
    Array<float> areapru, areaprd;
    Array<int32_t> icndx;
    Array<float> sampttcum, footcum, zfxcum, convdur, dmasswt;
};

// A per-slot array of Particles with the label its allocation failure reports.
template <typename M>
struct SlotArray {
    const char* group;
    M Particles::*member;
};

// Every per-slot array of Particles, once, in allocation order. Allocation,
// release and the copy of a slot all walk this list; the check below stops
// the build when a member of Particles is missing from it.
inline constexpr auto kSlotArrays = std::tuple{
    SlotArray<Array<float>>{"Particle position", &Particles::xpos},
    SlotArray<Array<float>>{"Particle position", &Particles::ypos},
    SlotArray<Array<float>>{"Particle position", &Particles::zpos},
    SlotArray<Array<float>>{"Particle sigma", &Particles::sigh},
    SlotArray<Array<float>>{"Particle sigma", &Particles::sigu},
    SlotArray<Array<float>>{"Particle sigma", &Particles::sigv},
    SlotArray<Array<float>>{"Particle sigma", &Particles::sigw},
    SlotArray<Array<float, 2>>{"Particle mass", &Particles::mass},
    SlotArray<Array<int32_t>>{"Particle characteristics", &Particles::page},
    SlotArray<Array<int32_t>>{"Particle characteristics", &Particles::hdwp},
    SlotArray<Array<int32_t>>{"Particle characteristics", &Particles::ptyp},
    SlotArray<Array<int32_t>>{"Particle grid and sort", &Particles::pgrd},
    SlotArray<Array<int32_t>>{"Particle grid and sort", &Particles::nsort},
    SlotArray<Array<float>>{"Particle sigma err profile", &Particles::zierr},
    SlotArray<Array<float>>{"Particle sigma err profile", &Particles::wwprev},
    SlotArray<Array<windprof>>{"Particle sigma err profile", &Particles::uverr},
    SlotArray<Array<float>>{"Particle sigma err profile", &Particles::areapru},
    SlotArray<Array<float>>{"Particle sigma err profile", &Particles::areaprd},
    SlotArray<Array<int32_t>>{"Particle sigma err profile", &Particles::icndx},
    SlotArray<Array<float>>{"Particle sigma err profile", &Particles::sampttcum},
    SlotArray<Array<float>>{"Particle sigma err profile", &Particles::footcum},
    SlotArray<Array<float>>{"Particle sigma err profile", &Particles::zfxcum},
    SlotArray<Array<float>>{"Particle sigma err profile", &Particles::convdur},
    SlotArray<Array<float>>{"Particle sigma err profile", &Particles::dmasswt},
};

namespace detail {
// Converts to any member's type: counts the members of an aggregate by the
// longest brace list that initialises it.
struct AnyMember {
    template <typename T>
    operator T() const;  // NOLINT: implicit by design, never called
};
template <typename T, typename... A>
constexpr size_t member_count() {
    if constexpr (requires { T{A{}..., AnyMember{}}; })
        return member_count<T, A..., AnyMember>();
    else
        return sizeof...(A);
}
}  // namespace detail

// maxpar, maxdim and kpm are the only members that are not per slot.
static_assert(detail::member_count<Particles>() == 3 + std::tuple_size_v<decltype(kSlotArrays)>,
              "every per-slot array of Particles must be listed in kSlotArrays");

// Calls f(group, array) for every per-slot array of p.
template <typename P, typename F>
void for_each_slot_array(P& p, F&& f) {
    std::apply([&](const auto&... a) { (f(a.group, p.*(a.member)), ...); }, kSlotArrays);
}

// Copies every per-slot value of slot `from` into slot `to` (the order
// table's entry too).
void copy_slot(Particles& p, int32_t from, int32_t to);

// Deletes slot kp: every later slot moves down by one, keeping its order,
// and the order table points each moved slot to itself; kpm drops by one.
void delete_slot(Particles& p, int32_t kp);

// The distribution mode an element acts as: a mixed mode above 99 acts as
// its tens digit (103 and 104 as 0, 130 and 140 as 3 and 4).
inline int32_t acting_mode(int32_t hdwp) { return hdwp > 99 ? (hdwp / 10) % 10 : hdwp; }

// Allocates the particle arrays in their groups; a failing group ends the
// run through the allocation failure message with the group's label. The
// wind-error profiles (`uverr`, 600 bytes an element) are allocated only
// with `wind_errors`, for a run that perturbs the winds; otherwise uverr
// stays empty.
void allocate_particles(Particles& p, int32_t maxpar, int32_t maxdim, bool wind_errors = false);
void release_particles(Particles& p);

// Stream numbers of the run's files.
namespace funits {
constexpr int kStdin = 5;
constexpr int kStdout = 6;
constexpr int kMetFirst = 10;   // meteorological files 10..165
constexpr int kMetLast = 165;
constexpr int kConc1 = 168;     // concentration files of grids 1 and 2
constexpr int kConc2 = 169;
constexpr int kMessage = 170;   // MESSAGE
constexpr int kStartup = 171;   // STARTUP
constexpr int kParInit = 172;   // particle input file
constexpr int kParDump = 173;   // particle dump file
constexpr int kControl = 174;   // CONTROL
constexpr int kConfig = 175;    // SETUP.CFG, ZICONTROL, CONC.CFG, WINDERR, ZIERR
constexpr int kParticle = 176;  // PARTICLE.DAT
constexpr int kAscdata = 177;   // ASCDATA.CFG, then LANDUSE.ASC
constexpr int kRoughness = 178; // ROUGLEN.ASC
constexpr int kTerrain = 179;   // TERRAIN.ASC
constexpr int kZsgLevs = 180;   // ZSG_LEVS.IN, then ZKTmessage
constexpr int kZktMessage = 180;
constexpr int kEfile = 181;     // time-varying emission file
constexpr int kChemRate = 182;  // CHEMRATE.TXT
constexpr int kEmission = 183;  // emission.txt and its gridded inventory
constexpr int kLagset = 190;    // LAGSET.CFG; sampler n writes on 190 + n
}  // namespace funits

}  // namespace karv
