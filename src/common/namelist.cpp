// Keyword groups "&NAME key = value, ... /": parsing into items, storing
// items into variables, and writing a group line by line.
#include "common/namelist.h"

#include <cctype>
#include <cstdlib>

#include "common/format.h"

namespace karv {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
// The cast matters: isalnum has undefined behaviour for a negative char other than EOF, which
// bytes above 127 can be.
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }
// Characters that end an unquoted value. Since '/' is one of them, a path has to be quoted: a/b
// would stop after a, and the '/' would then close the group.
bool ends_value(char c) { return is_space(c) || c == ',' || c == '/' || c == '=' || c == '!'; }

// Recursive-descent reader over one text with a single cursor, pos. group() drives it and calls
// values() for each key; a failing step sets error and returns false, which is passed straight up.
// The text is held by reference, so it must outlive the parser.
struct NlParser {
    const std::string& s;
    size_t pos = 0;
    std::string error;

    explicit NlParser(const std::string& text) : s(text) {}

    // Lines count from 1. The newlines are counted afresh on each call, which only happens when an
    // error is reported.
    int line_of(size_t p) const {
        int n = 1;
        for (size_t i = 0; i < p && i < s.size(); ++i)
            if (s[i] == '\n') ++n;
        return n;
    }

    // The result is false on purpose, so that a caller can write "return fail(...)".
    bool fail(const std::string& what, size_t at) {
        error = what + " (line " + std::to_string(line_of(at)) + ")";
        return false;
    }

    // Skips blanks, line ends and "!" comments (which run to the line end).
    void skip() {
        while (pos < s.size()) {
            if (is_space(s[pos])) {
                ++pos;
            } else if (s[pos] == '!') {
                while (pos < s.size() && s[pos] != '\n') ++pos;
            } else {
                break;
            }
        }
    }

    bool at_end() { return pos >= s.size(); }

    // Leaves pos alone and sets end just past the name, or to p when no name starts there. The
    // result is lower case, which makes keys and group names independent of letter case.
    std::string name_at(size_t p, size_t& end) const {
        end = p;
        if (p >= s.size() || !is_name_start(s[p])) return std::string();
        while (end < s.size() && is_name_char(s[end])) ++end;
        return to_lower(s.substr(p, end - p));
    }

    // True when a key (a name, an optional index, then "=") starts at pos.
    bool key_ahead() {
        size_t end = 0;
        if (name_at(pos, end).empty()) return false;
        // Pure lookahead: pos is put back on each path. In "a = T b = 1" the T is followed by b,
        // so it is a value, while b is followed by '=' and so starts the next key.
        size_t save = pos;
        pos = end;
        skip();
        if (!at_end() && s[pos] == '(') {
            size_t close = s.find(')', pos);
            if (close == std::string::npos) {
                pos = save;
                return false;
            }
            pos = close + 1;
            skip();
        }
        bool key = !at_end() && s[pos] == '=';
        pos = save;
        return key;
    }

    // Quoted text at pos: doubled quotes stand for one, line ends add nothing.
    bool quoted(std::string& out) {
        // Kept so that an unclosed quote is reported at the line where it opens, not at the end of
        // the text.
        size_t start = pos;
        char q = s[pos++];
        out.clear();
        while (pos < s.size()) {
            char c = s[pos++];
            if (c == q) {
                // 'it''s' gives it's: a quote directly followed by the same quote is text, any
                // other closes the value. The other kind of quote is plain text.
                if (pos < s.size() && s[pos] == q) {
                    out += q;
                    ++pos;
                    continue;
                }
                if (pos < s.size() && !ends_value(s[pos]))
                    return fail("text after a closing quote", pos);
                return true;
            }
            if (c == '\n' || c == '\r') continue;
            out += c;
        }
        return fail("quoted text without its closing quote", start);
    }

