// Fixed-format fields laid out as a Fortran runtime writes them with the
// F, E, ES, G, I, L and A edit descriptors, and the shortest round-trip text
// of a number for free-form lines.
//
// Rounding: the digits come from std::to_chars with a precision, which
// rounds the exact binary value to nearest, an exact tie to the even digit,
// as printf does; this is what gfortran prints by default (0.125 in F5.2 is
// " 0.12", 0.375 is " 0.38"). The append forms write into a caller's string
// and allocate nothing once its capacity suffices.
#include "common/format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <system_error>

namespace karv {

namespace {

std::string stars(int w) { return std::string(static_cast<size_t>(std::max(w, 0)), '*'); }

// Right-aligns `body` in w columns (w = 0: as it is), or w asterisks.
std::string right(const std::string& body, int w) {
    if (w == 0) return body;
    if (static_cast<int>(body.size()) > w) return stars(w);
    return std::string(static_cast<size_t>(w) - body.size(), ' ') + body;
}

// Infinity and NaN as gfortran writes them in a real field of width w.
std::string non_finite(double v, int w) {
    if (std::isnan(v)) return (w == 0 || w >= 3) ? right("NaN", w) : stars(w);
    bool neg = std::signbit(v);
    if (w == 0) return neg ? "-Inf" : "Inf";
    if (neg) {
        if (w >= 9) return right("-Infinity", w);
        if (w >= 4) return right("-Inf", w);
        return stars(w);
    }
    if (w >= 8) return right("Infinity", w);
    if (w >= 3) return right("Inf", w);
    return stars(w);
}

}  // namespace

std::string fmt_i(int64_t v, int w, int m) {
    if (w < 0) return std::string();
    // Magnitude as unsigned so that the most negative value has digits too.
    uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    std::string digits = std::to_string(mag);
    if (static_cast<int>(digits.size()) < m)
        digits.insert(0, static_cast<size_t>(m) - digits.size(), '0');
    return right(v < 0 ? "-" + digits : digits, w);
}

namespace {

// Room for any fixed or exponent layout of a double with d digits after
// the point: on the stack for the usual widths, on the heap beyond.
class Scratch {
public:
    explicit Scratch(int d) {
        const size_t need = static_cast<size_t>(std::max(d, 0)) + 330;
        if (need > sizeof local_) {
            heap_.reset(new char[need]);
            p_ = heap_.get();
        }
        n_ = need;
    }
    char* data() { return p_; }
    size_t size() const { return n_; }

private:
    char local_[512];
    std::unique_ptr<char[]> heap_;
    char* p_ = local_;
    size_t n_ = 0;
};

// fit() appending to out: `body` of n characters.
void put_fit(std::string& out, bool neg, const char* body, size_t n, bool zero_optional, int w) {
    if (w == 0) {
        if (neg) out += '-';
        if (zero_optional) ++body, --n;
        out.append(body, n);
        return;
    }
    const size_t uw = static_cast<size_t>(w);
    size_t len = n + (neg ? 1 : 0);
    if (len > uw && zero_optional && len - 1 <= uw) ++body, --n, --len;
    else if (len > uw) {
        out.append(uw, '*');
        return;
    }
    out.append(uw - len, ' ');
    if (neg) out += '-';
    out.append(body, n);
}

void put_stars(std::string& out, int w) { out.append(static_cast<size_t>(std::max(w, 0)), '*'); }

// |v| rounded to d decimals with the point always shown ("%#.*f").
size_t fixed_body(Scratch& b, double a, int d) {
    auto r = std::to_chars(b.data(), b.data() + b.size() - 1, a, std::chars_format::fixed, d);
    char* e = r.ptr;
    if (d == 0) *e++ = '.';
    return static_cast<size_t>(e - b.data());
}

// The n significant digits of |v| (n >= 1) into digits and the exponent x
// of the form 0.ddd x 10^x; zero gives n zeros and x = 0.
void sig_digits(Scratch& b, double a, int n, char* digits, int& x) {
    if (a == 0.0) {
        std::fill(digits, digits + n, '0');
        x = 0;
        return;
    }
    // d.ddde+xx
    auto r = std::to_chars(b.data(), b.data() + b.size(), a, std::chars_format::scientific, n - 1);
    const char* s = b.data();
    digits[0] = s[0];
    if (n > 1) std::copy(s + 2, s + 1 + n, digits + 1);
    int ex = 0;
    const char* q = s + (n > 1 ? n + 1 : 1) + 1;  // past the 'e'
    std::from_chars(q + (*q == '+' ? 1 : 0), r.ptr, ex);
    x = ex + 1;
}

// The exponent part: E with a sign and two digits up to 99 (or e digits),
// only the sign and three digits up to 999; 0 characters when it does not fit.
size_t exponent_part(char* out, int x, int e) {
    const char sign = x < 0 ? '-' : '+';
    const int ax = std::abs(x);
    char dg[16];
    const size_t nd = static_cast<size_t>(std::to_chars(dg, dg + sizeof dg, ax).ptr - dg);
    size_t n = 0;
    if (e > 0) {
        if (nd > static_cast<size_t>(e)) return 0;
        out[n++] = 'E';
        out[n++] = sign;
        for (size_t k = nd; k < static_cast<size_t>(e); ++k) out[n++] = '0';
    } else if (ax <= 99) {
        out[n++] = 'E';
        out[n++] = sign;
        if (ax < 10) out[n++] = '0';
    } else if (ax <= 999) {
        out[n++] = sign;
    } else {
        return 0;
    }
    std::copy(dg, dg + nd, out + n);
    return n + nd;
}

}  // namespace

void append_f(std::string& out, double v, int w, int d) {
    if (w < 0 || d < 0) return put_stars(out, w);
    if (!std::isfinite(v)) {
        out += non_finite(v, w);
        return;
    }
    Scratch b(d);
    const size_t n = fixed_body(b, std::fabs(v), d);
    // A zero before the point may go, but never leave a lone point.
    const char* s = b.data();
    const bool zero_optional = d > 0 && n > 1 && s[0] == '0' && s[1] == '.';
    put_fit(out, std::signbit(v), s, n, zero_optional, w);
}

void append_e(std::string& out, double v, int w, int d, int e) {
    if (w < 0 || d < 1) return put_stars(out, w);
    if (!std::isfinite(v)) {
        out += non_finite(v, w);
        return;
    }
    Scratch b(d), body(d);
    int x = 0;
    char* s = body.data();
    s[0] = '0';
    s[1] = '.';
    sig_digits(b, std::fabs(v), d, s + 2, x);
    const size_t ne = exponent_part(s + 2 + d, x, e);
    if (ne == 0) return put_stars(out, w);
    put_fit(out, std::signbit(v), s, static_cast<size_t>(2 + d) + ne, true, w);
}

std::string fmt_f(double v, int w, int d) {
    std::string s;
    append_f(s, v, w, d);
    return s;
}

std::string fmt_e(double v, int w, int d, int e) {
    std::string s;
    append_e(s, v, w, d, e);
    return s;
}

std::string fmt_es(double v, int w, int d) {
    if (w < 0 || d < 0) return stars(w);
    if (!std::isfinite(v)) return non_finite(v, w);
    Scratch b(d + 1), body(d + 1);
    int x = 0;
    char* digits = body.data() + 2;
    sig_digits(b, std::fabs(v), d + 1, digits, x);
    char* s = body.data() + 1;  // d.ddd: the first digit moves before the point
    s[0] = digits[0];
    s[1] = '.';
    const size_t ne = exponent_part(s + 2 + d, v == 0.0 ? 0 : x - 1, 0);
    if (ne == 0) return stars(w);
    std::string out;
    put_fit(out, std::signbit(v), s, static_cast<size_t>(2 + d) + ne, false, w);
    return out;
}
namespace {
// The choice between the fixed and the exponent form follows gfortran, which
// compares the magnitude with the rounding thresholds 0.1 (1 - 0.5 10^-d) and
// 10^k (1 - 0.5 10^-d) computed in the precision of the value (so a float
// and the same value as a double may differ right at a threshold); the
// digits are then rounded exactly. Returns the decimals of the fixed form,
// or -1 for the exponent form.
template <typename T>
int g_decimals(T m, int d) {
    T exp_d = 1;
    for (int i = 0; i < d; ++i) exp_d *= 10;
    volatile T r = 0.5;
    volatile T r_sc = 1 - r / exp_d;
    volatile T low = 0.1 * r_sc;
    volatile T gap = exp_d - m;
    if (m > 0 && (m < low || r >= gap)) return -1;
    if (m == 0) return d - 1;
    // x integer digits once rounded: the first class whose bound is above m.
    int x = d;
    T p = 1;
    for (int k = 0; k <= d; ++k, p *= 10) {
        volatile T bound = p * r_sc;
        if (m < bound) {
            x = k;
            break;
        }
    }
    return d - x;
}

template <typename T>
void general(std::string& out, T v, int w, int d) {
    if (w < 0 || d < 1) return put_stars(out, w);
    if (!std::isfinite(v)) {
        out += non_finite(v, w);
        return;
    }
    const int decimals = g_decimals<T>(std::fabs(v), d);
    if (decimals < 0) return append_e(out, v, w, d);
    const size_t at = out.size();
    append_f(out, v, w - 4, decimals);
    if (out.find('*', at) != std::string::npos) {
        out.resize(at);
        return put_stars(out, w);
    }
    out.append(4, ' ');
}
}  // namespace

void append_g(std::string& out, double v, int w, int d) { general(out, v, w, d); }
void append_g(std::string& out, float v, int w, int d) { general(out, v, w, d); }

std::string fmt_g(double v, int w, int d) {
    std::string s;
    general(s, v, w, d);
    return s;
}
std::string fmt_g(float v, int w, int d) {
    std::string s;
    general(s, v, w, d);
    return s;
}

std::string fmt_l(bool v, int w) { return right(v ? "T" : "F", std::max(w, 1)); }

std::string fmt_a(const std::string& s, int w) {
    if (w <= 0) return s;
    if (static_cast<int>(s.size()) >= w) return s.substr(0, static_cast<size_t>(w));
    return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}

namespace {
// A real's text always shows it is a real: "1" becomes "1.0".
template <typename T>
std::string shortest(T v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v < 0 ? "-Inf" : "Inf");
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}
}  // namespace

std::string num_text(float v) { return shortest(v); }
std::string num_text(double v) { return shortest(v); }

std::string pad(const std::string& s, size_t n) {
    if (s.size() >= n) return s.substr(0, n);
    return s + std::string(n - s.size(), ' ');
}

std::string rtrim(const std::string& s) {
    size_t e = s.find_last_not_of(' ');
    return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

std::string to_lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string to_upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace karv
