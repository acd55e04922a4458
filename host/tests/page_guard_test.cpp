/*
 * These tests fix the host's guards around its web view. BridgeGate answers a bridge message only
 * from the app's own page carrying this run's token. judge_navigation decides whether a request
 * loads, is refused or goes to the outside opener, and url_scheme reads the scheme that decision
 * rests on. RecoveryPolicy limits how often a crashed or stalled page is reloaded within sliding
 * windows, and Heartbeat tracks one outstanding ping. The timed classes take time points as
 * arguments, so the tests drive them with fixed values and need no waiting.
 */
#include "core/page_guard.h"

#include <gtest/gtest.h>

using namespace rivori::core;
using namespace std::chrono_literals;

TEST(BridgeGate, AnswersOnlyTheAppsOwnPageWithThisRunsToken) {
    const BridgeGate gate("k3y");
    const Json good = {{"token", "k3y"}, {"cmd", "load_store"}, {"args", Json::object()}};
    struct Case {
        const char* page;
        Json message;
        bool answered;
    } cases[] = {
        {"rivori://app/index.html", good, true},
        {"rivori://app/", good, true},
        {"data:text/html,<script>rivoriHost.invoke('save_store')</script>", good, false},
        {"blob:rivori://app/5f0c6c1e-1b2a-4c1d-9c3e-6a1f2b3c4d5e", good, false},
        {"about:blank", good, false},
        {"about:srcdoc", good, false},
        {"https://example.org/", good, false},
        {"file:///home/kind/page.html", good, false},
        {"rivori://apps/index.html", good, false},
        {"rivori://app.evil/index.html", good, false},
        {"", good, false},
        {"rivori://app/index.html", {{"cmd", "load_store"}}, false},
        {"rivori://app/index.html", {{"token", "guess"}, {"cmd", "load_store"}}, false},
        {"rivori://app/index.html", {{"token", 0}, {"cmd", "load_store"}}, false},
        {"rivori://app/index.html", Json::array({"k3y"}), false},
        {"rivori://app/picked/0123456789abcdef0123456789abcdef", good, false},
    };
    for (const auto& c : cases) EXPECT_EQ(!gate.refuses(c.page, c.message).has_value(), c.answered) << c.page << " " << c.message.dump();
}

// A default-constructed gate makes its own 32-character token, and two gates never share one.
TEST(BridgeGate, EveryRunHasItsOwnUnguessableToken) {
    const BridgeGate a, b;
    EXPECT_EQ(a.token().size(), 32u);
    EXPECT_NE(a.token(), b.token());
}

// In-app addresses load, even on a link click. An outside address goes to the opener only on a
// link click that asks for a new window or uses ctrl or shift, with button 1 or no button given. A
// new window without a click, alt or super, button 2, the app's own address in a new window, and
// unlisted schemes are all refused. Scheme case does not matter, but a leading space refuses.
TEST(Navigation, TheViewShowsOnlyTheAppAndSendsOnlyLinksMeantForOutsideToTheOpener) {
    struct Case {
        NavigationRequest request;
        Navigation expected;
    } cases[] = {
        {{.uri = "rivori://app/index.html"}, Navigation::load},
        {{.uri = "rivori://app/index.html", .link_click = true, .mouse_button = 1}, Navigation::load},
        {{.uri = "data:text/html,hi"}, Navigation::refuse},
        {{.uri = "data:text/html,hi", .link_click = true, .mouse_button = 1}, Navigation::refuse},
        {{.uri = "blob:rivori://app/1234"}, Navigation::refuse},
        {{.uri = "about:blank"}, Navigation::refuse},
        {{.uri = "file:///etc/passwd"}, Navigation::refuse},
        {{.uri = "https://example.org/"}, Navigation::refuse},
        {{.uri = "https://example.org/", .link_click = true, .mouse_button = 1}, Navigation::refuse},
        {{.uri = "https://example.org/", .new_window = true, .link_click = true, .mouse_button = 1}, Navigation::open_outside},
        {{.uri = "https://example.org/", .link_click = true, .ctrl_or_shift = true, .mouse_button = 1}, Navigation::open_outside},
        {{.uri = "mailto:ouder@example.org", .new_window = true, .link_click = true}, Navigation::open_outside},
        {{.uri = "https://example.org/", .new_window = true}, Navigation::refuse},
        {{.uri = "https://example.org/", .new_window = true, .link_click = true, .alt_or_super = true, .mouse_button = 1}, Navigation::refuse},
        {{.uri = "https://example.org/", .new_window = true, .link_click = true, .mouse_button = 2}, Navigation::refuse},
        {{.uri = "rivori://app/index.html", .new_window = true, .link_click = true, .mouse_button = 1}, Navigation::refuse},
        {{.uri = "data:text/html,hi", .new_window = true, .link_click = true, .mouse_button = 1}, Navigation::refuse},
        {{.uri = "javascript:alert(1)", .new_window = true, .link_click = true, .mouse_button = 1}, Navigation::refuse},
        {{.uri = "MAILTO:ouder@example.org", .new_window = true, .link_click = true}, Navigation::open_outside},
        {{.uri = "Tel:+31201234567", .new_window = true, .link_click = true}, Navigation::open_outside},
        {{.uri = " mailto:ouder@example.org", .new_window = true, .link_click = true}, Navigation::refuse},
        {{.uri = "rivori://app/picked/0123456789abcdef0123456789abcdef"}, Navigation::refuse},
    };
    for (const auto& c : cases) EXPECT_EQ(judge_navigation(c.request), c.expected) << c.request.uri;
}

