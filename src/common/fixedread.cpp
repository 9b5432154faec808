/*
 * Turns the text of one field into a 32-bit integer or a float. Both readers strip the spaces
 * first, so "1 2" reads as 12. The integer reader sums the digits itself, while the real reader
 * splits off sign, digits and exponent and rebuilds them as text for strtof. The output is
 * assigned only on success, so a refused field leaves the caller's value unchanged.
 */
#include "common/fixedread.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace karv {

namespace {

constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();

// Drops spaces only; a tab stays in and makes the field fail.
std::string strip_blanks(const std::string& s) {
    std::string r;
    for (char c : s)
        if (c != ' ') r.push_back(c);
    return r;
}

bool all_digits(const std::string& s, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

}  // namespace

bool fixed_int(const std::string& field, int32_t& v) {
    const std::string s = strip_blanks(field);
    if (s.empty()) {
        v = 0;
        return true;
    }
    size_t i = 0;
    bool neg = false;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        i = 1;
    }
    if (i >= s.size() || !all_digits(s, i, s.size())) return false;
    int64_t r = 0;
    for (; i < s.size(); ++i) {
        r = r * 10 + (s[i] - '0');
        // Stopping here keeps a long digit string from overflowing r, yet lets 2147483648 through
        // for "-2147483648".
        if (r > kMaxInt32 + 1) return false;
    }
    if (neg) r = -r;
    if (r > kMaxInt32 || r < -kMaxInt32 - 1) return false;
    v = static_cast<int32_t>(r);
    return true;
}

bool fixed_real(const std::string& field, int d, float& v) {
    const std::string s = strip_blanks(field);
    if (s.empty()) {
        v = 0.0f;
        return true;
    }
    size_t i = 0;
    std::string sign;
    if (s[i] == '+' || s[i] == '-') {
        if (s[i] == '-') sign = "-";
        ++i;
    }
    std::string ipart, fpart;
    bool point = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ipart.push_back(s[i++]);
    if (i < s.size() && s[i] == '.') {
        point = true;
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') fpart.push_back(s[i++]);
    }
    // Refuses a lone sign or point; digits on one side suffice, as in ".5" or "5.".
    if (ipart.empty() && fpart.empty()) return false;
    std::string expo = "0";
    if (i < s.size()) {
        char c = s[i];
        // The letter may be missing if a sign follows the digits: "1.5+3" is 1500.
        if (c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q') ++i;
        else if (c != '+' && c != '-') return false;
        std::string es;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) es.push_back(s[i++]);
        if (i >= s.size() || !all_digits(s, i, s.size())) return false;
        expo = es + s.substr(i);
        if (s.size() - i > 6) return false;
    }
    std::string mant;
    if (point) {
        mant = (ipart.empty() ? "0" : ipart) + "." + (fpart.empty() ? "0" : fpart);
    } else {
        // Implied decimals: the last d digits follow the point.
        std::string digits = ipart;
        // Zeros bring the text to d + 1 digits, so one remains before the point: "5" with d = 3
        // becomes "0005", then "0.005".
        if (static_cast<int>(digits.size()) <= d)
            digits = std::string(static_cast<size_t>(d) - digits.size() + 1, '0') + digits;
        mant = digits.substr(0, digits.size() - static_cast<size_t>(d)) + "." +
               (d > 0 ? digits.substr(digits.size() - static_cast<size_t>(d)) : "0");
    }
    const std::string text = sign + mant + "e" + expo;
    char* end = nullptr;
    const float r = std::strtof(text.c_str(), &end);
    // Overflow gives infinity and is refused.
    if (end == text.c_str() || !std::isfinite(r)) return false;
    v = r;
    return true;
}

}  // namespace karv
