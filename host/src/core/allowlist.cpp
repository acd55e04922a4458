#include "core/allowlist.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

// speech_models_host: the host of the speech-model source chosen when the program
// was built (empty: no source), written by CMake from RIVORI_SPEECH_MODELS.
#include "speech_models.inc"
// service_host_rows and service_maker_host: the page's public services, written
// by the build (cmake/service-hosts.cmake) from ui/servicehosts.js.
#include "service_hosts.inc"

namespace rivori::core {

const std::string_view maker_storage_domain = service_maker_host;

namespace {

constexpr auto k_allowed_hosts = [] {
    std::array<AllowedHost, std::size(service_host_rows) + 1> rows{};
    std::copy(std::begin(service_host_rows), std::end(service_host_rows), rows.begin());
    rows.back() = AllowedHost{"speech models", speech_models_host, false, large_max_body};
    return rows;
}();

constexpr std::size_t k_max_address_length = 8192;
constexpr std::string_view k_https_prefix = "https://";

Error refused(std::string_view detail) {
    return {ErrorKind::refused, "address not allowed: " + std::string(detail)};
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (ascii_lower(text[i]) != prefix[i]) return false;
    }
    return true;
}

// Whitespace, control bytes and non-ASCII never belong in an address the page
// sends (it percent-encodes), and backslashes are read as slashes by some
// parsers and not by others: refusing them keeps one reading of the address.
bool has_forbidden_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte >= 0x7f || c == '\\';
    });
}

bool has_scheme(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    if (text.find_first_of("/?#") < colon) return false;
    return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
               c == '.';
    });
}

bool is_label_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// Checks the shape of a lower-cased host name without its trailing dot and
// answers whether it is a plain DNS name (not an IP literal).
bool is_dns_name(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    std::string_view last_label;
    std::size_t start = 0;
    while (start <= host.size()) {
        auto end = host.find('.', start);
        if (end == std::string_view::npos) end = host.size();
        auto label = host.substr(start, end - start);
        if (label.empty() || label.size() > 63) return false;
        if (!std::all_of(label.begin(), label.end(), is_label_character)) return false;
        if (label.front() == '-' || label.back() == '-') return false;
        last_label = label;
        start = end + 1;
    }
    // No top-level domain is all digits; such a host is an IPv4 literal in one of its forms.
    return !std::all_of(last_label.begin(), last_label.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool has_punycode_label(std::string_view host) {
    if (host.starts_with("xn--")) return true;
    return host.find(".xn--") != std::string_view::npos;
}

/** The table's row for a host name, or null when it is not allowed. */
const AllowedHost* row_of(std::string_view host) {
    if (host.empty()) return nullptr;  // a row without a host (no speech source) allows nothing
    for (const auto& entry : k_allowed_hosts) {
        if (host == entry.host) return &entry;
    }
    // A look-alike label below the maker's domain is still refused: only the
    // exact names of the table may carry punycode.
    if (has_punycode_label(host)) return nullptr;
    for (const auto& entry : k_allowed_hosts) {
        if (!entry.include_sub_hosts || entry.host.empty()) continue;
        if (host.size() > entry.host.size() && host.ends_with(entry.host) &&
            host[host.size() - entry.host.size() - 1] == '.') {
            return &entry;
        }
    }
    return nullptr;
}

bool is_allowed_host(std::string_view host) { return row_of(host) != nullptr; }

}  // namespace

std::span<const AllowedHost> allowed_hosts() { return k_allowed_hosts; }

std::size_t AllowedAddress::max_body() const {
    const AllowedHost* row = row_of(m_host);
    return row ? row->max_body : default_max_body;
}

AllowedAddress::AllowedAddress(Handle handle, std::string url, std::string host)
    : m_handle(std::move(handle)), m_url(std::move(url)), m_host(std::move(host)) {}

Result<AllowedAddress> AllowedAddress::check(std::string_view text) {
    if (text.size() > k_max_address_length) return refused("address too long");
    if (has_forbidden_character(text)) return refused("invalid character");
    if (!starts_with_ignoring_case(text, k_https_prefix)) return refused("only https addresses");

    // The authority is the text up to the first '/', '?' or '#' (backslashes are
    // already refused, so libcurl sees the same span). Userinfo and percent-escapes
    // there only serve to make one host look like another.
    auto rest = text.substr(k_https_prefix.size());
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return refused("user information");
    if (authority.find('%') != std::string_view::npos) return refused("encoded host");
    if (authority.empty()) return refused("no host");

    Handle handle(curl_url());
    if (!handle) return Error{ErrorKind::internal, "out of memory"};
    std::string owned(text);
    if (curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return refused("invalid address");

    if (url_part(handle.get(), CURLUPART_SCHEME) != "https") return refused("only https addresses");
    if (url_part(handle.get(), CURLUPART_USER) || url_part(handle.get(), CURLUPART_PASSWORD) ||
        url_part(handle.get(), CURLUPART_OPTIONS)) {
        return refused("user information");
    }
    if (url_part(handle.get(), CURLUPART_ZONEID)) return refused("IP address");

    auto raw_host = url_part(handle.get(), CURLUPART_HOST);
    if (!raw_host || raw_host->empty()) return refused("no host");
    std::string host = ascii_lower(*raw_host);
    if (host.front() == '[') return refused(host);
    if (host.back() == '.') host.pop_back();
    if (!is_dns_name(host)) return refused(host);

    if (auto port = url_part(handle.get(), CURLUPART_PORT); port && *port != "443") {
        return refused(host + ":" + *port);
    }
    if (!is_allowed_host(host)) return refused(host);

    if (curl_url_set(handle.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK ||
        curl_url_set(handle.get(), CURLUPART_PORT, nullptr, 0) != CURLUE_OK ||
        curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) {
        return refused(host);
    }
    auto url = url_part(handle.get(), CURLUPART_URL);
    if (!url) return refused(host);
    return AllowedAddress(std::move(handle), std::move(*url), std::move(host));
}

Result<AllowedAddress> AllowedAddress::follow(std::string_view location) const {
    if (location.size() > k_max_address_length) return refused("address too long");
    if (has_forbidden_character(location)) return refused("invalid character");
    if (location.starts_with("//")) return check("https:" + std::string(location));
    if (has_scheme(location)) return check(location);

    // A relative target keeps this host; libcurl resolves it against the
    // current address and the result goes through the full check again.
    Handle relative(curl_url_dup(m_handle.get()));
    if (!relative) return Error{ErrorKind::internal, "out of memory"};
    std::string owned(location);
    if (curl_url_set(relative.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return refused("invalid address");
    auto resolved = url_part(relative.get(), CURLUPART_URL);
    if (!resolved) return refused("invalid address");
    return check(*resolved);
}

}  // namespace rivori::core
