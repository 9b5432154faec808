// The column driver on several threads: every field array, the message file
// and standard output come out bit for bit as on one thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/workers.h"
#include "prffix.h"
#include "profiles/prfcom.h"
#include "profiles/remap.h"
#include "profiles/stbcom.h"

using namespace karv;
using namespace prffix;

namespace {

// One set-up for convert(), which runs it through prfcom with a given thread count and returns an
// outcome; expect_same then holds the threaded outcomes against the one from a single thread.
struct conversion_case {
    const char* model;
    // kbls 1 takes the stability from the fluxes in the data, 2 from the wind and temperature
    // profiles. kblt picks the turbulence method, and 7 is deliberately none of the defined ones.
    int32_t kbls, kblt;
    bool fluxes;  // heat and momentum fluxes in the data
};

// What one conversion leaves: the field arrays, the stability block, the
// message file, standard output and the stop, if any.
struct outcome {
    metval_t mv;
    stbcom_t stb{};
    std::string message, out;
    bool stopped = false;
    // Meaningful only when stopped is set; otherwise it keeps its default, which compares equal
    // between runs.
    StopRequest stop;
};

// nl is larger than nz, so the conversion has to produce more levels than the data hold.
constexpr int nx = 13, ny = 11, nz = 6, nl = 7;

// Varying, plausible values: element n of an array of `base` +- `amp`.
template <typename A>
void vary(A& a, float base, float amp, float phase) {
    // The value depends on nothing but the element's position, so every run of a case starts from
    // identical input. Base and amplitude set the range: hf with 20 and 150 runs from -130 to 170
    // and so has both signs, while z0 with 0.1 and 0.05 stays positive.
    float* d = a.data();
    for (size_t n = 0; n < a.size(); ++n)
        d[n] = base + amp * std::sin(0.37f * static_cast<float>(n) + phase);
}

outcome convert(const conversion_case& c, int32_t threads) {
    // Notices, grid definitions and the stability block outlive a conversion. Each run resets
    // them, or the second run of a case would start from what the first one left and could differ
    // for reasons unrelated to threads.
    remap_reset_notices();
    module_defgrid.reset();
    gset& g = grid(1, 1);
    g.model_id = c.model;
    g.number = 1;
    // The level count includes the surface, which sits in height[0]; the data levels follow from
    // height[1], while wflg and rflg count them from 0.
    g.nz = nz + 1;
    g.size = 10.0f;
    mset& d = drec(1, 1);
    // At about 280 K the top value 0.4 lies near 8200 m * ln(1/0.4), or 7500 m, above the internal
    // level at 4000 m but well below the one at 12000 m.
    const float sig[nz] = {0.995f, 0.98f, 0.9f, 0.7f, 0.5f, 0.4f};
    d.z_flag = 1;
    d.height[0] = 1.0f;
    for (int k = 1; k <= nz; ++k) {
        d.height[k] = sig[k - 1];
        d.wflg[k - 1] = d.rflg[k - 1] = true;
    }
    d.prss = d.tflg = d.uflg = true;
    d.hflx = d.uflx = c.fluxes;
    d.kbls = c.kbls;
    d.kblt = c.kblt;
    d.kdef = 1;

    outcome r;
    metval_t& mv = r.mv;
    // Input and remapped result share these arrays, so they are sized for the larger level count,
    // nl = 7, not for the 6 data levels.
    alloc_metval(mv, nx, ny, nl);
    vary(mv.gx, 10000.0f, 2000.0f, 0.1f);
    vary(mv.gy, 10000.0f, 2000.0f, 0.2f);
    vary(mv.z0, 0.1f, 0.05f, 0.3f);
    vary(mv.zt, 300.0f, 250.0f, 0.4f);
    vary(mv.u, 8.0f, 6.0f, 0.5f);
    vary(mv.v, -2.0f, 6.0f, 0.6f);
    vary(mv.w, 0.0f, 0.01f, 0.7f);
    vary(mv.a, 280.0f, 6.0f, 0.8f);
    vary(mv.q, 60.0f, 35.0f, 0.9f);
    vary(mv.p0, 980.0f, 25.0f, 1.0f);
    vary(mv.t0, 285.0f, 6.0f, 1.1f);
    vary(mv.u0, 4.0f, 3.0f, 1.2f);
    vary(mv.v0, -1.0f, 3.0f, 1.3f);
    vary(mv.hf, 20.0f, 150.0f, 1.4f);
    vary(mv.uf, 0.1f, 0.08f, 1.5f);
    vary(mv.vf, 0.05f, 0.08f, 1.6f);
    vary(mv.zi, 800.0f, 500.0f, 1.7f);

    // The internal levels reach above the data: the extrapolation notice.
    const Array<float> zsg = levels({10, 75, 200, 600, 1500, 4000, 12000}, 20000.0f);
    const Array<float> zfull{Dim(0, nl)}, dzfull{Dim(0, nl)};
    stbcom = stbcom_t{};

    MessageFile msg;
    set_worker_threads(threads);
    testing::internal::CaptureStdout();
    // Catching the stop here lets both outcomes reach the lines below, which end the capture and
    // drop the thread count; otherwise both would carry over into later tests.
    try {
        prfcom(0.18f, 0.18f, 1, 1, 2, mv, 1, nx, ny, nz, 20000.0f, zsg, nl, zfull, dzfull, true,
               1500, 0, 1, 1.0f, false, false, false, 1);
    } catch (const StopRequest& s) {
        r.stopped = true;
        r.stop = s;
    }
    r.out = testing::internal::GetCapturedStdout();
    set_worker_threads(0);
    r.stb = stbcom;
    // A stop has already closed the message unit, so it is flushed only if still open. The flush
    // must come before the file is read back, or buffered text would be missing.
    if (stream_open(funits::kMessage)) flush_unit(funits::kMessage);
    std::ifstream in(msg.path);
    std::stringstream ss;
    ss << in.rdbuf();
    r.message = ss.str();
    if (!stream_open(funits::kMessage)) open_text_out(funits::kMessage, msg.path);  // for its close
    return r;
}

template <typename A>
bool same_bits(const A& a, const A& b) {
    // The size test comes first to keep memcmp within both arrays. Comparing bytes is stricter
    // than comparing floats: 0.0 and -0.0 differ, and a NaN matches only the same NaN pattern.
    return a.size() == b.size() &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof(*a.data())) == 0;
}

