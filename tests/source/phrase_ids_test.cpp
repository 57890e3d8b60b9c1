// Every phrase id the program looks up must be a row of the phrase table: an id missing there
// shows as itself, in English, in every language. The ids are read from the sources: the
// literals handed to lv_i18n_get_text, to the functions that hand their parameter on to it,
// the arrays and table fields so handed on, and the words a function returns for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Source {
    std::string path;  // relative to the tree
    std::string code;  // comments blanked, string literals kept
    bool header;
};

// Blanks // and /* */ comments (newlines kept, so offsets keep their lines).
std::string strip_comments(const std::string &s) {
    std::string out = s;
    enum { CODE, STR, CHR, LINE, BLOCK } st = CODE;
    for (size_t i = 0; i < out.size(); ++i) {
        char c = out[i], n = i + 1 < out.size() ? out[i + 1] : '\0';
        switch (st) {
            case CODE:
                if (c == '"') st = STR;
                if (c == '\'') st = CHR;
                if (c == '/' && n == '/') st = LINE, out[i] = ' ';
                if (c == '/' && n == '*') st = BLOCK, out[i] = ' ';
                break;
            case STR:
            case CHR:
                if (c == '\\')
                    ++i;
                else if ((st == STR && c == '"') || (st == CHR && c == '\''))
                    st = CODE;
                break;
            case LINE:
                if (c == '\n')
                    st = CODE;
                else
                    out[i] = ' ';
                break;
            case BLOCK:
                if (c == '*' && n == '/') {
                    out[i] = out[i + 1] = ' ';
                    ++i;
                    st = CODE;
                } else if (c != '\n') {
                    out[i] = ' ';
                }
                break;
        }
    }
    return out;
}

std::vector<Source> read_sources() {
    std::vector<Source> out;
    fs::path root = fs::path(GLINT_SOURCE_DIR);
    for (const auto &e : fs::recursive_directory_iterator(root / "src")) {
        if (!e.is_regular_file()) continue;
        auto ext = e.path().extension();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(e.path());
        std::ostringstream whole;
        whole << in.rdbuf();
        out.push_back(
            {e.path().lexically_relative(root).string(), strip_comments(whole.str()), ext == ".h"});
    }
    return out;
}

// The text between the bracket at `open` and its partner, and the partner's offset.
std::string bracketed(const std::string &s, size_t open, size_t *close = nullptr) {
    char o = s[open], c = o == '(' ? ')' : o == '[' ? ']' : '}';
    int depth = 0;
    bool str = false;
    for (size_t i = open; i < s.size(); ++i) {
        if (str) {
            if (s[i] == '\\')
                ++i;
            else if (s[i] == '"')
                str = false;
            continue;
        }
        if (s[i] == '"')
            str = true;
        else if (s[i] == o)
            ++depth;
        else if (s[i] == c && --depth == 0) {
            if (close) *close = i;
            return s.substr(open + 1, i - open - 1);
        }
    }
    return {};
}

