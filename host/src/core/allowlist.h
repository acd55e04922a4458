// The internet services the page may reach through the host's HTTP fetch, and
// the check every address (and every redirect target) must pass.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/url.h"

namespace rivori::core {

/** The most a response body may hold, unless its host's row allows more. */
inline constexpr std::size_t default_max_body = 8u << 20;
/** Speech models (about 40-50 MB) and other large downloads of the maker. */
inline constexpr std::size_t large_max_body = 100u << 20;

/** One allowed host name; https on the default port, any path below it. */
struct AllowedHost {
    std::string_view service;
    std::string_view host;
    bool include_sub_hosts = false;
    /** A longer body is refused: the fetch never holds more of one service than this. */
    std::size_t max_body = default_max_body;
};

/**
 * The maker's own storage domain (the "maker" service of ui/servicehosts.js):
 * speech packs and the version manifest live on it or on any host below it. It
 * must be a domain the maker controls; a shared cloud storage domain would open
 * the fetch to everyone's buckets.
 */
extern const std::string_view maker_storage_domain;

/**
 * The allowed hosts, one row per host name: the page's public services (made by
 * the build from ui/servicehosts.js, which the page reads too) and the speech-model
 * source the program was built with.
 */
std::span<const AllowedHost> allowed_hosts();

/**
 * An address that passed the allow-list: parsed once by libcurl's URL parser,
 * normalised (lower-case host, no trailing dot, no explicit :443, no fragment)
 * and kept as the parsed handle that the transfer itself uses.
 */
class AllowedAddress {
public:
    /** Parses and checks an address; refuses with "address not allowed: …". */
    static Result<AllowedAddress> check(std::string_view text);

    /** Resolves a redirect target (absolute or relative) against this address and checks it. */
    Result<AllowedAddress> follow(std::string_view location) const;

    /** The normalised address text. */
    const std::string& url() const { return m_url; }
    /** The normalised host name. */
    const std::string& host() const { return m_host; }
    /** The longest response body this address may send (from its host's row). */
    std::size_t max_body() const;
    /** The parsed address, for CURLOPT_CURLU; owned by this object. */
    CURLU* handle() const { return m_handle.get(); }

private:
    using Handle = CurlUrl;

    AllowedAddress(Handle handle, std::string url, std::string host);

    Handle m_handle;
    std::string m_url;
    std::string m_host;
};

}  // namespace rivori::core