void expect_same(const outcome& one, const outcome& many, const std::string& what) {
    // Text and stop are compared ahead of the early return, so they are checked for stopped runs
    // too.
    EXPECT_EQ(one.message, many.message) << what;
    EXPECT_EQ(one.out, many.out) << what;
    EXPECT_EQ(one.stopped, many.stopped) << what;
    EXPECT_EQ(one.stop.status, many.stop.status) << what;
    EXPECT_EQ(one.stop.text, many.stop.text) << what;
    // A stop ends the run: the rows other threads converted meanwhile are
    // never read.
    if (one.stopped) return;
    const metval_t &a = one.mv, &b = many.mv;
    // The lists are kept by hand: a field added to metval_t goes unchecked until it is entered
    // here or below. Pointers avoid copying the arrays, and the name tells which field differed.
    const std::vector<std::pair<const char*, std::pair<const Array<float, 5>*, const Array<float, 5>*>>> f5 = {
        {"u", {&a.u, &b.u}},           {"v", {&a.v, &b.v}},          {"w", {&a.w, &b.w}},
        {"d", {&a.d, &b.d}},           {"tlrams", {&a.tlrams, &b.tlrams}},
        {"sigwrams", {&a.sigwrams, &b.sigwrams}},                    {"tke", {&a.tke, &b.tke}},
        {"tl", {&a.tl, &b.tl}},        {"sigw", {&a.sigw, &b.sigw}}, {"dmass", {&a.dmass, &b.dmass}},
        {"xm", {&a.xm, &b.xm}},        {"hm", {&a.hm, &b.hm}},       {"t", {&a.t, &b.t}},
        {"a", {&a.a, &b.a}},           {"q", {&a.q, &b.q}},          {"e", {&a.e, &b.e}},
        {"p", {&a.p, &b.p}},           {"x", {&a.x, &b.x}},          {"h", {&a.h, &b.h}},
        {"cfxup1", {&a.cfxup1, &b.cfxup1}}, {"cfxup2", {&a.cfxup2, &b.cfxup2}},
        {"cfxdn1", {&a.cfxdn1, &b.cfxdn1}}, {"dfxup1", {&a.dfxup1, &b.dfxup1}},
        {"dfxup2", {&a.dfxup2, &b.dfxup2}}, {"dfxdn1", {&a.dfxdn1, &b.dfxdn1}},
        {"efxup1", {&a.efxup1, &b.efxup1}}, {"efxup2", {&a.efxup2, &b.efxup2}},
        {"efxdn1", {&a.efxdn1, &b.efxdn1}}};
    for (const auto& [name, p] : f5) EXPECT_TRUE(same_bits(*p.first, *p.second)) << what << " " << name;
    const std::vector<std::pair<const char*, std::pair<const Array<float, 4>*, const Array<float, 4>*>>> f4 = {
        {"p0", {&a.p0, &b.p0}},   {"rt", {&a.rt, &b.rt}},     {"u0", {&a.u0, &b.u0}},
        {"zi", {&a.zi, &b.zi}},   {"rc", {&a.rc, &b.rc}},     {"tc", {&a.tc, &b.tc}},
        {"sw", {&a.sw, &b.sw}},   {"lc", {&a.lc, &b.lc}},     {"sm", {&a.sm, &b.sm}},
        {"w0", {&a.w0, &b.w0}},   {"muu", {&a.muu, &b.muu}},  {"muv", {&a.muv, &b.muv}},
        {"mu", {&a.mu, &b.mu}},   {"msfu", {&a.msfu, &b.msfu}}, {"msfv", {&a.msfv, &b.msfv}},
        {"msft", {&a.msft, &b.msft}}, {"lf", {&a.lf, &b.lf}}, {"zloc", {&a.zloc, &b.zloc}},
        {"uf", {&a.uf, &b.uf}},   {"vf", {&a.vf, &b.vf}},     {"hf", {&a.hf, &b.hf}},
        {"sf", {&a.sf, &b.sf}},   {"ss", {&a.ss, &b.ss}},     {"ds", {&a.ds, &b.ds}},
        {"v0", {&a.v0, &b.v0}},   {"t0", {&a.t0, &b.t0}}};
    for (const auto& [name, p] : f4) EXPECT_TRUE(same_bits(*p.first, *p.second)) << what << " " << name;
    EXPECT_TRUE(same_bits(a.gx, b.gx)) << what;
    EXPECT_TRUE(same_bits(a.gy, b.gy)) << what;
    EXPECT_TRUE(same_bits(a.z0, b.z0)) << what;
    EXPECT_TRUE(same_bits(a.zt, b.zt)) << what;
    // This block is shared state outside the field arrays; its final content must not depend on
    // which thread finished last.
    EXPECT_EQ(std::memcmp(&one.stb, &many.stb, sizeof one.stb), 0) << what << " stability block";
}

