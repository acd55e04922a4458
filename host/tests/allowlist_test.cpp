#include "core/allowlist.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace rivori::core {
namespace {

using namespace std::string_literals;

struct AcceptedCase {
    std::string address;
    std::string normalised;
};

// Real request shapes of every service the page uses, plus the spellings that
// normalise to the same host.
const std::vector<AcceptedCase> k_accepted = {
    {"https://api.open-meteo.com/v1/forecast?latitude=52.37&longitude=4.90&minutely_15=precipitation",
     "https://api.open-meteo.com/v1/forecast?latitude=52.37&longitude=4.90&minutely_15=precipitation"},
    {"HTTPS://API.Open-Meteo.COM:443/v1/forecast", "https://api.open-meteo.com/v1/forecast"},
    {"https://api.open-meteo.com./v1/forecast", "https://api.open-meteo.com/v1/forecast"},
    {"https://feeds.nos.nl/nosnieuwsalgemeen", "https://feeds.nos.nl/nosnieuwsalgemeen"},
    {"https://feeds.nos.nl/jeugdjournaal#top", "https://feeds.nos.nl/jeugdjournaal"},
    {"https://feeds.bbci.co.uk/news/rss.xml", "https://feeds.bbci.co.uk/news/rss.xml"},
    {"https://feeds.bbci.co.uk/newsround/rss.xml", "https://feeds.bbci.co.uk/newsround/rss.xml"},
    {"https://api.coingecko.com/api/v3/simple/price?ids=bitcoin,ethereum&vs_currencies=eur&include_24hr_change=true",
     "https://api.coingecko.com/api/v3/simple/price?ids=bitcoin,ethereum&vs_currencies=eur&include_24hr_change=true"},
    {"https://query1.finance.yahoo.com/v8/finance/chart/%5EAEX?range=5d&interval=1d",
     "https://query1.finance.yahoo.com/v8/finance/chart/%5EAEX?range=5d&interval=1d"},
    {"https://api.wheretheiss.at/v1/satellites/25544", "https://api.wheretheiss.at/v1/satellites/25544"},
    {"https://api.wheretheiss.at/v1/coordinates/52.370,4.900", "https://api.wheretheiss.at/v1/coordinates/52.370,4.900"},
    {"https://api.wikimedia.org/feed/v1/wikipedia/nl/featured/2024/02/03",
     "https://api.wikimedia.org/feed/v1/wikipedia/nl/featured/2024/02/03"},
    {"https://nl.wikipedia.org/w/api.php?action=parse&page=3_februari&prop=wikitext&format=json&formatversion=2&origin=*",
     "https://nl.wikipedia.org/w/api.php?action=parse&page=3_februari&prop=wikitext&format=json&formatversion=2&origin=*"},
    {"https://nl.wikipedia.org", "https://nl.wikipedia.org/"},
    {"https://dl.vezodarevuv.com/rivori/vosk-nl.tar.gz", "https://dl.vezodarevuv.com/rivori/vosk-nl.tar.gz"},
    {"https://eu.dl.vezodarevuv.com/rivori/rivori-version.json?t=474912",
     "https://eu.dl.vezodarevuv.com/rivori/rivori-version.json?t=474912"},
    {"https://a.b.DL.vezodarevuv.com./vosk-en.tar.gz", "https://a.b.dl.vezodarevuv.com/vosk-en.tar.gz"},
};

struct RefusedCase {
    std::string why;
    std::string address;
};

const std::vector<RefusedCase> k_refused = {
    {"plain http", "http://api.open-meteo.com/v1/forecast"},
    {"another scheme", "ftp://feeds.nos.nl/jeugdjournaal"},
    {"script address", "javascript:alert(1)"},
    {"no scheme", "api.open-meteo.com/v1/forecast"},
    {"scheme-relative", "//api.open-meteo.com/v1/forecast"},
    {"lenient single slash", "https:/api.open-meteo.com/v1/forecast"},
    {"lenient triple slash", "https:///api.open-meteo.com/v1/forecast"},
    {"empty", ""},
    {"geocoding is the page's own", "https://geocoding-api.open-meteo.com/v1/search?name=Utrecht&count=5"},
    {"unknown host", "https://evil.example/"},
    {"a query host of a service that the page does not use", "https://query2.finance.yahoo.com/v8/finance/chart/ASML.AS"},
    {"other port", "https://api.open-meteo.com:8443/v1/forecast"},
    {"port 80 over https", "https://api.open-meteo.com:80/v1/forecast"},
    {"allowed host as userinfo", "https://api.open-meteo.com@evil.example/"},
    {"empty userinfo", "https://@api.open-meteo.com/"},
    {"credentials for an allowed host", "https://user:secret@api.open-meteo.com/"},
    {"encoded slash in userinfo", "https://api.open-meteo.com%2F@evil.example/"},
    {"encoded hash in userinfo", "https://api.open-meteo.com%23@evil.example/"},
    {"backslash before at", "https://api.open-meteo.com\\@evil.example/"},
    {"backslash as separator", "https://evil.example\\api.open-meteo.com/"},
    {"backslash in path", "https://api.open-meteo.com/v1\\forecast"},
    {"encoded dot in host", "https://api%2eopen-meteo.com/v1/forecast"},
    {"encoded slash in host", "https://api.open-meteo.com%2f.evil.example/"},
    {"unicode look-alike", "https://api.open-met\xd0\xb5o.com/v1/forecast"},
    {"punycode look-alike", "https://api.xn--open-meto-n0h.com/v1/forecast"},
    {"punycode look-alike of a feed", "https://feeds.xn--ns-fmc.nl/jeugdjournaal"},
    {"punycode label below the maker's domain", "https://xn--e1afmkfd.dl.vezodarevuv.com/vosk-nl.tar.gz"},
    {"two trailing dots", "https://api.open-meteo.com../v1/forecast"},
    {"allowed name as a prefix", "https://api.open-meteo.com.evil.example/"},
    {"allowed name as a prefix with trailing dot", "https://api.open-meteo.com.evil.example./"},
    {"sub-host of an exact-only service", "https://x.feeds.nos.nl/jeugdjournaal"},
    {"look-alike suffix of the maker's domain", "https://xdl.vezodarevuv.com/vosk-nl.tar.gz"},
    {"maker's domain as a prefix", "https://dl.vezodarevuv.com.evil.example/vosk-nl.tar.gz"},
    {"parent of the maker's domain", "https://vezodarevuv.com/"},
    {"IPv4 literal", "https://127.0.0.1/"},
    {"IPv4 in hex", "https://0x7f.1/"},
    {"IPv4 as one number", "https://2130706433/"},
    {"IPv6 literal", "https://[::1]/"},
    {"space in the address", "https://api.open-meteo.com /v1/forecast"},
    {"line break in the address", "https://api.open-meteo.com/v1/forecast\r\nHost: evil.example"},
    {"nul byte", "https://api.open-meteo.com\0.evil.example/"s},
    {"too long", "https://api.open-meteo.com/?q=" + std::string(9000, 'a')},
};

TEST(Allowlist, every_service_is_reached_with_its_real_paths) {
    for (const auto& c : k_accepted) {
        auto address = AllowedAddress::check(c.address);
        ASSERT_TRUE(address) << c.address << ": " << address.error().message;
        EXPECT_EQ(address->url(), c.normalised) << c.address;
    }
}

TEST(Allowlist, bypass_tricks_and_other_hosts_are_refused_with_a_clear_text) {
    for (const auto& c : k_refused) {
        auto address = AllowedAddress::check(c.address);
        ASSERT_FALSE(address) << c.why << ": accepted as " << address->url();
        EXPECT_EQ(address.error().kind, ErrorKind::refused) << c.why;
        EXPECT_TRUE(address.error().message.starts_with("address not allowed: ")) << c.why;
    }
}

TEST(Allowlist, a_refusal_names_the_host_that_was_refused) {
    EXPECT_EQ(AllowedAddress::check("https://geocoding-api.open-meteo.com/v1/search").error().message,
              "address not allowed: geocoding-api.open-meteo.com");
    EXPECT_EQ(AllowedAddress::check("https://Evil.Example./x").error().message, "address not allowed: evil.example");
    EXPECT_EQ(AllowedAddress::check("https://api.open-meteo.com:8443/").error().message,
              "address not allowed: api.open-meteo.com:8443");
}

TEST(Allowlist, the_table_holds_the_ten_services_and_only_the_maker_has_sub_hosts) {
    std::set<std::string_view> services;
    for (const auto& entry : allowed_hosts()) {
        services.insert(entry.service);
        EXPECT_EQ(entry.include_sub_hosts, entry.host == maker_storage_domain) << entry.host;
    }
    EXPECT_EQ(services.size(), 10u);
}

TEST(Allowlist, redirect_targets_are_resolved_and_checked_again) {
    auto start = AllowedAddress::check("https://feeds.nos.nl/news/today?x=1");
    ASSERT_TRUE(start);

    struct Case {
        std::string location;
        std::string expected;  // empty: refused
    };
    const std::vector<Case> cases = {
        {"/jeugdjournaal", "https://feeds.nos.nl/jeugdjournaal"},
        {"older", "https://feeds.nos.nl/news/older"},
        {"../archive", "https://feeds.nos.nl/archive"},
        {"?page=2", "https://feeds.nos.nl/news/today?page=2"},
        {"https://feeds.bbci.co.uk/news/rss.xml", "https://feeds.bbci.co.uk/news/rss.xml"},
        {"//feeds.bbci.co.uk/newsround/rss.xml", "https://feeds.bbci.co.uk/newsround/rss.xml"},
        {"HTTPS://FEEDS.NOS.NL:443/x", "https://feeds.nos.nl/x"},
        {"https://evil.example/steal", ""},
        {"//evil.example/steal", ""},
        {"http://feeds.nos.nl/jeugdjournaal", ""},
        {"https://feeds.nos.nl@evil.example/", ""},
        {"/\\evil.example/", ""},
        {"https://geocoding-api.open-meteo.com/v1/search", ""},
        {"https://127.0.0.1/", ""},
        {"javascript:alert(1)", ""},
    };
    for (const auto& c : cases) {
        auto next = start->follow(c.location);
        if (c.expected.empty()) {
            ASSERT_FALSE(next) << c.location << " accepted as " << next->url();
            EXPECT_TRUE(next.error().message.starts_with("address not allowed: ")) << c.location;
        } else {
            ASSERT_TRUE(next) << c.location << ": " << next.error().message;
            EXPECT_EQ(next->url(), c.expected) << c.location;
        }
    }
}

}  // namespace
}  // namespace rivori::core
