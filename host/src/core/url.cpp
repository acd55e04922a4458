/*
 * Reads address schemes by the grammar alone and hands web addresses to libcurl's URL parser,
 * whose rebuilt text becomes the address used; each libcurl handle and string is released on every
 * path.
 */
#include "core/url.h"

#include <algorithm>

namespace rivori::core {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return ascii_lower(c); });
    return lower;
}

std::string url_scheme(std::string_view uri) {
    const auto colon = uri.find(':');
    // An address starting with a non-letter, such as " http:", or with no colon gives "".
    if (colon == std::string_view::npos || colon == 0 || !is_ascii_letter(uri.front())) return {};
    std::string scheme;
    for (char c : uri.substr(0, colon)) {
        // Any other byte before the colon, such as a space in "ab cd:x", refuses the whole scheme.
        if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
        scheme += ascii_lower(c);
    }
    return scheme;
}

std::optional<std::string> url_part(CURLU* handle, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(handle, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string text(value);
    // The string was allocated by libcurl, so it is copied and then released with curl_free.
    curl_free(value);
    return text;
}

Result<std::string> parsed_web_address(const std::string& url) {
    // CurlUrl releases the handle on every return below.
    CurlUrl handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return invalid_argument("not a web address: " + url);
    auto rebuilt = url_part(handle.get(), CURLUPART_URL);
    if (!rebuilt) return invalid_argument("not a web address: " + url);
    return *rebuilt;
}

}  // namespace rivori::core
