// Reading addresses: the one scheme reader and the one web-address parser (libcurl's)
// that the allow-list, the opener and the navigation rules share, so no two of them
// can read one address two ways.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace rivori::core {

/** One ASCII letter in lower case; every other byte as it is (never locale-dependent). */
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
/** A text with its ASCII letters in lower case. */
std::string ascii_lower(std::string_view text);

/**
 * The scheme of an absolute address, lower-cased, as the address grammar spells it (a letter,
 * then letters, digits, "+", "-" or "."; up to the first ":"); "" when the address starts
 * any other way (a space, a control character, a missing colon). It reads schemes libcurl's
 * parser does not take (mailto:, tel:, javascript:), which have no "//" after the colon.
 */
std::string url_scheme(std::string_view uri);

struct CurlUrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
/** A libcurl URL handle. */
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

/** One part of a parsed address; nullopt when it has none. */
std::optional<std::string> url_part(CURLU* handle, CURLUPart part);

/** A web address as libcurl's parser reads it, rebuilt by it; refused when it cannot be read. */
Result<std::string> parsed_web_address(const std::string& url);

}  // namespace rivori::core
