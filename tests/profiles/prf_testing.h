// Helpers of the column tests: whole columns allocated at once, and the two
// message files opened in the test's temporary directory and read back.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/records.h"
#include "common/streams.h"
#include "prffix.h"
#include "profiles/prfcol.h"

namespace karv::prftest {

inline void alloc_data(column_data& c, int32_t nz) {
    for (Array<float>* a : {&c.psg, &c.esg, &c.p, &c.u, &c.v, &c.w, &c.t, &c.q, &c.e, &c.h, &c.x,
                            &c.alt, &c.tke, &c.cfxup1, &c.cfxup2, &c.cfxdn1, &c.dfxup1,
                            &c.dfxup2, &c.efxup1, &c.efxup2, &c.dfxdn1, &c.efxdn1})
        a->allocate(nz);
}

// Every internal column, filled with `fill` so that what a call leaves
// unset shows.
inline void alloc_levels(column_levels& c, int32_t nl, float fill = 0.0f) {
    prffix::alloc_levels(c, nl);
    for (Array<float>* a :
         {&c.pp, &c.uu, &c.vv, &c.ww, &c.tt, &c.zz, &c.rh, &c.den, &c.aa, &c.ee, &c.hh, &c.xx,
          &c.tl, &c.sigw, &c.xv, &c.alt, &c.tke, &c.cfxup1, &c.cfxup2, &c.cfxdn1, &c.dfxup1,
          &c.dfxup2, &c.efxup1, &c.efxup2, &c.dfxdn1, &c.efxdn1})
        a->fill(fill);
}

inline std::string slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);) out.push_back(l);
    return out;
}

inline int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

// MESSAGE (stream 170) and ZKTmessage (stream 180) of one test.
class MessageFiles : public testing::Test {
protected:
    explicit MessageFiles(const std::string& prefix)
        : msg_(testing::TempDir() + "/" + prefix + "_MESSAGE"),
          zkt_(testing::TempDir() + "/" + prefix + "_ZKTmessage") {}
    void SetUp() override { reopen(); }
    void TearDown() override {
        close_unit(funits::kMessage);
        close_unit(funits::kZktMessage);
    }
    // Opens both files anew (a stop closes them).
    void reopen() {
        ASSERT_TRUE(open_text_out(funits::kMessage, msg_));
        ASSERT_TRUE(open_text_out(funits::kZktMessage, zkt_));
    }
    std::string message() {
        if (stream_open(funits::kMessage)) flush_unit(funits::kMessage);
        return slurp(msg_);
    }
    std::string zkt() {
        if (stream_open(funits::kZktMessage)) flush_unit(funits::kZktMessage);
        return slurp(zkt_);
    }
    std::string msg_, zkt_;
};

}  // namespace karv::prftest
