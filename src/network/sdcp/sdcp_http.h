// The HTTP side of the LAN link without the network: a request as the server hands it over,
// the route table, the thumbnail name rule, and the checks that keep web pages from driving
// the printer (Origin, Host). Pure functions; the server unit owns the sockets.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct sdcp_http_header {
    std::string_view name;
    std::string_view value;
};

struct sdcp_http_request {
    std::string_view method;
    std::string_view target;  // as sent, query included
    std::vector<sdcp_http_header> headers;
    std::string_view body;

    // The first header named `name` (letter case ignored); null when absent.
    const sdcp_http_header *find(std::string_view name) const;
    // Its value, "" when absent.
    std::string_view header(std::string_view name) const;
    // The path: the target without its query, not percent-decoded.
    std::string_view path() const;
};

struct sdcp_http_reply {
    int status = 200;
    std::string content_type;  // "" for none
    std::string body;
};

enum class sdcp_route_t {
    Upgrade,     // "Upgrade: websocket", any method and path
    Health,      // "/health"
    Attributes,  // exactly "/"
    Upload,      // POST "/uploadFile/upload"
    Thumbnail,   // GET "/thumbnails/*"
    NotFound,
};

inline constexpr const char *SDCP_TEXT_PLAIN = "text/plain";
inline constexpr const char *SDCP_APPLICATION_JSON = "application/json";
inline constexpr const char *SDCP_NOT_FOUND_TEXT =
    "SDCP v2: only GET / (attrs), POST /uploadFile/upload, and WebSocket supported\n";

// The first rule of the route table that applies.
sdcp_route_t sdcp_route(const sdcp_http_request &req);
// Glob match as the routes use it: "*" is any run without "/", "#" any run, "?" one byte.
bool sdcp_glob_match(std::string_view text, std::string_view pattern);

// The thumbnail name check: 0 when `name` may be served, else the refusal's status (400
// empty, 414 over 255 bytes, 403 with "..", "/" or a backslash).
int sdcp_thumbnail_name_status(std::string_view name);
// Content type of a served file from its extension.
const char *sdcp_content_type_for(std::string_view name);

// A request from a web page must not reach the printer's controls (a page of a foreign name
// that resolves to the printer, DNS rebinding). `Host` (null when absent) passes when it names
// an IP literal, "localhost", the printer's name or its mDNS name `host_name`.local (letter
// case ignored, a final dot allowed); `Origin` passes when absent or when its host is the
// printer's own address (the address the connection reached or the request's own Host). Both
// hold: true.
bool sdcp_web_request_allowed(const sdcp_http_header *host, const sdcp_http_header *origin,
                              std::string_view local_address, std::string_view printer_name,
                              std::string_view host_name);

// A text/plain reply.
sdcp_http_reply sdcp_text_reply(int status, std::string body);
