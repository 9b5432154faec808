// Free-form (list-directed) reads: values separated by blanks, commas or line
// ends, quoted text, null values, repeat counts and the slash, read from a
// text stream or from lines in memory.
#include "common/listread.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "common/stop.h"
#include "common/streams.h"

namespace karv {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/'; }

// Rewrites a Fortran real constant ([sign] digits [. digits] [exponent], the
// exponent E, D or Q with optional sign, or a sign alone) into the form
// std::from_chars takes; false when the text is not such a constant.
bool normalise_real(const std::string& s, std::string& out, bool& negative) {
    size_t i = 0, n = s.size();
    negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::string mant;
    size_t digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) { mant += s[i++]; ++digits; }
    if (i < n && s[i] == '.') {
        mant += s[i++];
        while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) { mant += s[i++]; ++digits; }
    }
    if (digits == 0) return false;
    out = mant;
    if (i == n) return true;
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
    if (c == 'e' || c == 'd' || c == 'q') ++i;
    else if (c != '+' && c != '-') return false;
    std::string ex = "e";
    if (i < n && (s[i] == '+' || s[i] == '-')) ex += s[i++];
    size_t edigits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) { ex += s[i++]; ++edigits; }
    if (edigits == 0 || i != n) return false;
    out += ex;
    return true;
}

// Infinity and NaN in the spellings a Fortran reader accepts.
bool special_real(const std::string& s, double& v) {
    std::string t;
    for (char c : s) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool neg = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) { neg = t[0] == '-'; t.erase(0, 1); }
    if (t == "inf" || t == "infinity") {
        v = neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (t == "nan" || (t.size() > 4 && t.compare(0, 4, "nan(") == 0 && t.back() == ')')) {
        v = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    return false;
}

template <typename T>
bool parse_float(const std::string& s, T& v) {
    double special = 0.0;
    if (special_real(s, special)) {
        v = static_cast<T>(special);
        return true;
    }
    std::string t;
    bool neg = false;
    if (!normalise_real(s, t, neg)) return false;
    T r{};
    auto res = std::from_chars(t.data(), t.data() + t.size(), r);
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow reads as the nearest tiny value or zero; overflow is refused.
        errno = 0;
        r = std::is_same_v<T, float> ? static_cast<T>(std::strtof(t.c_str(), nullptr))
                                     : static_cast<T>(std::strtod(t.c_str(), nullptr));
        if (std::isinf(r)) return false;
    } else if (res.ec != std::errc() || res.ptr != t.data() + t.size()) {
        return false;
    }
    v = neg ? -r : r;
    return true;
}

// Where the lines come from: a stream, or lines in memory.
struct LineSource {
    int unit = 0;
    const std::vector<std::string>* lines = nullptr;
    size_t* next = nullptr;

    bool get(std::string& line) {
        if (lines) {
            if (*next >= lines->size()) return false;
            line = (*lines)[(*next)++];
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        return read_line(unit, line);
    }
};

// One token of the input.
enum class Tok { value, null, slash, eof, bad };

struct Scanner {
    LineSource src;
    std::string line;
    size_t pos = 0;
    bool have_line = false;
    bool after_sep = true;  // at the start or just after a comma: a comma now is a null
    std::string bad_text;

    bool next_line() {
        if (!src.get(line)) return false;
        pos = 0;
        have_line = true;
        return true;
    }

    // Skips blanks and line ends up to the next character; false at the end of the file.
    bool skip() {
        for (;;) {
            if (!have_line && !next_line()) return false;
            while (pos < line.size() && is_blank(line[pos])) ++pos;
            if (pos < line.size()) return true;
            have_line = false;
        }
    }

    // Quoted text from pos (on the opening quote); a doubled quote stands for
    // one, and the text may go on over line ends, which add nothing to it.
    Tok quoted(std::string& text) {
        char q = line[pos++];
        text.clear();
        for (;;) {
            if (pos >= line.size()) {
                if (!next_line()) return Tok::eof;
                continue;
            }
            char c = line[pos++];
            if (c == q) {
                if (pos < line.size() && line[pos] == q) {
                    text += q;
                    ++pos;
                    continue;
                }
                if (pos < line.size() && !ends_value(line[pos])) {
                    bad_text = std::string(1, q) + text + q + line.substr(pos, line.find_first_of(" \t,/", pos) - pos);
                    return Tok::bad;
                }
                return Tok::value;
            }
            text += c;
        }
    }

