/*
 * Decides which addresses the view may load or hand to the default program, which bridge messages
 * get an answer, and whether a failing page may be reloaded. A navigation is checked in this
 * order: own origin, then the shape of the click, then the scheme. The bridge gate checks the page
 * address before the token. The recovery policy drops expired entries before it counts. The
 * heartbeat keeps at most one ping out at a time.
 */
#include "core/page_guard.h"

#include "core/random_token.h"

namespace rivori::core {

bool is_app_address(std::string_view uri) {
    if (!uri.starts_with(app_origin)) return false;
    return !uri.substr(std::string_view(app_origin).size()).starts_with("picked/");
}

bool is_outside_address(std::string_view uri) {
    const std::string scheme = url_scheme(uri);
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

Navigation judge_navigation(const NavigationRequest& request) {
    // A new window for an app address does not load here; it falls through to the outside-address
    // test below.
    if (!request.new_window && is_app_address(request.uri)) return Navigation::load;
    const bool wants_outside = request.new_window || request.ctrl_or_shift;
    // Button 0 (none) is accepted as well as 1 (primary); any other button, or Alt/Super held
    // down, refuses the navigation.
    const bool plain_click = request.link_click && (request.mouse_button == 0 || request.mouse_button == 1) && !request.alt_or_super;
    if (wants_outside && plain_click && is_outside_address(request.uri)) return Navigation::open_outside;
    return Navigation::refuse;
}

BridgeGate::BridgeGate() : m_token(random_token()) {}

std::optional<std::string> BridgeGate::refuses(std::string_view page_uri, const Json& message) const {
    if (!is_app_address(page_uri)) return "bridge: only the app's own page may call the host";
    if (!message.is_object()) return "bridge: a message is { cmd, args }";
    auto token = message.find("token");
    // A wrong or missing token gives the same text as a foreign page, so the reply does not reveal
    // which test failed.
    if (token == message.end() || !token->is_string() || token->get<std::string>() != m_token)
        return "bridge: only the app's own page may call the host";
    return std::nullopt;
}

bool RecoveryPolicy::may_reload(Clock::time_point now, Cause cause) {
    while (!m_recent.empty() && now - m_recent.front() >= m_window) m_recent.pop_front();
    while (!m_stalls.empty() && now - m_stalls.front() >= m_stall_window) m_stalls.pop_front();
    if (static_cast<int>(m_recent.size()) >= m_limit) return false;
    if (cause == Cause::stall && static_cast<int>(m_stalls.size()) >= m_stall_limit) return false;
    m_recent.push_back(now);
    // A stall is counted in both windows, so it uses up the per-minute budget too.
    if (cause == Cause::stall) m_stalls.push_back(now);
    return true;
}

bool Heartbeat::send(Clock::time_point now) {
    // While a ping is out, no new one starts, so stalled() measures from the oldest unanswered
    // ping.
    if (m_out) return false;
    m_out = now;
    return true;
}

void Heartbeat::answered() { m_out.reset(); }

}  // namespace rivori::core
