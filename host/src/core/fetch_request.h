// What the page may ask of the HTTP fetch: its request read from the bridge's
// arguments and checked in full before any transfer starts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/allowlist.h"
#include "core/commands.h"

namespace rivori::core {

struct FetchRequest {
    /** The page's own request id: 1 to 64 of [A-Za-z0-9_-]. */
    std::string id;
    std::string url;
    /** GET, POST or HEAD (any case). */
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
};

/** A request that passed every check: its address allow-listed, its method in capitals. */
struct CheckedFetch {
    std::string id;
    AllowedAddress address;
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
};

/** Reads `http_fetch`'s arguments { id, url, method?, headers?, body? }; only their types are checked here. */
Result<FetchRequest> read_fetch_request(const Json& args);

/**
 * Checks a request: its id, method (GET, POST or HEAD; a body only with POST), at most 64
 * headers with token names and values without control characters, none of the transport's
 * own, and its address against the allow-list. Refuses with the text the page is answered.
 */
Result<CheckedFetch> check_fetch_request(FetchRequest request);

/** Whether a header name is an HTTP token (of at most 256 bytes). */
bool is_header_name(std::string_view name);

/** Whether a header value holds no control character but tabs. */
bool has_header_control_chars(std::string_view value);

}  // namespace rivori::core