TEST(PrfcomThreads, FieldsMessagesAndStopsAsOnOneThread) {
    // The model names are matched exactly, so the leading blank in " ETA" is needed for the sign
    // change.
    const conversion_case cases[] = {
        {"TEST", 2, 1, false},  // profiles from the winds and temperatures, similarity turbulence
        {"TEST", 1, 2, true},   // fluxes from the data, velocity variances
        {" ETA", 1, 3, true},   // heat flux sign turned, TKE split
        {"RAMS", 2, 4, false},  // staggered wind factors and their budget
        {"TEST", 2, 7, false},  // an undefined turbulence method stops in the first column
    };
    for (const conversion_case& c : cases) {
        const outcome one = convert(c, 1);
        const std::string what = std::string(c.model) + " kbls " + std::to_string(c.kbls) +
                                 " kblt " + std::to_string(c.kblt);
        // Checks the reference run itself. If a case stopped unexpectedly on every thread count,
        // expect_same would return early and its fields would go uncompared unnoticed.
        EXPECT_EQ(one.stopped, c.kblt == 7) << what << one.out;
        // Makes sure there is message text to compare. It holds for the stopping case as well,
        // since the first column is remapped before its turbulence method is rejected.
        EXPECT_NE(one.message.find("NOTICE prfsig: extrapolation"), std::string::npos) << what;
        // With 11 rows, none of these counts divides the work evenly, and 16 exceeds the number of
        // rows.
        for (int32_t threads : {2, 3, 8, 16}) expect_same(one, convert(c, threads), what + " threads " + std::to_string(threads));
    }
}

}  // namespace