// Splits at the commas outside brackets and literals.
std::vector<std::string> split_top(const std::string &s) {
    std::vector<std::string> out;
    int depth = 0;
    bool str = false;
    std::string cur;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (str) {
            cur += c;
            if (c == '\\' && i + 1 < s.size())
                cur += s[++i];
            else if (c == '"')
                str = false;
            continue;
        }
        if (c == '"') str = true;
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') --depth;
        if (c == ',' && depth == 0) {
            out.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (!cur.empty() || !out.empty()) out.push_back(cur);
    return out;
}

std::string trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t\n"), b = s.find_last_not_of(" \t\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Every string literal of `s`, adjacent pieces joined.
std::vector<std::string> literals(const std::string &s) {
    static const std::regex lit(R"re("((?:[^"\\]|\\.)*)"(?:\s*"((?:[^"\\]|\\.)*)")*)re");
    std::vector<std::string> out;
    for (std::sregex_iterator it(s.begin(), s.end(), lit), end; it != end; ++it) {
        std::string whole = it->str(), text;
        bool in = false;
        for (size_t i = 0; i < whole.size(); ++i) {
            if (whole[i] == '"') {
                in = !in;
                continue;
            }
            if (in) text += whole[i];
        }
        out.push_back(text);
    }
    return out;
}

struct Use {
    std::string id;
    std::string where;
};

// A function header that opens a body: where the body opens, the name, the parameters.
struct Header {
    size_t body;
    std::string name, params;
};

bool word_char(char c);

// Every "name(...) {" (with an optional const or noexcept before the brace), read backwards
// from each brace; control statements are not functions.
std::vector<Header> headers_of(const std::string &code) {
    std::vector<Header> out;
    for (size_t brace = code.find('{'); brace != std::string::npos;
         brace = code.find('{', brace + 1)) {
        size_t i = brace;
        auto skip_space = [&] {
            while (i > 0 && std::isspace(static_cast<unsigned char>(code[i - 1]))) --i;
        };
        skip_space();
        for (const char *word : {"noexcept", "const"}) {
            size_t n = strlen(word);
            if (i >= n && code.compare(i - n, n, word) == 0) {
                i -= n;
                skip_space();
            }
        }
        if (i == 0 || code[i - 1] != ')') continue;
        int depth = 0;
        size_t open = std::string::npos;
        for (size_t j = i; j-- > 0;) {
            if (code[j] == ')') ++depth;
            if (code[j] == '(' && --depth == 0) {
                open = j;
                break;
            }
            if (code[j] == ';' || code[j] == '{' || code[j] == '}') break;
        }
        if (open == std::string::npos) continue;
        i = open;
        skip_space();
        size_t name_end = i;
        while (i > 0 && word_char(code[i - 1])) --i;
        std::string fn = code.substr(i, name_end - i);
        if (fn.empty() || fn == "if" || fn == "for" || fn == "while" || fn == "switch" ||
            fn == "catch")
            continue;
        out.push_back({brace, fn, code.substr(open + 1, (i = code.rfind(')', brace)) - open - 1)});
    }
    return out;
}

bool word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Offsets of the "(" of every `fn (` in `code`.
std::vector<size_t> calls_of(const std::string &code, const std::string &fn) {
    std::vector<size_t> out;
    for (size_t at = code.find(fn); at != std::string::npos; at = code.find(fn, at + 1)) {
        if (at > 0 && word_char(code[at - 1])) continue;
        size_t i = at + fn.size();
        if (i < code.size() && word_char(code[i])) continue;
        while (i < code.size() && (code[i] == ' ' || code[i] == '\n')) ++i;
        if (i < code.size() && code[i] == '(') out.push_back(i);
    }
    return out;
}

// Offsets just after every whole-word `w` in `code`.
std::vector<size_t> words_of(const std::string &code, const std::string &w) {
    std::vector<size_t> out;
    for (size_t at = code.find(w); at != std::string::npos; at = code.find(w, at + 1)) {
        size_t end = at + w.size();
        if ((at > 0 && word_char(code[at - 1])) || (end < code.size() && word_char(code[end])))
            continue;
        out.push_back(end);
    }
    return out;
}

size_t skip_space(const std::string &code, size_t i) {
    while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i]))) ++i;
    return i;
}

// After a declared name at `i`: an optional "[...]", then "=" and what opens the value; the
// offset of that "{" or "\"", or npos.
size_t initializer_at(const std::string &code, size_t i, bool brackets_needed) {
    i = skip_space(code, i);
    if (i < code.size() && code[i] == '[') {
        i = code.find(']', i);
        if (i == std::string::npos) return i;
        i = skip_space(code, i + 1);
    } else if (brackets_needed) {
        return std::string::npos;
    }
    if (i >= code.size() || code[i] != '=') return std::string::npos;
    i = skip_space(code, i + 1);
    return i < code.size() && (code[i] == '{' || code[i] == '"') ? i : std::string::npos;
}

struct Struct {
    const Source *src;
    std::string type;    // empty for an unnamed struct
    std::string fields;  // the body
    size_t close;        // the body's closing brace
};

class Scanner {
  public:
    explicit Scanner(std::vector<Source> src) : src_(std::move(src)) {
        for (const Source &s : src_) {
            headers_[&s] = headers_of(s.code);
            for (size_t i : words_of(s.code, "struct")) {
                i = skip_space(s.code, i);
                size_t name = i;
                while (i < s.code.size() && word_char(s.code[i])) ++i;
                std::string type = s.code.substr(name, i - name);
                i = skip_space(s.code, i);
                if (i >= s.code.size() || s.code[i] != '{') continue;
                size_t close = 0;
                std::string fields = bracketed(s.code, i, &close);
                structs_.push_back({&s, type, fields, close});
            }
        }
    }

