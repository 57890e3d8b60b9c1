// multipart/form-data reader: delimiters, part headers, Content-Disposition parameters.
#include "network/sdcp/sdcp_multipart.h"

#include <algorithm>
#include <functional>
#include <string>

namespace {
// Splits a multipart/form-data body into its parts. `sdcp_multipart_boundary` takes the boundary
// from the Content-Type value, and `sdcp_multipart_parse` then walks from one delimiter to the
// next, handing each header block to `read_part_headers`. Both header readers rely on
// `header_param`. The whole body must be in memory, since a part is complete only once the
// delimiter after it is found.
constexpr size_t kMaxBoundary = 200;

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Position of `needle` in `hay` from `from`, npos when absent (a linear-time search: the
// boundary is chosen by the sender).
size_t find_from(std::string_view hay, std::string_view needle, size_t from) {
    // `from` is compared with the size first, so the subtraction cannot wrap below zero.
    if (from > hay.size() || needle.empty() || needle.size() > hay.size() - from)
        return std::string_view::npos;
    auto it = std::search(hay.begin() + std::ptrdiff_t(from), hay.end(),
                          std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
    return it == hay.end() ? std::string_view::npos : size_t(it - hay.begin());
}

// The value of parameter `key` in a header value such as `form-data; name="File"`: quoted
// (backslash escapes kept as they are) or a bare token. Found: true.
bool header_param(std::string_view value, std::string_view key, std::string_view *out) {
    size_t i = 0;
    while (i < value.size()) {
        // Starting at the first semicolon skips the leading "form-data" or media type.
        size_t semi = value.find(';', i);
        if (semi == std::string_view::npos) return false;
        size_t p = semi + 1;
        while (p < value.size() && (value[p] == ' ' || value[p] == '\t')) ++p;
        size_t eq = value.find('=', p);
        if (eq == std::string_view::npos) return false;
        std::string_view k = trim(value.substr(p, eq - p));
        size_t v = eq + 1;
        while (v < value.size() && (value[v] == ' ' || value[v] == '\t')) ++v;
        std::string_view got;
        size_t next;
        if (v < value.size() && value[v] == '"') {
            // A backslash skips the byte after it, so an escaped quote does not end the value. The
            // skip may step past the end, which the test below also catches. Semicolons inside the
            // quotes do not split the value.
            size_t q = v + 1;
            while (q < value.size() && value[q] != '"') q += value[q] == '\\' ? 2 : 1;
            if (q >= value.size()) return false;  // unterminated quote
            got = value.substr(v + 1, q - v - 1);
            next = q + 1;
        } else {
            size_t end = value.find(';', v);
            got = trim(value.substr(v, end == std::string_view::npos ? end : end - v));
            next = end == std::string_view::npos ? value.size() : end;
        }
        if (sdcp_iequals(k, key)) {
            *out = got;
            return true;
        }
        i = next;
    }
    return false;
}

// Reads the header block of one part into `part`.
void read_part_headers(std::string_view block, sdcp_multipart_part *part) {
    while (!block.empty()) {
        size_t eol = block.find("\r\n");
        std::string_view line = block.substr(0, eol);
        block = eol == std::string_view::npos ? std::string_view{} : block.substr(eol + 2);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (!sdcp_iequals(trim(line.substr(0, colon)), "Content-Disposition")) continue;
        std::string_view value = line.substr(colon + 1);
        std::string_view v;
        if (header_param(value, "name", &v)) part->name = v;
        // The flag tells a part with an empty filename from one without any.
        if (header_param(value, "filename", &v)) {
            part->filename = v;
            part->has_filename = true;
        }
    }
}
}  // namespace

bool sdcp_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Missing, empty and over 200 bytes all give an empty view, which the parser refuses.
std::string_view sdcp_multipart_boundary(std::string_view content_type) {
    std::string_view b;
    if (!header_param(content_type, "boundary", &b) || b.empty() || b.size() > kMaxBoundary)
        return {};
    return b;
}

// Parts are appended as they are read, and `parts` is not cleared: after false it may hold the
// parts before the error.
bool sdcp_multipart_parse(std::string_view body, std::string_view boundary,
                          std::vector<sdcp_multipart_part> *parts) {
    if (boundary.empty() || boundary.size() > kMaxBoundary || !parts) return false;
    std::string delim = "--";
    delim.append(boundary);
    std::string next_delim = "\r\n" + delim;
    size_t pos;
    // Only a delimiter at the very start may lack the line break before it. From here on `pos` is
    // at the delimiter's first dash.
    if (body.substr(0, delim.size()) == delim)
        pos = 0;
    else if ((pos = find_from(body, next_delim, 0)) != std::string_view::npos)
        pos += 2;  // after a preamble
    else
        return false;
    for (size_t count = 0;; ++count) {
        size_t p = pos + delim.size();
        // Tested before the part limit, so a body with exactly the maximum number of parts still
        // passes. Whatever follows the closing delimiter is ignored.
        if (body.substr(p, 2) == "--") return true;
        if (count == SDCP_MULTIPART_MAX_PARTS) return false;
        while (p < body.size() && (body[p] == ' ' || body[p] == '\t')) ++p;
        // Also ends the parse when a longer word follows: with boundary "ab", a line "--abc" fails
        // the whole body.
        if (body.substr(p, 2) != "\r\n") return false;
        p += 2;
        size_t headers_end;
        if (body.substr(p, 2) == "\r\n") {
            headers_end = p;  // a part without headers
        } else {
            headers_end = find_from(body, "\r\n\r\n", p);
            if (headers_end == std::string_view::npos) return false;
            // Keeps the last header's line break in the block: for "A: b", CRLF, CRLF, the match
            // is at 4, `headers_end` is 6 and the data starts at 8.
            headers_end += 2;
        }
        size_t data = headers_end + 2;
        // The line break before a delimiter belongs to the delimiter, not to the data. A body cut
        // off before its next delimiter fails.
        size_t end = find_from(body, next_delim, data);
        if (end == std::string_view::npos) return false;
        sdcp_multipart_part part{};
        read_part_headers(body.substr(p, headers_end - p), &part);
        part.body = body.substr(data, end - data);
        parts->push_back(part);
        // Steps over that line break, back to the first dash.
        pos = end + 2;
    }
}
