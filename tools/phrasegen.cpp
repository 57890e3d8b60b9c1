// Build-time generator: turns the phrase table (assets/phrases.tsv) into the constant language
// tables of the translation unit. Usage: phrasegen TABLE.tsv OUT.cpp. Writes OUT through a
// temporary file and a rename; any malformed row stops the build with its line number.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Table columns after the id, in pack order, with the record name and locale label of each.
struct column_t {
    const char *header;
    const char *record;
    const char *locale;
};
constexpr column_t kColumns[] = {
    {"en", "en_gb", "en-GB"}, {"zh_CN", "en_au", "en-AU"}, {"ko", "en_is", "en-IS"},
    {"ja", "en_ja", "en-JA"}, {"zh_TW", "en_tw", "en-TW"}, {"de", "en_de", "en-DE"},
    {"fr", "en_be", "en-BE"}, {"it", "en_ld", "en-LD"},    {"es", "en_ar", "en-AR"},
    {"pt", "en_pt", "en-PT"},
};
constexpr size_t kLangs = sizeof kColumns / sizeof kColumns[0];

struct row_t {
    std::string id;
    std::vector<std::string> text;  // one per language; empty: the language lacks the id
};

std::vector<std::string> split_tabs(const std::string &line) {
    std::vector<std::string> cells;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        cells.push_back(
            line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return cells;
        start = tab + 1;
    }
}

// Resolves the table's escapes (\n, \t, \\, and \| for a break hint: a zero-width space that
// marks where a CJK line may break); false on any other backslash sequence.
bool unescape(const std::string &cell, std::string &out) {
    out.clear();
    for (size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] != '\\') {
            out += cell[i];
            continue;
        }
        if (++i == cell.size()) return false;
        switch (cell[i]) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case '\\':
                out += '\\';
                break;
            case '|':
                out += "\xE2\x80\x8B";
                break;
            default:
                return false;
        }
    }
    return true;
}

// A C++ string literal holding `s`; UTF-8 bytes pass through, control bytes become octal
// escapes (three digits, so a following digit cannot join them).
std::string literal(const std::string &s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

bool fail(const std::string &table, size_t line, const std::string &why) {
    std::cerr << table << ":" << line << ": " << why << "\n";
    return false;
}

bool check_header(const std::string &table, const std::string &line) {
    std::vector<std::string> cells = split_tabs(line);
    if (cells.size() != kLangs + 1 || cells[0] != "id")
        return fail(table, 1, "header must be id and ten languages");
    for (size_t i = 0; i < kLangs; ++i)
        if (cells[i + 1] != kColumns[i].header)
            return fail(
                table, 1,
                std::string("column ") + std::to_string(i + 2) + " must be " + kColumns[i].header);
    return true;
}

bool read_table(const std::string &table, std::vector<row_t> &rows) {
    std::ifstream in(table, std::ios::binary);
    if (!in) return fail(table, 0, "cannot open");
    std::string line;
    if (!std::getline(in, line) || !check_header(table, line)) return false;
    std::set<std::string> seen;
    for (size_t n = 2; std::getline(in, line); ++n) {
        if (!line.empty() && line.back() == '\r') return fail(table, n, "CR line ending");
        if (line.empty()) continue;
        std::vector<std::string> cells = split_tabs(line);
        if (cells.size() != kLangs + 1)
            return fail(table, n, "expected 11 cells, found " + std::to_string(cells.size()));
        row_t row{cells[0], {}};
        if (row.id.empty()) return fail(table, n, "empty id");
        if (!seen.insert(row.id).second) return fail(table, n, "duplicate id " + row.id);
        for (size_t i = 0; i < kLangs; ++i) {
            std::string text;
            if (!unescape(cells[i + 1], text))
                return fail(table, n, "bad escape in " + std::string(kColumns[i].header));
            row.text.push_back(text);
        }
        rows.push_back(std::move(row));
    }
    return true;
}

std::string render(const std::vector<row_t> &rows) {
    std::ostringstream o;
    o << "// Generated by tools/phrasegen from assets/phrases.tsv; edit the table, not this file.\n"
      << "#include \"ui/lv_i18n.h\"\n\nnamespace {\n";
    for (size_t i = 0; i < kLangs; ++i) {
        o << "\nconst lv_i18n_phrase_t " << kColumns[i].record << "_singulars[] = {\n";
        for (const row_t &r : rows)
            if (!r.text[i].empty())
                o << "    {" << literal(r.id) << ", " << literal(r.text[i]) << "},\n";
        o << "    {nullptr, nullptr},\n};\n";
        o << "const lv_i18n_lang_t " << kColumns[i].record << "_lang = {"
          << literal(kColumns[i].locale) << ", " << kColumns[i].record << "_singulars};\n";
    }
    o << "\n}  // namespace\n\nconst lv_i18n_language_pack_t lv_i18n_language_pack[] = {\n";
    for (const column_t &c : kColumns) o << "    &" << c.record << "_lang,\n";
    o << "    nullptr,\n};\n";
    return o.str();
}

bool write_atomically(const std::string &path, const std::string &text) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::cerr << tmp << ": write failed\n";
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::perror(path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::cerr << "usage: phrasegen TABLE.tsv OUT.cpp\n";
        return 2;
    }
    std::vector<row_t> rows;
    if (!read_table(argv[1], rows)) return 1;
    return write_atomically(argv[2], render(rows)) ? 0 : 1;
}