    std::vector<Use> run() {
        std::vector<std::pair<std::string, int>> todo = {{"lv_i18n_get_text", 0}};
        std::set<std::pair<std::string, int>> done;
        while (!todo.empty()) {
            auto [fn, idx] = todo.back();
            todo.pop_back();
            if (!done.insert({fn, idx}).second) continue;
            for (const Source &s : src_) {
                auto local = local_fns_.find(fn);
                if (local != local_fns_.end() && local->second != s.path) continue;
                for (size_t open : calls_of(s.code, fn)) {
                    size_t close = 0;
                    std::vector<std::string> args = split_top(bracketed(s.code, open, &close));
                    if (idx >= int(args.size()) || definition_follows(s.code, close)) continue;
                    resolve(trim(args[size_t(idx)]), s, open, &todo);
                }
            }
        }
        return uses_;
    }

  private:
    std::vector<Source> src_;
    std::map<const Source *, std::vector<Header>> headers_;
    std::vector<Struct> structs_;
    std::vector<Use> uses_;
    std::map<std::string, std::string> local_fns_;  // wrapper -> the one file it lives in

    // A definition's header, not a call: its body or a trailing `const` follows.
    static bool definition_follows(const std::string &code, size_t close) {
        size_t i = code.find_first_not_of(" \t\n", close + 1);
        return i != std::string::npos && (code[i] == '{' || code.compare(i, 5, "const") == 0 ||
                                          code.compare(i, 8, "noexcept") == 0);
    }

    static std::string where(const Source &s, size_t pos) {
        return s.path + ":" +
               std::to_string(std::count(s.code.begin(), s.code.begin() + long(pos), '\n') + 1);
    }

    void add_literals(const std::string &expr, const Source &s, size_t pos) {
        for (const std::string &l : literals(expr)) uses_.push_back({l, where(s, pos)});
    }

    void resolve(const std::string &expr, const Source &s, size_t pos,
                 std::vector<std::pair<std::string, int>> *todo) {
        static const std::regex name(R"(^(\w+)(\s*\[[^\]]*\])?$)");
        static const std::regex member(R"(^[\w\[\]\s]+(?:\.|->)\s*(\w+)$)");
        static const std::regex call(R"(^(\w+)\s*\([\s\S]*\)$)");
        add_literals(expr, s, pos);
        std::smatch m;
        if (std::regex_match(expr, m, name)) {
            const Header *h = enclosing(s, pos);
            int idx = h ? parameter_index(*h, m[1]) : -1;
            if (idx >= 0) {
                if (!declared_in_header(h->name)) local_fns_[h->name] = s.path;
                todo->push_back({h->name, idx});
                return;
            }
            array_literals(m[1], s);
        } else if (std::regex_match(expr, m, member)) {
            member_literals(m[1], s);
        } else if (std::regex_match(expr, m, call)) {
            returned_literals(m[1], s);
        }
    }

    // The function whose body holds `pos`: the nearest header before it.
    const Header *enclosing(const Source &s, size_t pos) const {
        const std::vector<Header> &hs = headers_.at(&s);
        auto it = std::lower_bound(hs.begin(), hs.end(), pos,
                                   [](const Header &h, size_t p) { return h.body < p; });
        return it == hs.begin() ? nullptr : &*(it - 1);
    }

    static int parameter_index(const Header &h, const std::string &n) {
        static const std::regex last_name(R"((\w+)\s*(?:\[[^\]]*\])?\s*(?:=.*)?$)");
        std::vector<std::string> params = split_top(h.params);
        for (size_t i = 0; i < params.size(); ++i) {
            std::smatch m;
            std::string t = trim(params[i]);
            if (std::regex_search(t, m, last_name) && m[1] == n) return int(i);
        }
        return -1;
    }

    bool declared_in_header(const std::string &fn) const {
        for (const Source &s : src_)
            if (s.header && !calls_of(s.code, fn).empty()) return true;
        return false;
    }

    // `name[...] = {...}` or `name = "..."` in the unit.
    void array_literals(const std::string &n, const Source &s) {
        for (size_t end : words_of(s.code, n)) {
            size_t at = initializer_at(s.code, end, false);
            if (at == std::string::npos) continue;
            if (s.code[at] == '{')
                add_literals(bracketed(s.code, at), s, at);
            else
                add_literals(s.code.substr(at, s.code.find(';', at) - at), s, at);
        }
    }

