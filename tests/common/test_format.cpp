// Fixed-format fields against the table gfortran printed
// (tests/common/fortran_fields.f90 -> fortran_fields.txt), and the text
// helpers and free-form lines.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/listread.h"

namespace {

struct FieldCase {
    std::string kind;    // R (double), S (float), I, L or A
    std::string value;   // hex bits of a double (R) or a float (S), an integer, T/F or a word
    std::string desc;    // edit descriptor, e.g. F5.2, E12.4E3, ES9.2, G15.6, I5.3
    std::string expect;  // the text between the bars
    int line = 0;
};

std::vector<FieldCase> read_table() {
    std::vector<FieldCase> out;
    std::ifstream in(std::string(KARV_SOURCE_DIR) + "/tests/common/fortran_fields.txt");
    std::string s;
    int n = 0;
    while (std::getline(in, s)) {
        ++n;
        size_t b = s.find('|');
        size_t e = s.rfind('|');
        if (b == std::string::npos || e == b) continue;
        FieldCase c;
        std::istringstream head(s.substr(0, b));
        head >> c.kind >> c.value >> c.desc;
        c.expect = s.substr(b + 1, e - b - 1);
        c.line = n;
        out.push_back(c);
    }
    return out;
}

struct Desc {
    std::string letters;
    int w = 0, d = 0, e = 0;
};

Desc parse_desc(const std::string& s) {
    Desc r;
    size_t i = 0;
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) r.letters += s[i++];
    size_t used = 0;
    r.w = std::stoi(s.substr(i), &used);
    i += used;
    if (i < s.size() && s[i] == '.') {
        r.d = std::stoi(s.substr(i + 1), &used);
        i += 1 + used;
    }
    if (i < s.size() && s[i] == 'E') r.e = std::stoi(s.substr(i + 1));
    return r;
}

std::string format_case(const FieldCase& c) {
    Desc d = parse_desc(c.desc);
    if (c.kind == "R") {
        double v = std::bit_cast<double>(static_cast<uint64_t>(std::stoull(c.value, nullptr, 16)));
        if (d.letters == "F") return karv::fmt_f(v, d.w, d.d);
        if (d.letters == "E") return karv::fmt_e(v, d.w, d.d, d.e);
        if (d.letters == "ES") return karv::fmt_es(v, d.w, d.d);
        if (d.letters == "G") return karv::fmt_g(v, d.w, d.d);
    } else if (c.kind == "S") {
        float v = std::bit_cast<float>(static_cast<uint32_t>(std::stoul(c.value, nullptr, 16)));
        if (d.letters == "F") return karv::fmt_f(v, d.w, d.d);
        if (d.letters == "E") return karv::fmt_e(v, d.w, d.d, d.e);
        if (d.letters == "G") return karv::fmt_g(v, d.w, d.d);
    } else if (c.kind == "I") {
        return karv::fmt_i(std::stoll(c.value), d.w, d.d);
    } else if (c.kind == "L") {
        return karv::fmt_l(c.value == "T", d.w);
    } else if (c.kind == "A") {
        return karv::fmt_a(c.value, d.w);
    }
    return "<unknown descriptor " + c.desc + ">";
}

TEST(Format, FieldsMatchGfortranTable) {
    std::vector<FieldCase> cases = read_table();
    ASSERT_GT(cases.size(), 2000u) << "reference table missing or short";
    int failures = 0;
    for (const FieldCase& c : cases) {
        std::string got = format_case(c);
        if (got != c.expect) {
            ++failures;
            if (failures <= 40)
                ADD_FAILURE() << "table line " << c.line << ": " << c.desc << " of " << c.kind << " "
                              << c.value << ": got |" << got << "| expected |" << c.expect << "|";
        }
    }
    EXPECT_EQ(failures, 0);
}

