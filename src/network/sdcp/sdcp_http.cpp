// Route table, thumbnail names, content types and the web-origin checks of the HTTP server.
#include "network/sdcp/sdcp_http.h"

#include <arpa/inet.h>

#include <cstring>

#include "network/sdcp/sdcp_multipart.h"  // sdcp_iequals

namespace {
// Sorts an HTTP request into a route and judges its names and headers, using only the arguments
// and no stored state. `sdcp_route` looks at the Upgrade header first, then at path and method. It
// runs neither the web-origin check nor the thumbnail name check, so its caller has to call those
// itself. The origin check cuts Host and Origin down to bare host names with the helpers here and
// compares them without their ports. The views returned point into the caller's text and live no
// longer than it.
bool ends_with_ci(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && sdcp_iequals(s.substr(s.size() - suffix.size()), suffix);
}

// The host part of "host[:port]" or "[v6]:port".
std::string_view host_part(std::string_view hostport) {
    // The brackets stay on, which is how `is_ip_literal` tells IPv6 from IPv4. A missing "]" gives
    // an empty host.
    if (!hostport.empty() && hostport.front() == '[') {
        size_t close = hostport.find(']');
        return close == std::string_view::npos ? std::string_view{} : hostport.substr(0, close + 1);
    }
    // Only a lone colon separates a port; a bare IPv6 address has several and is returned whole.
    size_t colon = hostport.rfind(':');
    if (colon != std::string_view::npos && hostport.find(':') == colon)
        return hostport.substr(0, colon);
    return hostport;
}

// IPv6 counts only in brackets. The host is copied because inet_pton needs a terminated string,
// which a view does not promise; 64 bytes or more is no literal.
bool is_ip_literal(std::string_view host) {
    char buf[64];
    unsigned char addr[16];
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        if (host.size() >= sizeof buf) return false;
        memcpy(buf, host.data(), host.size());
        buf[host.size()] = '\0';
        return inet_pton(AF_INET6, buf, addr) == 1;
    }
    if (host.empty() || host.size() >= sizeof buf) return false;
    memcpy(buf, host.data(), host.size());
    buf[host.size()] = '\0';
    return inet_pton(AF_INET, buf, addr) == 1;
}

// The host of an origin "scheme://host[:port]"; "" when it has none (such as "null").
std::string_view origin_host(std::string_view origin) {
    size_t sep = origin.find("://");
    if (sep == std::string_view::npos) return {};
    std::string_view rest = origin.substr(sep + 3);
    size_t slash = rest.find('/');
    if (slash != std::string_view::npos) rest = rest.substr(0, slash);
    return host_part(rest);
}

// The NAME of an mDNS name "NAME.local" (a final dot allowed, letter case ignored), else "".
std::string_view mdns_label(std::string_view host) {
    constexpr std::string_view kLocal = ".local";
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    // The name ".local" alone has no label and gives "".
    if (host.size() <= kLocal.size() || !ends_with_ci(host, kLocal)) return {};
    return host.substr(0, host.size() - kLocal.size());
}

// Lets a bracketed IPv6 host equal the same address written without brackets.
std::string_view unbracket(std::string_view h) {
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') return h.substr(1, h.size() - 2);
    return h;
}
}  // namespace

const sdcp_http_header *sdcp_http_request::find(std::string_view name) const {
    for (const sdcp_http_header &h : headers)
        if (sdcp_iequals(h.name, name)) return &h;
    return nullptr;
}

std::string_view sdcp_http_request::header(std::string_view name) const {
    const sdcp_http_header *h = find(name);
    return h ? h->value : std::string_view{};
}

std::string_view sdcp_http_request::path() const {
    size_t q = target.find('?');
    return q == std::string_view::npos ? target : target.substr(0, q);
}

bool sdcp_glob_match(std::string_view s, std::string_view p) {
    // The route patterns are constants with one wildcard at most, so plain recursion will do.
    if (p.empty()) return s.empty();
    char c = p.front();
    if (c == '*' || c == '#') {
        for (size_t k = 0;; ++k) {
            if (sdcp_glob_match(s.substr(k), p.substr(1))) return true;
            if (k == s.size() || (c == '*' && s[k] == '/')) return false;
        }
    }
    if (s.empty() || (c != '?' && s.front() != c)) return false;
    return sdcp_glob_match(s.substr(1), p.substr(1));
}

sdcp_route_t sdcp_route(const sdcp_http_request &req) {
    // Must come first: a WebSocket request for "/" would otherwise be answered as Attributes.
    if (sdcp_iequals(req.header("Upgrade"), "websocket")) return sdcp_route_t::Upgrade;
    std::string_view path = req.path();
    if (sdcp_glob_match(path, "/health")) return sdcp_route_t::Health;
    if (path == "/") return sdcp_route_t::Attributes;
    if (sdcp_glob_match(path, "/uploadFile/upload") && sdcp_iequals(req.method, "POST"))
        return sdcp_route_t::Upload;
    if (sdcp_glob_match(path, "/thumbnails/*") && sdcp_iequals(req.method, "GET"))
        return sdcp_route_t::Thumbnail;
    return sdcp_route_t::NotFound;
}

// Judges the bytes as given, so it needs the name that will be opened, after any percent-decoding.
// Two dots are refused anywhere, even in "a..b.png".
int sdcp_thumbnail_name_status(std::string_view name) {
    if (name.empty()) return 400;
    if (name.size() > 255) return 414;
    if (name.find("..") != std::string_view::npos || name.find('/') != std::string_view::npos ||
        name.find('\\') != std::string_view::npos)
        return 403;
    return 0;
}

const char *sdcp_content_type_for(std::string_view name) {
    static constexpr struct {
        const char *ext;
        const char *type;
    } kTypes[] = {
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".bmp", "image/bmp"},
        {".svg", "image/svg+xml"},
        {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".html", "text/html; charset=utf-8"},
    };
    for (const auto &t : kTypes)
        if (ends_with_ci(name, t.ext)) return t.type;
    return "application/octet-stream";
}

bool sdcp_web_request_allowed(const sdcp_http_header *host, const sdcp_http_header *origin,
                              std::string_view local_address, std::string_view printer_name,
                              std::string_view own_host_name) {
    // Stays empty without a Host header; an Origin can then match only the local address.
    std::string_view host_name;
    if (host) {
        host_name = host_part(host->value);
        std::string_view label = mdns_label(host_name);
        // A rebinding page sends its own domain name as Host, so an IP literal can pass. The tests
        // for empty names matter because two empty texts compare equal: an unset printer name
        // would otherwise let an empty Host through.
        bool ok = is_ip_literal(host_name) || sdcp_iequals(host_name, "localhost") ||
                  (!printer_name.empty() && sdcp_iequals(host_name, printer_name)) ||
                  (!own_host_name.empty() && !label.empty() && sdcp_iequals(label, own_host_name));
        if (!ok) return false;
    }
    if (!origin) return true;
    // An Origin of "null" has no host and is refused.
    std::string_view from = unbracket(origin_host(origin->value));
    if (from.empty()) return false;
    if (!local_address.empty() && sdcp_iequals(from, unbracket(local_address))) return true;
    return !host_name.empty() && sdcp_iequals(from, unbracket(host_name));
}

sdcp_http_reply sdcp_text_reply(int status, std::string body) {
    sdcp_http_reply r;
    r.status = status;
    r.content_type = SDCP_TEXT_PLAIN;
    r.body = std::move(body);
    return r;
}