    // The field `member` of the tables of the structs that declare it: those of the unit, or
    // when it has none, those of the headers.
    void member_literals(const std::string &member, const Source &s) {
        std::vector<const Struct *> found;
        for (bool header : {false, true}) {
            for (const Struct &st : structs_)
                if ((header ? st.src->header : st.src == &s) && field_index(st.fields, member) >= 0)
                    found.push_back(&st);
            if (!found.empty()) break;
        }
        for (const Struct *st : found) {
            int index = field_index(st->fields, member);
            int flag = field_index(st->fields, "phrase");
            const std::string &code = st->src->code;
            if (st->type.empty()) {
                // An unnamed struct: the table declared with it.
                size_t eq = code.find('=', st->close), brace = code.find('{', st->close);
                if (eq != std::string::npos && brace != std::string::npos && eq < brace)
                    table_field(*st->src, brace, index, flag, member);
                continue;
            }
            for (const Source &t : src_) {
                if (!st->src->header && &t != st->src) continue;
                for (size_t i : words_of(t.code, st->type)) {
                    // "TYPE name[...] = {"
                    i = skip_space(t.code, i);
                    size_t name = i;
                    while (i < t.code.size() && word_char(t.code[i])) ++i;
                    if (i == name) continue;
                    size_t at = initializer_at(t.code, i, true);
                    if (at != std::string::npos && t.code[at] == '{')
                        table_field(t, at, index, flag, member);
                }
            }
        }
    }

    static int field_index(const std::string &fields, const std::string &member) {
        static const std::regex last_name(R"((\w+)\s*(?:\[[^\]]*\])?\s*(?:=[^,]*)?$)");
        int index = 0;
        std::stringstream ss(fields);
        for (std::string decl; std::getline(ss, decl, ';');) {
            decl = trim(decl);
            if (decl.empty() || decl.find('(') != std::string::npos) continue;
            for (const std::string &d : split_top(decl)) {
                std::smatch m;
                std::string t = trim(d);
                if (std::regex_search(t, m, last_name) && m[1] == member) return index;
                ++index;
            }
        }
        return -1;
    }

    // A table may say which of its texts are phrase ids in a `phrase` field: rows whose flag is
    // false hold texts shown as they stand.
    void table_field(const Source &s, size_t open, int index, int flag, const std::string &member) {
        for (const std::string &row : split_top(bracketed(s.code, open))) {
            std::string r = trim(row);
            if (r.empty() || r[0] != '{') continue;
            std::vector<std::string> cells = split_top(bracketed(r, 0));
            if (flag >= 0 && flag < int(cells.size()) && trim(cells[size_t(flag)]) == "false")
                continue;
            std::string cell;
            for (const std::string &c : cells)
                if (trim(c).rfind("." + member, 0) == 0) cell = c;
            if (cell.empty() && index < int(cells.size())) cell = cells[size_t(index)];
            add_literals(cell, s, open);
        }
    }

    // The literals a function returns: the unit's own function of that name, else the one
    // defined elsewhere.
    void returned_literals(const std::string &fn, const Source &s) {
        for (bool elsewhere : {false, true}) {
            bool found = false;
            for (const Source &t : src_) {
                if ((&t == &s) == elsewhere) continue;
                for (const Header &h : headers_.at(&t)) {
                    if (h.name != fn) continue;
                    found = true;
                    std::string fbody = bracketed(t.code, h.body);
                    static const std::regex ret(R"(\breturn\b([^;]*);)");
                    for (std::sregex_iterator it(fbody.begin(), fbody.end(), ret), end; it != end;
                         ++it)
                        add_literals((*it)[1], t, h.body);
                }
            }
            if (found) return;
        }
    }
};

std::set<std::string> table_ids() {
    std::ifstream in(fs::path(GLINT_SOURCE_DIR) / "assets" / "phrases.tsv");
    std::set<std::string> ids;
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        ids.insert(line.substr(0, line.find('\t')));
    }
    return ids;
}

// Texts handed to the lookup that are not phrases and show as they stand on purpose.
const std::set<std::string> kShownAsWritten = {
    "X",  // the social network's name: one letter, the same in every language
};

}  // namespace

TEST(PhraseIds, EveryIdTheProgramLooksUpIsInThePhraseTable) {
    const std::set<std::string> table = table_ids();
    ASSERT_GT(table.size(), 400u);
    std::vector<Use> uses = Scanner(read_sources()).run();
    // The scan must see the ways ids reach the lookup, or it proves nothing.
    std::set<std::string> seen;
    for (const Use &u : uses) seen.insert(u.id);
    for (const char *id :
         {"OK", "Status_:", "sentence_45", "IP_Address", "fan_status", "Weak", "Cancelled"})
        EXPECT_TRUE(seen.count(id)) << id << " not found by the scan";
    std::set<std::string> missing;
    for (const Use &u : uses) {
        if (table.count(u.id) || kShownAsWritten.count(u.id)) continue;
        if (missing.insert(u.id + "  (" + u.where + ")").second)
            ADD_FAILURE() << "\"" << u.id << "\" is not in assets/phrases.tsv (" << u.where << ")";
    }
    EXPECT_TRUE(missing.empty());
}