    // The values after "key =", up to the next key, "/" or "&end".
    bool values(std::vector<NamelistValue>& vals) {
        bool after_sep = true;  // a comma now is a null value
        for (;;) {
            skip();
            // The terminator is left unread, because group() decides whether it closes the group
            // or is an error.
            if (at_end() || s[pos] == '/' || s[pos] == '&' || s[pos] == '$') return true;
            if (s[pos] == ',') {
                ++pos;
                // Only a comma with no value since the previous comma or the '=' adds a null.
                // "1,,2" gives 1, null, 2, whereas the last comma of "5," adds nothing.
                if (after_sep) {
                    NamelistValue nv;
                    nv.null = true;
                    vals.push_back(nv);
                }
                after_sep = true;
                continue;
            }
            // Must come before a value is read, since an unquoted word such as T could otherwise
            // not be told from the next key.
            if (key_ahead()) return true;
            if (s[pos] == '=') return fail("unexpected '='", pos);
            after_sep = false;
            int repeat = 1;
            size_t p = pos;
            while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
            NamelistValue nv;
            if (p > pos && p < s.size() && s[p] == '*') {
                std::string count = s.substr(pos, p - pos);
                // More than 6 digits count as 0 and are refused like 0 itself, so a count is at
                // most 999999 and fits an int.
                long r = count.size() > 6 ? 0 : std::strtol(count.c_str(), nullptr, 10);
                if (r <= 0) return fail("bad repeat count " + count, pos);
                repeat = static_cast<int>(r);
                pos = p + 1;
                // "r*" alone stands for r null values.
                if (at_end() || ends_value(s[pos])) nv.null = true;
            }
            if (!nv.null) {
                if (s[pos] == '\'' || s[pos] == '"') {
                    nv.quoted = true;
                    if (!quoted(nv.text)) return false;
                } else {
                    size_t e = pos;
                    while (e < s.size() && !ends_value(s[e])) ++e;
                    nv.text = s.substr(pos, e - pos);
                    pos = e;
                }
            }
            // "3*0.5" adds three equal entries and "3*" three nulls; without a count, one entry is
            // added.
            vals.insert(vals.end(), static_cast<size_t>(repeat), nv);
        }
    }

    bool group(NamelistGroup& g) {
        // Skip to the opening '&' (comments and other text before it are ignored).
        for (;;) {
            skip();
            if (at_end()) return fail("no keyword group (&name) found", pos);
            // Only a '&' that is the first thing on its line, after blanks, opens the group;
            // otherwise the rest of the line is dropped.
            if (s[pos] == '&') break;
            while (pos < s.size() && s[pos] != '\n') ++pos;
        }
        size_t amp = pos++;
        size_t end = 0;
        g.name = name_at(pos, end);
        if (g.name.empty()) return fail("a keyword group needs a name after '&'", amp);
        pos = end;
        for (;;) {
            skip();
            if (at_end()) return fail("end of the text before the end of group &" + g.name + " ('/')", pos);
            char c = s[pos];
            if (c == ',') {
                ++pos;
                continue;
            }
            if (c == '/') {
                g.ended = true;
                return true;
            }
            // '$' is taken like '&', so "$end" closes the group as well. Any other name here is an
            // error, which catches a new group begun before the last one was closed.
            if (c == '&' || c == '$') {
                size_t at = pos++;
                std::string w = name_at(pos, end);
                if (w == "end") {
                    g.ended = true;
                    return true;
                }
                return fail("unexpected '" + s.substr(at, end - at) + "' in group &" + g.name, at);
            }
            NamelistItem item;
            size_t at = pos;
            item.key = name_at(pos, end);
            if (item.key.empty()) {
                size_t e = pos;
                while (e < s.size() && !is_space(s[e])) ++e;
                return fail("expected a key in group &" + g.name + ", found \"" + s.substr(pos, e - pos) + "\"", pos);
            }
            pos = end;
            skip();
            if (!at_end() && s[pos] == '(') {
                ++pos;
                skip();
                size_t b = pos;
                if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
                while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
                std::string idx = s.substr(b, pos - b);
                skip();
                // At most 9 characters, sign included, keep the value within the range of int for
                // atoi.
                if (at_end() || s[pos] != ')' || idx.empty() || idx == "+" || idx == "-" || idx.size() > 9)
                    return fail("bad index for key " + item.key, at);
                ++pos;
                item.index = std::atoi(idx.c_str());
                if (item.index < 1) return fail("index " + idx + " of key " + item.key + " is below 1", at);
                skip();
            }
            if (at_end() || s[pos] != '=') return fail("expected '=' after key " + item.key, at);
            ++pos;
            if (!values(item.values)) return false;
            g.items.push_back(item);
        }
    }
};

