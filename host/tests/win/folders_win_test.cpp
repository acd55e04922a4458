/*
 * Checks on Windows that the data and cache folders resolve to absolute paths under the roaming
 * and local application-data known folders, and that ensure_folder creates nested folders with
 * non-ASCII names. It also checks that failures carry the system's text and error number, and that
 * UTF-8 and UTF-16 conversion round-trips, with invalid input becoming the replacement character.
 * Each test that writes to disk works in its own TempFolder, which is removed when the test ends.
 */
#include "core/folders.h"

#include <gtest/gtest.h>

#include "core/utf16_win.h"
#include "win_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace rivori::core;
using rivori::test::TempFolder;

// True when tail is a suffix of text; the size check runs first, so the offset passed to compare
// cannot wrap below zero, and an empty tail always matches.
bool ends_with(const std::wstring& text, const std::wstring& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(WindowsFolders, DataLivesInTheRoamingAndCachesInTheLocalApplicationDataFolder) {
    auto data = data_folder();
    auto cache = cache_folder();
    ASSERT_TRUE(data.ok()) << data.error().message;
    ASSERT_TRUE(cache.ok()) << cache.error().message;
    // Both are the known folders as the system names them (usually C:\Users\<name>\AppData\…).
    EXPECT_TRUE(ends_with(data.value().wstring(), L"\\AppData\\Roaming\\com.vezodarevuv.rivori"))
        << to_utf8(data.value().wstring());
    EXPECT_TRUE(ends_with(cache.value().wstring(), L"\\AppData\\Local\\com.vezodarevuv.rivori"))
        << to_utf8(cache.value().wstring());
    EXPECT_TRUE(data.value().is_absolute());
}

TEST(WindowsFolders, EnsureFolderMakesMissingParentsWithNamesBeyondAscii) {
    TempFolder root(L"folders");
    // UTF-8 inside the program, UTF-16 on disk: the name must arrive as these letters.
    const fs::path folder = root.path() / fs::path(to_utf16("Mapje é ü")) / fs::path(to_utf16("日本 ☂")) / "deeper";
    ASSERT_TRUE(ensure_folder(folder).ok());
    EXPECT_TRUE(fs::is_directory(folder));
    // Only the first level sits directly in root; comparing it with the escaped spelling shows
    // that the name reached disk as those code points and not as misread UTF-8 bytes.
    EXPECT_EQ(rivori::test::names_in(root.path()), std::vector<std::wstring>{L"Mapje \u00e9 \u00fc"});
    EXPECT_TRUE(ensure_folder(folder).ok()) << "an existing folder is fine";
}

TEST(WindowsFolders, AFileInTheWayFailsWithTheSystemsMessageAndNumber) {
    TempFolder root(L"folders");
    rivori::test::write_file(root.path() / "taken", "x");
    // A regular file already holds this name, so asking for a folder there must fail instead of
    // being treated like an existing folder.
    auto made = ensure_folder(root.path() / "taken");
    ASSERT_FALSE(made.ok());
    EXPECT_NE(made.error().message.find("(os error 267)"), std::string::npos) << made.error().message;
    // A path that goes through the file fails as well, because its parent is not a folder.
    auto below = ensure_folder(root.path() / "taken" / "below");
    EXPECT_FALSE(below.ok());
}

TEST(WindowsFolders, ErrorTextsAreTheSystemsWordsFollowedByTheNumber) {
    const std::string text = os_error_text(ERROR_ACCESS_DENIED);
    EXPECT_NE(text.find("(os error 5)"), std::string::npos) << text;
    // The text is longer than the bare suffix, so the system's message comes before the number.
    EXPECT_GT(text.size(), std::string(" (os error 5)").size()) << "the system's own words come first";
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(WindowsText, Utf8AndUtf16RoundTripAndBadBytesBecomeTheReplacementCharacter) {
    const std::string words = "RIVORI \xC3\xA9\xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
    EXPECT_EQ(to_utf8(to_utf16(words)), words);
    EXPECT_EQ(to_utf16("\xC3\xA9"), std::wstring(L"\u00e9"));
    EXPECT_EQ(to_utf8(to_utf16("a\xFF" "b")), "a\xEF\xBF\xBD" "b");
    // 0xD800 is a high surrogate with no low half after it, so it is not valid UTF-16 and turns
    // into one replacement character.
    EXPECT_EQ(to_utf8(std::wstring(L"a") + wchar_t(0xD800) + L"b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(to_utf16(""), std::wstring());
}

}  // namespace
