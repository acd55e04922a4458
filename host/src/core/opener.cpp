#include "core/opener.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "core/url.h"

namespace rivori::core {

namespace {

bool has_control_chars(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// A mail address carries its recipients, a subject and a body, nothing else: other
// fields ("attach=/home/…", "cc=", "bcc=", "to=", raw headers) are dropped, so a page
// can neither attach a file nor add a hidden recipient behind the user's back.
std::string mail_address(const std::string& url) {
    const auto question = url.find('?');
    std::string kept = url.substr(0, question);
    if (question == std::string::npos) return kept;
    // A "#" has no meaning in a mail address; whatever follows it is not a field.
    const std::string query = url.substr(question + 1, url.find('#', question) - question - 1);
    char separator = '?';
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string field = query.substr(start, end - start);
        const std::string name = ascii_lower(field.substr(0, field.find('=')));
        if (name == "subject" || name == "body") {
            kept += separator + field;
            separator = '&';
        }
        start = end + 1;
    }
    return kept;
}

}  // namespace

Result<std::string> checked_open_url(const std::string& url) {
    if (url.empty() || url.size() > 8192 || has_control_chars(url))
        return invalid_argument("not an address that can be opened");
    // The scheme is read once and written back in lower case, so what was checked is what is opened.
    const std::string scheme = url_scheme(url);
    const std::string rest = url.substr(scheme.size());
    if (scheme == "http" || scheme == "https") {
        if (rest.size() <= 3 || rest.compare(0, 3, "://") != 0) return invalid_argument("not a web address: " + url);
        return parsed_web_address(scheme + rest);
    }
    if (scheme == "mailto") return mail_address(scheme + rest);
    if (scheme == "tel") return scheme + rest;
    return invalid_argument("only http, https, mailto and tel addresses can be opened");
}

Result<OpenTarget> resolve_open_path(const std::string& path, const std::filesystem::path& home) {
    namespace fs = std::filesystem;
    if (path.empty() || path.size() > 4096 || has_control_chars(path))
        return invalid_argument("not a path that can be opened");
    fs::path target;
    const bool bare_name = path.find('/') == std::string::npos;
    if (bare_name && path.size() > 8 && path.ends_with(".desktop") && path.front() != '.' &&
        std::all_of(path.begin(), path.end(), [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c == '-'; }))
        return OpenTarget{path, PathKind::desktop_id};
    if (path == "~" || path.rfind("~/", 0) == 0) {
        if (home.empty()) return invalid_argument("no home folder to expand ~");
        target = home / path.substr(path.size() > 1 ? 2 : 1);
    } else if (path.front() == '/') {
        target = path;
    } else {
        return invalid_argument("the path must be absolute: " + path);
    }
    std::error_code ec;
    auto status = fs::status(target, ec);
    if (ec || !fs::exists(status)) return Error{ErrorKind::not_found, "no such file or folder: " + target.string()};
    OpenTarget out{target.lexically_normal(), PathKind::other};
    if (fs::is_regular_file(status)) {
        if (target.extension() == ".desktop") out.kind = PathKind::desktop_entry;
        else if (::access(target.c_str(), X_OK) == 0) out.kind = PathKind::executable;
    }
    return out;
}

}  // namespace rivori::core