// Wording for the error message of nl_store, such as "an integer"; double precision is called just
// "real".
std::string kind_article(const ListItem& item) {
    std::string k = item_kind(item);
    if (k == "double precision real") k = "real";
    return (k == "integer" ? "an " : "a ") + k;
}

}  // namespace

bool parse_namelist(const std::string& text, NamelistGroup& group, std::string& error) {
    // Cleared first, so nothing from an earlier parse remains. After a failure the group may still
    // hold the items read before the error.
    group = NamelistGroup();
    NlParser p(text);
    bool ok = p.group(group);
    error = ok ? std::string() : p.error;
    return ok;
}

bool nl_store(const NamelistItem& item, const std::vector<ListItem>& targets, std::string& error) {
    size_t first = item.index > 0 ? static_cast<size_t>(item.index - 1) : 0;
    std::string name = item.index > 0 ? item.key + "(" + std::to_string(item.index) + ")" : item.key;
    // Also catches an empty target list, and guarantees that targets.size() - first below cannot
    // wrap around.
    if (first >= targets.size()) {
        error = "index of " + name + " is beyond its " + std::to_string(targets.size()) + " entries";
        return false;
    }
    // Null values at the end (an empty value between two commas) store
    // nothing, so they do not count against the entries.
    size_t given = item.values.size();
    while (given > 0 && item.values[given - 1].null) --given;
    // With 4 targets and key(3) = 7,8,, the values are 7, 8 and a null; the null is trimmed, so
    // the 2 left fit the 2 entries from the third on.
    if (given > targets.size() - first) {
        error = "too many values for " + name + " (at most " + std::to_string(targets.size() - first) + ")";
        return false;
    }
    // Values are stored one at a time, so when one does not fit, those before it have already
    // changed their targets.
    for (size_t k = 0; k < given; ++k) {
        const NamelistValue& v = item.values[k];
        if (v.null) continue;
        const ListItem& t = targets[first + k];
        bool ok = store_value(t, v.text, v.quoted);
        if (!ok) {
            error = "value \"" + v.text + "\" of " + name + " is not " + kind_article(t);
            return false;
        }
    }
    return true;
}

NamelistWriter::NamelistWriter(const std::string& name) { lines.push_back(" &" + name); }

void NamelistWriter::item(const std::string& key, const std::string& value_text) {
    // The comma ending each line is harmless on reading back, as it follows a value and so adds no
    // null.
    lines.push_back(" " + to_lower(key) + " = " + value_text + ",");
}

void NamelistWriter::text(const std::string& key, const std::string& value) {
    item(key, nl_quote(rtrim(value)));
}

// An empty list writes "key = ,", which reads back as a single null and leaves the variable
// unchanged.
void NamelistWriter::list(const std::string& key, const std::vector<std::string>& value_texts) {
    std::string joined;
    for (size_t k = 0; k < value_texts.size(); ++k) joined += (k ? "," : "") + value_texts[k];
    item(key, joined);
}

std::vector<std::string> NamelistWriter::finish() {
    // Each call appends another closing line, so call it once, after the last item.
    lines.push_back(" /");
    return lines;
}

std::string nl_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out += c;
        // Doubling is what quoted() undoes on reading. Line ends are written as they are, but
        // reading drops them.
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

}  // namespace karv
