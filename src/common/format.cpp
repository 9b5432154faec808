// Fixed-format fields laid out as a Fortran runtime writes them with the
// F, E, ES, G, I, L and A edit descriptors, and the shortest round-trip text
// of a number for free-form lines.
//
// Rounding: the digits come from the C library's printf, which rounds the
// exact binary value to nearest, an exact tie to the even digit; this is what
// gfortran prints by default (0.125 in F5.2 is " 0.12", 0.375 is " 0.38").
#include "common/format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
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

// printf into a string; the largest double in %f form has 309 digits.
std::string printf_str(const char* f, int prec, double a) {
    char buf[400];
    int n = std::snprintf(buf, sizeof buf, f, prec, a);
    if (n < 0) return std::string();
    if (n < static_cast<int>(sizeof buf)) return std::string(buf, static_cast<size_t>(n));
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), f, prec, a);
    s.resize(static_cast<size_t>(n));
    return s;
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

// Lays out sign and body, where body starts with an optional "0" before the
// point that is dropped only when the field has no room for it.
std::string fit(bool neg, const std::string& body, bool zero_optional, int w) {
    std::string s = neg ? "-" + body : body;
    if (w == 0) {
        if (zero_optional) s.erase(neg ? 1 : 0, 1);
        return s;
    }
    if (static_cast<int>(s.size()) <= w) return right(s, w);
    if (zero_optional && static_cast<int>(s.size()) - 1 <= w) {
        s.erase(neg ? 1 : 0, 1);
        return right(s, w);
    }
    return stars(w);
}

// Decimal digits of |v| rounded to n significant digits (n >= 1), with the
// exponent x of the form 0.ddd x 10^x; zero gives n zeros and x = 0.
void sig_digits(double a, int n, std::string& digits, int& x) {
    if (a == 0.0) {
        digits.assign(static_cast<size_t>(n), '0');
        x = 0;
        return;
    }
    std::string s = printf_str("%.*e", n - 1, a);  // d.ddde+xx
    size_t epos = s.find('e');
    digits = s.substr(0, 1) + (n > 1 ? s.substr(2, epos - 2) : std::string());
    x = std::atoi(s.c_str() + epos + 1) + 1;
}

std::string exponent_part(int x, int e) {
    char sign = x < 0 ? '-' : '+';
    int ax = std::abs(x);
    std::string digits = std::to_string(ax);
    if (e > 0) {
        if (static_cast<int>(digits.size()) > e) return std::string();
        return std::string("E") + sign + std::string(static_cast<size_t>(e) - digits.size(), '0') + digits;
    }
    if (ax <= 99) return std::string("E") + sign + (ax < 10 ? "0" : "") + digits;
    if (ax <= 999) return std::string(1, sign) + digits;
    return std::string();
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

std::string fmt_f(double v, int w, int d) {
    if (w < 0 || d < 0) return stars(w);
    if (!std::isfinite(v)) return non_finite(v, w);
    std::string body = printf_str("%#.*f", d, std::fabs(v));
    // A zero before the point may go, but never leave a lone point.
    bool zero_optional = d > 0 && body.size() > 1 && body[0] == '0' && body[1] == '.';
    return fit(std::signbit(v), body, zero_optional, w);
}

std::string fmt_e(double v, int w, int d, int e) {
    if (w < 0 || d < 1) return stars(w);
    if (!std::isfinite(v)) return non_finite(v, w);
    std::string digits;
    int x = 0;
    sig_digits(std::fabs(v), d, digits, x);
    std::string ex = exponent_part(x, e);
    if (ex.empty()) return stars(w);
    return fit(std::signbit(v), "0." + digits + ex, true, w);
}

std::string fmt_es(double v, int w, int d) {
    if (w < 0 || d < 0) return stars(w);
    if (!std::isfinite(v)) return non_finite(v, w);
    std::string digits;
    int x = 0;
    sig_digits(std::fabs(v), d + 1, digits, x);
    std::string ex = exponent_part(v == 0.0 ? 0 : x - 1, 0);
    if (ex.empty()) return stars(w);
    return fit(std::signbit(v), digits.substr(0, 1) + "." + digits.substr(1) + ex, false, w);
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
std::string general(T v, int w, int d) {
    if (w < 0 || d < 1) return stars(w);
    if (!std::isfinite(v)) return non_finite(v, w);
    int decimals = g_decimals<T>(std::fabs(v), d);
    if (decimals < 0) return fmt_e(v, w, d);
    std::string f = fmt_f(v, w - 4, decimals);
    if (f.find('*') != std::string::npos) return stars(w);
    return f + "    ";
}
}  // namespace

std::string fmt_g(double v, int w, int d) { return general(v, w, d); }
std::string fmt_g(float v, int w, int d) { return general(v, w, d); }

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