    // The next value with its repeat count (1 when none was written).
    Tok next(std::string& text, bool& was_quoted, int& repeat) {
        repeat = 1;
        was_quoted = false;
        for (;;) {
            if (!skip()) return Tok::eof;
            char c = line[pos];
            if (c == ',') {
                ++pos;
                if (after_sep) return Tok::null;
                after_sep = true;
                continue;
            }
            if (c == '/') return Tok::slash;
            break;
        }
        after_sep = false;
        // A repeat count: digits and a star right before the value.
        size_t p = pos;
        while (p < line.size() && std::isdigit(static_cast<unsigned char>(line[p]))) ++p;
        if (p > pos && p < line.size() && line[p] == '*') {
            std::string count = line.substr(pos, p - pos);
            long r = count.size() > 9 ? 0 : std::strtol(count.c_str(), nullptr, 10);
            if (r <= 0) {
                bad_text = line.substr(pos, line.find_first_of(" \t,/", pos) - pos);
                return Tok::bad;
            }
            repeat = static_cast<int>(r);
            pos = p + 1;
            if (pos >= line.size() || ends_value(line[pos])) return Tok::null;
        }
        if (line[pos] == '\'' || line[pos] == '"') {
            was_quoted = true;
            return quoted(text);
        }
        size_t e = pos;
        while (e < line.size() && !ends_value(line[e])) ++e;
        text = line.substr(pos, e - pos);
        pos = e;
        return Tok::value;
    }
};

ListResult read_items(LineSource src, const std::vector<ListItem>& items) {
    ListResult res;
    Scanner sc;
    sc.src = src;
    // Each read starts on a new line, even one that asks for nothing.
    if (!sc.next_line()) {
        res.status = ListStatus::end_of_file;
        return res;
    }
    size_t k = 0;
    while (k < items.size()) {
        std::string text;
        bool was_quoted = false;
        int repeat = 1;
        Tok t = sc.next(text, was_quoted, repeat);
        if (t == Tok::eof) {
            res.status = ListStatus::end_of_file;
            return res;
        }
        if (t == Tok::slash) return res;
        if (t == Tok::bad) {
            res.status = ListStatus::bad_value;
            res.detail = sc.bad_text;
            return res;
        }
        for (int r = 0; r < repeat && k < items.size(); ++r, ++k) {
            if (t == Tok::value && !store_value(items[k], text, was_quoted)) {
                res.status = ListStatus::bad_value;
                res.detail = was_quoted ? "'" + text + "'" : text;
                return res;
            }
            ++res.items_read;
        }
    }
    return res;
}

}  // namespace

bool parse_int(const std::string& s, int32_t& v) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i == s.size()) return false;
    int64_t r = 0;
    for (; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        r = r * 10 + (s[i] - '0');
        if (r > int64_t{1} << 31) return false;
    }
    if (neg) r = -r;
    if (r > std::numeric_limits<int32_t>::max() || r < std::numeric_limits<int32_t>::min()) return false;
    v = static_cast<int32_t>(r);
    return true;
}

const char* item_kind(const ListItem& item) {
    switch (item.index()) {
        case 0: return "integer";
        case 1: return "real";
        case 2: return "double precision real";
        case 3: return "text";
        default: return "logical";
    }
}

bool store_value(const ListItem& item, const std::string& text, bool quoted) {
    if (auto s = std::get_if<std::string*>(&item)) {
        **s = text;
        return true;
    }
    if (quoted) return false;
    if (auto p = std::get_if<int32_t*>(&item)) return parse_int(text, **p);
    if (auto p = std::get_if<float*>(&item)) return parse_real(text, **p);
    if (auto p = std::get_if<double*>(&item)) return parse_double(text, **p);
    return parse_logical(text, *std::get<bool*>(item));
}

bool parse_real(const std::string& s, float& v) { return parse_float(s, v); }
bool parse_double(const std::string& s, double& v) { return parse_float(s, v); }

// An optional point, then T or F in either case, then anything (".TRUE.", "t").
bool parse_logical(const std::string& s, bool& v) {
    size_t i = (!s.empty() && s[0] == '.') ? 1 : 0;
    if (i >= s.size()) return false;
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    if (c != 'T' && c != 'F') return false;
    v = c == 'T';
    return true;
}

ListResult list_read_lines(const std::vector<std::string>& lines, size_t& next_line,
                           const std::vector<ListItem>& items) {
    LineSource src;
    src.lines = &lines;
    src.next = &next_line;
    return read_items(src, items);
}

ListResult list_read_status(int unit, const std::vector<ListItem>& items) {
    LineSource src;
    src.unit = unit;
    return read_items(src, items);
}

void list_read(int unit, const std::vector<ListItem>& items, const std::string& after) {
    ListResult r = list_read_status(unit, items);
    if (r.status == ListStatus::ok) return;
    std::string where = stream_path(unit);
    if (where.empty()) where = "stream " + std::to_string(unit);
    if (r.status == ListStatus::end_of_file) {
        stop("*ERROR* reading " + where + ": end of file before all " + std::to_string(items.size()) +
             " values were read (" + std::to_string(r.items_read) + " read)" + after);
    }
    size_t k = static_cast<size_t>(r.items_read);
    std::string kind = k < items.size() ? item_kind(items[k]) : "value";
    stop("*ERROR* reading " + where + ": bad value \"" + r.detail + "\" for item " + std::to_string(k + 1) +
         " (" + kind + " expected)" + after);
}

}  // namespace karv
