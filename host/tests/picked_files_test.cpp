/*
 * Tests PickedFiles, which hands out a 32-character token for a path and gives that path back once
 * per token, only within the lifetime set at construction, dropping the oldest grants once more
 * than its capacity are held. PickedFiles::token_in pulls such a token out of a "/picked/" request
 * path. open_picked_file opens a chosen path only when it leads to a regular file, following a
 * symlink, no larger than a limit, and otherwise reports a PickedRefusal with fd -1.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/picked_files.h"

using namespace rivori::core;
using namespace std::chrono_literals;

TEST(PickedFiles, AGrantIsTakenOnceAndOnlyWithinItsLifetime) {
    PickedFiles picked(60s);
    // Times start 1000 s past the clock's zero; with the 60 s lifetime, t0 + 5 s falls inside it
    // and t0 + 61 s falls past it.
    const auto t0 = PickedFiles::Clock::time_point{} + 1000s;

    const std::string token = picked.grant("/home/kind/model.zip", t0);
    EXPECT_EQ(token.size(), 32u);
    EXPECT_FALSE(picked.take("0123456789abcdef0123456789abcdef", t0)) << "a token never granted";
    EXPECT_EQ(picked.take(token, t0 + 5s).value(), "/home/kind/model.zip");
    // The first take used the grant up, so a second take fails even though it is still within the
    // lifetime.
    EXPECT_FALSE(picked.take(token, t0 + 6s)) << "the second take";

    const std::string late = picked.grant("/home/kind/other.zip", t0);
    EXPECT_FALSE(picked.take(late, t0 + 61s)) << "taken after its lifetime";
}

TEST(PickedFiles, TokensAreFreshAndTheOldestMakeRoom) {
    // Capacity 3. The five grants, made at t0 to t0 + 4 s, are all younger than 60 s when taken at
    // t0 + 10 s, so the two oldest fail because they were pushed out, not because they aged.
    PickedFiles picked(60s, 3);
    const auto t0 = PickedFiles::Clock::time_point{} + 1000s;
    std::vector<std::string> tokens;
    for (int i = 0; i < 5; ++i) tokens.push_back(picked.grant("/f" + std::to_string(i), t0 + std::chrono::seconds(i)));
    EXPECT_EQ(std::set<std::string>(tokens.begin(), tokens.end()).size(), 5u);
    EXPECT_FALSE(picked.take(tokens[0], t0 + 10s));
    EXPECT_FALSE(picked.take(tokens[1], t0 + 10s));
    EXPECT_EQ(picked.take(tokens[4], t0 + 10s).value(), "/f4");
}

TEST(PickedFiles, OnlyAWholeTokenAfterThePrefixIsAToken) {
    const std::string token(32, 'a');
    // A token must fill exactly the 32 characters after "/piced/"-style prefix "/picked/" with
    // nothing following; 32 'a' characters pass while 32 'G' characters, a 31-character tail, a
    // trailing segment or a path without the leading slash all give an empty string.
    EXPECT_EQ(PickedFiles::token_in("/picked/" + token), token);
    const std::vector<std::string> others = {"/picked/", "/picked/" + token + "/x", "/picked/../index.html", "/index.html",
                                             "/picked/" + std::string(32, 'G'), "picked/" + token, "/picked/" + token.substr(1)};
    for (const auto& path : others)
        EXPECT_TRUE(PickedFiles::token_in(path).empty()) << path;
}

TEST(PickedFiles, OnlyARegularFileUnderTheLimitIsOpenedAndAPipeNeverWaits) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("rivori-picked-" + std::to_string(::getpid()));
    fs::create_directories(dir / "folder");
    std::ofstream(dir / "pack.zip") << std::string(1000, 'x');
    std::ofstream(dir / "empty.zip");
    // A sparse file takes no disk but reports its full size, as a 1 GB download would.
    { std::ofstream(dir / "huge.zip"); }
    // The file is grown to 1 << 30 bytes, which is beyond the default limit, so the case below
    // expects too_large.
    fs::resize_file(dir / "huge.zip", std::uint64_t{1} << 30);
    // The FIFO gets no writer in this test, so an open that waited for one would hang the test
    // instead of returning not_a_file.
    ASSERT_EQ(::mkfifo((dir / "pipe.zip").c_str(), 0600), 0);
    fs::create_symlink(dir / "pack.zip", dir / "link.zip");

    struct Case {
        const char* name;
        std::optional<PickedRefusal> refused;
        std::uint64_t size;
    } cases[] = {
        {"pack.zip", std::nullopt, 1000},
        {"link.zip", std::nullopt, 1000},
        {"empty.zip", std::nullopt, 0},
        {"huge.zip", PickedRefusal::too_large, 0},
        {"pipe.zip", PickedRefusal::not_a_file, 0},  // with no writer: a blocking open would wait for ever
        {"folder", PickedRefusal::not_a_file, 0},
        {"missing.zip", PickedRefusal::unreadable, 0},
    };
    for (const auto& c : cases) {
        // A refusal must come with fd -1; an accepted case must give a descriptor and the size
        // found on disk, and the link case reports the 1000 bytes of its target.
        const OpenedPick opened = open_picked_file(dir / c.name);
        EXPECT_EQ(opened.refused, c.refused) << c.name;
        if (c.refused) {
            EXPECT_EQ(opened.fd, -1) << c.name;
            continue;
        }
        ASSERT_GE(opened.fd, 0) << c.name;
        EXPECT_EQ(opened.size, c.size) << c.name;
        char buffer[2000];
        // The 2000-byte buffer is larger than any accepted file, so one read returns the whole
        // content: 1000 bytes, or 0 for the empty file.
        EXPECT_EQ(::read(opened.fd, buffer, sizeof buffer), static_cast<ssize_t>(c.size)) << c.name;
        ::close(opened.fd);
    }
    // The limit is inclusive: the 1000-byte file is refused with a limit of 999 and opened with a
    // limit of 1000.
    EXPECT_EQ(open_picked_file(dir / "pack.zip", 999).refused, PickedRefusal::too_large);
    const OpenedPick at_limit = open_picked_file(dir / "pack.zip", 1000);
    EXPECT_FALSE(at_limit.refused);
    if (at_limit.fd >= 0) ::close(at_limit.fd);
    fs::remove_all(dir);
}
