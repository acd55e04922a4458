/*
 * These tests fix which addresses and local paths the opener passes on and in what form.
 * checked_open_url returns a result whose ok() says whether the address may be opened and whose
 * value() is the address to open: the scheme is lowercased and a mail address's query is filtered.
 * resolve_open_path takes a path and a base folder and returns the resolved path with its
 * PathKind, or an error. Only the path test touches the disk, in its own temporary folder, which
 * it removes at the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/opener.h"

using namespace rivori::core;
namespace fs = std::filesystem;

// Only http, https, mailto and tel pass, in any letter case, and a bare "mailto:" counts. A listed
// scheme is not enough on its own: "http:example" and an address with an embedded newline are
// refused as well.
TEST(Opener, OnlyWebMailAndPhoneAddressesAreOpened) {
    struct Case {
        const char* url;
        bool ok;
    } cases[] = {
        {"https://example.org", true}, {"HTTP://example.org/a?b", true}, {"mailto:", true},
        {"mailto:ouder@example.org", true}, {"tel:+31201234567", true}, {"file:///etc/passwd", false},
        {"javascript:alert(1)", false}, {"smb://server/share", false}, {"http:example", false},
        {"", false}, {"https://example.org/\nrm -rf", false}, {"/usr/bin/gimp", false},
    };
    // Streaming c.url into the expectation names the failing case, because the loop shares one
    // line for all cases.
    for (const auto& c : cases) EXPECT_EQ(checked_open_url(c.url).ok(), c.ok) << c.url;
}

// The scheme has to begin at the very first character with a letter and run unbroken to the colon.
// Leading whitespace, an inner space or a leading digit refuses the address instead of being
// trimmed. Only the scheme is lowercased: "Example.org" keeps its case. A space later in the
// address also refuses it.
TEST(Opener, TheSchemeIsReadAsTheAddressGrammarHasItAndOpenedInLowerCase) {
    struct Case {
        const char* url;
        const char* opened;  // nullptr: refused
    } cases[] = {
        {"MAILTO:", "mailto:"},
        {"Mailto:ouder@example.org", "mailto:ouder@example.org"},
        {"Tel:+31201234567", "tel:+31201234567"},
        {"HTTPS://Example.org/a?b=1", "https://Example.org/a?b=1"},
        {" mailto:ouder@example.org", nullptr},
        {"\tmailto:x", nullptr},
        {"mai lto:x", nullptr},
        {"1mailto:x", nullptr},
        {"https://user:pw@exa mple.org/", nullptr},
        {":mailto", nullptr},
    };
    for (const auto& c : cases) {
        auto checked = checked_open_url(c.url);
        EXPECT_EQ(checked.ok(), c.opened != nullptr) << c.url;
        // value() is compared only for accepted cases, since a refused result has no address to
        // compare.
        if (checked.ok() && c.opened) {
            EXPECT_EQ(checked.value(), c.opened) << c.url;
        }
    }
}

// tool.sh is given mode 0755 so that its execute bits make it executable, while notes.txt has none
// and a folder is also other. "~/" resolves against the second argument, here dir, and not against
// the user's home. A bare name ending in .desktop becomes a desktop_id even though no such file
// exists in dir. A "../" name, a bare name without .desktop, a relative path, a missing file, a
// trailing newline and an empty string are all refused.
TEST(Opener, LocalPathsResolveToTheirKind) {
    const fs::path dir = fs::temp_directory_path() / ("rivori-opener-" + std::to_string(::getpid()));
    fs::create_directories(dir / "folder");
    std::ofstream(dir / "game.desktop") << "[Desktop Entry]\n";
    std::ofstream(dir / "notes.txt") << "x";
    std::ofstream(dir / "tool.sh") << "#!/bin/sh\n";
    ::chmod((dir / "tool.sh").c_str(), 0755);

    EXPECT_EQ(resolve_open_path((dir / "game.desktop").string(), "/").value().kind, PathKind::desktop_entry);
    EXPECT_EQ(resolve_open_path((dir / "tool.sh").string(), "/").value().kind, PathKind::executable);
    EXPECT_EQ(resolve_open_path((dir / "notes.txt").string(), "/").value().kind, PathKind::other);
    EXPECT_EQ(resolve_open_path((dir / "folder").string(), "/").value().kind, PathKind::other);
    EXPECT_EQ(resolve_open_path("~/notes.txt", dir).value().path, dir / "notes.txt");

    EXPECT_EQ(resolve_open_path("org.gnome.Calculator.desktop", dir).value().kind, PathKind::desktop_id);
    EXPECT_FALSE(resolve_open_path("../evil.desktop", dir).ok());
    EXPECT_FALSE(resolve_open_path("gimp", dir).ok());
    EXPECT_FALSE(resolve_open_path("relative/path", dir).ok());
    EXPECT_FALSE(resolve_open_path((dir / "missing").string(), dir).ok());
    EXPECT_FALSE(resolve_open_path((dir / "notes.txt").string() + "\n; reboot", dir).ok());
    EXPECT_FALSE(resolve_open_path("", dir).ok());
    fs::remove_all(dir);
}

TEST(Opener, AMailAddressCarriesOnlyItsRecipientsSubjectAndBody) {
    struct Case {
        const char* url;
        const char* opened;
    } cases[] = {
        {"mailto:", "mailto:"},
        {"mailto:ouder@example.org", "mailto:ouder@example.org"},
        {"mailto:ouder@example.org?subject=Hoi&body=Tot%20zo", "mailto:ouder@example.org?subject=Hoi&body=Tot%20zo"},
        {"mailto:?attach=/home/kind/.ssh/id_rsa&subject=Hoi", "mailto:?subject=Hoi"},
        {"mailto:a@example.org?cc=spy@evil.example&bcc=spy@evil.example&to=spy@evil.example", "mailto:a@example.org"},
        {"mailto:a@example.org?X-Header=1&Attachment=%2Fetc%2Fpasswd&BODY=hi", "mailto:a@example.org?BODY=hi"},
        {"mailto:a@example.org?subject=x&&body", "mailto:a@example.org?subject=x&body"},
        {"mailto:a@example.org?body=hi#attach=/etc/passwd", "mailto:a@example.org?body=hi"},
        {"MAILTO:a@example.org?subjectx=1", "mailto:a@example.org"},
    };
    for (const auto& c : cases) {
        auto checked = checked_open_url(c.url);
        // Every case here must be accepted, so ASSERT stops at the first refusal rather than
        // reading a value that is not there.
        ASSERT_TRUE(checked.ok()) << c.url;
        EXPECT_EQ(checked.value(), c.opened) << c.url;
    }
}
