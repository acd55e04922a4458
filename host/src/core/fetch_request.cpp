/*
 * Turns the page's http_fetch arguments into a request and vets it before any transfer starts.
 * read_fetch_request only pulls the fields out and checks their JSON types. check_fetch_request
 * then applies the limits in a fixed order: id, method in capitals, a body only with POST, header
 * count, then each header's name, the transport ban and its value, and the address last. It
 * answers a CheckedFetch built from the moved fields. The first check that fails decides the text
 * the page is answered.
 */
#include "core/fetch_request.h"

#include <algorithm>
#include <set>

#include "core/url.h"

namespace rivori::core {
namespace {

// Limits the checks below enforce: a value exactly at a limit passes and one more fails, so an id
// of 65 characters or a 65th header is refused.
constexpr std::size_t k_max_id_length = 64;
constexpr std::size_t k_max_headers = 64;
constexpr std::size_t k_max_header_name = 256;
constexpr std::size_t k_max_header_value = 8192;

// Framing and connection headers belong to the transport: from the page they
// could smuggle a second request or announce a body that is not there. The body
// is handed over exactly as received, so the page may not ask for an encoding
// that nothing would decode either.
const std::set<std::string, std::less<>> k_transport_headers{
    "accept-encoding", "connection", "content-length", "expect",  "host",
    "keep-alive",      "proxy-connection", "te",       "trailer", "transfer-encoding",
    "upgrade",
};

// Only ASCII letters change, so a byte above 0x7f or the locale cannot alter the method compared
// below; "post" becomes "POST".
std::string ascii_upper(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    return upper;
}

bool is_valid_id(std::string_view id) {
    if (id.empty() || id.size() > k_max_id_length) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// Length is tested first, so a value of 8193 bytes is refused without scanning its bytes.
bool is_header_value(std::string_view value) {
    return value.size() <= k_max_header_value && !has_header_control_chars(value);
}

}  // namespace

// Letters, digits and the listed symbols make a token; a space, a colon or any byte above 0x7f
// makes the name invalid.
bool is_header_name(std::string_view name) {
    static constexpr std::string_view k_symbols = "!#$%&'*+-.^_`|~";
    if (name.empty() || name.size() > k_max_header_name) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               k_symbols.find(c) != std::string_view::npos;
    });
}

bool has_header_control_chars(std::string_view value) {
    return std::any_of(value.begin(), value.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        // The cast keeps UTF-8 bytes above 0x7f out of the first test, since as a signed char they
        // would be negative; tab is the only control byte allowed.
        return (byte < 0x20 && c != '\t') || byte == 0x7f;
    });
}

Result<FetchRequest> read_fetch_request(const Json& args) {
    FetchRequest request;
    auto id = arg_string(args, "id");
    if (!id) return id.error();
    request.id = std::move(id.value());
    auto url = arg_string(args, "url");
    if (!url) return url.error();
    request.url = std::move(url.value());

    // A missing or null method keeps the default GET; any other non-text value is refused rather
    // than ignored.
    if (auto it = args.find("method"); it != args.end() && !it->is_null()) {
        if (!it->is_string()) return invalid_argument("argument must be a text: method");
        request.method = it->get<std::string>();
    }
    if (auto it = args.find("headers"); it != args.end() && !it->is_null()) {
        if (!it->is_object()) return invalid_argument("argument must be an object of texts: headers");
        for (const auto& [name, value] : it->items()) {
            // One value that is not a text refuses the whole headers object.
            if (!value.is_string()) return invalid_argument("argument must be an object of texts: headers");
            request.headers.emplace_back(name, value.get<std::string>());
        }
    }
    // A null body counts as absent, so it does not trip the POST-only body check.
    if (auto it = args.find("body"); it != args.end() && !it->is_null()) {
        if (!it->is_string()) return invalid_argument("argument must be a text: body");
        request.body = it->get<std::string>();
    }
    return request;
}

Result<CheckedFetch> check_fetch_request(FetchRequest request) {
    if (!is_valid_id(request.id)) return invalid_argument("invalid request id");
    // The comparison uses capitals, but a refusal quotes the page's own text cut to 16 characters,
    // so a long method cannot swell the answer.
    std::string method = ascii_upper(request.method);
    if (method != "GET" && method != "POST" && method != "HEAD")
        return invalid_argument("method not allowed: " + request.method.substr(0, 16));
    // Only presence is tested: a GET whose body is "" is refused as well.
    if (request.body && method != "POST") return invalid_argument("a GET or HEAD request cannot have a body");
    if (request.headers.size() > k_max_headers) return invalid_argument("too many headers");
    for (const auto& [name, value] : request.headers) {
        if (!is_header_name(name)) return invalid_argument("invalid header name");
        // The name is lowered before the lookup, so "Content-Length" and "CONTENT-LENGTH" are both
        // refused; the answer names the lowered form.
        if (const auto lower = ascii_lower(name); k_transport_headers.contains(lower))
            return invalid_argument("header not allowed: " + lower);
        if (!is_header_value(value)) return invalid_argument("invalid header value: " + name);
    }
    // The address comes last, so a request with both a bad header and a bad URL is answered with
    // the header's error.
    auto address = AllowedAddress::check(request.url);
    if (!address) return address.error();
    return CheckedFetch{std::move(request.id), std::move(address.value()), std::move(method), std::move(request.headers),
                        std::move(request.body)};
}

}  // namespace rivori::core
