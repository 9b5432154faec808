// Fixed-format number fields and free-form lines: the only place that
// formats numbers for files and messages.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace karv {

// Integer field of width w, right-aligned; w asterisks when it does not fit.
// m > 0 pads the digits with leading zeros to at least m digits (Iw.m).
std::string fmt_i(int64_t v, int w, int m = 0);
// Fixed-point field Fw.d: the exact binary value rounded to d decimals (an
// exact tie to the even digit, as gfortran prints it: 0.125 gives 0.12),
// right-aligned; the zero before the point is dropped only when there is no
// room for it; w asterisks when it does not fit. w = 0 gives the shortest
// field (F0.d). Negative values keep their sign when they round to zero.
std::string fmt_f(double v, int w, int d);
// Exponent field Ew.d (0.ddddE+xx); E dropped for exponents beyond 99.
// e > 0 gives the exponent e digits (Ew.dEe).
std::string fmt_e(double v, int w, int d, int e = 0);
// Scaled exponent field ESw.d (d.ddddE+xx).
std::string fmt_es(double v, int w, int d);
// General field Gw.d: fixed-point in w-4 columns and four blanks when the
// value is 0 or 0.1 <= |v| < 10^d once rounded to d digits, otherwise Ew.d
// (G15.6: 999999.4 is "    999999.    ", 999999.5 is "   0.100000E+07").
// A real (float) value decides between the two forms in single precision, as
// gfortran does for a real variable; it differs from the double overload only
// right at a threshold.
std::string fmt_g(double v, int w, int d);
std::string fmt_g(float v, int w, int d);
template <typename I, typename = std::enable_if_t<std::is_integral_v<I>>>
std::string fmt_g(I v, int w, int d) { return fmt_g(static_cast<double>(v), w, d); }
// The same fields appended to `out`: no allocation while its capacity
// holds them (rows written in a loop reuse one string).
void append_f(std::string& out, double v, int w, int d);
void append_e(std::string& out, double v, int w, int d, int e = 0);
void append_g(std::string& out, double v, int w, int d);
void append_g(std::string& out, float v, int w, int d);
// Logical field Lw: T or F right-aligned.
std::string fmt_l(bool v, int w);
// Text field Aw: a shorter text is right-aligned, a longer one keeps its
// first w characters.
std::string fmt_a(const std::string& s, int w);

// Shortest text that reads back as the same value (for free-form lines).
std::string num_text(float v);
std::string num_text(double v);

// Pads or cuts a text to exactly n characters (blank padding on the right).
std::string pad(const std::string& s, size_t n);
// Text without trailing blanks, and without leading and trailing blanks.
std::string rtrim(const std::string& s);
std::string trim(const std::string& s);
std::string to_lower(std::string s);
std::string to_upper(std::string s);

// A free-form line: begins with one blank; text items are written whole and
// touch; a number or truth value is set off from the item before by a blank;
// truth values print as T and F.
class FreeLine {
public:
    FreeLine() : s_(" ") {}
    FreeLine& operator<<(const std::string& t) { s_ += t; last_text_ = true; return *this; }
    FreeLine& operator<<(const char* t) { return *this << std::string(t); }
    FreeLine& operator<<(bool b) { sep(); s_ += b ? "T" : "F"; return *this; }
    FreeLine& operator<<(float v) { sep(); s_ += num_text(v); return *this; }
    FreeLine& operator<<(double v) { sep(); s_ += num_text(v); return *this; }
    template <typename I, typename = std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>>
    FreeLine& operator<<(I v) { sep(); s_ += std::to_string(v); return *this; }
    const std::string& str() const { return s_; }
    operator const std::string&() const { return s_; }  // NOLINT

private:
    void sep() {
        if (s_.size() > 1 || !last_text_) { if (s_.back() != ' ') s_ += ' '; }
        last_text_ = false;
    }
    std::string s_;
    bool last_text_ = true;
};

}  // namespace karv
