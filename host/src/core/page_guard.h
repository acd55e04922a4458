// The rules that keep the page and the host apart: which documents the view may
// show, which bridge messages the host answers, and how a page that crashed or
// stopped answering is brought back. Pure logic, tested without a display.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "core/commands.h"
#include "core/url.h"  // url_scheme: the opener and the navigation rules read schemes alike

namespace rivori::core {

/** The origin of the page built into the program. */
inline constexpr const char* app_origin = "rivori://app/";

/**
 * Whether an address is a document of the app's own origin ("rivori://app/…"). A file the
 * user picked, served under "rivori://app/picked/…", is not: it is data, never a document.
 */
bool is_app_address(std::string_view uri);

/** Whether an address may go to the user's default program (http, https, mailto, tel). */
bool is_outside_address(std::string_view uri);

/** What becomes of a navigation started in the view. */
enum class Navigation { load, open_outside, refuse };

struct NavigationRequest {
    std::string_view uri;
    bool new_window = false;         // window.open or target="_blank"
    bool link_click = false;         // a click on a link (not a script's navigation)
    bool ctrl_or_shift = false;      // held during the click
    bool alt_or_super = false;       // held during the click
    int mouse_button = 0;            // 0 none, 1 primary
};

/**
 * Only the app's own documents are shown, and never in a new window. A primary click on a
 * link meant for a new window (target=_blank, Ctrl or Shift) with an outside address goes to
 * the user's default program; everything else (data:, blob:, about:, file:, a web page) is refused.
 */
Navigation judge_navigation(const NavigationRequest& request);

/**
 * The bridge's door: a message is answered only when the view shows the app's own document
 * and the message carries this run's token, which only the bridge script injected into that
 * document knows (frames and other documents never get it).
 */
class BridgeGate {
public:
    /** A gate with a fresh random token. */
    BridgeGate();
    explicit BridgeGate(std::string token) : m_token(std::move(token)) {}

    const std::string& token() const { return m_token; }
    /** Answers the reason for refusing, or nothing when the message may be answered. */
    std::optional<std::string> refuses(std::string_view page_uri, const Json& message) const;

private:
    std::string m_token;
};

/**
 * Counts the page's recoveries: a few a minute are reloaded, more than that is a crash loop.
 * Stalls are counted once more over a longer window: each one takes the heartbeat's limit to
 * be seen, so a page that hangs every time it runs never comes close to the per-minute count.
 */
class RecoveryPolicy {
public:
    using Clock = std::chrono::steady_clock;
    enum class Cause { crash, stall };
    RecoveryPolicy(int limit = 3, std::chrono::seconds window = std::chrono::seconds(60), int stall_limit = 3,
                   std::chrono::seconds stall_window = std::chrono::minutes(15))
        : m_limit(limit), m_window(window), m_stall_limit(stall_limit), m_stall_window(stall_window) {}

    /** The page crashed or stalled at `now`: true when it is to be reloaded, false when it keeps failing. */
    bool may_reload(Clock::time_point now, Cause cause = Cause::crash);

private:
    int m_limit;
    std::chrono::seconds m_window;
    int m_stall_limit;
    std::chrono::seconds m_stall_window;
    std::deque<Clock::time_point> m_recent;
    std::deque<Clock::time_point> m_stalls;
};

/** Whether the page still answers: a ping goes out regularly, and one unanswered for too long is a stall. */
class Heartbeat {
public:
    using Clock = std::chrono::steady_clock;
    explicit Heartbeat(std::chrono::milliseconds limit) : m_limit(limit) {}

    /** A ping is sent at `now`; answers false while an earlier one is still out (no second one then). */
    bool send(Clock::time_point now);
    /** The page answered the ping that is out. */
    void answered();
    /** A new page was loaded: nothing is out any more. */
    void reset() { m_out.reset(); }
    /** The ping that is out has waited longer than the limit. */
    bool stalled(Clock::time_point now) const { return m_out && now - *m_out > m_limit; }

private:
    std::chrono::milliseconds m_limit;
    std::optional<Clock::time_point> m_out;
};

}  // namespace rivori::core