// The table covers every case below; these spell out the rules the other
// routines of the system rely on, so that a regenerated table cannot drop them.
TEST(Format, KeyRulesSpelledOut) {
    EXPECT_EQ(karv::fmt_f(0.75, 4, 2), "0.75");
    EXPECT_EQ(karv::fmt_f(-0.33, 4, 2), "-.33");   // the zero goes only for want of room
    EXPECT_EQ(karv::fmt_f(-5.0, 3, 1), "***");
    EXPECT_EQ(karv::fmt_f(-0.0, 5, 2), "-0.00");
    EXPECT_EQ(karv::fmt_f(0.125, 5, 2), " 0.12");  // an exact tie goes to the even digit
    EXPECT_EQ(karv::fmt_f(0.375, 5, 2), " 0.38");
    EXPECT_EQ(karv::fmt_f(2.675, 5, 2), " 2.67");  // the double is below the tie
    EXPECT_EQ(karv::fmt_f(0.0, 2, 0), "0.");
    EXPECT_EQ(karv::fmt_i(12345, 4), "****");
    EXPECT_EQ(karv::fmt_i(-999, 4), "-999");
    EXPECT_EQ(karv::fmt_e(1.0e100, 10, 3), " 0.100+101");
    EXPECT_EQ(karv::fmt_g(0.0, 15, 6), "    0.00000    ");
    EXPECT_EQ(karv::fmt_g(999999.4, 15, 6), "    999999.    ");
    EXPECT_EQ(karv::fmt_g(999999.5, 15, 6), "   0.100000E+07");
    EXPECT_EQ(karv::fmt_g(0.09999994, 15, 6), "   0.999999E-01");
    EXPECT_EQ(karv::fmt_g(0.1f, 15, 6), "   0.100000    ");
    // Right at the threshold a float decides in single precision, as gfortran.
    EXPECT_EQ(karv::fmt_g(0.0999999493f, 15, 6), "   0.100000    ");
    EXPECT_EQ(karv::fmt_g(static_cast<double>(0.0999999493f), 15, 6), "   0.999999E-01");
}

TEST(Format, NumTextReadsBackExactly) {
    const float floats[] = {0.0f, -0.0f, 1.0f, -1.5f, 0.1f, 1.0e-45f, 3.4028235e38f, 123456792.0f,
                            1.17549435e-38f, 0.3f, 2500.0f, -273.15f};
    for (float v : floats) {
        std::string t = karv::num_text(v);
        float back = 0.0f;
        ASSERT_TRUE(karv::parse_real(t, back)) << t;
        EXPECT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(v)) << t;
        EXPECT_EQ(t.find(' '), std::string::npos);
    }
    const double doubles[] = {0.1, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, -1e22, 4.0};
    for (double v : doubles) {
        std::string t = karv::num_text(v);
        double back = 0.0;
        ASSERT_TRUE(karv::parse_double(t, back)) << t;
        EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(v)) << t;
    }
    EXPECT_EQ(karv::num_text(0.1f), "0.1");
    EXPECT_EQ(karv::num_text(2500.0f), "2500.0");  // a whole real still reads as a real
    EXPECT_EQ(karv::num_text(-0.0f), "-0.0");
    EXPECT_EQ(karv::num_text(1.0e20f), "1e+20");
    float inf = 0.0f;
    ASSERT_TRUE(karv::parse_real(karv::num_text(std::numeric_limits<float>::infinity()), inf));
    EXPECT_TRUE(std::isinf(inf));
}

TEST(Format, TextHelpers) {
    EXPECT_EQ(karv::pad("ab", 4), "ab  ");
    EXPECT_EQ(karv::pad("abcdef", 4), "abcd");
    EXPECT_EQ(karv::pad("", 0), "");
    EXPECT_EQ(karv::rtrim("  a b  "), "  a b");
    EXPECT_EQ(karv::rtrim("    "), "");
    EXPECT_EQ(karv::trim("  a b  "), "a b");
    EXPECT_EQ(karv::trim(""), "");
    EXPECT_EQ(karv::to_lower("SeTuP_1"), "setup_1");
    EXPECT_EQ(karv::to_upper("SeTuP_1"), "SETUP_1");
}

TEST(Format, FreeLine) {
    karv::FreeLine a;
    a << "NOTICE main: value" << 3 << 0.5f << true << "x" << "y";
    EXPECT_EQ(a.str(), " NOTICE main: value 3 0.5 Txy");
    karv::FreeLine b;
    b << 1 << 2;
    EXPECT_EQ(b.str(), " 1 2");
}

}  // namespace
