/*
 * Checks and parses a text table whose layout comes from one static list of column descriptors.
 * read_particle_table looks up the wanted columns, reads the free-form release lines, then cuts
 * the remaining lines at fixed positions. A field first has its written form checked by
 * fixed_fault or general_fault, and only then does parse_number convert it. The fault functions
 * return a reason as text, empty for a good field, and the reader turns that into an exception
 * with the line. The resulting PartTable is searched by column name afterwards.
 */
#include "support/partread.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace karv::testsupport {

namespace {

// One table entry: two accepted spellings of the name, then the layout copied into a PartColumn.
// The upper-case spelling is the one kept.
struct ColumnDef {
    const char* upper;
    const char* lower;
    int32_t blanks;
    char kind;
    int32_t width, decimals;
};

// Row length follows from these numbers: TIME and INDX together make 1 + 10 + 1 + 8 = 20
// characters. A wrong entry shifts the fields after it, so rows fail their length or form check.
constexpr ColumnDef kColumns[] = {
    {"TIME", "time", 1, 'f', 10, 0}, {"INDX", "indx", 1, 'f', 8, 0},   {"LONG", "long", 1, 'f', 10, 4},
    {"LATI", "lati", 1, 'f', 10, 4}, {"ZAGL", "zagl", 1, 'f', 10, 4},  {"ZSFC", "zsfc", 1, 'f', 10, 4},
    {"SIGW", "sigw", 1, 'f', 10, 3}, {"TLGR", "tlgr", 1, 'f', 13, 4},  {"ICDX", "icdx", 3, 'f', 2, 0},
    {"TEMP", "temp", 1, 'f', 9, 2},  {"TEMZ", "temz", 1, 'f', 9, 2},   {"PRES", "pres", 1, 'f', 9, 2},
    {"SAMT", "samt", 1, 'f', 9, 4},  {"FOOT", "foot", 1, 'f', 12, 7},  {"SHTF", "shtf", 1, 'f', 9, 2},
    {"WHTF", "whtf", 1, 'f', 9, 2},  {"TCLD", "tcld", 1, 'f', 12, 7},  {"DMAS", "dmas", 1, 'f', 16, 3},
    {"DENS", "dens", 1, 'f', 8, 5},  {"RHFR", "rhfr", 1, 'f', 8, 5},   {"SPHU", "sphu", 1, 'f', 13, 10},
    {"SOLW", "solw", 1, 'f', 12, 5}, {"LCLD", "lcld", 1, 'f', 12, 7},  {"ZLOC", "zloc", 1, 'f', 9, 2},
    {"DSWF", "dswf", 1, 'f', 10, 2}, {"WOUT", "wout", 1, 'f', 12, 6},  {"MLHT", "mlht", 1, 'f', 12, 2},
    {"RAIN", "rain", 1, 'g', 11, 4}, {"CRAI", "crai", 1, 'g', 11, 4},  {"ZFX1", "zcfx", 1, 'f', 9, 2},
    {"PTYP", "ptyp", 1, 'f', 8, 0},
};

// An empty string counts as digits. fixed_fault relies on this to let a number without a digit
// before the point reach its own later test.
bool is_digits(const std::string& s) {
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Why `f` (exactly `w` characters) is not a fixed-form field with `d`
// decimals; empty when it is one.
std::string fixed_fault(const std::string& f, int32_t d) {
    // A field of asterisks is what Fortran writes when a number does not fit its width, so it is
    // accepted as well formed.
    if (f.find_first_not_of('*') == std::string::npos) return "";
    const size_t s = f.find_first_not_of(' ');
    if (s == std::string::npos) return "blank field";
    std::string t = f.substr(s);
    if (t[0] == '-') t.erase(0, 1);
    const size_t p = t.find('.');
    if (p == std::string::npos) return "no decimal point";
    const std::string whole = t.substr(0, p), frac = t.substr(p + 1);
    if (!is_digits(whole) || !is_digits(frac)) return "not a number in fixed form";
    if (static_cast<int32_t>(frac.size()) != d) return std::to_string(frac.size()) + " decimals, not " + std::to_string(d);
    // The zero may be dropped only when the field is full. With two decimals in nine characters,
    // 0.50 after blanks passes and .50 after blanks is refused. With no decimals a digit is
    // required, since a lone point is not a number.
    if (whole.empty() && (d == 0 || s > 0)) return "no zero before the point although there is room";
    return "";
}

// The same for the general form of width `w` with `d` significant digits.
std::string general_fault(const std::string& f, int32_t w, int32_t d) {
    if (f.find_first_not_of('*') == std::string::npos) return "";
    // Fixed form leaves the last four places, where an exponent would stand, blank. At width 11
    // the number sits in the first 7 characters, such as 1.234 after two blanks.
    if (f.compare(static_cast<size_t>(w - 4), 4, "    ") == 0) {
        const std::string fx = f.substr(0, static_cast<size_t>(w - 4));
        const size_t s = fx.find_first_not_of(' ');
        if (s == std::string::npos) return "blank field";
        const size_t p = fx.find('.');
        if (p == std::string::npos) return "no decimal point";
        // The field's own decimal count is passed in, because in general form it varies with the
        // size of the number. The count test therefore always agrees, and the other form tests do
        // the work.
        return fixed_fault(fx, static_cast<int32_t>(fx.size() - p - 1));
    }
    const size_t s = f.find_first_not_of(' ');
    if (s == std::string::npos) return "blank field";
    std::string t = f.substr(s);
    if (t[0] == '-') t.erase(0, 1);
    const size_t m = static_cast<size_t>(d);
    // With d = 4 the text must be like 0.1234E+05, which is 4 + 6 = 10 characters. The length is
    // tested first, so the indexed characters after it exist.
    if (t.size() != m + 6 || t.compare(0, 2, "0.") != 0 || !is_digits(t.substr(2, m)) || t[m + 2] != 'E' ||
        (t[m + 3] != '+' && t[m + 3] != '-') || !is_digits(t.substr(m + 4)))
        return "neither fixed form with four trailing blanks nor exponent form 0." + std::string(m, 'd') + "E+dd";
    return "";
}

bool parse_number(const std::string& tok, double& v) {
    if (tok.empty()) return false;
    char* end = nullptr;
    v = std::strtod(tok.c_str(), &end);
    // strtod stops at the first character it cannot use, so the token is a number only if it
    // stopped at the very end; 1.5x is refused.
    return end == tok.c_str() + tok.size();
}

}  // namespace

PartColumn particle_column(const std::string& name) {
    for (const ColumnDef& c : kColumns)
        if (name == c.upper || name == c.lower) return PartColumn{c.upper, c.blanks, c.kind, c.width, c.decimals};
    throw std::invalid_argument("particle table: no column named '" + name + "'");
}

size_t PartTable::column(const std::string& name) const {
    // An unknown name already throws std::invalid_argument here; std::out_of_range below is for a
    // known column that this table lacks.
    const std::string up = particle_column(name).name;
    for (size_t k = 0; k < columns.size(); ++k)
        if (columns[k].name == up) return k;
    throw std::out_of_range("particle table: no column " + up + " in this table");
}

double PartTable::value(size_t r, const std::string& name) const { return rows.at(r).value.at(column(name)); }

PartTable read_particle_table(const std::string& path, int32_t nloc, const std::vector<std::string>& columns) {
    PartTable out;
    size_t len = 0;
    for (const std::string& c : columns) {
        out.columns.push_back(particle_column(c));
        len += static_cast<size_t>(out.columns.back().blanks + out.columns.back().width);
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) throw FileFormatError(path + ": cannot be opened");
    std::string line;
    int64_t ln = 0;
    // Captures line and ln by reference, so the message shows the line being read at the time of
    // the call.
    auto fail = [&](const std::string& why) {
        throw FileFormatError(path + ": line " + std::to_string(ln) + ": " + why + ": '" + line + "'");
    };
    for (int32_t k = 0; k < nloc; ++k) {
        if (!std::getline(f, line))
            throw FileFormatError(path + ": " + std::to_string(k) + " release lines, expected " + std::to_string(nloc));
        ++ln;
        std::vector<double> v;
        std::string tok;
        // Runs one step past the end with a made-up blank, so a number that ends the line is
        // stored too. Neighbouring separators yield no empty item.
        for (size_t i = 0; i <= line.size(); ++i) {
            const char c = i < line.size() ? line[i] : ' ';
            if (c == ' ' || c == ',' || c == '\t' || c == '\r') {
                if (!tok.empty()) {
                    double x;
                    if (!parse_number(tok, x)) fail("release line item '" + tok + "' is not a number");
                    v.push_back(x);
                    tok.clear();
                }
            } else {
                tok += c;
            }
        }
        if (v.size() != 3) fail("release line holds " + std::to_string(v.size()) + " numbers, not 3");
        out.releases.push_back(PartRelease{v[0], v[1], v[2]});
    }
    while (std::getline(f, line)) {
        ++ln;
        // The cuts below depend on this exact length. A carriage return left at the end of a row
        // counts as a character and fails here.
        if (line.size() != len)
            fail("row of " + std::to_string(line.size()) + " characters, the columns make " + std::to_string(len));
        PartRow row;
        row.line = line;
        size_t pos = 0;
        for (const PartColumn& c : out.columns) {
            if (line.compare(pos, static_cast<size_t>(c.blanks), std::string(static_cast<size_t>(c.blanks), ' ')) != 0)
                fail(c.name + ": no blanks before the field at character " + std::to_string(pos + 1));
            pos += static_cast<size_t>(c.blanks);
            const std::string fld = line.substr(pos, static_cast<size_t>(c.width));
            pos += static_cast<size_t>(c.width);
            const std::string why = c.kind == 'g' ? general_fault(fld, c.width, c.decimals) : fixed_fault(fld, c.decimals);
            if (!why.empty()) fail(c.name + " field '" + fld + "': " + why);
            double v = std::numeric_limits<double>::quiet_NaN();
            if (fld.find_first_not_of('*') != std::string::npos) {
                // Both ends are trimmed because parse_number must reach the end of its text, and
                // general-form fields carry trailing blanks.
                const size_t a = fld.find_first_not_of(' '), b = fld.find_last_not_of(' ');
                if (!parse_number(fld.substr(a, b - a + 1), v)) fail(c.name + " field '" + fld + "' is not a number");
            }
            // Text and value grow together, one entry per column, so an index from
            // PartTable::column fits both.
            row.text.push_back(fld);
            row.value.push_back(v);
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

}  // namespace karv::testsupport