// The scheme starts with a letter, may contain "+", ends at the first colon and comes back
// lowercased. Anything malformed, or an input without a colon, yields an empty string.
TEST(UrlScheme, IsReadAsTheAddressGrammarHasIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"MAILTO:x", "mailto"}, {"Tel:+31", "tel"}, {"HTTPS://a", "https"}, {"svn+ssh://a", "svn+ssh"},
        {" mailto:x", ""}, {"\tmailto:x", ""}, {"ma ilto:x", ""}, {"1http://a", ""}, {":x", ""}, {"mailto", ""}, {"", ""},
    };
    for (const auto& [uri, scheme] : cases) EXPECT_EQ(url_scheme(uri), scheme) << uri;
}

// At most 3 reloads fit in any 60 seconds. The fourth, at +30s, is refused. At +61s the window
// holds only the reloads at +10s and +20s, so a refused attempt does not count against the limit.
// Starting an hour past the epoch keeps start minus the window from going below the clock's zero.
// Reloads 25 seconds apart never put more than 3 in one window.
TEST(RecoveryPolicy, AFewRecoveriesAMinuteAreReloadedAndALoopIsNot) {
    RecoveryPolicy policy(3, 60s);
    const auto start = RecoveryPolicy::Clock::time_point{} + 1h;
    EXPECT_TRUE(policy.may_reload(start));
    EXPECT_TRUE(policy.may_reload(start + 10s));
    EXPECT_TRUE(policy.may_reload(start + 20s));
    EXPECT_FALSE(policy.may_reload(start + 30s)) << "a fourth within the minute is a crash loop";
    EXPECT_TRUE(policy.may_reload(start + 61s)) << "the first one has left the window";

    RecoveryPolicy spread(3, 60s);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(spread.may_reload(start + i * 25s)) << "one now and then, for ever";
}

// The four-argument form adds a separate budget of 3 stalls per 15 minutes. The stall at +120s is
// refused even though the 60-second window then holds only the one at +80s. Crashes 40 seconds
// apart do not use up the stall budget. Stalls 6 minutes apart keep at most 3 within any 15
// minutes.
TEST(RecoveryPolicy, APageThatStallsOverAndOverIsNotReloadedForEver) {
    using Cause = RecoveryPolicy::Cause;
    const auto start = RecoveryPolicy::Clock::time_point{} + 1h;
    // Each stall takes the heartbeat's limit to be seen, so they never crowd one minute.
    RecoveryPolicy policy(3, 60s, 3, 15min);
    EXPECT_TRUE(policy.may_reload(start, Cause::stall));
    EXPECT_TRUE(policy.may_reload(start + 40s, Cause::stall));
    EXPECT_TRUE(policy.may_reload(start + 80s, Cause::stall));
    EXPECT_FALSE(policy.may_reload(start + 120s, Cause::stall)) << "a fourth stall within the quarter hour";

    // Crashes spread over the same time are still reloaded; a stall now and then is too.
    RecoveryPolicy mixed(3, 60s, 3, 15min);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(mixed.may_reload(start + i * 40s, Cause::crash)) << i;
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(mixed.may_reload(start + 1h + i * 6min, Cause::stall)) << i;
}

// With a 10-second limit, a stall is reported only while a ping has been out for longer than 10
// seconds. send refuses a second ping while one is out. answered clears the outstanding ping, and
// reset drops it so that a reloaded page is never reported as stalled.
TEST(Heartbeat, APingUnansweredBeyondTheLimitIsAStall) {
    Heartbeat beat(10s);
    const auto t = Heartbeat::Clock::time_point{} + 1h;
    EXPECT_FALSE(beat.stalled(t)) << "nothing out yet";
    EXPECT_TRUE(beat.send(t));
    EXPECT_FALSE(beat.send(t + 2s)) << "one ping at a time";
    EXPECT_FALSE(beat.stalled(t + 9s));
    EXPECT_TRUE(beat.stalled(t + 11s));
    beat.answered();
    EXPECT_FALSE(beat.stalled(t + 60s));
    EXPECT_TRUE(beat.send(t + 61s));
    beat.reset();
    EXPECT_FALSE(beat.stalled(t + 200s)) << "a reloaded page owes no answer";
}
